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

    # An argument named by a C++ keyword: the parameter gets an underscore,
    # the metadata and the refusal texts keep the declared name.
    kw = os.path.join(tmp, "kw.idl")
    with open(kw, "w") as f:
        f.write('module vntcore::kw "kw.hpp";\nfn kw_set(class: u32, new: bool) -> u32;\n')
    kw_out = os.path.join(tmp, "kw")
    r = run([kw], kw_out)
    assert r.returncode == 0, r.stderr
    with open(os.path.join(kw_out, "vntcore_exports.cpp")) as f:
        shim = f.read()
    assert "uint32_t class_, int8_t new_, CallStatus* status" in shim, shim
    assert 'lift_bool("new", new_)' in shim and "const auto class_v = class_;" in shim
    assert "5, 99, 108, 97, 115, 115" in shim  # "class" in the metadata record
    with open(os.path.join(kw_out, "include", "vntcore", "vntcore_interface.h")) as f:
        assert "uint32_t class_, int8_t new_" in f.read()

print("generator checks passed")
