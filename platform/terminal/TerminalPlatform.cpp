#include "platform/terminal/TerminalPlatform.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/posix/WriteAll.hpp"
#include "platform/sdl/SdlToneOutput.hpp"
#include "platform/terminal/AlternateScreen.hpp"
#include "platform/terminal/SignalGuard.hpp"
#include "platform/terminal/TerminalCapabilities.hpp"
#include "platform/terminal/TerminalInput.hpp"
#include "platform/terminal/TerminalModes.hpp"
#include "platform/terminal/TerminalRenderer.hpp"

namespace quillmor {

namespace {

// Longest sleep of one waiting pass: ticks and key events wake it sooner; the clock the pauses
// read moves in hundredths, so a few milliseconds cost them nothing.
constexpr auto idleWait = std::chrono::milliseconds(4);
constexpr std::int64_t bellLengthNs = 200'000'000;  // the terminal bell's length

std::int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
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

  if (keyFd_ < 0) {
    const std::string notice =
        "quillmor: no terminal to read keys from, so F10 cannot stop the "
        "show: end it with a signal (kill " +
        std::to_string(::getpid()) + ")\n";
    writeAll(STDERR_FILENO, notice);
  }

  std::string leftover;  // keys typed before the program started, read during negotiation
  if (keyFd_ >= 0) modes_ = std::make_unique<TerminalModes>(keyFd_);
  // Before the kitty flags are pushed: the protocol keeps them per screen.
  if (displayFd_ >= 0) screen_ = std::make_unique<AlternateScreen>(displayFd_);
  if (modes_) modes_->enableKitty(displayFd_ >= 0 ? displayFd_ : keyFd_, leftover);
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
  tones_->setAfterTick([this] { waker_.notify(); });

  signals_ = std::make_unique<SignalGuard>();
  if (modes_) signals_->addRestoreStep(&TerminalModes::restoreFromSignal, modes_.get());
  signals_->addRestoreStep(&SdlToneOutput::silenceFromSignal, tones_.get());
  if (screen_) signals_->addRestoreStep(&AlternateScreen::leaveFromSignal, screen_.get());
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
  if (renderer_) {
    writeTerminal(restoreBytes_);
    signals_->setRestoreBytes(displayFd_, {});  // written: a signal from here on must not erase
  }
  if (modes_) modes_->restore();  // kitty's flags popped, terminal modes as they were found
  if (screen_) screen_->leave();  // the earlier screen back
  if (displayFd_ >= 0) writeTerminal(afterEnd_);
  if (renderer_) {
    std::string notice = renderer_->cutNotice(!TerminalEnvironment::fromProcess().tmux.empty());
    if (!notice.empty()) writeAll(STDERR_FILENO, notice + '\n');
  }
  signals_.reset();
  renderer_.reset();
  modes_.reset();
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
    if (ready == 0) return noByteYet;  // a pipe whose writer has more to come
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

void TerminalPlatform::showAfterEnd(std::string_view line) {
  (afterEnd_ += line) += "\r\n";
}

bool TerminalPlatform::terminalPresent() {
  if (::isatty(STDIN_FILENO) == 1 || ::isatty(STDOUT_FILENO) == 1) return true;
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void TerminalPlatform::idle() {
  if (signals_ && signals_->takeResize()) updateTerminalSize();
  flushDisplay();
  waker_.waitFor(idleWait);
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
  while (monotonicNs() < end) {
    flushDisplay();
    waker_.waitFor(idleWait);
  }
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
