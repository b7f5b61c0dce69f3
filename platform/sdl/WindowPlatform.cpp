#include "platform/sdl/WindowPlatform.hpp"

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>

#include "platform/audio/SdlToneOutput.hpp"
#include "platform/kit/MonotonicClock.hpp"
#include "platform/posix/AlternateSignalStack.hpp"
#include "platform/posix/BlockedSignals.hpp"
#include "platform/posix/SignalGuard.hpp"
#include "platform/posix/StandardStreams.hpp"
#include "platform/posix/WriteAll.hpp"
#include "platform/sdl/SdlWindow.hpp"
#include "platform/sdl/X11WindowWatch.hpp"

namespace quillmor {

namespace {

SdlToneOutput::Options toneOptions(bool mute) {
  SdlToneOutput::Options options;
  options.openDevice = !mute;
  return options;
}

}  // namespace

WindowPlatform::WindowPlatform(Options options)
    : FrontEndPlatform(options.run),
      options_(options),
      stdinIsConsole_(!isRedirectedData(STDIN_FILENO)),
      stdoutIsConsole_(!isRedirectedData(STDOUT_FILENO)),
      keys_([this](const KeyEvent& event) {
        router_.deliver(event);
        waker_.notify();
      }),
      window_(std::make_unique<SdlWindow>(options.scale)),
      tones_(std::make_unique<SdlToneOutput>(toneOptions(options.run.mute))),
      bell_(*tones_) {
  // A write to a reader of redirected output that has gone fails with EPIPE instead of killing
  // the process at once: the run then ends with the window and the sound given back first.
  previousPipeHandler_ = ::signal(SIGPIPE, SIG_IGN);
  if (!window_->scaleNotice().empty())
    writeAll(STDERR_FILENO, "quillmor: " + window_->scaleNotice() + "\n");
  wakeEventType_ = SDL_RegisterEvents(1);
  if (wakeEventType_ == static_cast<std::uint32_t>(-1))
    throw std::runtime_error("no SDL event type left for the window");
  queuedCells_.reserve(cellCount);
  for (CellContent& cell : screen_) cell = CellContent{32, 7};
  bell_.setBellEnd([](void* self) { static_cast<WindowPlatform*>(self)->wake(); }, this);
  signals_ = std::make_unique<SignalGuard>();
  signals_->addEndStep(&SdlToneOutput::silenceFromSignal, tones_.get());
}

WindowPlatform::~WindowPlatform() {
  signals_.reset();
  tones_->silenceNow();
  window_.reset();
  if (!afterEnd_.empty()) writeAll(STDERR_FILENO, afterEnd_);
  ::signal(SIGPIPE, previousPipeHandler_);
}

ProcessExit WindowPlatform::run(const ShowRun& show) {
  std::thread showThread = [&] {
    // The event loop's thread, which built the signal guard, handles the signals.
    const BlockedSignals blocked;
    return std::thread([&] {
      const AlternateSignalStack signalStack;  // its crashes, also of its stack, are handled
      try {
        show(*this);
      } catch (const ProcessExit& exit) {
        ending_ = exit;
      } catch (...) {
        showError_ = std::current_exception();
      }
      showEnded_.store(true);
      wakeEventLoop(true);
    });
  }();
  try {
    eventLoop();
  } catch (...) {
    beginClosing();
    showThread.join();
    throw;
  }
  showThread.join();
  if (showError_) std::rethrow_exception(showError_);
  return closing_.load() ? ProcessExit{0} : ending_;
}

// The show's side.

int WindowPlatform::readStdinByte() {
  const int byte = readByteNow(STDIN_FILENO);
  if (byte == noByteYet) stdinAwaited_ = true;  // the next waiting pass wakes when a byte comes
  return byte;
}

void WindowPlatform::writeStdout(std::string_view bytes) {
  // A reader that has gone ends the run as a pipeline expects (SIGPIPE, once the window is
  // given back); a failing output ends it with its error.
  writeStandardOutput(STDOUT_FILENO, bytes);
}

void WindowPlatform::deliverWaitingKeys() {
  std::unique_lock lock(screenMutex_);
  const std::uint64_t asked = ++deliveriesAsked_;
  lock.unlock();
  wakeEventLoop(true);
  lock.lock();
  deliveryDone_.wait(lock, [&] { return deliveriesDone_ >= asked || closing_.load(); });
}

void WindowPlatform::showAfterEnd(std::string_view line) {
  ((afterEnd_ += "quillmor: ") += line) += '\n';
}

void WindowPlatform::endIfClosing() const {
  if (closing_.load()) throw ProcessExit{0};
}

void WindowPlatform::sleepUntil(std::int64_t deadlineNs) {
  endIfClosing();
  const std::int64_t wakeAt = std::min(deadlineNs, tones_->releaseIdleDevice(monotonicNs()));
  // Standard input only while a wait is reading it and found nothing: bytes nobody reads
  // must not keep the other waits awake.
  const int alsoFd = stdinAwaited_ ? STDIN_FILENO : -1;
  stdinAwaited_ = false;
  waker_.wait(wakeAt, alsoFd);
  endIfClosing();
}

void WindowPlatform::exitProcess(int status) {
  std::unique_lock lock(screenMutex_);
  endRequested_ = true;
  lock.unlock();
  wakeEventLoop();
  lock.lock();
  lastPictureShownChanged_.wait(lock, [this] { return lastPictureShown_ || closing_.load(); });
  throw ProcessExit{status};
}

CellContent WindowPlatform::cellAt(int row, int column) const {
  std::lock_guard lock(screenMutex_);
  return screen_[static_cast<std::size_t>((row - 1) * 80 + (column - 1))];
}

void WindowPlatform::drawCell(int row, int column, std::uint8_t glyph, std::uint8_t attribute) {
  const int index = (row - 1) * 80 + (column - 1);
  {
    std::lock_guard lock(screenMutex_);
    screen_[static_cast<std::size_t>(index)] = CellContent{glyph, attribute};
    bool& queued = cellQueued_[static_cast<std::size_t>(index)];
    if (!queued) {
      queued = true;
      queuedCells_.push_back(index);
    }
  }
  wakeEventLoop();
}

void WindowPlatform::showBorder(int colour) {
  {
    std::lock_guard lock(screenMutex_);
    border_ = colour;
    borderQueued_ = true;
  }
  wakeEventLoop();
}

void WindowPlatform::ringBell() {
  endIfClosing();
  bell_.startBell();
}

bool WindowPlatform::bellSounding() const {
  return bell_.bellSounding();  // its last tick wakes the wait
}

void WindowPlatform::wakeEventLoop(bool always) {
  if (wakeQueued_.exchange(true) && !always) return;
  SDL_Event event{};
  event.type = wakeEventType_;
  SDL_PushEvent(&event);
}

// The event loop's side.

void WindowPlatform::eventLoop() {
  while (!showEnded_.load()) {
    SDL_Event event{};
    const int wait = waitMilliseconds(monotonicNs());
    const bool got =
        wait < 0 ? SDL_WaitEvent(&event) == 1 : SDL_WaitEventTimeout(&event, wait) == 1;
    if (got) handle(event);
    drainEvents();
    deliverKeysIfAsked();
    // A window destroyed from outside ends the run as the window manager's close does.
    if (X11WindowWatch::gone()) beginClosing();
    if (!closing_.load()) update(monotonicNs());
  }
}

void WindowPlatform::drainEvents() {
  SDL_Event event{};
  while (SDL_PollEvent(&event) == 1) handle(event);
  keys_.endOfEvents();
}

void WindowPlatform::deliverKeysIfAsked() {
  std::unique_lock lock(screenMutex_);
  const std::uint64_t asked = deliveriesAsked_;
  if (asked == deliveriesDone_) return;
  lock.unlock();
  // Whatever reached the window before the request is handled now: SDL reads it in.
  SDL_PumpEvents();
  drainEvents();
  lock.lock();
  deliveriesDone_ = asked;
  deliveryDone_.notify_all();
}

void WindowPlatform::handle(const SDL_Event& event) {
  if (event.type == wakeEventType_) {
    drawingOwed_ = true;
    return;
  }
  // Alt+Enter: full screen and back; the show never sees it.
  if (keys_.handle(event) == SdlKeyEvents::Handled::toggleFullScreen) window_->toggleFullScreen();
  switch (event.type) {
    case SDL_QUIT:
      beginClosing();
      break;
    case SDL_SYSWMEVENT:
      if (X11WindowWatch::destroyedBy(event)) beginClosing();
      break;
    case SDL_WINDOWEVENT:
      if (event.window.windowID != window_->id()) break;
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) beginClosing();
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) window_->sizeChanged();
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED) window_->exposed();
      // Key releases that come while another window has the keyboard are not seen.
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) keys_.releaseAll();
      drawingOwed_ = true;
      break;
    default:
      break;
  }
}

