#include "platform/terminal/TerminalPlatform.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/sdl/SdlToneOutput.hpp"
#include "platform/terminal/SignalGuard.hpp"
#include "platform/terminal/TerminalCapabilities.hpp"
#include "platform/terminal/TerminalInput.hpp"
#include "platform/terminal/TerminalModes.hpp"
#include "platform/terminal/TerminalRenderer.hpp"

namespace quillmor {

namespace {

constexpr std::int64_t bellLengthNs = 200'000'000;  // the terminal bell's length

std::int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal or pipe is gone; nothing more can be shown
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

TerminalPlatform::TerminalPlatform(Options options)
    : options_(options),
      clock_(options.startTime),
      stdinIsTerminal_(::isatty(STDIN_FILENO) == 1),
      stdoutIsTerminal_(::isatty(STDOUT_FILENO) == 1) {
  // A reader of redirected output that goes away must not end the run: writes then fail and
  // are dropped, and the ending still gives everything back.
  previousPipeHandler_ = ::signal(SIGPIPE, SIG_IGN);
  // The screen and the keys stay on the controlling terminal when a stream is redirected.
  if (!stdinIsTerminal_ || !stdoutIsTerminal_)
    ownTerminalFd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  displayFd_ = stdoutIsTerminal_ ? STDOUT_FILENO : ownTerminalFd_;
  keyFd_ = stdinIsTerminal_ ? STDIN_FILENO : ownTerminalFd_;

  std::string leftover;  // keys typed before the program started, read during negotiation
  if (keyFd_ >= 0) {
    modes_ = std::make_unique<TerminalModes>(keyFd_);
    modes_->enableKitty(displayFd_ >= 0 ? displayFd_ : keyFd_, leftover);
  }
  if (displayFd_ >= 0) {
    renderer_ = std::make_unique<TerminalRenderer>(
        [this](std::string_view bytes) { writeTerminal(bytes); },
        TerminalRenderer::Options{
            options_.colours.value_or(chooseColourEncoding(TerminalEnvironment::fromProcess()))});
    updateTerminalSize();
    restoreBytes_ = renderer_->restoreSequence();
  }
  SdlToneOutput::Options toneOptions;
  toneOptions.openDevice = !options_.mute;
  tones_ = std::make_unique<SdlToneOutput>(toneOptions);

  signals_ = std::make_unique<SignalGuard>();
  signals_->setResizeWake([](void* self) { static_cast<TerminalPlatform*>(self)->wake(); }, this);
  if (modes_) signals_->addRestoreStep(&TerminalModes::restoreFromSignal, modes_.get());
  signals_->addRestoreStep(&SdlToneOutput::silenceFromSignal, tones_.get());
  if (displayFd_ >= 0) signals_->setRestoreBytes(displayFd_, restoreBytes_);

  if (keyFd_ >= 0) {
    input_ = std::make_unique<TerminalInput>(
        keyFd_, router_, [this] { waker_.notify(); }, modes_->kittyEnabled());
    input_->start(leftover);
  }
}

TerminalPlatform::~TerminalPlatform() {
  input_.reset();  // no more key events
  tones_.reset();  // silent, device closed
  if (renderer_) writeTerminal(renderer_->restoreSequence());
  renderer_.reset();
  modes_.reset();  // terminal modes as they were found
  signals_.reset();
  if (ownTerminalFd_ >= 0) ::close(ownTerminalFd_);
  ::signal(SIGPIPE, previousPipeHandler_);
}

ToneOutput& TerminalPlatform::toneOutput() {
  return *tones_;
}

TimeOfDay TerminalPlatform::timeOfDay() {
  return clock_.now();
}

int TerminalPlatform::readStdinByte() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&input, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      stdinAwaited_ = true;  // the next waiting pass wakes when a byte comes
      return noByteYet;      // a pipe whose writer has more to come
    }
    unsigned char byte = 0;
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return noByteYet;
    return endOfInput;
  }
}

void TerminalPlatform::writeStdout(std::string_view bytes) {
  writeAll(STDOUT_FILENO, bytes);
}

// The terminal's own break and interrupt keys are off for the whole run (raw mode) and come
// back with the saved modes at the end.
void TerminalPlatform::setBreakChecking(bool) {}

void TerminalPlatform::idle() {
  sleepUntil(Waker::never);
}

void TerminalPlatform::idleUntil(const TimeOfDay& until) {
  sleepUntil(clock_.monotonicWhen(until));
}

void TerminalPlatform::wake() noexcept {
  waker_.notify();
}

void TerminalPlatform::sleepUntil(std::int64_t deadlineNs) {
  if (signals_ && signals_->takeResize()) updateTerminalSize();
  flushDisplay();
  const std::int64_t now = monotonicNs();
  std::int64_t wakeAt = std::min(deadlineNs, tones_->releaseIdleDevice(now));
  if (renderer_) wakeAt = std::min(wakeAt, renderer_->nextFlushNs(now));
  // Standard input only while a wait is reading it and found nothing: bytes nobody reads
  // must not keep the other waits awake.
  const int alsoFd = stdinAwaited_ ? STDIN_FILENO : -1;
  stdinAwaited_ = false;
  waker_.wait(wakeAt, alsoFd);
}

void TerminalPlatform::exitProcess(int status) {
  flushDisplay();
  throw ProcessExit{status};
}

CellContent TerminalPlatform::cellAt(int row, int column) const {
  return renderer_ ? renderer_->cellAt(row, column) : CellContent{};
}

void TerminalPlatform::drawCell(int row, int column, std::uint8_t glyph, std::uint8_t attribute) {
  if (!renderer_) return;
  renderer_->drawCell(row, column, glyph, attribute);
  const std::int64_t now = monotonicNs();
  if (renderer_->flushDue(now)) renderer_->flush(now);
}

void TerminalPlatform::showBorder(int colour) {
  if (renderer_) renderer_->showBorder(colour);
}

void TerminalPlatform::ringBell() {
  if (!renderer_) return;
  flushDisplay();
  if (!options_.mute) renderer_->ringBell();
  const std::int64_t end = monotonicNs() + bellLengthNs;
  while (monotonicNs() < end) sleepUntil(end);
}

void TerminalPlatform::hideCursor() {
  if (renderer_) renderer_->hideCursor();
}

void TerminalPlatform::showCursor(int row, int column) {
  if (renderer_) renderer_->showCursor(row, column);
}

void TerminalPlatform::flushDisplay() {
  if (renderer_) renderer_->flush(monotonicNs());
}

void TerminalPlatform::updateTerminalSize() {
  winsize size{};
  if (::ioctl(displayFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    renderer_->setTerminalSize(size.ws_row, size.ws_col);
  else
    renderer_->setTerminalSize(25, 80);
}

void TerminalPlatform::writeTerminal(std::string_view bytes) {
  writeAll(displayFd_, bytes);
}

}  // namespace quillmor
