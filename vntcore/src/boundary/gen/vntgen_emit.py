"""The emitters of the binding generator: the metadata records and
checksums, the record codecs, the export shims with their guards, the
export list and the fuzz table of an interface (vntgen_model)."""

import os

from vntgen_model import (NAMESPACE, Enum, ErrorDecl, IdlError, Object, Record, Type, context_name,
                          module_stem)

META_CODES = {"u8": 0, "u32": 2, "u64": 3, "i32": 6, "i64": 7, "f32": 8, "f64": 9,
              "bool": 10, "string": 11}
C_SCALARS = {"u8": "uint8_t", "u32": "uint32_t", "u64": "uint64_t", "i32": "int32_t",
             "i64": "int64_t", "f32": "float", "f64": "double", "bool": "int8_t"}
CPP_SCALARS = {"u8": "std::uint8_t", "u32": "std::uint32_t", "u64": "std::uint64_t",
               "i32": "std::int32_t", "i64": "std::int64_t", "f32": "float", "f64": "double",
               "bool": "bool"}
MIN_SIZE = {"u8": 1, "u32": 4, "u64": 8, "i32": 4, "i64": 8, "f32": 4, "f64": 8, "bool": 1}

SERVICE_EXPORTS = ["ffi_vntcore_buffer_alloc", "ffi_vntcore_buffer_free",
                   "ffi_vntcore_buffer_from_bytes", "ffi_vntcore_buffer_reserve",
                   "ffi_vntcore_contract_version"] + [
    f"ffi_vntcore_future_{op}_{t}"
    for t in ("f32", "f64", "i8", "i16", "i32", "i64", "u8", "u16", "u32", "u64", "buffer", "void")
    for op in ("poll", "complete", "cancel", "free")]


# ---------------------------------------------------------------- types

# C++ spelling of a value type
def cpp_type(iface, t):
    if t.kind in CPP_SCALARS:
        return CPP_SCALARS[t.kind]
    if t.kind == "string":
        return "std::string"
    if t.kind == "bytes":
        return "std::vector<std::uint8_t>"
    if t.kind == "list":
        return f"std::vector<{cpp_type(iface, t.args[0])}>"
    if t.kind == "option":
        return f"std::optional<{cpp_type(iface, t.args[0])}>"
    if t.kind == "map":
        return f"std::vector<std::pair<{cpp_type(iface, t.args[0])}, {cpp_type(iface, t.args[1])}>>"
    if t.kind == "named":
        item = iface.lookup(t.name)
        return f"{item.module.cpp_ns}::{item.name}"
    raise IdlError(f"no C++ type for {t}")

def min_size(iface, t):
    if t.kind in MIN_SIZE:
        return MIN_SIZE[t.kind]
    if t.kind == "option":
        return 1
    if t.kind in ("string", "bytes", "list", "map"):
        return 4
    item = iface.lookup(t.name)
    if isinstance(item, Record):
        return max(1, sum(min_size(iface, f.type) for f in item.fields))
    return 4

def meta_type(iface, t, out):
    if t is None:
        out.append(255)
    elif t.kind in META_CODES:
        out.append(META_CODES[t.kind])
    elif t.kind in ("bytes", "borrowed"):
        out += [17, 0]
    elif t.kind == "option":
        out.append(12)
        meta_type(iface, t.args[0], out)
    elif t.kind == "list":
        out.append(17)
        meta_type(iface, t.args[0], out)
    elif t.kind == "map":
        out.append(18)
        meta_type(iface, t.args[0], out)
        meta_type(iface, t.args[1], out)
    else:
        item = iface.lookup(t.name)
        code = {Record: 13, Enum: 14, ErrorDecl: 14, Object: 16}[type(item)]
        out.append(code)
        meta_str(item.module.path, out)
        meta_str(item.name, out)


def meta_str(s, out):
    b = s.encode("utf-8")
    if len(b) > 255:
        raise IdlError(f"name too long for a metadata record: {s}")
    out.append(len(b))
    out += b


def meta_doc(s, out):
    b = s.encode("utf-8")
    if len(b) > 0xFFFF:
        raise IdlError("documentation text too long")
    out += [len(b) & 0xFF, len(b) >> 8]
    out += b


def fnv1a64(data):
    h = 0xcbf29ce484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def fold16(h):
    return (h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48)) & 0xFFFF


def checksum(data):
    return fold16(fnv1a64(data))


