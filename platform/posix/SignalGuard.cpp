#include "platform/posix/SignalGuard.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace quillmor {

namespace {

// What the handlers use. Handlers cannot reach an object, hence one set for the process.
struct StepList {
  struct Entry {
    SignalGuard::Step step = nullptr;
    void* context = nullptr;
  };
  std::array<Entry, SignalGuard::maxSteps> entries{};
  std::atomic<std::size_t> count{0};  // entries below it are complete

  bool add(SignalGuard::Step step, void* context) noexcept {
    const std::size_t n = count.load(std::memory_order_relaxed);
    if (n == entries.size() || step == nullptr) return false;
    entries[n] = Entry{step, context};
    count.store(n + 1, std::memory_order_release);
    return true;
  }
  void runAll() const noexcept {
    const std::size_t n = count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i) entries[i].step(entries[i].context);
  }
};

StepList restoreSteps;
StepList endSteps;
StepList retakeSteps;
std::atomic<bool> resized{false};
std::atomic<bool> continued{false};
std::atomic<SignalGuard::Step> resizeWake{nullptr};
std::atomic<void*> resizeWakeContext{nullptr};
std::atomic<bool> guardExists{false};
std::atomic<pid_t> terminalThread{0};
std::atomic<bool> ending{false};     // an ending signal's restore has begun
std::atomic<bool> givenBack{false};  // no terminal write may start
std::atomic<bool> writing{false};    // the terminal's thread is inside a write
static_assert(std::atomic<std::size_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
              std::atomic<SignalGuard::Step>::is_always_lock_free);

pid_t currentThread() noexcept {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

bool onTerminalThread() noexcept {
  return currentThread() == terminalThread.load(std::memory_order_relaxed);
}

bool endsProcess(int signal) noexcept {
  switch (signal) {
    case SIGTERM:
    case SIGHUP:
    case SIGQUIT:
    case SIGINT:
    case SIGUSR1:
    case SIGUSR2:
    case SIGALRM:
    case SIGVTALRM:
    case SIGPROF:
    case SIGIO:
    case SIGPWR:
    case SIGSTKFLT:
    case SIGXCPU:
    case SIGXFSZ:
    case SIGSYS:
    case SIGTRAP:
    case SIGABRT:
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
      return true;
    default:
      return signal >= SIGRTMIN && signal <= SIGRTMAX;
  }
}

// A signal sent from outside (kill, sigqueue, or a thread-directed one from another process)
// that reached another thread than the terminal's is passed on to it. True when it was.
bool passedOn(int signal, const siginfo_t* info) noexcept {
  if (info == nullptr || onTerminalThread()) return false;
  const bool fromOutside = info->si_code == SI_USER || info->si_code == SI_QUEUE ||
                           (info->si_code == SI_TKILL && info->si_pid != ::getpid());
  if (!fromOutside) return false;
  const pid_t target = terminalThread.load(std::memory_order_relaxed);
  return ::syscall(SYS_tgkill, ::getpid(), target, signal) == 0;
}

void giveTerminalBack() noexcept {
  givenBack.store(true, std::memory_order_seq_cst);
  if (!onTerminalThread()) {
    // A crash on another thread: a write of the terminal's thread under way ends first.
    const timespec millisecond{0, 1'000'000};
    for (int i = 0; i < SignalGuard::writerWaitMs && writing.load(std::memory_order_seq_cst); ++i)
      ::nanosleep(&millisecond, nullptr);
  }
  restoreSteps.runAll();
}

// Wakes the terminal thread's wait, which repaints after a resize or a stop.
void wakeWaiter() noexcept {
  if (const SignalGuard::Step wake = resizeWake.load(std::memory_order_acquire))
    wake(resizeWakeContext.load(std::memory_order_acquire));
}

void takeTerminalAgain() noexcept {
  if (ending.load(std::memory_order_acquire)) return;
  retakeSteps.runAll();
  givenBack.store(false, std::memory_order_seq_cst);
}

void onEndingSignal(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  if (passedOn(signal, info)) {
    errno = savedErrno;
    return;
  }
  // A second ending signal while the first one restores ends the process at once.
  if (!ending.exchange(true, std::memory_order_acq_rel)) {
    giveTerminalBack();
    endSteps.runAll();
  }
  // The signal is blocked while its handler runs: raised again with the default action, it
  // ends the process as soon as the handler returns (a fault before its instruction runs again).
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
  errno = savedErrno;
}

void onStop(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  if (passedOn(signal, info)) {
    errno = savedErrno;
    return;
  }
  giveTerminalBack();
  // Stop as the default action does, here, until CONT. The kernel discards the stop of an
  // orphaned process group: then this returns at once.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  struct sigaction own = {};
  ::sigaction(signal, &fallback, &own);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal);
  ::raise(signal);
  ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  ::sigaction(signal, &own, nullptr);
  // After a real stop CONT waits, held off by this handler, and its own handler takes the
  // terminal again.
  sigset_t pending;
  ::sigpending(&pending);
  if (sigismember(&pending, SIGCONT) != 1) {
    takeTerminalAgain();
    continued.store(true, std::memory_order_release);
    wakeWaiter();
  }
  errno = savedErrno;
}

