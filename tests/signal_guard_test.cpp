#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/posix/AlternateSignalStack.hpp"
#include "platform/posix/SignalGuard.hpp"
#include "platform/posix/ToneTicker.hpp"
#include "tests/RunawayRecursion.hpp"

namespace quillmor {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool underThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool underThreadSanitizer = true;
#else
constexpr bool underThreadSanitizer = false;
#endif
#else
constexpr bool underThreadSanitizer = false;
#endif

void writeStderr(void* text) {
  const char* s = static_cast<const char*>(text);
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, s, n);
}

char firstText[] = "[first]";
char secondText[] = "[second]";
char endText[] = "[end]";
char retakeText[] = "[retake]";
char bytesText[] = "[bytes]";
// What an ending leaves, in order: the restore steps, the end steps.
constexpr const char* restoredInOrder = "\\[first\\]\\[second\\]\\[bytes\\]\\[end\\]";

void noCoreDumps() {
  const struct rlimit noCore = {};
  setrlimit(RLIMIT_CORE, &noCore);  // the crashes' default action dumps core
}

// Steps of every kind that say on standard error what ran.
void armGuard(SignalGuard& guard) {
  guard.addRestoreStep(writeStderr, firstText);
  guard.addRestoreStep(writeStderr, secondText);
  guard.addRestoreStep(writeStderr, bytesText);
  guard.addEndStep(writeStderr, endText);
  guard.addRetakeStep(writeStderr, retakeText);
}

// In a child process: a guard, then the signal raised on the guard's thread.
[[noreturn]] void dieOf(int signal) {
  ::signal(signal, SIG_DFL);  // whatever the test runner left
  noCoreDumps();
  SignalGuard guard;
  armGuard(guard);
  ::raise(signal);
  std::_Exit(3);  // the signal did not end the process
}

