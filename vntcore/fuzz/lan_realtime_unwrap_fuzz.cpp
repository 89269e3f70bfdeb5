// Reads arbitrary bytes as a routed payload and as a signed realtime
// envelope. Whatever is accepted must be rebuilt byte for byte from its
// parts: the routed payload from its target and envelope, the envelope from
// its texts, sequence, signature and the frame bytes at the end of its
// signed payload.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.hpp"
#include "lan_wire/lan_labels.hpp"
#include "lan_wire/lan_realtime.hpp"

using namespace vntcore::lan_wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  if (const auto routed = lan_routed_decode(in)) {
    const auto back = lan_routed_encode(routed->target, routed->realtime);
    VNT_FUZZ_CHECK(back && std::equal(back->begin(), back->end(), in.begin(), in.end()));
  }
  const auto env = realtime_envelope_unwrap(in);
  const auto flat = lan_realtime_unwrap(in);
  if (!env) {
    VNT_FUZZ_CHECK(!flat);
    return 0;
  }
  const std::size_t head = kRealtimeDomainLabel.size() + 6 + env->show_id.size() +
                           env->session_epoch.size() + env->nonce.size() + 8;
  VNT_FUZZ_CHECK(env->signed_payload.size() >= head);
  const std::span<const std::uint8_t> frame(env->signed_payload.data() + head,
                                            env->signed_payload.size() - head);
  VNT_FUZZ_CHECK(env->signed_payload == realtime_signed_payload(env->show_id, env->session_epoch,
                                                                env->nonce, env->sequence, frame));
  const auto sealed = realtime_envelope_seal(env->show_id, env->session_epoch, env->nonce,
                                             env->sequence, frame, env->signature);
  VNT_FUZZ_CHECK(sealed && std::equal(sealed->begin(), sealed->end(), in.begin(), in.end()));
  VNT_FUZZ_CHECK(env->frame.sequence == env->sequence);
  if (flat) {
    VNT_FUZZ_CHECK(flat->signed_payload == env->signed_payload);
    VNT_FUZZ_CHECK(flat->frame.fixture_ids.size() == env->frame.fixtures.size());
  }
  return 0;
}
