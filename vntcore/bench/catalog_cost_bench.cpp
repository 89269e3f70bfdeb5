// Cost of hostile catalogs, in time and peak memory at 1x and 4x (see
// cost_probe.hpp): plain payloads made of the smallest records the reader
// stores (two-byte attribute records, empty index lists, empty strings) or of
// attribute records that all differ, and split sealed containers whose index
// lists many chunk entries over one filler region that no seal opens, or
// over fillers of their own. Goals: growth at most about 4.5x for 4x input,
// peak at most 16x the input (a blob of records that all differ is itself
// about ten times its payload).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_random.hpp"
#include "catalog_api/catalog_api.hpp"
#include "catalog_sealing.hpp"
#include "cost_probe.hpp"

namespace {

using namespace vntcore;

constexpr std::size_t kPayloadBytes = 4u << 20;  // at 1x

// {"v":3,"fx":[],"<key>":<open> element, element, ... <close>} of about
// `bytes` bytes; `numbered` elements end in their index, so that no two are
// the same.
std::string repeated_payload(const std::string& key, const char* open, const char* element,
                             const char* close, std::size_t bytes, bool numbered = false) {
  std::string s = "{\"v\":3,\"fx\":[],\"" + key + "\":" + open;
  for (std::size_t i = 0;; ++i) {
    s += element;
    if (numbered) s += std::to_string(i);
    if (s.size() + 24 >= bytes) break;
    s += ',';
  }
  s += close;
  s += '}';
  return s;
}

vntbench::CostInput payload_case(std::string text) {
  auto shared = std::make_shared<std::string>(std::move(text));
  vntbench::CostInput in;
  in.input_bytes = static_cast<double>(shared->size());
  in.call = [shared] {
    const auto r = catalog_api::catalog_decode_payload(
        {reinterpret_cast<const std::uint8_t*>(shared->data()), shared->size()});
    if (r.outcome != 0) std::abort();
  };
  return in;
}

const std::string kKeyMaterial = "bench key material";

// VNTCAT2: a main text that opens, then `entries` chunk entries of kind 1,
// numbers 0 and up, each covering the whole filler of `filler` bytes, or
// (`own_fillers`) each over a filler of its own of that size; no chunk's
// seal opens.
std::vector<std::uint8_t> unopened_split(std::size_t entries, std::size_t filler,
                                         bool own_fillers) {
  const std::vector<std::uint8_t> salt(16, 0x33);
  const auto prk = vnttest::catalog_prk(salt, kKeyMaterial);
  const auto main = vnttest::seal_catalog_segment(prk, 0, 0, R"({"v":3,"rd":[],"fx":[]})");
  const std::size_t region_end = 27 + 13 * (entries + 1);
  const std::size_t filler_total = own_fillers ? entries * filler : filler;
  std::vector<std::uint8_t> out(region_end + main.size() + filler_total);
  std::size_t at = 0;
  const auto put = [&](std::uint8_t b) { out[at++] = b; };
  const auto put32 = [&](std::size_t v) {
    for (int sh = 24; sh >= 0; sh -= 8) put(static_cast<std::uint8_t>(v >> sh));
  };
  for (const char c : std::string_view("VNTCAT2")) put(static_cast<std::uint8_t>(c));
  for (const std::uint8_t b : salt) put(b);
  put32(entries + 1);
  const auto entry = [&](std::uint8_t kind, std::size_t number, std::size_t start,
                         std::size_t length) {
    put(kind);
    put32(number);
    put32(start);
    put32(length);
  };
  entry(0, 0, region_end, main.size());
  for (std::size_t i = 0; i < entries; ++i)
    entry(1, i, region_end + main.size() + (own_fillers ? i * filler : 0), filler);
  for (const std::uint8_t b : main) put(b);
  vntbench::XorShift32 next;
  while (at < out.size()) put(static_cast<std::uint8_t>(next()));
  return out;
}

vntbench::CostInput sealed_case(std::vector<std::uint8_t> sealed, bool parallel) {
  auto shared = std::make_shared<std::vector<std::uint8_t>>(std::move(sealed));
  vntbench::CostInput in;
  in.input_bytes = static_cast<double>(shared->size());
  in.call = [shared, parallel] {
    const auto r = catalog_api::catalog_decode_sealed_forced(
        *shared, {reinterpret_cast<const std::uint8_t*>(kKeyMaterial.data()), kKeyMaterial.size()},
        parallel);
    if (r.outcome != 1) std::abort();
  };
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  using vntbench::register_cost_case;
  register_cost_case("payload/at_records", [](int scale) {
    return payload_case(repeated_payload("at", "[[", "0", "]]", kPayloadBytes * scale));
  });
  register_cost_case("payload/at_distinct_records", [](int scale) {
    return payload_case(repeated_payload("at", "[[", "32,", "]]", kPayloadBytes * scale, true));
  });
  register_cost_case("payload/lt_empty_lists", [](int scale) {
    return payload_case(repeated_payload("lt", "[", "[]", "]", kPayloadBytes * scale));
  });
  register_cost_case("payload/rd_empty_strings", [](int scale) {
    return payload_case(repeated_payload("rd", "[", "\"\"", "]", kPayloadBytes * scale));
  });
  for (const bool parallel : {false, true}) {
    register_cost_case(
        parallel ? "sealed/overlap_parallel" : "sealed/overlap_sequential", [parallel](int scale) {
          const std::size_t s = static_cast<std::size_t>(scale);
          return sealed_case(unopened_split(250 * s, (1u << 20) * s, false), parallel);
        });
  }
  register_cost_case("sealed/failing_chunks", [](int scale) {
    return sealed_case(unopened_split(1000 * static_cast<std::size_t>(scale), 16384, true), false);
  });
  return vntbench::run_cost_cases(argc, argv, 16, 0);
}
