#!/usr/bin/env python3
"""Generates the binding of vntcore from the interface description.

Input: the *.idl files (one module each). Output, into --out:
  vntcore_exports_<idl>.cpp   per interface file: its record codecs, export
                        shims, metadata records and checksums
  codecs/codecs_<idl>.hpp   the codec declarations of the records of one file
  vntcore_exports.cpp   the namespace's metadata record
  vntcore.map           linker version script (exactly the exported names)
  exports.txt           the exported names, one per line, sorted
  checksums.txt         "<checksum export> <value>" per callable
  include/vntcore/vntcore_interface.h   C declarations of the operation exports
  fuzz_calls.inc        the callers of the export fuzz target

The work is split in three steps: vntgen_parse reads each file,
vntgen_model checks the whole interface, vntgen_emit writes the outputs.
"""

import argparse
import os
import sys

# The steps sit beside this file; no bytecode is written into the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from vntgen_emit import generate  # noqa: E402
from vntgen_model import IdlError, Interface  # noqa: E402
from vntgen_parse import parse_file  # noqa: E402


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--out", required=True)
    ap.add_argument("idl", nargs="+")
    args = ap.parse_args(argv)
    try:
        generate(Interface([parse_file(p) for p in sorted(args.idl)]), args.out)
    except IdlError as e:
        print(f"vntgen: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
