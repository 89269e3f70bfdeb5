#include <gtest/gtest.h>

#include <thread>

#include "library_testing.hpp"

namespace vnt_ble {
namespace {

using testing::Call;
using testing::Frame;
using testing::LibraryTest;
using testing::Step;
using testing::universe;

class Frames : public LibraryTest {
 protected:
  // What the transmitter holds, fed by every packet written so far.
  Frame held{};
  std::vector<Packet> deliver() {
    std::vector<Packet> packets = take_writes();
    EXPECT_EQ(testing::apply_packets(held, packets, 244), "");
    return packets;
  }
  static Frame slots(const std::vector<std::uint8_t>& v) {
    Frame f{};
    std::copy_n(v.begin(), std::min<std::size_t>(v.size(), 512), f.begin());
    return f;
  }
  // Runs `during` once, while the first packet write after this call is in
  // flight.
  template <class F>
  void on_first_write(F during) {
    rt.set_script([during, armed = true](const Call& c) mutable {
      if (c.name == "write" && armed) {
        armed = false;
        during();
      }
      return Step::Proceed;
    });
  }
  // Fails every packet write with `step` while `armed` is set.
  void fail_writes(Step step, const bool* armed) {
    rt.set_script([step, armed](const Call& c) {
      return c.name == "write" && *armed ? step : Step::Proceed;
    });
  }
};

TEST_F(Frames, DeltasAndTheTwoSecondWholeFrame) {
  connect(5);
  const auto a = universe(9);
  EXPECT_EQ(write(5, a), BLE_OK);
  EXPECT_EQ(deliver().size(), 29u);
  EXPECT_EQ(held, slots(a));

  rt.advance(std::chrono::milliseconds(1500));
  EXPECT_EQ(write(5, a), BLE_OK);
  EXPECT_TRUE(deliver().empty()) << "an equal frame inside 2 s writes nothing";

  auto b = a;
  b[100] = 1;
  EXPECT_EQ(write(5, b), BLE_OK);
  EXPECT_EQ(deliver(), (std::vector<Packet>{{100, 2, 1}}));
  rt.advance(std::chrono::milliseconds(499));
  EXPECT_EQ(write(5, b), BLE_OK);
  EXPECT_TRUE(deliver().empty()) << "just under 2 s since the whole frame";
  rt.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(write(5, b), BLE_OK);
  EXPECT_EQ(deliver().size(), 29u) << "2 s after the last whole frame, unchanged or not";
  EXPECT_EQ(write(5, b), BLE_OK);
  EXPECT_TRUE(deliver().empty()) << "the clock restarts at the whole frame";
}

TEST_F(Frames, CallerBytesFillTheSlots) {
  std::vector<std::uint8_t> start_code(513);
  for (std::size_t i = 0; i < 513; ++i) start_code[i] = static_cast<std::uint8_t>(i);
  auto not_start_code = start_code;
  not_start_code[0] = 7;
  std::vector<std::uint8_t> longest(520, 3);
  const std::pair<std::vector<std::uint8_t>, Frame> cases[] = {
      {start_code, slots({start_code.begin() + 1, start_code.end()})},
      {not_start_code, slots(not_start_code)},
      {universe(4, 100), slots(universe(4, 100))},
      {universe(6, 1), slots(universe(6, 1))},
      {longest, slots(longest)},
  };
  std::uint64_t address = 10;
  for (const auto& [bytes, expected] : cases) {
    connect(++address);
    held.fill(0xEE);
    EXPECT_EQ(write(address, bytes), BLE_OK);
    deliver();
    EXPECT_EQ(held, expected) << bytes.size() << " bytes";
  }
}

TEST_F(Frames, WriteOptionAndPacketPause) {
  connect(5);
  const auto t0 = rt.now();
  EXPECT_EQ(write(5, universe(1), false), BLE_OK);
  EXPECT_EQ(rt.now() - t0, std::chrono::microseconds(3500) * 28)
      << "a pause between packets, none after the last";
  for (const auto& w : rt.writes()) EXPECT_EQ(w.option, rt::WriteOption::WithoutResponse);
  rt.clear_writes();
  ASSERT_EQ(lib.invalidate_last_frame(5), BLE_OK);
  const auto t1 = rt.now();
  const auto bytes = universe(2);
  EXPECT_EQ(lib.write_dmx(5, bytes.data(), 512, 0x80), BLE_OK);
  EXPECT_EQ(rt.now(), t1) << "writes with response are not paced";
  for (const auto& w : rt.writes()) EXPECT_EQ(w.option, rt::WriteOption::WithResponse);
}

TEST_F(Frames, NewestPendingFrameWinsAndItsResultReachesTheSender) {
  connect(5);
  const auto f1 = universe(1), f2 = universe(2), f3 = universe(3);
  bool fail_f3 = false;
  int writes = 0;
  rt.set_script([&](const Call& c) {
    if (c.name != "write") return Step::Proceed;
    if (++writes == 1) {
      // While F1's first packet is in flight, two more frames arrive from
      // another thread; both calls return at once.
      std::thread other([&] {
        EXPECT_EQ(write(5, f2), BLE_OK);
        EXPECT_EQ(write(5, f3), BLE_OK);
      });
      other.join();
      fail_f3 = true;
      return Step::Proceed;
    }
    // F1 is 29 packets; the packet after them belongs to the next frame sent.
    return writes > 29 && fail_f3 ? Step::ProtocolError : Step::Proceed;
  });
  EXPECT_EQ(write(5, f1), BLE_FAILED)
      << "the sender returns the result of F3, the last frame it sent";
  const auto written = rt.writes();
  ASSERT_EQ(written.size(), 30u);
  for (std::size_t k = 29; k < written.size(); ++k) {
    for (std::size_t i = 2; i < written[k].bytes.size(); ++i)
      EXPECT_EQ(written[k].bytes[i], 3) << "F2 is never written";
  }
  EXPECT_EQ(lib.write_slot_count(), 0u);
}

TEST_F(Frames, FailuresMakeTheNextFrameWhole) {
  connect(5);
  bool armed = false;
  const std::pair<Step, std::int32_t> cases[] = {
      {Step::ProtocolError, BLE_FAILED}, {Step::AccessDenied, BLE_FAILED},
      {Step::AsyncError, BLE_FAILED},    {Step::AsyncHang, BLE_TIMEOUT},
      {Step::AsyncCancel, BLE_TIMEOUT},  {Step::Fail, BLE_FAILED},
  };
  std::uint8_t value = 0;
  for (auto [step, code] : cases) {
    ASSERT_EQ(write(5, universe(++value)), BLE_OK);
    take_writes();
    fail_writes(step, &armed);
    armed = true;
    EXPECT_EQ(write(5, universe(++value)), code);
    armed = false;
    take_writes();
    EXPECT_EQ(write(5, universe(value)), BLE_OK);
    EXPECT_EQ(take_writes().size(), 29u) << "after a failure the frame goes whole";
  }
}

TEST_F(Frames, BufferFailureMidFrameMakesTheNextFrameWhole) {
  connect(5);
  ASSERT_EQ(write(5, universe(1)), BLE_OK);
  deliver();
  // Packet 0 of the next frame cannot be prepared: nothing was sent, the
  // stored frame still matches the transmitter and deltas continue.
  int buffers = 0;
  rt.set_script([&](const Call& c) {
    return c.name == "buffer" && ++buffers == 1 ? Step::Fail : Step::Proceed;
  });
  EXPECT_EQ(write(5, universe(2)), BLE_FAILED);
  EXPECT_TRUE(take_writes().empty());
  auto delta = universe(1);
  delta[0] = 5;
  EXPECT_EQ(write(5, delta), BLE_OK);
  EXPECT_EQ(deliver().size(), 1u);

  // Packet 3 of a whole frame cannot be prepared after three were sent: the
  // next frame repairs everything.
  ASSERT_EQ(lib.invalidate_last_frame(5), BLE_OK);
  buffers = 0;
  rt.set_script([&](const Call& c) {
    return c.name == "buffer" && ++buffers == 4 ? Step::Fail : Step::Proceed;
  });
  EXPECT_EQ(write(5, universe(7)), BLE_FAILED);
  EXPECT_EQ(deliver().size(), 3u);
  rt.set_script({});
  EXPECT_EQ(write(5, delta), BLE_OK);
  EXPECT_EQ(deliver().size(), 29u);
  EXPECT_EQ(held, slots(delta));
}

TEST_F(Frames, UnreachableOrDisconnectedDropsTheConnection) {
  connect(5);
  rt.set_script(
      [](const Call& c) { return c.name == "write" ? Step::Unreachable : Step::Proceed; });
  EXPECT_EQ(write(5, universe(1)), BLE_NOT_CONNECTED);
  EXPECT_EQ(lib.is_connected(5), 0);
  EXPECT_TRUE(device(5)->closed());
  EXPECT_EQ(write(5, universe(1)), BLE_NOT_CONNECTED);
  rt.set_script({});
  take_writes();

  connect(6);
  rt.set_connection(6, rt::ConnectionStatus::Disconnected);
  EXPECT_EQ(write(6, universe(1)), BLE_NOT_CONNECTED);
  EXPECT_TRUE(take_writes().empty());
  EXPECT_FALSE(lib.connection_copy(6));

  // A failed write on a device that then reports Disconnected.
  connect(7);
  rt.set_script([&](const Call& c) {
    if (c.name == "write") rt.set_connection(7, rt::ConnectionStatus::Disconnected);
    return c.name == "write" ? Step::ProtocolError : Step::Proceed;
  });
  EXPECT_EQ(write(7, universe(1)), BLE_NOT_CONNECTED);
  EXPECT_FALSE(lib.connection_copy(7));
}

TEST_F(Frames, OutcomeNeverTouchesANewerConnection) {
  connect(5);
  on_first_write([&] { EXPECT_EQ(lib.connect(5), BLE_OK); });
  EXPECT_EQ(write(5, universe(1)), BLE_OK);
  const auto record = lib.connection_copy(5);
  ASSERT_TRUE(record);
  EXPECT_TRUE(same_device(record->device, device(5, 1)));
  EXPECT_FALSE(record->has_last_frame) << "the old connection's frame is not the new one's";
  EXPECT_FALSE(record->last_full_at);
}

TEST_F(Frames, DisconnectWhileSendingDropsThePendingFrame) {
  connect(5);
  int writes = 0;
  rt.set_script([&](const Call& c) {
    if (c.name == "write" && ++writes == 1) {
      EXPECT_EQ(write(5, universe(2)), BLE_OK);  // parked in the slot
      EXPECT_EQ(lib.disconnect(5), BLE_OK);
      EXPECT_EQ(lib.write_slot_count(), 1u) << "the sender keeps its slot";
    }
    return Step::Proceed;
  });
  write(5, universe(1));
  for (const auto& w : rt.writes())
    EXPECT_EQ(w.bytes.back(), 1) << "the parked frame is never written";
  EXPECT_FALSE(lib.connection_copy(5));
  EXPECT_EQ(lib.write_slot_count(), 0u);
  EXPECT_EQ(write(5, universe(3)), BLE_NOT_CONNECTED);
}

TEST_F(Frames, InvalidateAndArguments) {
  connect(5);
  ASSERT_EQ(write(5, universe(1)), BLE_OK);
  take_writes();
  EXPECT_EQ(lib.invalidate_last_frame(5), BLE_OK);
  EXPECT_EQ(write(5, universe(1)), BLE_OK);
  EXPECT_EQ(take_writes().size(), 29u);
  EXPECT_EQ(lib.invalidate_last_frame(6), BLE_NOT_CONNECTED);
  EXPECT_EQ(lib.invalidate_last_frame(0), BLE_BAD_ARGUMENT);

  const auto bytes = universe(0, 521);
  EXPECT_EQ(lib.write_dmx(5, bytes.data(), 0, 0), BLE_BAD_ARGUMENT);
  EXPECT_EQ(lib.write_dmx(5, bytes.data(), 521, 0), BLE_BAD_ARGUMENT);
  EXPECT_EQ(lib.write_dmx(5, nullptr, 1, 0), BLE_BAD_ARGUMENT);
  EXPECT_EQ(lib.write_dmx(0, bytes.data(), 1, 0), BLE_BAD_ARGUMENT);
  EXPECT_EQ(lib.write_dmx(9, bytes.data(), 520, 0), BLE_NOT_CONNECTED)
      << "520 bytes pass the argument tests";
  EXPECT_EQ(lib.write_slot_count(), 0u) << "no slot left behind";

  scripted::ScriptedRuntime fresh;
  BleLibrary uninitialised(fresh);
  EXPECT_EQ(uninitialised.write_dmx(5, bytes.data(), 512, 0), BLE_NOT_INITIALISED);
  EXPECT_EQ(uninitialised.invalidate_last_frame(5), BLE_NOT_INITIALISED);
}

TEST_F(Frames, InvalidationWhileSendingMakesTheNextFrameWhole) {
  connect(5);
  ASSERT_EQ(write(5, universe(1)), BLE_OK);
  take_writes();
  // Invalidated while the first packet of a frame is in flight: a whole frame
  // and a delta alike.
  for (const bool whole : {true, false}) {
    rt.advance(std::chrono::seconds(whole ? 2 : 0));
    auto frame = universe(1);
    frame[7] = whole ? 2 : 3;
    on_first_write([&] { EXPECT_EQ(lib.invalidate_last_frame(5), BLE_OK); });
    ASSERT_EQ(write(5, frame), BLE_OK);
    EXPECT_EQ(take_writes().size(), whole ? 29u : 1u);
    rt.set_script({});
    EXPECT_EQ(write(5, frame), BLE_OK);
    EXPECT_EQ(take_writes().size(), 29u) << "the first frame after the invalidation goes whole";
    EXPECT_EQ(write(5, frame), BLE_OK);
    EXPECT_TRUE(take_writes().empty());
  }
}

TEST_F(Frames, FaultWhileSendingFreesTheSlotAndForgetsTheFrame) {
  connect(5);
  ASSERT_EQ(write(5, universe(1)), BLE_OK);
  take_writes();
  int buffers = 0;
  rt.set_script([&](const Call& c) -> Step {
    if (c.name == "buffer" && ++buffers == 2) throw std::bad_alloc();
    return Step::Proceed;
  });
  EXPECT_EQ(write(5, universe(2)), BLE_FAILED);
  EXPECT_EQ(lib.write_slot_count(), 0u);
  EXPECT_FALSE(lib.state_lock_broken());
  EXPECT_FALSE(lib.write_lock_broken());
  rt.set_script({});
  take_writes();
  EXPECT_EQ(write(5, universe(2)), BLE_OK);
  EXPECT_EQ(take_writes().size(), 29u);
}

}  // namespace
}  // namespace vnt_ble
