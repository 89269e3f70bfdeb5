#!/usr/bin/env python3
"""The generator: one changed character of one documentation text changes
exactly that operation's checksum; every malformed description is refused
with its own text; the shims' own names never hide an argument; each
interface file gets its own shim file."""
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

    # Refusals: each malformed description is refused with its own text,
    # and nothing is written.
    M = 'module vntcore::bad "bad.hpp";\n'
    long_name = "n" * 256
    refusals = [
        ("unknown type", M + "fn broken(x: NoSuchType) -> u32;\n", "unknown type NoSuchType"),
        ("unknown error", M + "fn f() -> u32 throws Nope;\n", "unknown error Nope"),
        ("borrowed result", M + "fn f() -> &bytes;\n", "&bytes only as an argument"),
        ("borrowed in a list", M + "fn f(x: list<&bytes>);\n", "&bytes only as an argument"),
        ("borrowed field", M + "record R { x: &bytes }\n", "&bytes only as an argument"),
        ("borrowed string", M + "fn f(x: &string);\n", "only bytes can be borrowed"),
        ("error as a value", M + "error E { A }\nfn f(x: E);\n", "an error is not a value type"),
        ("object in a list", M + "object O { constructor new(); }\nfn f(x: list<O>);\n",
         "objects cross only as plain arguments and results"),
        ("unknown attribute", M + "#[fast]\nfn f();\n", "unknown attribute fast"),
        ("type declared twice", M + "record R { x: u32 }\nenum R { A }\n", "R declared twice"),
        ("operation declared twice", M + "fn f();\nfn f(x: u32);\n", "f declared twice"),
        ("constructor with a result", M + "object O { constructor new() -> u32; }\n",
         "a constructor returns its object"),
        ("member kind", M + "object O { record x; }\n", "expected fn or constructor"),
        ("two modules", M + M, "one module per file"),
        ("module line missing", "fn f();\n", "the module line comes first"),
        ("empty file", "", "no module line"),
        ("module path", 'module bad "bad.hpp";\n', "expected a module path"),
        ("header name", "module vntcore::bad;\n", "expected the header name"),
        ("unknown keyword", M + "struct S {}\n", "expected module, fn, record, enum, error, object or cexport"),
        ("stray character", M + "fn f() -> u32 ? 3;\n", "unexpected character '?'"),
        ("missing semicolon", M + "fn f()\n", "expected ';'"),
        ("argument in the shims' names", M + "fn f(vnt_arg_x: u32);\n", "starts with vnt_"),
        ("name too long", M + f"fn {long_name}();\n", "name too long for a metadata record"),
        ("too many arguments", M + "fn f(" + ", ".join(f"a{i}: u8" for i in range(256)) + ");\n",
         "too many arguments"),
    ]
    for name, text, expected in refusals:
        case = os.path.join(tmp, "case.idl")
        with open(case, "w") as f:
            f.write(text)
        out = os.path.join(tmp, "case_out")
        r = run([case], out)
        assert r.returncode == 1, f"{name}: accepted"
        assert r.stderr.startswith("vntgen: ") and expected in r.stderr, f"{name}: {r.stderr}"
        assert not os.path.exists(out), f"{name}: wrote output"

    # Two interface files that would write the same shim file, or declare
    # the same module.
    for name, second, expected in [
            ("same file name", ('other', 'module vntcore::other "o.hpp";\n'), "also named a"),
            ("same module", ('b', 'module vntcore::a "b.hpp";\n'), "module vntcore::a declared twice")]:
        one = os.path.join(tmp, "one")
        two = os.path.join(tmp, second[0])
        os.makedirs(one, exist_ok=True)
        os.makedirs(two, exist_ok=True)
        with open(os.path.join(one, "a.idl"), "w") as f:
            f.write('module vntcore::a "a.hpp";\n')
        other = os.path.join(two, "a.idl" if name == "same file name" else "b.idl")
        with open(other, "w") as f:
            f.write(second[1])
        r = run([os.path.join(one, "a.idl"), other], os.path.join(tmp, "pair_out"))
        assert r.returncode == 1 and expected in r.stderr, f"{name}: {r.stderr}"
        os.remove(other)

    # An argument named by a C++ keyword: the parameter gets an underscore,
    # the metadata and the refusal texts keep the declared name.
    kw = os.path.join(tmp, "kw.idl")
    with open(kw, "w") as f:
        f.write('module vntcore::kw "kw.hpp";\nfn kw_set(class: u32, new: bool) -> u32;\n')
    kw_out = os.path.join(tmp, "kw")
    r = run([kw], kw_out)
    assert r.returncode == 0, r.stderr
    with open(os.path.join(kw_out, "vntcore_exports_kw.cpp")) as f:
        shim = f.read()
    assert "uint32_t class_, int8_t new_, CallStatus* status" in shim, shim
    assert 'lift_bool("new", new_)' in shim and "const auto vnt_arg_class = class_;" in shim
    assert "5, 99, 108, 97, 115, 115" in shim  # "class" in the metadata record
    with open(os.path.join(kw_out, "include", "vntcore", "vntcore_interface.h")) as f:
        assert "uint32_t class_, int8_t new_" in f.read()

    # Arguments named like the shims' plain locals and the lambda's value
    # (r, v) compile into names of their own; the operation's file holds its
    # shim and only its own module's header is needed besides the types'.
    two = os.path.join(tmp, "two")
    os.makedirs(two)
    with open(os.path.join(two, "rec.idl"), "w") as f:
        f.write('module vntcore::rec "rec/rec.hpp";\nrecord Pair { r: u32, v: u32 }\n')
    with open(os.path.join(two, "op.idl"), "w") as f:
        f.write('module vntcore::op "op/op.hpp";\nfn op_pair(r: Pair, v: u32) -> Pair;\n')
    two_out = os.path.join(tmp, "two_out")
    r = run([os.path.join(two, "rec.idl"), os.path.join(two, "op.idl")], two_out)
    assert r.returncode == 0, r.stderr
    with open(os.path.join(two_out, "vntcore_exports_op.cpp")) as f:
        op = f.read()
    assert "OwnedBuffer vnt_own_r(r);" in op and "const auto vnt_arg_v = v;" in op, op
    assert "::vntcore::op::op_pair(std::move(vnt_arg_r), vnt_arg_v)" in op, op
    assert '#include "codecs/codecs_op.hpp"' in op and '#include "codecs/codecs_rec.hpp"' in op
    assert "Codec<::vntcore::rec::Pair>::read" not in op  # defined once, in the record's file
    with open(os.path.join(two_out, "vntcore_exports_rec.cpp")) as f:
        assert "Codec<::vntcore::rec::Pair>::read" in f.read()
    with open(os.path.join(two_out, "codecs", "codecs_op.hpp")) as f:
        assert '#include "op/op.hpp"' in f.read()

    # A record whose field is a record of another file: that file's codecs
    # are included where the record's own codecs are declared and defined.
    with open(os.path.join(two, "wrap.idl"), "w") as f:
        f.write('module vntcore::wrap "wrap/wrap.hpp";\nrecord Wrap { p: option<Pair> }\n'
                'fn wrap_get() -> Wrap;\n')
    wrap_out = os.path.join(tmp, "wrap_out")
    r = run([os.path.join(two, "rec.idl"), os.path.join(two, "wrap.idl")], wrap_out)
    assert r.returncode == 0, r.stderr
    with open(os.path.join(wrap_out, "codecs", "codecs_wrap.hpp")) as f:
        assert '#include "codecs/codecs_rec.hpp"' in f.read()
    with open(os.path.join(wrap_out, "vntcore_exports_wrap.cpp")) as f:
        assert '#include "codecs/codecs_rec.hpp"' in f.read()

print("generator checks passed")
