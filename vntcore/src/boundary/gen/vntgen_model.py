"""The interface model of the binding generator: the items an interface
file declares, the whole interface they make together, and its checks."""

import os

NAMESPACE = "vntcore"

SCALARS = {"u8", "u32", "u64", "i32", "i64", "f32", "f64", "bool"}

# Every local name of a shim starts with vnt_, which no argument may start
# with (Interface.check), so a local never hides an argument.
LOCAL_PREFIX = "vnt_"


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




class Attr:
    """One attribute of an operation: a bare name (no_guard), a name and a
    text (context = "lan_api") or a name and a call (fault = f(arg))."""

    def __init__(self, name, text=None, call=None):
        self.name, self.text, self.call = name, text, call


class Guard:
    """How an operation's body is guarded: the context name its faults are
    recorded under, and the function (with the names of the operation's
    arguments it takes) that builds its fault answer, or None for the
    answer of the result's kind."""

    def __init__(self, context, fault=None):
        self.context, self.fault = context, fault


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



    def attr(self, name):
        return next((a for a in self.attrs if a.name == name), None)

    @property
    def guard(self):
        if self.attr("no_guard"):
            return None
        context = self.attr("context")
        fault = self.attr("fault")
        return Guard(context.text if context else context_name(self), fault.call if fault else None)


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



def context_name(c):
    """The name an operation's faults are recorded under unless its
    interface names another: the operation, or object::method."""
    return c.name if c.kind == "func" else f"{c.obj.name}::{c.name}"


def module_stem(module):
    return os.path.splitext(os.path.basename(module.source))[0]


# What each attribute carries: nothing, a text or a call.
ATTRS = {"no_guard": "bare", "context": "text", "fault": "call"}


class Interface:
    """The whole interface: every parsed file's items, checked together.
    `files` holds one (module, items) pair per interface file."""

    def __init__(self, files):
        self.modules = []
        self.records, self.enums, self.objects, self.errors = {}, {}, {}, {}
        self.callables = []
        self.cexports = []
        self.order = []   # non-callable items in declaration order
        stems = {}
        for module, items in files:
            path = module.source
            stem = module_stem(module)
            if stem in stems:
                raise IdlError(f"{path}: another interface file is also named {stem} ({stems[stem]})")
            stems[stem] = path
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
            self.check_attrs(c, where)
        for r in self.records.values():
            for f in r.fields:
                self.check_type(f.type, r.name)
        for e in self.enums.values():
            for _, fields in e.variants:
                for f in fields:
                    self.check_type(f.type, e.name)

    def check_attrs(self, c, where):
        seen = set()
        for attr in c.attrs:
            form = ATTRS.get(attr.name)
            if form is None:
                raise IdlError(f"{where}: unknown attribute {attr.name}")
            if attr.name in seen:
                raise IdlError(f"{where}: attribute {attr.name} given twice")
            seen.add(attr.name)
            given = "text" if attr.text is not None else "call" if attr.call is not None else "bare"
            if given != form:
                want = {"bare": "no value", "text": "a quoted name", "call": "a function"}[form]
                raise IdlError(f"{where}: attribute {attr.name} takes {want}")
        if "no_guard" in seen and seen & {"context", "fault"}:
            raise IdlError(f"{where}: an operation without a guard has no context or fault answer")
        context = c.attr("context")
        if context is not None and not context.text:
            raise IdlError(f"{where}: empty context name")
        fault = c.attr("fault")
        if fault is not None:
            names = {a.name for a in c.args}
            for n in fault.call[1]:
                if n not in names:
                    raise IdlError(f"{where}: the fault answer takes {n}, not an argument of the operation")
            if c.result is None:
                raise IdlError(f"{where}: an operation without a result has no fault answer")
