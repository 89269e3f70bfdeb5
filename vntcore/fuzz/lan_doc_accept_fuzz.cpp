// Feeds each line of the input to one reassembler as a chunk payload for the
// recipient "me", checking every answer against the object's state; then
// chunks the whole input, delivers the chunks in reverse order with a
// duplicate, and requires the identical bytes back. The document readers
// (split, control digest, writer mark, split flag) also read the input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "fuzz_check.hpp"
#include "json/json.hpp"
#include "lan/lan.hpp"

using namespace vntcore::lan;
using P = LanDocProgress;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView in(data, size);
  LanDocReassembler r;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i != size && data[i] != '\n') continue;
    const P p = r.accept(in.subspan(start, i - start), "me");
    start = i + 1;
    if (const auto* m = std::get_if<P::NeedMore>(&p.value)) {
      VNT_FUZZ_CHECK(m->received >= 1 && m->received < m->total && m->total <= 8192);
      VNT_FUZZ_CHECK(!r.is_idle());
    } else if (std::holds_alternative<P::Complete>(p.value) ||
               std::holds_alternative<P::DigestMismatch>(p.value)) {
      VNT_FUZZ_CHECK(r.is_idle());
    }
  }

  if (size > 0) {
    const std::uint32_t chunk = 1 + data[0] % 64u;
    if (lan_doc_send_allowed(static_cast<std::uint32_t>(size), chunk)) {
      const auto items = vntcore::json::json_parse(lan_doc_chunks(in, "x", "me", chunk));
      VNT_FUZZ_CHECK(items.ok() && items.value().is_array());
      const auto& list = items.value().as_array();
      LanDocReassembler back;
      std::optional<Bytes> whole;
      for (std::size_t k = list.size(); k-- > 0;) {
        const std::string payload = vntcore::json::json_to_string(list[k], false);
        const ByteView pv(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
        // The first chunk delivered comes twice.
        if (k + 1 == list.size() && list.size() > 1) (void)back.accept(pv, "me");
        const P p = back.accept(pv, "me");
        if (const auto* c = std::get_if<P::Complete>(&p.value)) whole = c->data;
      }
      VNT_FUZZ_CHECK(whole && whole->size() == size &&
                     std::equal(whole->begin(), whole->end(), data));
    }
  }

  if (const auto parts = lan_doc_split(in)) {
    VNT_FUZZ_CHECK(parts->control_digest && parts->control_digest->size() == 43);
    VNT_FUZZ_CHECK(parts->design.has_value() == parts->design_digest.has_value());
    VNT_FUZZ_CHECK(lan_doc_control_digest(parts->control) == parts->control_digest);
  }
  (void)lan_doc_chunk_writer_schema(in);
  (void)lan_doc_wants_split(in);
  return 0;
}