def callable_record(iface, c):
    out = [{"func": 0, "method": 1, "constructor": 7}[c.kind]]
    meta_str(c.module.path, out)
    if c.obj:
        meta_str(c.obj.name, out)
    meta_str(c.name, out)
    out += [0, 0]
    if len(c.args) > 255:
        raise IdlError(f"{c.name}: too many arguments")
    out.append(len(c.args))
    for a in c.args:
        meta_str(a.name, out)
        meta_type(iface, a.type, out)
        out += [1 if a.type.kind == "borrowed" else 0, 0]
    if c.throws:
        out.append(23)
        meta_type(iface, c.result, out)
        meta_type(iface, Type("named", name=c.throws), out)
    else:
        meta_type(iface, c.result, out)
    meta_doc(c.doc, out)
    return out


def meta_fields(iface, fields, out):
    out.append(len(fields))
    for f in fields:
        meta_str(f.name, out)
        meta_type(iface, f.type, out)


# Records of the non-callable kinds: kind byte (2 record, 3 enumeration,
# 4 error, 5 interface), module path, name, then the members and the doc.
def item_record(iface, it):
    kind = {Record: 2, Enum: 3, ErrorDecl: 4, Object: 5}[type(it)]
    out = [kind]
    meta_str(it.module.path, out)
    meta_str(it.name, out)
    if isinstance(it, Record):
        meta_fields(iface, it.fields, out)
    elif isinstance(it, Enum):
        out.append(len(it.variants))
        for vn, vf in it.variants:
            meta_str(vn, out)
            meta_fields(iface, vf, out)
    elif isinstance(it, ErrorDecl):
        out.append(len(it.variants))
        for v in it.variants:
            meta_str(v, out)
    else:
        out.append(len(it.members))
        for m in it.members:
            meta_str(m.name, out)
    meta_doc(it.doc, out)
    return out


# ---------------------------------------------------------------- names

def sym_parts(c):
    if c.kind == "func":
        return f"func_{c.name}"
    return f"{c.kind}_{c.obj.name.lower()}_{c.name.lower()}"


def export_name(c):
    return f"bind_{NAMESPACE}_fn_{sym_parts(c)}"


def checksum_name(c):
    return f"bind_{NAMESPACE}_checksum_{sym_parts(c)}"


def meta_name(c):
    kind = {"func": "FUNC", "method": "METHOD", "constructor": "CONSTRUCTOR"}[c.kind]
    tail = c.name if c.kind == "func" else f"{c.obj.name}_{c.name}"
    return f"BIND_META_{NAMESPACE.upper()}_{kind}_{tail.upper()}"


def item_meta_name(it):
    kind = {Record: "RECORD", Enum: "ENUM", ErrorDecl: "ERROR", Object: "INTERFACE"}[type(it)]
    return f"BIND_META_{NAMESPACE.upper()}_{kind}_{it.name.upper()}"


# ---------------------------------------------------------------- C++ output

def c_arg_type(iface, t):
    if t.kind in C_SCALARS:
        return C_SCALARS[t.kind]
    if t.kind == "borrowed":
        return "ForeignBytes"
    if t.kind == "named" and isinstance(iface.lookup(t.name), Object):
        return "void*"
    return "ByteBuffer"


def c_result_type(iface, t):
    if t is None:
        return "void"
    return c_arg_type(iface, t)


def cpp_bytes(data):
    return ", ".join(str(b) for b in data)


