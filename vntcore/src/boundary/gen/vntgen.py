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
"""

import argparse
import os
import re
import sys

NAMESPACE = "vntcore"

SCALARS = {"u8", "u32", "u64", "i32", "i64", "f32", "f64", "bool"}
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


class IdlError(Exception):
    pass


# ---------------------------------------------------------------- model

class Type:
    def __init__(self, kind, args=(), name=None):
        self.kind = kind          # scalar name, string, bytes, borrowed, list, option, map, named
        self.args = list(args)
        self.name = name

    def __repr__(self):
        return f"Type({self.kind},{self.args},{self.name})"


class Arg:
    def __init__(self, name, type_):
        self.name = name
        self.type = type_


class Callable:
    def __init__(self, kind, name, args, result, throws, doc, attrs, module, obj=None):
        self.kind = kind          # func, method, constructor
        self.name = name
        self.args = args
        self.result = result      # Type or None
        self.throws = throws      # error name or None
        self.doc = doc
        self.attrs = attrs
        self.module = module
        self.obj = obj            # Object for methods and constructors


class Record:
    def __init__(self, name, fields, doc, module):
        self.name, self.fields, self.doc, self.module = name, fields, doc, module


class Enum:
    def __init__(self, name, variants, doc, module):
        self.name, self.variants, self.doc, self.module = name, variants, doc, module

    @property
    def has_fields(self):
        return any(fields for _, fields in self.variants)


class Object:
    def __init__(self, name, doc, module):
        self.name, self.doc, self.module = name, doc, module
        self.members = []


class ErrorDecl:
    def __init__(self, name, variants, doc, module):
        self.name, self.variants, self.doc, self.module = name, variants, doc, module


class CExport:
    def __init__(self, name, module):
        self.name, self.module = name, module


class Module:
    def __init__(self, path, header, source):
        self.path, self.header, self.source = path, header, source

    @property
    def cpp_ns(self):
        return "::" + self.path


# ---------------------------------------------------------------- parser

TOKEN = re.compile(r"""
    (?P<doc>///[^\n]*) |
    (?P<comment>//[^\n]*) |
    (?P<ws>\s+) |
    (?P<str>"[^"\n]*") |
    (?P<arrow>->) |
    (?P<path>[A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)+) |
    (?P<ident>[A-Za-z_][A-Za-z0-9_]*) |
    (?P<punct>\#\[|[{}()<>,;:&\]])
""", re.X)


def tokenize(text, source):
    toks = []
    pos = 0
    line = 1
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            raise IdlError(f"{source}:{line}: unexpected character {text[pos]!r}")
        kind = m.lastgroup
        val = m.group()
        if kind == "doc":
            toks.append(("doc", val[3:].strip() if val[3:4] == " " or True else val[3:], line))
        elif kind not in ("ws", "comment"):
            toks.append((kind, val, line))
        line += val.count("\n")
        pos = m.end()
    toks.append(("eof", "", line))
    return toks


class Parser:
    def __init__(self, text, source):
        self.toks = tokenize(text, source)
        self.i = 0
        self.source = source
        self.module = None
        self.items = []

    def peek(self):
        return self.toks[self.i]

    def next(self):
        t = self.toks[self.i]
        self.i += 1
        return t

    def fail(self, msg):
        raise IdlError(f"{self.source}:{self.peek()[2]}: {msg} (at {self.peek()[1]!r})")

    def expect(self, val):
        t = self.next()
        if t[1] != val:
            self.i -= 1
            self.fail(f"expected {val!r}")
        return t

    def ident(self):
        t = self.next()
        if t[0] != "ident":
            self.i -= 1
            self.fail("expected a name")
        return t[1]

    def docs(self):
        lines = []
        while self.peek()[0] == "doc":
            lines.append(self.next()[1])
        return "\n".join(lines)

    def attrs(self):
        out = []
        while self.peek()[1] == "#[":
            self.next()
            out.append(self.ident())
            while self.peek()[1] == ",":
                self.next()
                out.append(self.ident())
            self.expect("]")
        return out

    def type_(self):
        if self.peek()[1] == "&":
            self.next()
            if self.ident() != "bytes":
                self.fail("only bytes can be borrowed")
            return Type("borrowed")
        name = self.ident()
        if name in SCALARS or name in ("string", "bytes"):
            return Type(name)
        if name in ("list", "option"):
            self.expect("<")
            inner = self.type_()
            self.expect(">")
            return Type(name, [inner])
        if name == "map":
            self.expect("<")
            k = self.type_()
            self.expect(",")
            v = self.type_()
            self.expect(">")
            return Type("map", [k, v])
        return Type("named", name=name)

    def fields(self, close="}"):
        out = []
        while self.peek()[1] != close:
            self.docs()
            n = self.ident()
            self.expect(":")
            out.append(Arg(n, self.type_()))
            if self.peek()[1] == ",":
                self.next()
        self.expect(close)
        return out

    def signature(self):
        self.expect("(")
        args = self.fields(")")
        result = None
        throws = None
        if self.peek()[1] == "->":
            self.next()
            result = self.type_()
        if self.peek()[1] == "throws":
            self.next()
            throws = self.ident()
        self.expect(";")
        return args, result, throws

    def parse(self):
        while self.peek()[0] != "eof":
            doc = self.docs()
            attrs = self.attrs()
            doc = (doc + "\n" + self.docs()).strip("\n") if self.peek()[0] == "doc" else doc
            kw = self.ident()
            if kw == "module":
                path = self.next()
                if path[0] != "path":
                    self.fail("expected a module path")
                header = self.next()
                if header[0] != "str":
                    self.fail("expected the header name")
                self.expect(";")
                if self.module:
                    self.fail("one module per file")
                self.module = Module(path[1], header[1][1:-1], self.source)
                continue
            if not self.module:
                self.fail("the module line comes first")
            if kw == "cexport":
                # A hand-written plain C export of the module (not a binding operation).
                name = self.ident()
                self.expect(";")
                self.items.append(CExport(name, self.module))
                continue
            if kw == "fn":
                name = self.ident()
                args, result, throws = self.signature()
                self.items.append(Callable("func", name, args, result, throws, doc, attrs, self.module))
            elif kw == "record":
                name = self.ident()
                self.expect("{")
                self.items.append(Record(name, self.fields(), doc, self.module))
            elif kw == "enum":
                name = self.ident()
                self.expect("{")
                variants = []
                while self.peek()[1] != "}":
                    self.docs()
                    vn = self.ident()
                    vf = []
                    if self.peek()[1] == "{":
                        self.next()
                        vf = self.fields()
                    variants.append((vn, vf))
                    if self.peek()[1] == ",":
                        self.next()
                self.expect("}")
                self.items.append(Enum(name, variants, doc, self.module))
            elif kw == "error":
                name = self.ident()
                self.expect("{")
                variants = []
                while self.peek()[1] != "}":
                    self.docs()
                    variants.append(self.ident())
                    if self.peek()[1] == ",":
                        self.next()
                self.expect("}")
                self.items.append(ErrorDecl(name, variants, doc, self.module))
            elif kw == "object":
                name = self.ident()
                obj = Object(name, doc, self.module)
                self.expect("{")
                while self.peek()[1] != "}":
                    mdoc = self.docs()
                    mattrs = self.attrs()
                    mkw = self.ident()
                    if mkw not in ("fn", "constructor"):
                        self.fail("expected fn or constructor")
                    mname = self.ident()
                    args, result, throws = self.signature()
                    if mkw == "constructor":
                        if result is not None:
                            self.fail("a constructor returns its object")
                        result = Type("named", name=name)
                    obj.members.append(Callable("method" if mkw == "fn" else "constructor", mname, args,
                                                result, throws, mdoc, mattrs, self.module, obj))
                self.expect("}")
                self.items.append(obj)
            else:
                self.i -= 1
                self.fail("expected module, fn, record, enum, error, object or cexport")
        if not self.module:
            raise IdlError(f"{self.source}: no module line")
        return self.module, self.items


# ---------------------------------------------------------------- interface

class Interface:
    def __init__(self, files):
        self.modules = []
        self.records, self.enums, self.objects, self.errors = {}, {}, {}, {}
        self.callables = []
        self.cexports = []
        self.order = []   # non-callable items in declaration order
        stems = {}
        for path in sorted(files):
            stem = os.path.splitext(os.path.basename(path))[0]
            if stem in stems:
                raise IdlError(f"{path}: another interface file is also named {stem} ({stems[stem]})")
            stems[stem] = path
            with open(path, encoding="utf-8") as f:
                module, items = Parser(f.read(), path).parse()
            for other in self.modules:
                if other.path == module.path:
                    raise IdlError(f"{path}: module {module.path} declared twice")
            self.modules.append(module)
            for it in items:
                table = {Record: self.records, Enum: self.enums, Object: self.objects,
                         ErrorDecl: self.errors}.get(type(it))
                if table is not None:
                    for t in (self.records, self.enums, self.objects, self.errors):
                        if it.name in t:
                            raise IdlError(f"{path}: {it.name} declared twice")
                    table[it.name] = it
                    self.order.append(it)
                if isinstance(it, Callable):
                    self.callables.append(it)
                if isinstance(it, CExport):
                    self.cexports.append(it.name)
                if isinstance(it, Object):
                    self.callables.extend(it.members)
        names = set()
        for c in self.callables:
            key = (c.kind, c.obj.name if c.obj else "", c.name)
            if key in names:
                raise IdlError(f"{c.module.source}: {c.name} declared twice")
            names.add(key)
        self.check()

    def lookup(self, name):
        for t in (self.records, self.enums, self.objects, self.errors):
            if name in t:
                return t[name]
        raise IdlError(f"unknown type {name}")

    def check_type(self, t, where, top=False, arg=False):
        if t.kind == "borrowed" and not (top and arg):
            raise IdlError(f"{where}: &bytes only as an argument")
        if t.kind == "named":
            item = self.lookup(t.name)
            if isinstance(item, ErrorDecl):
                raise IdlError(f"{where}: an error is not a value type")
            if isinstance(item, Object) and not top:
                raise IdlError(f"{where}: objects cross only as plain arguments and results")
        for a in t.args:
            self.check_type(a, where)

    def check(self):
        for c in self.callables:
            where = f"{c.module.source}: {c.name}"
            for a in c.args:
                if a.name.startswith(LOCAL_PREFIX):
                    raise IdlError(f"{where}: argument {a.name} starts with {LOCAL_PREFIX}, kept for the shims' own names")
                self.check_type(a.type, where, top=True, arg=True)
            if c.result:
                self.check_type(c.result, where, top=True)
            if c.throws and c.throws not in self.errors:
                raise IdlError(f"{where}: unknown error {c.throws}")
            for attr in c.attrs:
                if attr not in ("no_guard",):
                    raise IdlError(f"{where}: unknown attribute {attr}")
        for r in self.records.values():
            for f in r.fields:
                self.check_type(f.type, r.name)
        for e in self.enums.values():
            for _, fields in e.variants:
                for f in fields:
                    self.check_type(f.type, e.name)

    # C++ spelling of a value type
    def cpp(self, t):
        if t.kind in CPP_SCALARS:
            return CPP_SCALARS[t.kind]
        if t.kind == "string":
            return "std::string"
        if t.kind == "bytes":
            return "std::vector<std::uint8_t>"
        if t.kind == "list":
            return f"std::vector<{self.cpp(t.args[0])}>"
        if t.kind == "option":
            return f"std::optional<{self.cpp(t.args[0])}>"
        if t.kind == "map":
            return f"std::vector<std::pair<{self.cpp(t.args[0])}, {self.cpp(t.args[1])}>>"
        if t.kind == "named":
            item = self.lookup(t.name)
            return f"{item.module.cpp_ns}::{item.name}"
        raise IdlError(f"no C++ type for {t}")

    def min_size(self, t):
        if t.kind in MIN_SIZE:
            return MIN_SIZE[t.kind]
        if t.kind == "option":
            return 1
        if t.kind in ("string", "bytes", "list", "map"):
            return 4
        item = self.lookup(t.name)
        if isinstance(item, Record):
            return max(1, sum(self.min_size(f.type) for f in item.fields))
        return 4

    def meta_type(self, t, out):
        if t is None:
            out.append(255)
        elif t.kind in META_CODES:
            out.append(META_CODES[t.kind])
        elif t.kind in ("bytes", "borrowed"):
            out += [17, 0]
        elif t.kind == "option":
            out.append(12)
            self.meta_type(t.args[0], out)
        elif t.kind == "list":
            out.append(17)
            self.meta_type(t.args[0], out)
        elif t.kind == "map":
            out.append(18)
            self.meta_type(t.args[0], out)
            self.meta_type(t.args[1], out)
        else:
            item = self.lookup(t.name)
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
        iface.meta_type(a.type, out)
        out += [1 if a.type.kind == "borrowed" else 0, 0]
    if c.throws:
        out.append(23)
        iface.meta_type(c.result, out)
        iface.meta_type(Type("named", name=c.throws), out)
    else:
        iface.meta_type(c.result, out)
    meta_doc(c.doc, out)
    return out


# Records of the non-callable kinds: kind byte (2 record, 3 enumeration,
# 4 error, 5 interface), module path, name, then the members and the doc.
def item_record(iface, it):
    out = []
    if isinstance(it, Record):
        out.append(2)
        meta_str(it.module.path, out)
        meta_str(it.name, out)
        out.append(len(it.fields))
        for f in it.fields:
            meta_str(f.name, out)
            iface.meta_type(f.type, out)
    elif isinstance(it, Enum):
        out.append(3)
        meta_str(it.module.path, out)
        meta_str(it.name, out)
        out.append(len(it.variants))
        for vn, vf in it.variants:
            meta_str(vn, out)
            out.append(len(vf))
            for f in vf:
                meta_str(f.name, out)
                iface.meta_type(f.type, out)
    elif isinstance(it, ErrorDecl):
        out.append(4)
        meta_str(it.module.path, out)
        meta_str(it.name, out)
        out.append(len(it.variants))
        for v in it.variants:
            meta_str(v, out)
    elif isinstance(it, Object):
        out.append(5)
        meta_str(it.module.path, out)
        meta_str(it.name, out)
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


def context_name(c):
    return c.name if c.kind == "func" else f"{c.obj.name}::{c.name}"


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
        size = iface.min_size(Type("named", name=it.name))
        decl.append(f"template <>\nstruct Codec<{cpp}> {{\n"
                    f"  static {cpp} read(Reader& r);\n"
                    f"  static void write(Writer& w, const {cpp}& v);\n"
                    f"  static constexpr std::size_t kMinSize = {size};\n}};\n")
        if isinstance(it, Record):
            rd = "".join(f"  v.{f.name} = Codec<{iface.cpp(f.type)}>::read(r);\n" for f in it.fields)
            wr = "".join(f"  Codec<{iface.cpp(f.type)}>::write(w, v.{f.name});\n" for f in it.fields)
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
                rd = "".join(f"      x.{f.name} = Codec<{iface.cpp(f.type)}>::read(r);\n" for f in vf)
                cases.append(f"    case {idx + 1}: {{\n      {cpp}::{vn} x{{}};\n{rd}"
                             f"      return {cpp}{{x}};\n    }}\n")
                wr = "".join(f"      Codec<{iface.cpp(f.type)}>::write(w, x.{f.name});\n" for f in vf)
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


# Every local name of a shim starts with vnt_, which no argument may start
# with (Interface.check), so a local never hides an argument.
LOCAL_PREFIX = "vnt_"

# The arguments that carry a shared secret, a passphrase or key bytes: their
# buffers are wiped before they are freed, so no secret stays in memory the
# allocator hands out again.
SECRET_ARGS = {"secret", "passphrase", "key", "root_key"}


def gen_shim(iface, c):
    ret = c_result_type(iface, c.result)
    params = c_params(iface, c)
    lines = []
    # Take over every owned argument before anything can refuse.
    if c.kind == "method":
        lines.append(f"    HandleRef<{iface.cpp(Type('named', name=c.obj.name))}> vnt_self(self_handle);")
    for a in c.args:
        t = a.type
        if c_arg_type(iface, t) == "ByteBuffer":
            secret = ", true" if a.name in SECRET_ARGS else ""
            lines.append(f"    OwnedBuffer vnt_own_{a.name}({c_ident(a.name)}{secret});")
        elif c_arg_type(iface, t) == "void*":
            lines.append(f"    HandleRef<{iface.cpp(t)}> vnt_ref_{a.name}({c_ident(a.name)});")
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
            lines.append(f"    auto {v} = lift_arg<{iface.cpp(t)}>(\"{a.name}\", vnt_own_{a.name});")
        if c_arg_type(iface, t) == "ByteBuffer" and t.kind not in ("string", "bytes"):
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
        body = f"{iface.cpp(Type('named', name=c.obj.name))}::{fn}({args})"
    guarded = "no_guard" not in c.attrs
    run = (f"::vntcore::ffi_guard::guard(\"{context_name(c)}\", [&] {{ return {body}; }})"
           if guarded else body)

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
        return f"lower_value<{iface.cpp(t)}>({expr})"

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
    cpp = iface.cpp(Type("named", name=obj.name))
    low = obj.name.lower()
    return (f"VNTCORE_EXPORT void* bind_{NAMESPACE}_fn_clone_{low}(void* handle, CallStatus* status) {{\n"
            f"  return run_export<void*>(status, [&] {{ return handle_clone<{cpp}>(handle); }});\n}}\n"
            f"VNTCORE_EXPORT void bind_{NAMESPACE}_fn_free_{low}(void* handle, CallStatus* status) {{\n"
            f"  run_export<int>(status, [&] {{\n    handle_box<{cpp}>(handle);\n"
            f"    handle_release<{cpp}>(handle);\n    return 0;\n  }});\n}}\n")




def module_stem(module):
    return os.path.splitext(os.path.basename(module.source))[0]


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


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--out", required=True)
    ap.add_argument("idl", nargs="+")
    args = ap.parse_args(argv)
    try:
        generate(Interface(args.idl), args.out)
    except IdlError as e:
        print(f"vntgen: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
