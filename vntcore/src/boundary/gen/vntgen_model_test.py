"""The model: the guard each operation gets from its attributes, and the
attributes it refuses."""
import unittest

from vntgen_model import IdlError, Interface
from vntgen_parse import Parser


def interface(text):
    return Interface([Parser('module vntcore::t "t.hpp";\n' + text, "t.idl").parse()])


def guards(text):
    out = {}
    for c in interface(text).callables:
        g = c.guard
        out[c.name] = None if g is None else (g.context, g.fault)
    return out


class GuardTest(unittest.TestCase):
    def test_defaults_and_declared(self):
        got = guards('fn plain() -> u32;\n#[no_guard]\nfn bare() -> u32;\n'
                     '#[context = "lan_api"]\nfn named() -> bytes;\n'
                     '#[fault = answer(x)]\nfn answered(x: u32, y: u32) -> u32;\n'
                     'object O {\n  fn m() -> bool;\n  #[context = "x", fault = a]\n  fn n() -> bool;\n}\n')
        self.assertEqual(got, {"plain": ("plain", None), "bare": None,
                               "named": ("lan_api", None), "answered": ("answered", ("answer", ["x"])),
                               "m": ("O::m", None), "n": ("x", ("a", []))})

    def test_refusals(self):
        cases = [
            ("unknown", "#[fast]\nfn f();\n", "unknown attribute fast"),
            ("twice", '#[context = "a", context = "b"]\nfn f();\n', "attribute context given twice"),
            ("context as a call", "#[context = f]\nfn f();\n", "context takes a quoted name"),
            ("fault as a text", '#[fault = "f"]\nfn f() -> u32;\n', "fault takes a function"),
            ("no_guard with a value", '#[no_guard = "x"]\nfn f();\n', "no_guard takes no value"),
            ("no guard, yet a context", '#[no_guard, context = "x"]\nfn f();\n',
             "without a guard has no context or fault answer"),
            ("empty context", '#[context = ""]\nfn f();\n', "empty context name"),
            ("unknown argument", "#[fault = a(y)]\nfn f(x: u32) -> u32;\n",
             "the fault answer takes y, not an argument of the operation"),
            ("no result", "#[fault = a]\nfn f();\n", "without a result has no fault answer"),
        ]
        for name, text, expected in cases:
            with self.assertRaises(IdlError, msg=name) as e:
                interface(text)
            self.assertIn(expected, str(e.exception), name)


if __name__ == "__main__":
    unittest.main()
