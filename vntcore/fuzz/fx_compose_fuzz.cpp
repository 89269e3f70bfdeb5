// The effect compositor from the input. The first byte chooses the form:
// with bit 0 clear the rest is split into the three little-endian double
// lists the host passes (two bytes give the bounds and lower-base lengths);
// with bit 0 set, every following byte makes one small number, so headers,
// counts, targets and blend modes line up often. Either way the contributions
// go through the boundary operation and straight to the compositor, both
// answers must agree, and every answer must be well formed: its counts match
// its length and every value lies within its target's bounds.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "fuzz_check.hpp"
#include "fx_api/fx_api.hpp"
#include "fx_compose/fx_compose.hpp"
#include "fx_generator/fx_intention.hpp"

using namespace vntcore;

namespace {

// A byte as one of a few numbers of each kind the compositor tells apart.
double small_number(std::uint8_t b) {
  switch (b & 0x0F) {
    case 0x0F: return std::numeric_limits<double>::quiet_NaN();
    case 0x0E:
      return (b & 0x10) ? std::numeric_limits<double>::infinity()
                        : -std::numeric_limits<double>::infinity();
    case 0x0D: return (b & 0x10) ? -0.0 : 0.0;
    default: return static_cast<double>(b >> 4) * 0.25 - 1.0 + static_cast<double>(b & 0x0F) / 16.0;
  }
}

struct Structured {
  std::vector<double> contributions, bounds, lower_base;
};

Structured structured(std::span<const std::uint8_t> in) {
  Structured s;
  const std::size_t targets = in.empty() ? 0 : in[0] % 8;
  std::size_t p = in.empty() ? 0 : 1;
  const auto next = [&]() -> std::uint8_t { return p < in.size() ? in[p++] : 0; };
  for (std::size_t e = 0; e < targets; ++e) {
    const std::uint8_t b = next();
    s.bounds.push_back((b & 0x07) == 0x07 ? std::numeric_limits<double>::quiet_NaN() : 0.0);
    s.bounds.push_back((b & 0x08) ? 0.5 : small_number(b));
    s.lower_base.push_back(small_number(next()));
  }
  while (p < in.size()) {
    const std::size_t count = next() % 5;
    s.contributions.push_back(static_cast<double>(next() % 6));        // id
    s.contributions.push_back(small_number(next()));                   // precedence
    s.contributions.push_back(static_cast<double>(next() % 3));        // sub-precedence
    s.contributions.push_back(small_number(next()));                   // amount
    s.contributions.push_back(static_cast<double>(next() % 5));        // mode
    s.contributions.push_back(static_cast<double>(next() % 4) - 1.0);  // layer key
    s.contributions.push_back(small_number(next()));                   // member key
    // Now and then a count that runs past the end.
    s.contributions.push_back(static_cast<double>(count + (p + 1 >= in.size() ? 1 : 0)));
    for (std::size_t k = 0; k < count && p < in.size(); ++k) {
      const std::uint8_t t = next();
      s.contributions.push_back((t & 0x80) ? -1.0 : static_cast<double>(t % 9) + 0.5);
      s.contributions.push_back(static_cast<double>(t & 0x10));
      s.contributions.push_back(small_number(next()));
    }
  }
  return s;
}

std::vector<std::uint8_t> le_bytes(std::span<const double> v) {
  std::vector<std::uint8_t> out;
  fx_generator::fx_le_f64_append(out, v);
  return out;
}

void check_answer(const std::vector<double>& out, std::span<const double> bounds) {
  VNT_FUZZ_CHECK(out.size() >= 2);
  const double n = out[0];
  const double g = out[1];
  VNT_FUZZ_CHECK(n >= 0 && n <= static_cast<double>(bounds.size() / 2));
  VNT_FUZZ_CHECK(g >= 0 && g <= n);
  const std::size_t targets = static_cast<std::size_t>(n);
  VNT_FUZZ_CHECK(out.size() >= 2 + 3 * targets);
  for (std::size_t i = 0; i < targets; ++i) {
    const double e = out[2 + 3 * i];
    const double v = out[3 + 3 * i];
    VNT_FUZZ_CHECK(e >= 0 && e < static_cast<double>(bounds.size() / 2));
    const double lo = bounds[2 * static_cast<std::size_t>(e)];
    const double hi = bounds[2 * static_cast<std::size_t>(e) + 1];
    if (std::isnan(hi)) {
      VNT_FUZZ_CHECK(v == lo);
    } else {
      VNT_FUZZ_CHECK(v >= std::fmin(lo, hi) && v <= std::fmax(lo, hi));
    }
  }
  std::size_t p = 2 + 3 * targets;
  for (std::size_t k = 0; k < static_cast<std::size_t>(g); ++k) {
    VNT_FUZZ_CHECK(out.size() >= p + 3);
    const double count = out[p + 2];
    VNT_FUZZ_CHECK(count >= 1 && out.size() - p - 3 >= static_cast<std::size_t>(count));
    p += 3 + static_cast<std::size_t>(count);
  }
  VNT_FUZZ_CHECK(p == out.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  std::vector<std::uint8_t> c, b, l;
  if ((data[0] & 1) == 0) {
    std::span<const std::uint8_t> body = rest.subspan(std::min<std::size_t>(2, rest.size()));
    const auto take = [&body](std::size_t n) {
      const std::span<const std::uint8_t> part = body.first(std::min(n, body.size()));
      body = body.subspan(part.size());
      return std::vector<std::uint8_t>(part.begin(), part.end());
    };
    b = take(rest.size() > 0 ? rest[0] : 0);
    l = take(rest.size() > 1 ? rest[1] : 0);
    c.assign(body.begin(), body.end());
  } else {
    const Structured s = structured(rest);
    c = le_bytes(s.contributions);
    b = le_bytes(s.bounds);
    l = le_bytes(s.lower_base);
  }
  const std::vector<double> cd = fx_generator::fx_le_f64_list(c);
  const std::vector<double> bd = fx_generator::fx_le_f64_list(b);
  const std::vector<double> ld = fx_generator::fx_le_f64_list(l);
  const auto direct = fx_compose::fx_compositor_compose(cd, bd, ld);
  auto boundary = fx_api::fx_compose(c, b, l);
  VNT_FUZZ_CHECK(boundary.ok() == direct.has_value());
  if (!direct) {
    VNT_FUZZ_CHECK(boundary.error() == VntCoreError::FxInput);
    return 0;
  }
  check_answer(*direct, bd);
  const std::vector<std::uint8_t> expect = le_bytes(*direct);
  VNT_FUZZ_CHECK(boundary.value() == expect);
  return 0;
}
