#include "fixture.hpp"

#include <atomic>
#include <string>

#include "ffi_guard/fault.hpp"

namespace vntcore::fixture {
namespace {
std::atomic<std::uint32_t> g_live{0};
}

FixtureCounter::FixtureCounter(std::uint32_t start) : value_(start) { ++g_live; }
FixtureCounter::~FixtureCounter() { --g_live; }

Result<std::unique_ptr<FixtureCounter>> FixtureCounter::create(std::uint32_t start) {
  if (start >= 13) return VntCoreError::Range;
  return std::make_unique<FixtureCounter>(start);
}

Result<std::uint32_t> FixtureCounter::add(std::uint32_t n) {
  VNT_CHECK(n != 0, "nothing to add");
  value_ += n;
  return value_;
}

void FixtureCounter::reset() { value_ = 0; }

std::uint32_t fixture_uid_sum(FixtureUid uid) { return uid.manufacturer + uid.device; }

std::string fixture_flag(bool flag, std::string_view text) { return flag ? std::string(text) : std::string(); }

Result<std::uint32_t> fixture_fault(std::string_view text) { fault(std::string(text)); }

std::vector<std::uint32_t> fixture_fault_list(std::uint32_t) { throw 7; }

bool fixture_fault_bool() { ::vntcore::fault("formatted " + std::to_string(42)); }

FixtureNote fixture_echo(FixtureNote note) { return note; }

std::uint32_t fixture_scale(FixtureScale scale) { return static_cast<std::uint32_t>(scale) + 1; }

FixtureShape fixture_shape(float width, float height) {
  if (height == 0.0f) return FixtureShape{FixtureShape::Round{width}};
  return FixtureShape{FixtureShape::Rectangular{width, height}};
}

Result<std::uint32_t> fixture_error(std::uint32_t number) {
  if (number == 0) return 0u;
  if (number > 13) return VntCoreError::Range;
  return static_cast<VntCoreError>(number - 1);
}

std::uint64_t fixture_map_sum(std::vector<std::pair<std::string, std::uint32_t>> values) {
  std::uint64_t sum = 0;
  for (const auto& [k, v] : values) sum += v;
  return sum;
}

std::optional<std::uint32_t> fixture_first(std::span<const std::uint8_t> data, std::optional<std::uint32_t> fallback) {
  if (data.empty()) return fallback;
  return data[0];
}

std::uint32_t fixture_live_counters() { return g_live.load(); }

std::unique_ptr<FixtureCounter> fixture_counter(std::uint32_t start) { return std::make_unique<FixtureCounter>(start); }

}  // namespace vntcore::fixture
