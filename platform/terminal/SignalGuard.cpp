/*
 * Writes stored bytes and runs registered steps before a terminating signal ends the process, and
 * notes window size changes for later pickup. The constructor saves the old signal actions and
 * installs the handlers; uninstall() puts them back, from the destructor or after a failed start.
 * Handlers and methods meet only in process-wide variables, where the order of the stores decides
 * what a handler may use. Bytes and steps are registered after construction, which clears earlier
 * ones.
 */
#include "platform/terminal/SignalGuard.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace quillmor {

namespace {

// What the handlers use. Handlers cannot reach an object, hence one set for the process.
struct StepEntry {
  // Runs inside a signal handler, so it may use only async-signal-safe calls.
  SignalGuard::RestoreStep step = nullptr;
  // Must stay valid while the guard stands, as a signal can come at any moment.
  void* context = nullptr;
};
std::array<StepEntry, SignalGuard::maxRestoreSteps> steps;
std::atomic<std::size_t> stepCount{0};  // entries below it are complete
std::atomic<const char*> restoreData{nullptr};
std::atomic<std::size_t> restoreSize{0};
// -1 means that there are no bytes to write, whatever data and size hold.
std::atomic<int> restoreFd{-1};
std::atomic<bool> resized{false};
std::atomic<SignalGuard::RestoreStep> resizeWake{nullptr};
std::atomic<void*> resizeWakeContext{nullptr};
std::atomic<bool> guardExists{false};
std::atomic_flag restoring = ATOMIC_FLAG_INIT;
// An atomic that used a lock could deadlock in a handler that interrupted the lock's holder.
static_assert(std::atomic<std::size_t>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<const char*>::is_always_lock_free &&
              std::atomic<SignalGuard::RestoreStep>::is_always_lock_free);

void writeAll(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void onTerminatingSignal(int signal) {
  // A second signal during the restoration ends the process at once.
  if (!restoring.test_and_set()) {
    // Loaded before data and size: a valid descriptor is stored last, so the two stored ahead of
    // it are visible.
    const int fd = restoreFd.load(std::memory_order_acquire);
    if (fd >= 0)
      writeAll(fd, restoreData.load(std::memory_order_acquire),
               restoreSize.load(std::memory_order_acquire));
    const std::size_t count = stepCount.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) steps[i].step(steps[i].context);
  }
  // The signal is blocked while its handler runs: raised again with the default action, it
  // ends the process as soon as the handler returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

void onResize(int) {
  // Set before the wake, so that whoever wakes finds takeResize() true.
  resized.store(true, std::memory_order_release);
  if (const SignalGuard::RestoreStep wake = resizeWake.load(std::memory_order_acquire))
    wake(resizeWakeContext.load(std::memory_order_acquire));
}

}  // namespace

SignalGuard::SignalGuard() {
  // Throws before any shared state is touched, so the guard already standing keeps working.
  if (guardExists.exchange(true)) throw std::logic_error("only one SignalGuard at a time");
  stepCount.store(0);
  restoreFd.store(-1);
  resized.store(false);
  restoring.clear();

  for (std::size_t i = 0; i < handledSignals.size(); ++i) {
    const int signal = handledSignals[i];
    struct sigaction action {};
    action.sa_handler = signal == SIGWINCH ? onResize : onTerminatingSignal;
    sigemptyset(&action.sa_mask);
    // A terminating handler runs with the other terminating signals held off.
    if (signal != SIGWINCH) {
      for (const int other : handledSignals)
        if (other != SIGWINCH) sigaddset(&action.sa_mask, other);
    }
    // Restartable system calls resume after a handler; poll() and its like still return EINTR.
    action.sa_flags = SA_RESTART;
    bool failed = ::sigaction(signal, nullptr, &previous_[i]) != 0;
    // The flag is tested first because sa_handler means something only without SA_SIGINFO.
    const bool ignored =
        (previous_[i].sa_flags & SA_SIGINFO) == 0 && previous_[i].sa_handler == SIG_IGN;
    // A terminating signal ignored from the start, as nohup does with SIGHUP, stays ignored, and
    // uninstall() leaves it alone.
    if (!failed && signal != SIGWINCH && ignored) continue;
    failed = failed || ::sigaction(signal, &action, nullptr) != 0;
    if (failed) {
      // Saved first, since the calls in uninstall() may change errno.
      const int error = errno;
      // No destructor runs when a constructor throws, so the handlers installed so far are taken
      // back here.
      uninstall();
      throw std::system_error(error, std::generic_category(), "signal handlers");
    }
    installed_[i] = true;
  }
}

SignalGuard::~SignalGuard() {
  uninstall();
}

void SignalGuard::uninstall() noexcept {
  for (std::size_t i = 0; i < handledSignals.size(); ++i) {
    if (installed_[i]) ::sigaction(handledSignals[i], &previous_[i], nullptr);
    installed_[i] = false;
  }
  restoreFd.store(-1, std::memory_order_release);
  stepCount.store(0, std::memory_order_release);
  resizeWake.store(nullptr, std::memory_order_release);
  // Released last: a new guard may start only once the shared state is cleared.
  guardExists.store(false);
}

bool SignalGuard::addRestoreStep(RestoreStep step, void* context) noexcept {
  const std::size_t count = stepCount.load(std::memory_order_relaxed);
  if (count == steps.size() || step == nullptr) return false;
  // The entry is filled before the count covers it, so a signal in between sees only complete
  // steps. Two threads adding at once would take the same place.
  steps[count] = StepEntry{step, context};
  stepCount.store(count + 1, std::memory_order_release);
  return true;
}

void SignalGuard::setRestoreBytes(int fd, std::string_view bytes) noexcept {
  // Turns the bytes off while pointer and size change. Only the pointer is kept, so the bytes must
  // outlive their use here.
  restoreFd.store(-1, std::memory_order_release);
  restoreData.store(bytes.data(), std::memory_order_release);
  restoreSize.store(bytes.size(), std::memory_order_release);
  restoreFd.store(fd, std::memory_order_release);
}

void SignalGuard::setResizeWake(RestoreStep wake, void* context) noexcept {
  // Cleared first, so a signal between these stores does not pair the old function with the new
  // context.
  resizeWake.store(nullptr, std::memory_order_release);
  resizeWakeContext.store(context, std::memory_order_release);
  resizeWake.store(wake, std::memory_order_release);
}

bool SignalGuard::takeResize() noexcept {
  // Reads and clears in one step: a resize arriving meanwhile counts now or at the next call.
  // Several before one call count as one.
  return resized.exchange(false, std::memory_order_acq_rel);
}

}  // namespace quillmor
