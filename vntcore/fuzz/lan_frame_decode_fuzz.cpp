// Reads arbitrary bytes as a session frame, a refusal, a hello of either side
// and a ready frame. A decoded frame must encode again, and those bytes must
// decode to the same kind; a refusal must carry the code of its reason and
// no empty detail; accepted hellos must hold 16-byte challenges and ports in
// range.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.hpp"
#include "lan_wire/lan_session.hpp"

using namespace vntcore::lan_wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  if (const auto f = lan_frame_decode(in)) {
    const auto bytes = lan_frame_encode(*f);
    VNT_FUZZ_CHECK(bytes.has_value());
    const auto again = lan_frame_decode(*bytes);
    VNT_FUZZ_CHECK(again && again->kind == f->kind);
  }
  if (const auto r = lan_refuse_decode(in)) {
    VNT_FUZZ_CHECK(r->code == refuse_reason_code(r->reason));
    VNT_FUZZ_CHECK(!r->detail || !r->detail->empty());
    const auto back = lan_refuse_decode(lan_refuse_encode(r->reason, r->detail));
    VNT_FUZZ_CHECK(back && back->reason == r->reason && back->detail == r->detail);
  }
  static const std::uint8_t echo[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                        '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  if (const auto h = lan_hello_parse_hub(in, "show", echo, "local")) {
    VNT_FUZZ_CHECK(h->challenge.size() == 16 && h->link_id >= 1);
    VNT_FUZZ_CHECK(h->udp_port >= 1 && h->udp_port <= 65535);
    VNT_FUZZ_CHECK(h->role == "host" || h->role == "relay");
  }
  if (const auto g = lan_hello_parse_guest(in, "show", "local")) {
    VNT_FUZZ_CHECK(g->challenge.size() == 16 && g->role == "guest");
    VNT_FUZZ_CHECK(g->link_id == 0 && g->udp_port == 0 && !g->peer_name.empty());
  }
  (void)lan_ready_check(in, echo);
  return 0;
}
