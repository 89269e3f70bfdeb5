"""The parser: the attributes before an operation, and where a malformed
file is refused."""
import unittest

from vntgen_model import IdlError
from vntgen_parse import Parser

M = 'module vntcore::t "t.hpp";\n'


def parse(text):
    return Parser(M + text, "t.idl").parse()[1]


class AttributeTest(unittest.TestCase):
    def test_forms(self):
        (f,) = parse('#[no_guard]\n#[context = "lan_api", fault = answer(a, b)]\n'
                     'fn f(a: u32, b: u32) -> u32;\n')
        got = [(a.name, a.text, a.call) for a in f.attrs]
        self.assertEqual(got, [("no_guard", None, None), ("context", "lan_api", None),
                               ("fault", None, ("answer", ["a", "b"]))])

    def test_call_without_arguments(self):
        for text in ("#[fault = answer]\n", "#[fault = answer()]\n"):
            (f,) = parse(text + "fn f() -> u32;\n")
            self.assertEqual(f.attrs[0].call, ("answer", []), text)

    def test_method_attributes_and_docs_around_them(self):
        (obj,) = parse('object O {\n  /// Doc.\n  #[context = "x"]\n  fn m() -> bool;\n}\n')
        self.assertEqual(obj.members[0].attrs[0].text, "x")
        self.assertEqual(obj.members[0].doc, "Doc.")

    def test_malformed_attributes(self):
        cases = [
            ("no value", "#[context = ]\nfn f();\n", "expected a name"),
            ("unclosed", "#[no_guard\nfn f();\n", "expected ']'"),
            ("argument list", "#[fault = a(b c)]\nfn f();\n", "expected ')'"),
        ]
        for name, text, expected in cases:
            with self.assertRaises(IdlError, msg=name) as e:
                parse(text)
            self.assertIn(expected, str(e.exception), name)

    def test_refusal_names_the_line(self):
        with self.assertRaises(IdlError) as e:
            parse("\n\nfn f() -> u32 ? 3;\n")
        self.assertTrue(str(e.exception).startswith("t.idl:4: unexpected character '?'"),
                        str(e.exception))


if __name__ == "__main__":
    unittest.main()
