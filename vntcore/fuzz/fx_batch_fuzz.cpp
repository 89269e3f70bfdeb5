// Arbitrary operation codes and records through the batch kernel operation:
// the first byte picks the code (above 63 it is taken from the next four
// bytes, so that large codes are tried too), the rest is the record buffer.
// An unknown code or a ragged length is refused; anything else gives one
// output record per input record, and no input may crash, trap a sanitizer
// or take memory in proportion to a count inside a record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz_check.hpp"
#include "fx_api/fx_batch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vntcore;
  if (size == 0) return 0;
  std::uint32_t op = data[0];
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (op > 63 && rest.size() >= 4) {
    std::memcpy(&op, rest.data(), 4);
    rest = rest.subspan(4);
  }
  const auto arity = fx_api::fx_op_arity(op);
  const auto r = fx_api::fx_batch(op, rest);
  if (!arity) {
    VNT_FUZZ_CHECK(!r.ok() && r.error() == VntCoreError::FxInput);
    return 0;
  }
  const std::size_t in = 8 * arity->first, out = 8 * arity->second;
  if (rest.size() % in != 0) {
    VNT_FUZZ_CHECK(!r.ok() && r.error() == VntCoreError::FxInput);
    return 0;
  }
  VNT_FUZZ_CHECK(r.ok());
  VNT_FUZZ_CHECK(r.value().size() == rest.size() / in * out);
  return 0;
}
