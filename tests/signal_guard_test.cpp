#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/terminal/SignalGuard.hpp"

namespace quillmor {
namespace {

void writeStderr(void* text) {
  const char* s = static_cast<const char*>(text);
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, s, n);
}

// In a child process: a guard with restore bytes and two steps, then the signal.
[[noreturn]] void dieOf(int signal) {
  ::signal(signal, SIG_DFL);  // whatever the test runner left
  const struct rlimit noCore {};
  setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT's default action dumps core
  SignalGuard guard;
  guard.setRestoreBytes(STDERR_FILENO, "[bytes]");
  static char first[] = "[first]";
  static char second[] = "[second]";
  guard.addRestoreStep(writeStderr, first);
  guard.addRestoreStep(writeStderr, second);
  ::raise(signal);
  std::_Exit(3);  // the signal did not end the process
}

TEST(SignalGuardDeathTest, TerminatingSignalsRestoreThenEndTheProcess) {
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(dieOf(signal), testing::KilledBySignal(signal),
                "\\[bytes\\]\\[first\\]\\[second\\]");
  }
}

TEST(SignalGuardDeathTest, IgnoredSignalStaysIgnored) {
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        SignalGuard guard;
        static char text[] = "[step]";
        guard.addRestoreStep(writeStderr, text);
        ::raise(SIGHUP);
        std::_Exit(7);
      },
      testing::ExitedWithCode(7), "^$");
}

TEST(SignalGuard, ResizeIsTakenOnce) {
  SignalGuard guard;
  EXPECT_FALSE(guard.takeResize());
  ::raise(SIGWINCH);
  EXPECT_TRUE(guard.takeResize());
  EXPECT_FALSE(guard.takeResize());
}

int ownHandlerCalls = 0;
void ownHandler(int) {
  ++ownHandlerCalls;
}

TEST(SignalGuard, PreviousHandlersComeBack) {
  struct sigaction own {};
  own.sa_handler = ownHandler;
  sigemptyset(&own.sa_mask);
  struct sigaction original {};
  ASSERT_EQ(::sigaction(SIGWINCH, &own, &original), 0);
  { SignalGuard guard; }
  ::raise(SIGWINCH);
  EXPECT_EQ(ownHandlerCalls, 1);
  ::sigaction(SIGWINCH, &original, nullptr);
}

TEST(SignalGuard, OneAtATimeWithBoundedSteps) {
  {
    SignalGuard guard;
    EXPECT_THROW(SignalGuard second, std::logic_error);
    for (std::size_t i = 0; i < SignalGuard::maxSteps; ++i)
      EXPECT_TRUE(guard.addRestoreStep(writeStderr, nullptr));
    EXPECT_FALSE(guard.addRestoreStep(writeStderr, nullptr));
  }
  SignalGuard again;  // the first one is gone
  EXPECT_TRUE(again.addRestoreStep(writeStderr, nullptr));
}

}  // namespace
}  // namespace quillmor
