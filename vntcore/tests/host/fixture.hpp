// Test-only operations that exercise every road of the binding.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "fx_api/fx_programs.hpp"

namespace vntcore::fixture {

// Travels as two four-byte numbers, so a valid argument has exactly eight bytes.
struct FixtureUid {
  std::uint32_t manufacturer;
  std::uint32_t device;
};

// Combines a string, a list, an optional and raw bytes in one record. The fields are encoded in
// this order, and the host test writes the same order by hand, so moving a field changes the wire
// form.
struct FixtureNote {
  std::string title;
  std::vector<std::string> tags;
  std::optional<double> level;
  std::vector<std::uint8_t> raw;
};

// Numbered from 0 here but from 1 on the wire: StageLog is 1 and BroadcastStudio is 2.
enum class FixtureScale : std::uint32_t { StageLog, BroadcastStudio };

struct FixtureShape {
  struct Round {
    float diameter_m;
  };
  struct Rectangular {
    float width_m;
    float height_m;
  };
  // The order of the alternatives matches the wire tags: Round is 1 and Rectangular is 2.
  std::variant<Round, Rectangular> value;
};

// Its instances are counted while they live, which makes the release of shared handles observable.
class FixtureCounter {
 public:
  explicit FixtureCounter(std::uint32_t start);
  ~FixtureCounter();
  // The checked way to make a counter: a start of 13 or more gives an error and no object.
  static Result<std::unique_ptr<FixtureCounter>> create(std::uint32_t start);
  Result<std::uint32_t> add(std::uint32_t n);
  void reset();

 private:
  std::uint32_t value_;
};

std::uint32_t fixture_uid_sum(FixtureUid uid);
std::string fixture_flag(bool flag, std::string_view text);
Result<std::uint32_t> fixture_fault(std::string_view text);
// The count has no influence, since the call faults before it could build a list.
std::vector<std::uint32_t> fixture_fault_list(std::uint32_t count);
bool fixture_fault_bool();
FixtureNote fixture_echo(FixtureNote note);
std::uint32_t fixture_scale(FixtureScale scale);
FixtureShape fixture_shape(float width, float height);
Result<std::uint32_t> fixture_error(std::uint32_t number);
std::uint64_t fixture_map_sum(std::vector<std::pair<std::string, std::uint32_t>> values);
std::optional<std::uint32_t> fixture_first(std::span<const std::uint8_t> data,
                                           std::optional<std::uint32_t> fallback);
std::uint32_t fixture_live_counters();
std::unique_ptr<FixtureCounter> fixture_counter(std::uint32_t start);

// fault_at is the index of the one source that faults; pass a number outside the range of sources
// for a program that runs through.
std::unique_ptr<fx_api::FxGeneratorProgram> fixture_fx_generator(std::uint32_t sources,
                                                                 std::uint32_t fault_at);
std::unique_ptr<fx_api::FxStepsProgram> fixture_fx_steps(std::uint32_t sources,
                                                         std::uint32_t parameters);

}  // namespace vntcore::fixture
