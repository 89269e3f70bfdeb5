#include "platform/thread.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace vntcore::platform {
namespace {

// Each check runs on a thread of its own so the test runner's main thread
// keeps its name and priority.
template <class F>
void on_fresh_thread(F f) {
  std::thread t(f);
  t.join();
}

TEST(Parallelism, ReportsAtLeastOneProcessor) {
  const std::optional<std::size_t> n = available_parallelism();
  ASSERT_TRUE(n.has_value());
  EXPECT_GE(*n, 1u);
  EXPECT_EQ(available_parallelism(), n);  // stable between calls
}

TEST(ThreadName, SetNameIsReadBackAndLongNamesAreCut) {
  on_fresh_thread([] {
    set_current_thread_name("vntcore-3");
    EXPECT_EQ(current_thread_name(), "vntcore-3");

    // Longer than Linux keeps: the system shows a leading part of it.
    const std::string long_name = "vntcore-long-thread-name";
    set_current_thread_name(long_name);
    const std::string shown = current_thread_name();
    EXPECT_GE(shown.size(), 15u);
    EXPECT_EQ(long_name.substr(0, shown.size()), shown);
  });
}

TEST(ThreadPriority, RaiseGoesOneStepUpWhenAccepted) {
  on_fresh_thread([] {
    const int before = current_thread_priority_step();
    const bool accepted = raise_current_thread_priority();
    EXPECT_EQ(current_thread_priority_step(), accepted ? before + 1 : before);
  });
}

TEST(ThreadListing, ShowsANamedThreadOfThisProcess) {
  on_fresh_thread([] {
    set_current_thread_name("vnt-listed");
    const int step = current_thread_priority_step();
    std::size_t found = 0;
    for (const ThreadListing& t : process_threads()) {
      if (t.name != "vnt-listed") continue;
      ++found;
      EXPECT_EQ(t.priority_step, step);
    }
    EXPECT_EQ(found, 1u);
  });
}

}  // namespace
}  // namespace vntcore::platform