def gen_codecs(iface, module):
    """The codec declarations and definitions of the records and
    enumerations of one module."""
    decl, defs = [], []
    for it in iface.order:
        if isinstance(it, (Object, ErrorDecl)) or it.module is not module:
            continue
        cpp = f"{it.module.cpp_ns}::{it.name}"
        size = min_size(iface, Type("named", name=it.name))
        decl.append(f"template <>\nstruct Codec<{cpp}> {{\n"
                    f"  static {cpp} read(Reader& r);\n"
                    f"  static void write(Writer& w, const {cpp}& v);\n"
                    f"  static constexpr std::size_t kMinSize = {size};\n}};\n")
        if isinstance(it, Record):
            rd = "".join(f"  v.{f.name} = Codec<{cpp_type(iface, f.type)}>::read(r);\n" for f in it.fields)
            wr = "".join(f"  Codec<{cpp_type(iface, f.type)}>::write(w, v.{f.name});\n" for f in it.fields)
            defs.append(f"{cpp} Codec<{cpp}>::read(Reader& r) {{\n  {cpp} v{{}};\n{rd}  return v;\n}}\n"
                        f"void Codec<{cpp}>::write(Writer& w, const {cpp}& v) {{\n"
                        f"{wr}{'  (void)w; (void)v;' + chr(10) if not it.fields else ''}}}\n")
        elif not it.has_fields:
            n = len(it.variants)
            defs.append(f"{cpp} Codec<{cpp}>::read(Reader& r) {{\n"
                        f"  return read_enum_number<{cpp}>(r, \"{it.name}\", {n});\n}}\n"
                        f"void Codec<{cpp}>::write(Writer& w, const {cpp}& v) {{\n"
                        f"  w.i32(static_cast<std::int32_t>(v) + 1);\n}}\n")
        else:
            cases, writes = [], []
            for idx, (vn, vf) in enumerate(it.variants):
                rd = "".join(f"      x.{f.name} = Codec<{cpp_type(iface, f.type)}>::read(r);\n" for f in vf)
                cases.append(f"    case {idx + 1}: {{\n      {cpp}::{vn} x{{}};\n{rd}"
                             f"      return {cpp}{{x}};\n    }}\n")
                wr = "".join(f"      Codec<{cpp_type(iface, f.type)}>::write(w, x.{f.name});\n" for f in vf)
                writes.append(f"    case {idx}: {{\n      w.i32({idx + 1});\n"
                              f"      [[maybe_unused]] const auto& x = std::get<{idx}>(v.value);\n{wr}"
                              f"      break;\n    }}\n")
            defs.append(f"{cpp} Codec<{cpp}>::read(Reader& r) {{\n  const std::int32_t n = r.i32();\n"
                        f"  switch (n) {{\n{''.join(cases)}    default:\n"
                        f"      Reader::refuse(\"Invalid {it.name} enum value: \" + std::to_string(n));\n  }}\n}}\n"
                        f"void Codec<{cpp}>::write(Writer& w, const {cpp}& v) {{\n"
                        f"  switch (v.value.index()) {{\n{''.join(writes)}    default:\n"
                        f"      ::vntcore::fault(\"enumeration without a variant\");\n  }}\n}}\n")
    return "".join(decl), "".join(defs)


# Argument names that are C or C++ keywords get a trailing underscore as
# parameter names; the metadata keeps the declared name.
CPP_KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case",
    "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const",
    "consteval", "constexpr", "constinit", "const_cast", "continue", "co_await", "co_return",
    "co_yield", "decltype", "default", "delete", "do", "double", "dynamic_cast", "else", "enum",
    "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int",
    "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or",
    "or_eq", "private", "protected", "public", "register", "reinterpret_cast", "requires", "restrict",
    "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
    "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid",
    "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while",
    "xor", "xor_eq", "status", "self_handle"}


def c_ident(name):
    return name + "_" if name in CPP_KEYWORDS else name


def c_params(iface, c):
    params = ["void* self_handle"] if c.kind == "method" else []
    params += [f"{c_arg_type(iface, a.type)} {c_ident(a.name)}" for a in c.args]
    params.append("CallStatus* status")
    return params


# The arguments that carry a shared secret, a passphrase or key bytes: their
# buffers are wiped before they are freed, so no secret stays in memory the
# allocator hands out again.
SECRET_ARGS = {"secret", "passphrase", "key", "root_key"}


def guard_call(c, guard, body):
    """The body run inside the guard the interface declares for it: under
    its context name, answering its fault answer (built only after a fault)
    or the answer of its result's kind."""
    if guard is None:
        return body
    if guard.fault is None:
        return f"::vntcore::ffi_guard::guard(\"{guard.context}\", [&] {{ return {body}; }})"
    fn, names = guard.fault
    answer = f"{c.module.cpp_ns}::{fn}({', '.join(f'vnt_arg_{n}' for n in names)})"
    return (f"::vntcore::ffi_guard::guard_with(\"{guard.context}\", [&] {{ return {body}; }}, "
            f"[&] {{ return {answer}; }})")


