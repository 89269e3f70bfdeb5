#!/usr/bin/env python3
"""Checks that a built vntcore library exports exactly the expected names."""
import subprocess
import sys


def exported(lib):
    if lib.lower().endswith(".dll"):
        for tool in ("x86_64-w64-mingw32-objdump", "objdump"):
            try:
                text = subprocess.run([tool, "-p", lib], check=True, capture_output=True, text=True).stdout
                break
            except (OSError, subprocess.CalledProcessError):
                continue
        else:
            sys.exit("no objdump can read " + lib)
        names, in_table = set(), False
        for line in text.splitlines():
            if "[Ordinal/Name Pointer] Table" in line:
                in_table = True
                continue
            if in_table:
                parts = line.split()
                if len(parts) >= 2 and parts[0].startswith("["):
                    names.add(parts[-1])
                elif line.strip() == "":
                    in_table = False
        return names
    text = subprocess.run(["nm", "-D", "--defined-only", lib], check=True, capture_output=True, text=True).stdout
    return {line.split()[-1].split("@")[0] for line in text.splitlines() if line.strip()} - {"VNTCORE"}


def main():
    lib, listing = sys.argv[1], sys.argv[2]
    with open(listing) as f:
        expected = {line.strip() for line in f if line.strip()}
    got = exported(lib)
    missing, extra = sorted(expected - got), sorted(got - expected)
    for name in missing:
        print("missing export:", name)
    for name in extra:
        print("unexpected export:", name)
    if missing or extra:
        return 1
    print(f"{len(got)} exports match the interface")
    return 0


if __name__ == "__main__":
    sys.exit(main())
