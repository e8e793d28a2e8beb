// A stop signal ends the platform's sleep at once, whichever thread of the
// program it reaches. In a child process of its own: the stop handlers and
// the signal stay with the process that had them.
#include "hosts/common/platform/platform.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace qv {
namespace {

std::int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sleeps 30 s on this thread, which does not take SIGTERM, while another
// thread raises it 0.2 s in; exits 0 when the sleep ended within 10 s (a
// loaded machine's slack) with the signal seen.
[[noreturn]] void SleepThroughAStop() {
  platform::InstallStopHandlers();
  std::thread other([] {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(getpid(), SIGTERM);
  });
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);  // only the other thread takes it
  const std::int64_t start = SteadyNowNs();
  platform::SleepUntil(start + 30'000'000'000);
  const std::int64_t slept = SteadyNowNs() - start;
  other.join();
  std::_Exit(slept < 10'000'000'000 && platform::StopSignal() == SIGTERM ? 0 : 1);
}

TEST(PlatformSleep, AStopSignalEndsASleepAtOnceOnAnyThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(SleepThroughAStop(), testing::ExitedWithCode(0), "");
}

// Without a stop, the sleep lasts until its deadline.
TEST(PlatformSleep, ASleepLastsUntilItsDeadline) {
  const std::int64_t start = SteadyNowNs();
  platform::SleepUntil(start + 50'000'000);
  EXPECT_GE(SteadyNowNs(), start + 50'000'000);
}

}  // namespace
}  // namespace qv
#endif