TEST(SignalGuardDeathTest, EverySignalThatEndsTheProcessRestoresThenEndsItAsItWould) {
  for (const int signal :
       {SIGTERM, SIGHUP,  SIGQUIT, SIGINT,  SIGSEGV,  SIGBUS,  SIGFPE,    SIGILL,
        SIGABRT, SIGTRAP, SIGSYS,  SIGUSR1, SIGUSR2,  SIGALRM, SIGVTALRM, SIGPROF,
        SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(dieOf(signal), testing::KilledBySignal(signal), restoredInOrder);
  }
}

// A write to a page that allows none: a real fault, and no undefined behaviour to report.
[[noreturn]] void crash() {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile char*>(page) = 1;
  std::_Exit(4);
}

TEST(SignalGuardDeathTest, ACrashRestoresAndKeepsItsSignal) {
  EXPECT_EXIT(
      {
        noCoreDumps();
        SignalGuard guard;
        armGuard(guard);
        crash();
      },
      testing::KilledBySignal(SIGSEGV), restoredInOrder);
}

TEST(SignalGuardDeathTest, ACrashOnAnotherThreadWaitsForTheTerminalWriteUnderWay) {
  EXPECT_EXIT(
      {
        noCoreDumps();
        SignalGuard guard;
        armGuard(guard);
        if (!guard.beginTerminalWrite()) std::_Exit(5);
        std::thread other(crash);
        // The write under way ends before the restore; none starts after it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        static char frame[] = "[frame]";
        writeStderr(frame);
        guard.endTerminalWrite();
        for (;;) {
          if (guard.beginTerminalWrite()) guard.endTerminalWrite();
        }
      },
      testing::KilledBySignal(SIGSEGV), std::string("^\\[frame\\]") + restoredInOrder + "$");
}

// A stack overflow leaves its handler no stack but the alternate one: on the guard's thread,
// on the tone tick's (a thread of the program's own) and on a thread the program did not start
// (SDL's audio thread), which takes its stack at the first call into the program.
TEST(SignalGuardDeathTest, AStackOverflowRestoresAndKeepsItsSignalOnEveryThread) {
  const struct {
    const char* name;
    void (*overflow)();
  } cases[] = {
      {"the guard's thread", [] { overflowTheStack(); }},
      {"the tone tick's thread",
       [] {
         static ToneTicker ticker;
         ticker.start([](void*, std::int64_t) { overflowTheStack(); }, nullptr);
         for (;;) ::pause();
       }},
      {"a thread started elsewhere",
       [] {
         std::thread other([] {
           AlternateSignalStack::forThisThread();
           overflowTheStack();
         });
         other.join();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          noCoreDumps();
          SignalGuard guard;
          armGuard(guard);
          c.overflow();
        },
        testing::KilledBySignal(SIGSEGV), std::string("^") + restoredInOrder + "$");
  }
}

// The alternate stack is the thread's while it lives; the one before (none, or a sanitizer's)
// comes back after it.
TEST(AlternateSignalStack, IsTheThreadsWhileItLives) {
  std::thread([] {
    stack_t before{};
    ASSERT_EQ(::sigaltstack(nullptr, &before), 0);
    {
      const AlternateSignalStack stack;
      ASSERT_TRUE(stack.installed());
      stack_t now{};
      ASSERT_EQ(::sigaltstack(nullptr, &now), 0);
      EXPECT_EQ(now.ss_flags, 0);
      EXPECT_EQ(now.ss_size, AlternateSignalStack::size);
      EXPECT_NE(now.ss_sp, before.ss_sp);
    }
    stack_t after{};
    ASSERT_EQ(::sigaltstack(nullptr, &after), 0);
    EXPECT_EQ(after.ss_flags, before.ss_flags);
    if ((before.ss_flags & SS_DISABLE) == 0) {
      EXPECT_EQ(after.ss_sp, before.ss_sp);
      EXPECT_EQ(after.ss_size, before.ss_size);
    }
  }).join();
}

TEST(SignalGuardDeathTest, ASignalFromOutsideOnAnotherThreadIsHandledOnTheGuardsThread) {
  if (underThreadSanitizer) {
    // ThreadSanitizer runs handlers later, at calls it watches, and now and then never runs
    // the one passed on to the guard's thread: the child then waits for ever.
    GTEST_SKIP() << "signals passed between threads are not delivered reliably here";
  }
  // A thread that blocks nothing gets a signal sent from outside (as kill does), directly.
  EXPECT_EXIT(
      {
        ::signal(SIGTERM, SIG_DFL);
        SignalGuard guard;
        static pid_t guardThread = static_cast<pid_t>(::syscall(SYS_gettid));
        guard.addRestoreStep(
            [](void*) {
              static char here[] = "[guard's thread]";
              static char elsewhere[] = "[another thread]";
              writeStderr(static_cast<pid_t>(::syscall(SYS_gettid)) == guardThread ? here
                                                                                   : elsewhere);
            },
            nullptr);
        std::thread other([] {
          siginfo_t info{};
          info.si_signo = SIGTERM;
          info.si_code = SI_QUEUE;
          info.si_pid = ::getpid();
          ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::syscall(SYS_gettid), SIGTERM, &info);
          for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        other.join();
      },
      testing::KilledBySignal(SIGTERM), "^\\[guard's thread\\]$");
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

// What a child process wrote to a pipe so far.
std::string readAvailable(int fd) {
  std::string got;
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return got;
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

// Job control in a child process of its own group (the kernel would discard the stop of an
// orphaned one): TSTP gives the terminal back before the stop; CONT takes it again.
TEST(SignalGuard, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  int output[2];
  ASSERT_EQ(::pipe2(output, O_NONBLOCK), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setpgid(0, 0);
    ::dup2(output[1], STDERR_FILENO);
    ::signal(SIGTSTP, SIG_DFL);
    SignalGuard guard;
    armGuard(guard);
    static char continued[] = "[continued]";
    for (const int stop : {SIGTSTP, SIGSTOP}) {
      ::raise(stop);
      if (guard.takeContinued()) writeStderr(continued);
      if (!guard.beginTerminalWrite()) std::_Exit(5);
      guard.endTerminalWrite();
    }
    std::_Exit(0);
  }
  ::close(output[1]);
  // Only TSTP can be caught, and only it gives the terminal back; each continue takes the
  // terminal again; no end step runs.
  const std::string before[] = {"[first][second][bytes]", "[retake][continued]"};
  int stops = 0;
  for (const int stop : {SIGTSTP, SIGSTOP}) {
    SCOPED_TRACE(stop);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(WSTOPSIG(status), stop);
    EXPECT_EQ(readAvailable(output[0]), before[stops++]);
    ASSERT_EQ(::kill(child, SIGCONT), 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(readAvailable(output[0]), "[retake][continued]");
  ::close(output[0]);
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
  struct sigaction own = {};
  own.sa_handler = ownHandler;
  sigemptyset(&own.sa_mask);
  struct sigaction original = {};
  ASSERT_EQ(::sigaction(SIGWINCH, &own, &original), 0);
  {
    SignalGuard guard;  // gone again at once
  }
  ::raise(SIGWINCH);
  EXPECT_EQ(ownHandlerCalls, 1);
  ::sigaction(SIGWINCH, &original, nullptr);
}

TEST(SignalGuard, OneAtATimeWithBoundedSteps) {
  {
    SignalGuard guard;
    EXPECT_THROW(SignalGuard second, std::logic_error);
    for (std::size_t i = 0; i < SignalGuard::maxSteps; ++i) {
      EXPECT_TRUE(guard.addRestoreStep(writeStderr, nullptr));
      EXPECT_TRUE(guard.addEndStep(writeStderr, nullptr));
      EXPECT_TRUE(guard.addRetakeStep(writeStderr, nullptr));
    }
    EXPECT_FALSE(guard.addRestoreStep(writeStderr, nullptr));
    EXPECT_FALSE(guard.addEndStep(writeStderr, nullptr));
    EXPECT_FALSE(guard.addRetakeStep(writeStderr, nullptr));
  }
  SignalGuard again;  // the first one is gone
  EXPECT_TRUE(again.addRestoreStep(writeStderr, nullptr));
}

}  // namespace
}  // namespace quillmor