def gen_shim(iface, c):
    ret = c_result_type(iface, c.result)
    params = c_params(iface, c)
    lines = []
    # Take over every owned argument before anything can refuse.
    if c.kind == "method":
        lines.append(f"    HandleRef<{cpp_type(iface, Type('named', name=c.obj.name))}> vnt_self(self_handle);")
    for a in c.args:
        t = a.type
        if c_arg_type(iface, t) == "ByteBuffer":
            secret = ", true" if a.name in SECRET_ARGS else ""
            lines.append(f"    OwnedBuffer vnt_own_{a.name}({c_ident(a.name)}{secret});")
        elif c_arg_type(iface, t) == "void*":
            lines.append(f"    HandleRef<{cpp_type(iface, t)}> vnt_ref_{a.name}({c_ident(a.name)});")
    guard = c.guard
    # The arguments the fault answer is built from stay with the shim: the
    # body gets them as lvalues, not moved.
    kept = set(guard.fault[1]) if guard and guard.fault else set()
    call_args = []
    for a in c.args:
        t = a.type
        v = f"vnt_arg_{a.name}"
        if t.kind == "bool":
            lines.append(f"    const bool {v} = lift_bool(\"{a.name}\", {c_ident(a.name)});")
        elif t.kind in C_SCALARS:
            lines.append(f"    const auto {v} = {c_ident(a.name)};")
        elif t.kind == "borrowed":
            lines.append(f"    const auto {v} = lift_borrowed({c_ident(a.name)});")
        elif t.kind == "string":
            lines.append(f"    const std::string_view {v} = lift_string(vnt_own_{a.name});")
        elif t.kind == "bytes":
            lines.append(f"    const auto {v} = lift_owned_bytes(\"{a.name}\", vnt_own_{a.name});")
        elif c_arg_type(iface, t) == "void*":
            lines.append(f"    auto& {v} = vnt_ref_{a.name}.get();")
        else:
            lines.append(f"    auto {v} = lift_arg<{cpp_type(iface, t)}>(\"{a.name}\", vnt_own_{a.name});")
        if c_arg_type(iface, t) == "ByteBuffer" and t.kind not in ("string", "bytes") \
                and a.name not in kept:
            call_args.append(f"std::move({v})")
        else:
            call_args.append(v)
    args = ", ".join(call_args)
    if c.kind == "func":
        body = f"{c.module.cpp_ns}::{c.name}({args})"
    elif c.kind == "method":
        body = f"vnt_self.get().{c.name}({args})"
    else:
        fn = "create" if c.name == "new" else c.name
        body = f"{cpp_type(iface, Type('named', name=c.obj.name))}::{fn}({args})"
    run = guard_call(c, guard, body)

    def lower(expr):
        t = c.result
        if t.kind == "bool":
            return f"static_cast<int8_t>({expr} ? 1 : 0)"
        if t.kind in C_SCALARS:
            return expr
        if t.kind in ("string", "bytes"):
            return f"lower_result(std::move({expr}))"
        if c_result_type(iface, t) == "void*":
            return f"handle_new(std::move({expr}))"
        return f"lower_value<{cpp_type(iface, t)}>({expr})"

    if c.result is None:
        if c.throws:
            lines.append(f"    finish_void(status, {run});")
        else:
            lines.append(f"    {run};")
        lines.append("    return 0;")
        inner = "\n".join(lines)
        return (f"VNTCORE_EXPORT void {export_name(c)}({', '.join(params)}) {{\n"
                f"  run_export<int>(status, [&]() -> int {{\n{inner}\n  }});\n}}\n")
    lines.append(f"    auto vnt_result = {run};")
    if c.throws:
        lines.append(f"    return finish(status, std::move(vnt_result), [&](auto&& vnt_value) {{ return {lower('vnt_value')}; }});")
    else:
        lines.append(f"    return {lower('vnt_result')};")
    inner = "\n".join(lines)
    return (f"VNTCORE_EXPORT {ret} {export_name(c)}({', '.join(params)}) {{\n"
            f"  return run_export<{ret}>(status, [&]() -> {ret} {{\n{inner}\n  }});\n}}\n")


def gen_object_exports(iface, obj):
    cpp = cpp_type(iface, Type("named", name=obj.name))
    low = obj.name.lower()
    return (f"VNTCORE_EXPORT void* bind_{NAMESPACE}_fn_clone_{low}(void* handle, CallStatus* status) {{\n"
            f"  return run_export<void*>(status, [&] {{ return handle_clone<{cpp}>(handle); }});\n}}\n"
            f"VNTCORE_EXPORT void bind_{NAMESPACE}_fn_free_{low}(void* handle, CallStatus* status) {{\n"
            f"  run_export<int>(status, [&] {{\n    handle_box<{cpp}>(handle);\n"
            f"    handle_release<{cpp}>(handle);\n    return 0;\n  }});\n}}\n")




def type_modules(iface, t, out, seen=None):
    """The modules whose declarations a value of type t needs, records'
    fields and enumerations' variants included (also those of a record of a
    module already listed whose fields come from another module)."""
    if seen is None:
        seen = set()
    for a in t.args:
        type_modules(iface, a, out, seen)
    if t.kind != "named" or t.name in seen:
        return
    seen.add(t.name)
    item = iface.lookup(t.name)
    if item.module not in out:
        out.append(item.module)
    fields = []
    if isinstance(item, Record):
        fields = item.fields
    elif isinstance(item, Enum):
        fields = [f for _, vf in item.variants for f in vf]
    for f in fields:
        type_modules(iface, f.type, out, seen)


def used_modules(iface, module, callables):
    """The modules the generated file of `module` needs: its own, those of
    the types of its callables and of its records' fields."""
    out = [module]
    for c in callables:
        for a in c.args:
            type_modules(iface, a.type, out)
        if c.result:
            type_modules(iface, c.result, out)
        if c.obj:
            type_modules(iface, Type("named", name=c.obj.name), out)
    for it in iface.order:
        if it.module is module:
            type_modules(iface, Type("named", name=it.name), out)
    return sorted(set(out), key=lambda m: module_stem(m))


def gen_codec_header(iface, module):
    decl, _ = gen_codecs(iface, module)
    deps = [m for m in used_modules(iface, module, []) if m is not module]
    lines = ["// Generated from the interface description. Do not edit.", "#pragma once", "",
             "#include <cstdint>", "#include <optional>", "#include <string>", "#include <utility>",
             "#include <variant>", "#include <vector>", "",
             '#include "binding/codec.hpp"', f'#include "{module.header}"']
    lines += [f'#include "codecs/codecs_{module_stem(m)}.hpp"' for m in deps]
    lines += ["", "namespace vntcore::binding {", "", decl + "}  // namespace vntcore::binding", ""]
    return "\n".join(lines)


def gen_module_source(iface, module, callables, objects, items):
    """The export shims, codecs, checksums and metadata records of one module."""
    _, defs = gen_codecs(iface, module)
    cpp = ["// Generated from the interface description. Do not edit.",
           "#include <cstdint>", "#include <optional>", "#include <string>", "#include <utility>",
           "#include <variant>", "#include <vector>", "",
           '#include "binding/call.hpp"', '#include "ffi_guard/fault.hpp"', '#include "vntcore/bridge.h"']
    cpp += [f'#include "codecs/codecs_{module_stem(m)}.hpp"' for m in used_modules(iface, module, callables)]
    cpp += ["", "namespace vntcore::binding {", "", defs, "}  // namespace vntcore::binding", "",
            "using namespace vntcore::binding;", "", 'extern "C" {', ""]
    for c in callables:
        rec = callable_record(iface, c)
        cpp.append(gen_shim(iface, c))
        cpp.append(f"VNTCORE_EXPORT uint16_t {checksum_name(c)}(void) {{ return {checksum(rec)}; }}")
        cpp.append(f"VNTCORE_EXPORT extern const uint8_t {meta_name(c)}[{len(rec)}];")
        cpp.append(f"const uint8_t {meta_name(c)}[{len(rec)}] = {{{cpp_bytes(rec)}}};\n")
    for obj in objects:
        cpp.append(gen_object_exports(iface, obj))
    for it in items:
        rec = item_record(iface, it)
        cpp.append(f"VNTCORE_EXPORT extern const uint8_t {item_meta_name(it)}[{len(rec)}];")
        cpp.append(f"const uint8_t {item_meta_name(it)}[{len(rec)}] = {{{cpp_bytes(rec)}}};")
    cpp += ["", '}  // extern "C"', ""]
    return "\n".join(cpp)


# ---------------------------------------------------------------- fuzz table

# The export fuzz target frames every argument from its input by a small type
# program: one code byte per type, records and enumerations expanded inline.
FUZZ_CODES = {"u8": "B", "u32": "I", "u64": "L", "i32": "i", "i64": "l", "f32": "f",
              "f64": "d", "bool": "z", "string": "s", "bytes": "y"}


