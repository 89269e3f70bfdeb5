// A library instance on its own scripted runtime, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library.hpp"
#include "packet_testing.hpp"
#include "scripted_runtime.hpp"

namespace vnt_ble::testing {

using scripted::Call;
using scripted::Step;

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(lib.init(), BLE_OK); }

  // A transmitter in range and connected.
  void connect(std::uint64_t address, scripted::Transmitter t = {}) {
    rt.add_transmitter(address, std::move(t));
    ASSERT_EQ(lib.connect(address), BLE_OK);
  }
  std::int32_t write(std::uint64_t address, const std::vector<std::uint8_t>& bytes,
                     bool with_response = false) {
    return lib.write_dmx(address, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                         with_response ? 1 : 0);
  }
  // The packets written since the last call, oldest first.
  std::vector<Packet> take_writes() {
    std::vector<Packet> out;
    for (auto& w : rt.writes()) out.push_back(std::move(w.bytes));
    rt.clear_writes();
    return out;
  }
  std::shared_ptr<scripted::ScriptedDevice> device(std::uint64_t address, std::size_t k = 0) {
    return rt.devices(address).at(k);
  }

  scripted::ScriptedRuntime rt;
  BleLibrary lib{rt};
};

inline std::vector<std::uint8_t> universe(std::uint8_t value, std::size_t length = 512) {
  return std::vector<std::uint8_t>(length, value);
}

}  // namespace vnt_ble::testing
