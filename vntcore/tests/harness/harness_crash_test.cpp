// Programs that end badly on purpose, run under Wine to show that the test
// harness reports them as failed whatever their exit status: a crash in a
// second thread, and a program that ends with status 0 before GoogleTest's
// closing line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

TEST(HarnessCrash, InASecondThread) {
  std::thread([] {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }).join();
}

TEST(HarnessCrash, EndsEarlyWithStatusZero) {
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace
