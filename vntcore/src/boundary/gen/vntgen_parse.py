"""The parser of the binding generator: reads one interface file into its
module and items (vntgen_model)."""

import re

from vntgen_model import (Arg, Attr, Callable, CExport, Enum, ErrorDecl, IdlError, Module, Object,
                          Record, SCALARS, Type)

TOKEN = re.compile(r"""
    (?P<doc>///[^\n]*) |
    (?P<comment>//[^\n]*) |
    (?P<ws>\s+) |
    (?P<str>"[^"\n]*") |
    (?P<arrow>->) |
    (?P<path>[A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)+) |
    (?P<ident>[A-Za-z_][A-Za-z0-9_]*) |
    (?P<punct>\#\[|[{}()<>,;:&=\]])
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
        """#[a, b = "text", c = function(arg, ...)]: the attributes of the
        operation that follows."""
        out = []
        while self.peek()[1] == "#[":
            self.next()
            out.append(self.attr())
            while self.peek()[1] == ",":
                self.next()
                out.append(self.attr())
            self.expect("]")
        return out

    def attr(self):
        name = self.ident()
        if self.peek()[1] != "=":
            return Attr(name)
        self.next()
        if self.peek()[0] == "str":
            return Attr(name, text=self.next()[1][1:-1])
        fn = self.ident()
        args = []
        if self.peek()[1] == "(":
            self.next()
            while self.peek()[1] != ")":
                args.append(self.ident())
                if self.peek()[1] != ",":
                    break
                self.next()
            self.expect(")")
        return Attr(name, call=(fn, args))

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

    def variants(self, one):
        """The variants of an enumeration or an error up to the closing brace,
        each read by one()."""
        out = []
        while self.peek()[1] != "}":
            self.docs()
            out.append(one())
            if self.peek()[1] == ",":
                self.next()
        self.expect("}")
        return out

    def enum_variant(self):
        name = self.ident()
        fields = []
        if self.peek()[1] == "{":
            self.next()
            fields = self.fields()
        return name, fields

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
                self.items.append(Enum(name, self.variants(self.enum_variant), doc, self.module))
            elif kw == "error":
                name = self.ident()
                self.expect("{")
                self.items.append(ErrorDecl(name, self.variants(self.ident), doc, self.module))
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


def parse_file(path):
    """The (module, items) of one interface file."""
    with open(path, encoding="utf-8") as f:
        return Parser(f.read(), path).parse()
