// Test helper: a builder of compose frames ("1FCV") section by section, for
// the compose tests, the compose fuzz target and the compose benchmark.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "compo/compo_frame.hpp"
#include "compo/testing/compo_blob_testing.hpp"

namespace vntcore::compo::testing {

class FrameBuilder {
 public:
  explicit FrameBuilder(std::size_t fixtures, double master = 1.0, std::uint32_t flags = 0)
      : master_(master), flags_(flags), states_(fixtures, 0) {}

  FrameBuilder& state(std::size_t fixture, std::uint8_t s) {
    states_.at(fixture) = s;
    return *this;
  }
  // A sparse value record (sections 0-7): slot/value pairs, lowest slot first.
  FrameBuilder& values(std::size_t j, std::uint32_t fixture,
                       std::initializer_list<std::pair<unsigned, double>> sv) {
    std::uint32_t mask = 0;
    for (auto [s, v] : sv) mask |= 1u << s;
    Blob& b = begin(j, fixture).u32(mask);
    for (unsigned bit = 0; bit < 32; ++bit)
      for (auto [s, v] : sv)
        if (s == bit) b.f64(v);
    return *this;
  }
  // Raw u32 words of a record after the fixture index.
  FrameBuilder& record(std::size_t j, std::uint32_t fixture,
                       std::initializer_list<std::uint32_t> words) {
    Blob& b = begin(j, fixture);
    for (std::uint32_t w : words) b.u32(w);
    return *this;
  }
  // A record of u32 count and entries (sections 11-16).
  FrameBuilder& entries(std::size_t j, std::uint32_t fixture, std::vector<std::uint32_t> words) {
    Blob& b = begin(j, fixture).u32(static_cast<std::uint32_t>(words.size()));
    for (std::uint32_t w : words) b.u32(w);
    return *this;
  }
  // Builds a record with free layout after the fixture index.
  Blob& begin(std::size_t j, std::uint32_t fixture) {
    ++counts_.at(j);
    return sections_.at(j).u32(fixture);
  }
  // A per-universe entry of sections 18-20.
  FrameBuilder& universe(std::size_t j, std::uint32_t number, std::vector<std::uint32_t> words) {
    ++counts_.at(j);
    sections_.at(j).u32(number).u32(static_cast<std::uint32_t>(words.size()));
    for (std::uint32_t w : words) sections_.at(j).u32(w);
    return *this;
  }
  std::vector<std::uint8_t> build() const {
    Blob b;
    b.u32(kFrameMagic).u32(flags_).f64(master_).bytes(states_);
    for (std::size_t j = 0; j < kFrameSections; ++j) {
      if (counts_[j] == 0) {
        b.u32(0);
        continue;
      }
      b.u32(static_cast<std::uint32_t>(sections_[j].size() + 4))
          .u32(counts_[j])
          .bytes(sections_[j].b);
    }
    return b.b;
  }

 private:
  double master_;
  std::uint32_t flags_;
  std::vector<std::uint8_t> states_;
  std::array<Blob, kFrameSections> sections_;
  std::array<std::uint32_t, kFrameSections> counts_{};
};

// A universe value word: address, value, merge kind and flag bits.
inline std::uint32_t uword(std::uint32_t address, std::uint32_t value, std::uint32_t kind = 0,
                           std::uint32_t partner = 0, bool unscaled = false,
                           bool fine_only = false) {
  return address | value << 10 | kind << 18 | (unscaled ? 1u << 20 : 0) |
         (fine_only ? 1u << 21 : 0) | partner << 22;
}

}  // namespace vntcore::compo::testing
