#!/usr/bin/env python3
"""Checks that a built Windows DLL imports only DLLs of the system itself
(third-party and MinGW runtime libraries are linked statically)."""
import re
import subprocess
import sys

SYSTEM = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll", "advapi32.dll", "user32.dll", "bcrypt.dll",
          "ntdll.dll", "ole32.dll", "oleaut32.dll", "shell32.dll", "iphlpapi.dll", "userenv.dll"}


def main():
    lib = sys.argv[1]
    for tool in ("x86_64-w64-mingw32-objdump", "objdump"):
        try:
            text = subprocess.run([tool, "-p", lib], check=True, capture_output=True, text=True).stdout
            break
        except (OSError, subprocess.CalledProcessError):
            continue
    else:
        sys.exit("no objdump can read " + lib)
    names = re.findall(r"DLL Name:\s*(\S+)", text)
    foreign = [n for n in names if n.lower() not in SYSTEM and not n.lower().startswith("api-ms-win-")]
    for n in foreign:
        print("imports a DLL that is not the system's:", n)
    if not names:
        sys.exit("no import table read from " + lib)
    sys.exit(1 if foreign else 0)


if __name__ == "__main__":
    main()