void WindowPlatform::beginClosing() {
  if (closing_.exchange(true)) return;
  // The run ends at once: no sound from here on, the window gone; the show's thread ends at
  // its next wait.
  tones_->silenceNow();
  // A window destroyed from outside is gone already (and would never report being hidden).
  if (!X11WindowWatch::gone()) window_->hide();
  waker_.notify();
  std::lock_guard lock(screenMutex_);
  lastPictureShownChanged_.notify_all();
  deliveryDone_.notify_all();
}

int WindowPlatform::waitMilliseconds(std::int64_t nowNs) const {
  // Without its window SDL cannot wake a wait for the show's last event: it is looked for.
  constexpr int withoutWindowMs = 5;
  if (X11WindowWatch::gone()) return withoutWindowMs;
  if (closing_.load()) return -1;
  const TextPicture& picture = window_->picture();
  const std::int64_t due = pacer_.nextFrameNs(nowNs, drawingOwed_ || picture.changed(),
                                              picture.hasBlinkingCells(), picture.blinkHidden());
  if (due == neverNs) return -1;
  return static_cast<int>(std::max<std::int64_t>(due - nowNs + 999'999, 0) / 1'000'000);
}

void WindowPlatform::update(std::int64_t nowNs) {
  TextPicture& picture = window_->picture();
  picture.setBlinkHidden(blinkHiddenAt(nowNs));
  if (!pacer_.frameAllowed(nowNs)) return;
  bool endRequested = false;
  if (drawingOwed_) {
    drawingOwed_ = false;
    // Changes drawn from here on wake the loop again.
    wakeQueued_.store(false);
    std::lock_guard lock(screenMutex_);
    for (const int index : queuedCells_) {
      cellQueued_[static_cast<std::size_t>(index)] = false;
      picture.setCell(index / 80 + 1, index % 80 + 1, screen_[static_cast<std::size_t>(index)]);
    }
    queuedCells_.clear();
    if (borderQueued_) picture.setBorder(border_);
    borderQueued_ = false;
    endRequested = endRequested_;
  }
  if (window_->present()) pacer_.frameShown(nowNs);
  if (endRequested) {
    std::lock_guard lock(screenMutex_);
    lastPictureShown_ = true;
    lastPictureShownChanged_.notify_all();
  }
}

}  // namespace quillmor