def fuzz_program(iface, t, out, depth=0):
    if depth > 32:
        raise IdlError(f"{t}: type nests too deep for the fuzz table")
    if t.kind in FUZZ_CODES:
        out.append(ord(FUZZ_CODES[t.kind]))
    elif t.kind == "list":
        out.append(ord("V"))
        fuzz_program(iface, t.args[0], out, depth + 1)
    elif t.kind == "option":
        out.append(ord("O"))
        fuzz_program(iface, t.args[0], out, depth + 1)
    elif t.kind == "map":
        out.append(ord("M"))
        fuzz_program(iface, t.args[0], out, depth + 1)
        fuzz_program(iface, t.args[1], out, depth + 1)
    else:
        item = iface.lookup(t.name)
        if isinstance(item, Record):
            out += [ord("R"), len(item.fields)]
            for f in item.fields:
                fuzz_program(iface, f.type, out, depth + 1)
        elif isinstance(item, Enum) and not item.has_fields:
            out += [ord("E"), len(item.variants)]
        elif isinstance(item, Enum):
            out += [ord("U"), len(item.variants)]
            for _, fields in item.variants:
                out.append(len(fields))
                for f in fields:
                    fuzz_program(iface, f.type, out, depth + 1)
        else:
            raise IdlError(f"{t.name}: no fuzz program for this kind")
    if len(out) > 4000:
        raise IdlError(f"{t}: fuzz program too long")


def c_string(data):
    return '"' + "".join(f"\\x{b:02x}" for b in data) + '"'


def gen_fuzz_table(iface):
    """fuzz_calls.inc: one caller per callable export, which frames its
    arguments from the fuzz session and calls the C export, and the table of
    callers and of the objects' free exports."""
    out = ["// Generated from the interface description. Do not edit.",
           "// Included by the export fuzz harness inside its namespace, with",
           "// Session declared.", ""]
    rows = []
    for n, c in enumerate(iface.callables):
        handles, lines, call = [], [], []
        if c.kind == "method":
            handles.append(("vnt_self", c.obj.name))
            call.append("vnt_self")
        for a in c.args:
            t = a.type
            v = f"vnt_a_{a.name}"
            kind = c_arg_type(iface, t)
            if kind == "void*":
                handles.append((v, t.name))
            elif t.kind == "bool":
                lines.append(f"  const int8_t {v} = f.boolean();")
            elif t.kind in C_SCALARS:
                lines.append(f"  const {C_SCALARS[t.kind]} {v} = f.scalar<{C_SCALARS[t.kind]}>();")
            elif kind == "ForeignBytes":
                lines.append(f"  const ForeignBytes {v} = f.borrowed();")
            elif t.kind == "string":
                lines.append(f"  const ByteBuffer {v} = f.top_string();")
            else:
                prog = []
                fuzz_program(iface, t, prog)
                lines.append(f"  const ByteBuffer {v} = f.buffer({c_string(prog)}, {len(prog)});")
            call.append(v)
        body = [f"static void vnt_fuzz_call_{n}(Session& f) {{"]
        for v, obj in handles:
            body.append(f"  void* const {v} = f.take_handle(\"{obj}\");")
        if handles:
            body.append("  if (" + " || ".join(f"{v} == nullptr" for v, _ in handles)
                        + ") {\n    f.drop_taken();\n    return;\n  }")
            body.append("  f.keep_taken();")
        body += lines
        body.append("  CallStatus vnt_status{};")
        args = ", ".join(call + ["&vnt_status"])
        r = c.result
        if r is None:
            body.append(f"  {export_name(c)}({args});")
        else:
            body.append(f"  const auto vnt_r = {export_name(c)}({args});")
            rk = c_result_type(iface, r)
            if rk == "ByteBuffer":
                body.append("  f.result_buffer(vnt_r);")
            elif rk == "void*":
                body.append(f"  f.result_handle(\"{r.name}\", vnt_r, vnt_status);")
            elif r.kind == "bool":
                body.append("  f.result_bool(vnt_r);")
            else:
                body.append("  (void)vnt_r;")
        body.append("  f.finish(vnt_status);")
        body.append("}\n")
        out += body
        rows.append(f"    {{\"{context_name(c)}\", \"{export_name(c)}\", &vnt_fuzz_call_{n}}},")
    out.append("const FuzzExport kFuzzExports[] = {")
    out += rows
    out.append("};\n")
    out.append("const FuzzObject kFuzzObjects[] = {")
    for obj in iface.objects.values():
        out.append(f"    {{\"{obj.name}\", &bind_{NAMESPACE}_fn_clone_{obj.name.lower()}, "
                   f"&bind_{NAMESPACE}_fn_free_{obj.name.lower()}}},")
    out.append("    {nullptr, nullptr, nullptr},")
    out.append("};\n")
    return "\n".join(out)


