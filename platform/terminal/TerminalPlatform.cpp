#include "platform/terminal/TerminalPlatform.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/audio/SdlToneOutput.hpp"
#include "platform/kit/MonotonicClock.hpp"
#include "platform/posix/BlockedSignals.hpp"
#include "platform/posix/SignalGuard.hpp"
#include "platform/posix/StandardStreams.hpp"
#include "platform/posix/WriteAll.hpp"
#include "platform/terminal/AlternateScreen.hpp"
#include "platform/terminal/FrameWriter.hpp"
#include "platform/terminal/TerminalCapabilities.hpp"
#include "platform/terminal/TerminalInput.hpp"
#include "platform/terminal/TerminalModes.hpp"
#include "platform/terminal/TerminalRenderer.hpp"

namespace quillmor {

namespace {

constexpr std::int64_t bellLengthNs = 200'000'000;  // the terminal bell's length
// How long a TSTP waits for the answers to the start's questions.
constexpr std::int64_t stopHoldNs = 1'000'000'000;

// How long the ending waits for the terminal to take what is owed and the restore.
constexpr std::int64_t endingWaitNs = 2'000'000'000;
// While the terminal takes no more, how often the show's waits try again.
constexpr std::int64_t drainRetryNs = 10'000'000;

// The terminal behind fd opened once more, as a file description of its own that does not
// block: setting O_NONBLOCK on fd itself would change it for the shell that shares it too. By
// its name, else through /proc (a terminal whose name is not seen here, as in a container).
int openWithoutBlocking(int fd) {
  constexpr int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  std::array<char, 256> path{};
  if (::ttyname_r(fd, path.data(), path.size()) == 0) {
    const int own = ::open(path.data(), flags);
    if (own >= 0) return own;
  }
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return ::isatty(fd) == 1 ? ::open(proc.c_str(), flags) : -1;
}

}  // namespace

TerminalPlatform::TerminalPlatform(Options options)
    : FrontEndPlatform(options.run),
      options_(options),
      stdinIsTerminal_(::isatty(STDIN_FILENO) == 1),
      stdoutIsTerminal_(::isatty(STDOUT_FILENO) == 1) {
  // First, so that whatever is taken over below is given back by a signal too.
  signals_ = std::make_unique<SignalGuard>();
  signals_->setResizeWake([](void* self) { static_cast<TerminalPlatform*>(self)->wake(); }, this);
  // A write to a reader of redirected output that has gone fails with EPIPE instead of killing
  // the process at once: the run then ends with the terminal given back first.
  previousPipeHandler_ = ::signal(SIGPIPE, SIG_IGN);
  // The screen and the keys stay on the controlling terminal when a stream is redirected.
  if (!stdinIsTerminal_ || !stdoutIsTerminal_)
    ownTerminalFd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  displayFd_ = stdoutIsTerminal_ ? STDOUT_FILENO : ownTerminalFd_;
  keyFd_ = stdinIsTerminal_ ? STDIN_FILENO : ownTerminalFd_;
  if (displayFd_ >= 0) signalFd_ = openWithoutBlocking(displayFd_);
  // Without a description of its own the frames are written on the shared one, which blocks.
  frames_ = std::make_unique<FrameWriter>(signalFd_ >= 0 ? signalFd_ : displayFd_);

  // Without a terminal the key the show waits for comes from standard input, and after it
  // only a signal ends the run: said when the input has not ended (nor failed) already, that
  // is, when the run goes on. The byte read to find out is the first one the show reads.
  if (keyFd_ < 0) {
    try {
      firstStdinRead_ = readByteNow(STDIN_FILENO);
    } catch (const StreamFailure&) {
      stdinFailure_ = std::current_exception();
    }
    if (!stdinFailure_ && firstStdinRead_ != endOfInput) {
      const std::string notice =
          "quillmor: no terminal to read keys from, so F10 cannot stop the "
          "show: end it with a signal (kill " +
          std::to_string(::getpid()) + ")\n";
      writeAll(STDERR_FILENO, notice);
    }
  }

  // The signal path learns of everything it gives back before any of it is taken: the steps
  // run in this order, each giving back only what has been taken by then. Kitty's flags are
  // kept per screen, so they are popped before the alternate screen is left, and pushed
  // again after it is entered again.
  if (keyFd_ >= 0) {
    const BlockedSignals held;  // the raw mode and its restore step together
    modes_ = std::make_unique<TerminalModes>(keyFd_);
    modes_->setSignalOutput(signalFd_);
    signals_->addRestoreStep(&TerminalModes::giveBackFromSignal, modes_.get());
  }
  if (displayFd_ >= 0) {
    screen_ = std::make_unique<AlternateScreen>(displayFd_);
    screen_->setSignalOutput(signalFd_);
    signals_->addRestoreStep(&TerminalPlatform::giveDisplayBackFromSignal, this);
    defaultBackground_.setSignalOutput(signalFd_ >= 0 ? signalFd_ : displayFd_);
    signals_->addRestoreStep(&DefaultBackground::setBackFromSignal, &defaultBackground_);
    signals_->addRestoreStep(&AlternateScreen::leaveFromSignal, screen_.get());
    signals_->addRetakeStep(&AlternateScreen::enterAgainFromSignal, screen_.get());
  }
  if (modes_) signals_->addRetakeStep(&TerminalModes::takeAgainFromSignal, modes_.get());
  if (screen_) screen_->enter();

  const TerminalEnvironment environment = TerminalEnvironment::fromProcess();
  colours_ = options_.colours.value_or(chooseColourEncoding(environment));
  // The border in the default background only where no other program writes at the cursor.
  if (stdoutIsTerminal_) answers_.askColours(colours_);
  if (modes_ && !cannotShowScreen(environment) && !environment.term.empty()) askTerminal();

  if (displayFd_ >= 0) {
    renderer_ = std::make_unique<TerminalRenderer>(
        [this](std::string_view bytes) { writeTerminal(bytes); },
        TerminalRenderer::Options{colours_, !stdoutIsTerminal_, erasesInBackground(environment),
                                  answers_.synchronizedOutput()});
    updateTerminalSize();
    takeColours();
  }
  SdlToneOutput::Options toneOptions;
  toneOptions.openDevice = !options_.run.mute;
  tones_ = std::make_unique<SdlToneOutput>(toneOptions);
  signals_->addEndStep(&SdlToneOutput::silenceFromSignal, tones_.get());

  // Started by deliverWaitingKeys.
  if (keyFd_ >= 0)
    input_ = std::make_unique<TerminalInput>(
        keyFd_, router_, [this] { waker_.notify(); }, modes_->kittyEnabled(), &answers_);
}

// The questions of the start. A TSTP meanwhile waits until the answers are in (for at most
// stopHoldNs), so that they do not come to a terminal given back, which would echo them. What
// comes after the wait is taken by the key input (TerminalInput), and acted on at the next
// flush (takeAnswers).
void TerminalPlatform::askTerminal() {
  signals_->holdStop();
  stopHeld_ = true;
  stopHeldUntilNs_ = monotonicNs() + stopHoldNs;
  answers_.ask(displayFd_ >= 0 ? displayFd_ : keyFd_, keyFd_, leftover_);
  answers_.takeNews();
  if (answers_.kittyProtocol()) modes_->pushKittyFlags(displayFd_ >= 0 ? displayFd_ : keyFd_);
  releaseStopWhenAnswered(monotonicNs());
}

void TerminalPlatform::releaseStopWhenAnswered(std::int64_t nowNs) {
  if (!stopHeld_ || (!answers_.complete() && nowNs < stopHeldUntilNs_)) return;
  stopHeld_ = false;
  signals_->releaseStop();
}

void TerminalPlatform::takeAnswers() {
  if (!answers_.takeNews()) return;
  // A kitty that answered late: its flags now, and the keys in its encoding from then on.
  if (answers_.kittyProtocol() && modes_ && !modes_->kittyEnabled() &&
      modes_->pushKittyFlags(displayFd_ >= 0 ? displayFd_ : keyFd_) && input_)
    input_->setKittyMode(true);
  if (renderer_) renderer_->setSynchronizedOutput(answers_.synchronizedOutput());
  takeColours();
}

// Once the terminal has said what its default background is (which every ending then sets
// back), the border is drawn in it, in the colours the terminal's palette shows.
void TerminalPlatform::takeColours() {
  const std::optional<OscColour> found = answers_.colours().defaultBackground();
  if (!renderer_ || !stdoutIsTerminal_ || !found) return;
  defaultBackground_.keep(*found);
  if (defaultBackground_.kept())
    renderer_->setBorderInDefaultBackground(answers_.colours().shownColours(colours_));
}

TerminalPlatform::~TerminalPlatform() {
  tones_->silenceNow();
  input_.reset();  // no more key events, and nobody else reads the terminal
  if (renderer_ && !terminalGone_) {
    // What is owed goes first, then the restore, as long as the terminal takes them in time;
    // a frame it would not take is cut short where the terminal's parser is safe.
    if (frames_->finish(monotonicNs() + endingWaitNs) == EIO) terminalGone_ = true;
    if (frames_->pending()) frames_->cutShort();
    writeTerminal(TerminalRenderer::restoreSequence);
    if (defaultBackground_.kept()) writeTerminal(defaultBackground_.setBack());
    // The rest as before the frames were kept: waiting as long as the terminal takes, like the
    // modes and the screen given back after it.
    if (!terminalGone_ && frames_->pending() && writeAll(displayFd_, frames_->takeKept()) == EIO) {
      terminalGone_ = true;
    }
    updateSafeEnding();
  }
  // Erased: a signal from here on only leaves the alternate screen.
  displayRestored_.store(true, std::memory_order_release);
  // Kitty's flags popped, terminal modes as they were found; an answer still owed is awaited
  // as well, so that it does not come to the shell.
  if (modes_)
    modes_->restore(TerminalModes::popAnswerTimeoutMs,
                    answers_.asked() && !answers_.complete() ? 1 : 0);
  if (screen_ && !terminalGone_) screen_->leave();  // the earlier screen back
  if (displayFd_ >= 0 && !terminalGone_) writeAll(displayFd_, afterEnd_);
  if (renderer_) {
    const std::string notice =
        renderer_->cutNotice(!TerminalEnvironment::fromProcess().tmux.empty());
    if (!notice.empty()) writeAll(STDERR_FILENO, notice + '\n');
  }
  if (stopHeld_) signals_->releaseStop();
  // Everything the signal path gives back is given back: signals act as they did before.
  signals_.reset();
  tones_.reset();  // device closed
  renderer_.reset();
  modes_.reset();
  if (signalFd_ >= 0) ::close(signalFd_);
  if (ownTerminalFd_ >= 0) ::close(ownTerminalFd_);
  ::signal(SIGPIPE, previousPipeHandler_);
}

// What the renderer has written, given back: a frame cut off is made safe and ended, the screen
// erased in the terminal's own colours.
void TerminalPlatform::giveDisplayBackFromSignal(void* context) noexcept {
  const auto& platform = *static_cast<const TerminalPlatform*>(context);
  const int fd = platform.signalFd_ >= 0 ? platform.signalFd_ : platform.displayFd_;
  if (platform.frameOpen_.load(std::memory_order_acquire)) {
    writeAll(fd, TerminalRenderer::frameEndMark);
  } else {
    writeAll(fd, platform.safeEndings_[static_cast<std::size_t>(
                     platform.safeEndingShown_.load(std::memory_order_acquire))]);
  }
  if (platform.displayDrawn_.load(std::memory_order_acquire) &&
      !platform.displayRestored_.load(std::memory_order_acquire))
    writeAll(fd, TerminalRenderer::restoreSequence);
}

ToneOutput& TerminalPlatform::toneOutput() {
  return *tones_;
}

int TerminalPlatform::readStdinByte() {
  if (stdinFailure_) std::rethrow_exception(std::exchange(stdinFailure_, nullptr));
  const int byte = firstStdinRead_ != noByteYet ? std::exchange(firstStdinRead_, noByteYet)
                                                : readByteNow(STDIN_FILENO);
  if (byte == noByteYet) stdinAwaited_ = true;  // the next waiting pass wakes when a byte comes
  return byte;
}

void TerminalPlatform::writeStdout(std::string_view bytes) {
  // A reader of the output may write to the terminal too (a pager, cat): the screen is up to
  // date and the cursor where the screen's is before it gets the bytes.
  if (renderer_ && !stdoutIsTerminal_) {
    flushDisplay();
    if (frames_->finish(monotonicNs() + endingWaitNs) == EIO) terminalGone_ = true;
  }
  writeStandardOutput(STDOUT_FILENO, bytes);
}

void TerminalPlatform::deliverWaitingKeys() {
  if (!input_ || inputStarted_) return;
  inputStarted_ = true;
  input_->start(leftover_);
  leftover_.clear();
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

void TerminalPlatform::sleepUntil(std::int64_t deadlineNs) {
  flushDisplay();
  const std::int64_t now = monotonicNs();
  std::int64_t wakeAt = std::min(deadlineNs, tones_->releaseIdleDevice(now));
  int writableFd = -1;
  if (renderer_ && frames_->pending()) {
    // Until the terminal has taken the frame under way, the display's changes wait: woken
    // when it takes more, and now and then all the same (a terminal may say it takes more
    // and then take nothing: a line end that needs two bytes where one is free).
    if (!drainStuck_) writableFd = frames_->fd();
    wakeAt = std::min(wakeAt, now + drainRetryNs);
  } else if (renderer_) {
    wakeAt = std::min(wakeAt, renderer_->nextFlushNs(now));
  }
  if (stopHeld_) wakeAt = std::min(wakeAt, stopHeldUntilNs_);
  if (bellEndsNs_ > now) wakeAt = std::min(wakeAt, bellEndsNs_);
  // Standard input only while a wait is reading it and found nothing: bytes nobody reads
  // must not keep the other waits awake.
  const int alsoFd = stdinAwaited_ ? STDIN_FILENO : -1;
  stdinAwaited_ = false;
  waker_.wait(wakeAt, alsoFd, writableFd);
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
  if (renderer_->flushDue(monotonicNs())) flushDisplay();
}

void TerminalPlatform::showBorder(int colour) {
  if (renderer_) renderer_->showBorder(colour);
}

void TerminalPlatform::ringBell() {
  if (!renderer_) return;
  flushDisplay();
  if (!options_.run.mute) renderer_->ringBell();
  bellEndsNs_ = monotonicNs() + bellLengthNs;
}

bool TerminalPlatform::bellSounding() const {
  return bellEndsNs_ > monotonicNs();
}

void TerminalPlatform::hideCursor() {
  if (renderer_) renderer_->hideCursor();
}

void TerminalPlatform::showCursor(int row, int column) {
  if (renderer_) renderer_->showCursor(row, column);
}

void TerminalPlatform::setCursorPlace(int row, int column) {
  if (renderer_) renderer_->setCursorPlace(row, column);
}

// The frame under way first: while the terminal has not taken it, the display's changes
// collect in the renderer, and the next frame is the whole difference.
void TerminalPlatform::flushDisplay() {
  const bool resized = signals_->takeResize();
  const bool continued = signals_->takeContinued();
  releaseStopWhenAnswered(monotonicNs());
  takeAnswers();
  // After a stop the restore has ended the frame that was cut; the screen is drawn anew.
  if (continued) {
    frames_->discard();
    updateSafeEnding();
  }
  if (renderer_) {
    if (resized || continued) updateTerminalSize();
    if (frames_->pending()) {
      const std::size_t before = frames_->pendingBytes();
      drainFrames();
      drainStuck_ = frames_->pending() && frames_->pendingBytes() == before;
    }
    if (!frames_->pending()) renderer_->flush(monotonicNs());
  }
  endIfTerminalGone();
}

void TerminalPlatform::drainFrames() {
  if (terminalGone_ || !signals_->beginTerminalWrite()) return;
  const int error = frames_->drain();
  signals_->endTerminalWrite();
  updateSafeEnding();
  if (error == EIO) terminalGone_ = true;  // hung up
}

// What the signal path writes first of what it gives back while the terminal has not taken
// all of a frame: what makes the part it got safe (FrameWriter::safeEnding). Two buffers take
// turns, so that a signal never reads one while it changes.
void TerminalPlatform::updateSafeEnding() {
  const std::string_view ending = frames_->safeEnding();
  const int shown = safeEndingShown_.load(std::memory_order_acquire);
  if (safeEndings_[static_cast<std::size_t>(shown)] == ending) return;
  const int next = shown ^ 1;
  safeEndings_[static_cast<std::size_t>(next)].assign(ending);
  safeEndingShown_.store(next, std::memory_order_release);
}

void TerminalPlatform::endIfTerminalGone() {
  if (terminalGone_ || (input_ && input_->ended())) throw ProcessExit{0, SIGHUP};
}

void TerminalPlatform::updateTerminalSize() {
  winsize size{};
  if (::ioctl(displayFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    renderer_->setTerminalSize(size.ws_row, size.ws_col);
  else
    renderer_->setTerminalSize(25, 80);
}

void TerminalPlatform::writeTerminal(std::string_view bytes) {
  // Nothing is written once the signal path has given the terminal back.
  if (terminalGone_ || !signals_->beginTerminalWrite()) return;
  // What the signal path gives back is noted before it is written. Nothing is kept when a
  // frame is written: a signal during the write ends the frame it may cut.
  displayDrawn_.store(true, std::memory_order_release);
  const bool frame = bytes.starts_with(TerminalRenderer::frameBeginMark) && !frames_->pending();
  if (frame) frameOpen_.store(true, std::memory_order_release);
  const int error = frames_->write(bytes);
  if (frame) frameOpen_.store(false, std::memory_order_release);
  signals_->endTerminalWrite();
  updateSafeEnding();
  if (error == EIO) terminalGone_ = true;  // hung up
}

}  // namespace quillmor