void onContinue(int, siginfo_t*, void*) {
  const int savedErrno = errno;
  takeTerminalAgain();
  continued.store(true, std::memory_order_release);
  wakeWaiter();
  errno = savedErrno;
}

void onResize(int, siginfo_t*, void*) {
  resized.store(true, std::memory_order_release);
  wakeWaiter();
}

bool isIgnored(const struct sigaction& action) noexcept {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace

bool SignalGuard::handles(int signal) noexcept {
  return endsProcess(signal) || signal == SIGTSTP || signal == SIGCONT || signal == SIGWINCH;
}

SignalGuard::SignalGuard() {
  if (guardExists.exchange(true)) throw std::logic_error("only one SignalGuard at a time");
  restoreSteps.count.store(0);
  endSteps.count.store(0);
  retakeSteps.count.store(0);
  resized.store(false);
  continued.store(false);
  ending.store(false);
  givenBack.store(false);
  writing.store(false);
  terminalThread.store(currentThread());

  // Each handler runs with every other handled signal held off: no restore cuts into another.
  sigset_t mask;
  sigemptyset(&mask);
  for (int signal = 1; signal < NSIG; ++signal)
    if (handles(signal)) sigaddset(&mask, signal);
  try {
    for (int signal = 1; signal < NSIG; ++signal) {
      if (endsProcess(signal)) install(signal, onEndingSignal, mask);
    }
    install(SIGTSTP, onStop, mask);
    install(SIGCONT, onContinue, mask);
    install(SIGWINCH, onResize, mask);
  } catch (...) {
    uninstall();
    throw;
  }
}

SignalGuard::~SignalGuard() {
  uninstall();
}

void SignalGuard::install(int signal, void (*handler)(int, siginfo_t*, void*),
                          const sigset_t& mask) {
  const auto index = static_cast<std::size_t>(signal);
  if (::sigaction(signal, nullptr, &previous_[index]) != 0) {
    // The C library keeps a few real-time signals for itself.
    if (errno == EINVAL) return;
    throw std::system_error(errno, std::generic_category(), "signal handlers");
  }
  if (signal != SIGWINCH && signal != SIGCONT && isIgnored(previous_[index])) return;
  struct sigaction action = {};
  action.sa_sigaction = handler;
  action.sa_mask = mask;
  action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  if (::sigaction(signal, &action, nullptr) != 0)
    throw std::system_error(errno, std::generic_category(), "signal handlers");
  installed_[index] = true;
}

void SignalGuard::uninstall() noexcept {
  for (std::size_t signal = 1; signal < installed_.size(); ++signal) {
    if (installed_[signal]) ::sigaction(static_cast<int>(signal), &previous_[signal], nullptr);
    installed_[signal] = false;
  }
  restoreSteps.count.store(0, std::memory_order_release);
  endSteps.count.store(0, std::memory_order_release);
  retakeSteps.count.store(0, std::memory_order_release);
  resizeWake.store(nullptr, std::memory_order_release);
  guardExists.store(false);
}

bool SignalGuard::addRestoreStep(Step step, void* context) noexcept {
  return restoreSteps.add(step, context);
}

bool SignalGuard::addEndStep(Step step, void* context) noexcept {
  return endSteps.add(step, context);
}

bool SignalGuard::addRetakeStep(Step step, void* context) noexcept {
  return retakeSteps.add(step, context);
}

void SignalGuard::setResizeWake(Step wake, void* context) noexcept {
  resizeWake.store(nullptr, std::memory_order_release);
  resizeWakeContext.store(context, std::memory_order_release);
  resizeWake.store(wake, std::memory_order_release);
}

bool SignalGuard::takeResize() noexcept {
  return resized.exchange(false, std::memory_order_acq_rel);
}

bool SignalGuard::takeContinued() noexcept {
  return continued.exchange(false, std::memory_order_acq_rel);
}

void SignalGuard::holdStop() noexcept {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

void SignalGuard::releaseStop() noexcept {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
}

bool SignalGuard::beginTerminalWrite() noexcept {
  writing.store(true, std::memory_order_seq_cst);
  if (!givenBack.load(std::memory_order_seq_cst)) return true;
  writing.store(false, std::memory_order_seq_cst);
  return false;
}

void SignalGuard::endTerminalWrite() noexcept {
  writing.store(false, std::memory_order_seq_cst);
}

}  // namespace quillmor