def generate(iface, outdir):
    exports = list(SERVICE_EXPORTS) + iface.cexports
    checks = []
    hdr = ["/* Generated from the interface description. Do not edit. */",
           "#ifndef VNTCORE_INTERFACE_H", "#define VNTCORE_INTERFACE_H", "",
           '#include "vntcore/bridge.h"', "", "#ifdef __cplusplus", 'extern "C" {', "#endif", ""]
    for c in iface.callables:
        checks.append((checksum_name(c), checksum(callable_record(iface, c))))
        exports += [export_name(c), checksum_name(c), meta_name(c)]
        doc = "\n".join(" * " + ln if ln else " *" for ln in c.doc.split("\n"))
        hdr.append(f"/* {context_name(c)}\n{doc}\n */")
        hdr.append(f"VNTCORE_EXPORT {c_result_type(iface, c.result)} {export_name(c)}({', '.join(c_params(iface, c))});")
        hdr.append(f"VNTCORE_EXPORT uint16_t {checksum_name(c)}(void);")
        # The checksum this header was generated with: a host compares it
        # with the loaded library's before calling.
        hdr.append(f"#define {checksum_name(c).upper()}_EXPECTED {checksum(callable_record(iface, c))}u\n")
    for obj in iface.objects.values():
        exports += [f"bind_{NAMESPACE}_fn_clone_{obj.name.lower()}", f"bind_{NAMESPACE}_fn_free_{obj.name.lower()}"]
        hdr.append(f"VNTCORE_EXPORT void* bind_{NAMESPACE}_fn_clone_{obj.name.lower()}(void* handle, CallStatus* status);")
        hdr.append(f"VNTCORE_EXPORT void bind_{NAMESPACE}_fn_free_{obj.name.lower()}(void* handle, CallStatus* status);\n")
    for it in iface.order:
        exports.append(item_meta_name(it))
    ns = [6]
    meta_str(NAMESPACE, ns)
    meta_doc("The core engine of the lighting-control application.", ns)
    ns_name = f"BIND_META_NAMESPACE_{NAMESPACE.upper()}"
    exports.append(ns_name)
    hdr += ["#ifdef __cplusplus", "}", "#endif", "", "#endif /* VNTCORE_INTERFACE_H */", ""]

    exports = sorted(exports)
    if len(set(exports)) != len(exports):
        raise IdlError("two exports share one name")
    files = {
        "vntcore_exports.cpp": "\n".join([
            "// Generated from the interface description. Do not edit.",
            "#include <cstdint>", "", '#include "vntcore/bridge.h"', "", 'extern "C" {', "",
            f"VNTCORE_EXPORT extern const uint8_t {ns_name}[{len(ns)}];",
            f"const uint8_t {ns_name}[{len(ns)}] = {{{cpp_bytes(ns)}}};", "",
            '}  // extern "C"', ""]),
        "vntcore.map": "VNTCORE {\n  global:\n" + "".join(f"    {e};\n" for e in exports) + "  local:\n    *;\n};\n",
        "exports.txt": "".join(e + "\n" for e in exports),
        "checksums.txt": "".join(f"{n} {v}\n" for n, v in checks),
        "fuzz_calls.inc": gen_fuzz_table(iface),
        os.path.join("include", "vntcore", "vntcore_interface.h"): "\n".join(hdr),
    }
    for m in iface.modules:
        stem = module_stem(m)
        files[os.path.join("codecs", f"codecs_{stem}.hpp")] = gen_codec_header(iface, m)
        files[f"vntcore_exports_{stem}.cpp"] = gen_module_source(
            iface, m, [c for c in iface.callables if c.module is m],
            [o for o in iface.objects.values() if o.module is m],
            [it for it in iface.order if it.module is m])
    os.makedirs(os.path.join(outdir, "include", "vntcore"), exist_ok=True)
    os.makedirs(os.path.join(outdir, "codecs"), exist_ok=True)
    for name, text in files.items():
        path = os.path.join(outdir, name)
        old = None
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                old = f.read()
        if old != text:  # keep timestamps when nothing changed
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
