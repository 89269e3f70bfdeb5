// Arbitrary effect, fixture and masters records, stomp masks, live sizes,
// releases and tick times fed to one struct-of-arrays engine through its
// plain C exports, as the host would: no input may crash, trap a sanitizer,
// touch output past fixtures x values, or write a value outside its
// parameter's range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vntcore/fx_soa.h"

namespace {

// Forward-only cursor over the fuzz bytes, which it borrows and never copies. Reading past the end
// yields zeros instead of failing, so an operation cut off halfway still gets a value for each
// field.
struct Input {
  const std::uint8_t* p;
  std::size_t n;
  bool empty() const { return n == 0; }
  std::uint8_t u8() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  template <class T>
  T take() {
    // Zeroed first because a short tail fills only the leading bytes: with 3 bytes left, a
    // four-byte float gets those 3 and a zero.
    T v{};
    const std::size_t k = n < sizeof(T) ? n : sizeof(T);
    std::memcpy(&v, p, k);
    p += k;
    n -= k;
    return v;
  }
};

// Range of value index k, as the engine's parameter table has it.
void range_of(std::size_t k, float& lo, float& hi) {
  lo = 0.0f;
  hi = 1.0f;
  if (k == 4) lo = 1500.0f, hi = 10000.0f;
  if (k == 5 || k == 6) lo = -1.0f;
}

void fail(const char* what, std::size_t i) {
  std::fprintf(stderr, "%s at %zu\n", what, i);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  // Up to 300 fixtures, so both the serial and the parallel tick run.
  std::uint32_t n = 1 + in.take<std::uint16_t>() % 300;
  // Fixed for the engine's lifetime, whereas n follows each accepted set_fixtures.
  const std::uint16_t v = static_cast<std::uint16_t>(1 + in.u8() % 32);
  FxSoaEngine* e = vnt_fx_soa_create(n, v);
  if (e == nullptr) std::abort();
  constexpr float kGuard = -12345.0f;
  std::vector<float> out;
  while (!in.empty()) {
    // Takes at least one byte per round, so the loop ends. Selectors 8 and 9 both fall to the
    // tick, making it twice as likely as each other operation.
    switch (in.u8() % 10) {
      case 0: {
        std::vector<FxSoaEffect> fx(in.u8() % 24);
        for (FxSoaEffect& r : fx) r = in.take<FxSoaEffect>();
        if (vnt_fx_soa_set_effects(e, fx.data(), static_cast<std::uint32_t>(fx.size())) != 0) {
          fail("set_effects refused", fx.size());
        }
        break;
      }
      case 1: {
        const std::uint32_t count = 1 + in.take<std::uint16_t>() % 300;
        std::vector<FxSoaFixture> fx(count);
        const std::size_t given = in.u8() % 8;  // the rest repeat the given ones
        for (std::size_t i = 0; i < given && i < count; ++i) fx[i] = in.take<FxSoaFixture>();
        // With given = 3, fixture 5 copies fixture 2 and moves x by 5. The cast wraps pixel to 16
        // bits. With given = 0 all records stay zero.
        for (std::size_t i = given; i < count && given > 0; ++i) {
          fx[i] = fx[i % given];
          fx[i].x += static_cast<float>(i);
          fx[i].pixel = static_cast<std::uint16_t>(fx[i].pixel + i);
        }
        const bool with_base = in.u8() & 1;
        std::vector<float> base(with_base ? std::size_t{count} * v : 0, in.take<float>());
        // One time in four the count is one too large. A refusal is tolerated only then.
        const std::uint64_t base_count = base.size() + (in.u8() % 4 == 0 ? 1 : 0);
        const std::uint32_t st = vnt_fx_soa_set_fixtures(
            e, fx.data(), count, with_base ? base.data() : nullptr, base_count);
        if (st == 0) {
          // Updated only on success, since later base, stomp and output buffers are sized from n
          // and must match what the engine holds.
          n = count;
        } else if (base_count == base.size()) {
          fail("set_fixtures refused", count);
        }
        break;
      }
      case 2: {
        std::vector<float> base(std::size_t{n} * v);
        for (std::size_t i = 0; i < base.size(); ++i)
          base[i] = i < 8 ? in.take<float>() : base[i % 8];
        if (vnt_fx_soa_set_base_values(e, base.data(), base.size()) != 0) fail("base refused", 0);
        break;
      }
      case 3: {
        const FxSoaMasters m = in.take<FxSoaMasters>();
        if (vnt_fx_soa_set_masters(e, &m) != 0) fail("masters refused", 0);
        break;
      }
      case 4: {
        // Reaches two indices past the last fixture: with n = 3, f runs 0 to 4, and 3 and 4 must
        // be refused.
        const std::uint32_t f = in.take<std::uint16_t>() % (n + 2);
        if ((vnt_fx_soa_set_stomp(e, f, in.u8()) == 0) != (f < n)) fail("stomp", f);
        break;
      }
      case 5: {
        std::vector<std::uint8_t> masks(n, in.u8());
        if (vnt_fx_soa_set_stomp_all(e, masks.data(), n) != 0) fail("stomp all", n);
        break;
      }
      case 6: {
        const std::int32_t id = static_cast<std::int32_t>(in.u8() % 8);
        vnt_fx_soa_set_effect_live_size(e, id, in.take<float>());
        break;
      }
      case 7: vnt_fx_soa_release_effect(e, static_cast<std::int32_t>(in.u8() % 8)); break;
      default: {
        const double dt = in.take<double>();
        const std::size_t total = std::size_t{n} * v;
        // The guard lies outside every parameter range, so a slot the tick leaves unwritten fails
        // the range check too. The four extra slots are within the size passed, yet must stay
        // untouched.
        out.assign(total + 4, kGuard);
        // One value short must be answered with 1. Both n and v are at least 1, so total - 1
        // cannot wrap.
        if (vnt_fx_soa_tick(e, dt, out.data(), total - 1) != 1) fail("short output taken", total);
        if (vnt_fx_soa_tick(e, dt, out.data(), out.size()) != 0) fail("tick refused", total);
        for (std::size_t i = 0; i < total; ++i) {
          float lo, hi;
          // Values of one fixture lie together: with v = 32, i = 36 is parameter 4 of fixture 1,
          // allowed 1500 to 10000.
          range_of(i % v, lo, hi);
          // Written as a negated conjunction so that NaN, which fails both comparisons, is caught.
          if (!(out[i] >= lo && out[i] <= hi)) fail("value out of range", i);
        }
        for (std::size_t i = total; i < out.size(); ++i) {
          if (out[i] != kGuard) fail("written past the output", i);
        }
        break;
      }
    }
  }
  vnt_fx_soa_destroy(e);
  return 0;
}
