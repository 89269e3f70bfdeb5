"""The emitters: the checksum rule, the guard each shim runs its body in,
and on the real interface one guard per guarded operation under the
context the host has always seen."""
import glob
import os
import re
import unittest

from vntgen_emit import callable_record, checksum, fnv1a64, gen_shim
from vntgen_model import Interface
from vntgen_parse import Parser, parse_file

INTERFACE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "interface")


def interface(text):
    return Interface([Parser('module vntcore::t "t.hpp";\n' + text, "t.idl").parse()])


def shim(text):
    return gen_shim(interface(text), interface(text).callables[0])


class ChecksumTest(unittest.TestCase):
    def test_known_answer(self):
        self.assertEqual(fnv1a64(b"abc"), 0xE71FA2190541574B)
        self.assertEqual(checksum(b"abc"), 0x170C)

    def test_attributes_stay_out_of_the_metadata(self):
        plain = interface("/// Doc.\nfn f(x: list<u32>) -> list<u32>;\n")
        guarded = interface('/// Doc.\n#[context = "c", fault = a(x)]\nfn f(x: list<u32>) -> list<u32>;\n')
        self.assertEqual(callable_record(plain, plain.callables[0]),
                         callable_record(guarded, guarded.callables[0]))


class ShimGuardTest(unittest.TestCase):
    def test_guard_forms(self):
        cases = [
            ("fn f(x: u32) -> u32;\n",
             '::vntcore::ffi_guard::guard("f", [&] { return ::vntcore::t::f(vnt_arg_x); })'),
            ("#[no_guard]\nfn f(x: u32) -> u32;\n", "auto vnt_result = ::vntcore::t::f(vnt_arg_x);"),
            ('#[context = "t_api"]\nfn f(x: u32) -> u32;\n',
             '::vntcore::ffi_guard::guard("t_api", [&] { return ::vntcore::t::f(vnt_arg_x); })'),
            ("#[fault = answer]\nfn f(x: u32) -> u32;\n",
             '::vntcore::ffi_guard::guard_with("f", [&] { return ::vntcore::t::f(vnt_arg_x); }, '
             "[&] { return ::vntcore::t::answer(); })"),
        ]
        for text, expected in cases:
            self.assertIn(expected, shim(text), text)

    def test_arguments_of_the_answer_are_not_moved_into_the_body(self):
        out = shim("#[fault = answer(kept)]\nfn f(kept: list<u32>, moved: list<u32>) -> list<u32>;\n")
        self.assertIn("::vntcore::t::f(vnt_arg_kept, std::move(vnt_arg_moved))", out)
        self.assertIn("return ::vntcore::t::answer(vnt_arg_kept);", out)


class RealInterfaceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.iface = Interface([parse_file(p) for p in sorted(glob.glob(os.path.join(INTERFACE, "*.idl")))])

    def test_one_guard_per_guarded_operation(self):
        for c in self.iface.callables:
            guards = len(re.findall(r"ffi_guard::guard(?:_with)?\(", gen_shim(self.iface, c)))
            self.assertEqual(guards, 0 if c.guard is None else 1, c.name)

    def test_contexts_other_than_the_operation_name(self):
        got = {c.name: c.guard.context for c in self.iface.callables
               if c.guard is not None and c.guard.context != c.name and c.kind == "func"}
        got.update({f"{c.obj.name}::{c.name}": c.guard.context for c in self.iface.callables
                    if c.guard is not None and c.obj and c.guard.context != f"{c.obj.name}::{c.name}"})
        lan = ["lan_doc_split", "lan_doc_chunks", "lan_wire_compress", "lan_wire_expand",
               "lan_envelope_seal", "lan_envelope_open_strict", "LanDocReassembler::accept"]
        show = ["show_vntproject_wrap", "show_vntproject_unwrap", "show_writer_schema_of",
                "show_writer_id"]
        self.assertEqual(got, {**{n: "lan_api" for n in lan}, **{n: "show_api" for n in show},
                               "signet_role_keys": "signet_hkdf_expand"})


if __name__ == "__main__":
    unittest.main()
