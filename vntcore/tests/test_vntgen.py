#!/usr/bin/env python3
"""The generator: one changed character of one documentation text changes
exactly that operation's checksum; a malformed description is refused."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

gen, idl_dir = sys.argv[1], sys.argv[2]


def run(files, out):
    return subprocess.run([sys.executable, gen, "--out", out] + files, capture_output=True, text=True)


def checksums(out):
    with open(os.path.join(out, "checksums.txt")) as f:
        return dict(line.split() for line in f)


with tempfile.TemporaryDirectory() as tmp:
    files = sorted(glob.glob(os.path.join(idl_dir, "*.idl")))
    base = os.path.join(tmp, "base")
    assert run(files, base).returncode == 0
    before = checksums(base)

    edited_dir = os.path.join(tmp, "edited")
    os.mkdir(edited_dir)
    edited = []
    for f in files:
        dst = os.path.join(edited_dir, os.path.basename(f))
        shutil.copy(f, dst)
        edited.append(dst)
    target = os.path.join(edited_dir, "bench.idl")
    with open(target) as f:
        text = f.read()
    with open(target, "w") as f:
        f.write(text.replace("Returns `len` bytes", "Returns `len` Bytes", 1))
    after_dir = os.path.join(tmp, "after")
    assert run(edited, after_dir).returncode == 0
    after = checksums(after_dir)
    changed = [k for k in before if before[k] != after[k]]
    assert changed == ["bind_vntcore_checksum_func_vntcore_bench_lift"], changed

    bad = os.path.join(tmp, "bad.idl")
    with open(bad, "w") as f:
        f.write('module vntcore::bad "bad.hpp";\nfn broken(x: NoSuchType) -> u32;\n')
    r = run([bad], os.path.join(tmp, "bad"))
    assert r.returncode == 1 and "unknown type NoSuchType" in r.stderr, r.stderr

print("generator checks passed")
