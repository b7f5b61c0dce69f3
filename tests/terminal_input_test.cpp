#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/keys/KeyRouter.hpp"
#include "platform/terminal/TerminalAnswers.hpp"
#include "platform/terminal/TerminalInput.hpp"
#include "platform/terminal/TerminalModes.hpp"

namespace quillmor {
namespace {

// Generous: only a broken program waits this long.
constexpr auto patience = std::chrono::seconds(10);

// A pseudo-terminal: the slave is the program's terminal, the master plays the terminal.
class Pty : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    const char* term = std::getenv("TERM");
    if (term != nullptr) savedTerm_ = term;
    ::setenv("TERM", "xterm-256color", 1);
  }
  void TearDown() override {
    closeMaster();
    if (slave_ >= 0) ::close(slave_);
    if (savedTerm_) {
      ::setenv("TERM", savedTerm_->c_str(), 1);
    } else {
      ::unsetenv("TERM");
    }
  }
  void closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // What the terminal types.
  void type(std::string_view bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the program wrote to the terminal, read until it contains `wanted`, or until
  // nothing more came for `quiet`.
  std::string readMaster(std::string_view wanted,
                         std::chrono::milliseconds quiet = std::chrono::milliseconds(10'000)) {
    std::string got;
    while (got.find(wanted) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
      char buffer[256];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  int master_ = -1;
  int slave_ = -1;
  std::optional<std::string> savedTerm_;
};

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

termios modesOf(int fd) {
  termios t{};
  EXPECT_EQ(::tcgetattr(fd, &t), 0);
  return t;
}

TEST_F(Pty, ModesAreRawAndComeBackExactly) {
  termios before = modesOf(slave_);
  // Start from modes a user might have, so that restoring them is not restoring defaults.
  before.c_iflag |= IXON | IXOFF | ICRNL;
  before.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
  before.c_cc[VMIN] = 3;
  ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &before), 0);
  before = modesOf(slave_);
  {
    TerminalModes modes(slave_);
    const termios raw = modesOf(slave_);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_EQ(raw.c_oflag, before.c_oflag) << "the output side is left as it was";
    EXPECT_TRUE(sameModes(modes.savedModes(), before));

    modes.restore();
    EXPECT_TRUE(sameModes(modesOf(slave_), before));
    // A second restore, here the destructor's, changes nothing: the modes were changed
    // meanwhile and stay so.
    termios other = before;
    other.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &other), 0);
  }
  EXPECT_EQ(modesOf(slave_).c_lflag & ECHO, 0u);
}

TEST_F(Pty, DestructorRestoresModes) {
  const termios before = modesOf(slave_);
  {
    TerminalModes modes(slave_);  // gone again at once
  }
  EXPECT_TRUE(sameModes(modesOf(slave_), before));
}

TEST_F(Pty, NoTerminalIsAnError) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  EXPECT_THROW(TerminalModes modes(pipeFds[0]), std::system_error);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST_F(Pty, KeysTypedBeforeTheModesChangeStayReadable) {
  type("ab");
  // The echo shows that the line discipline holds the bytes, in its unfinished line.
  ASSERT_NE(readMaster("ab").find("ab"), std::string::npos);
  TerminalModes modes(slave_);
  pollfd p{slave_, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10'000), 1);
  char buffer[8];
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(::read(slave_, buffer, sizeof buffer))),
            "ab");
}

// The master side as a terminal that answers the start's questions with `answer`. `typed`:
// keys the user typed before the program asked.
struct AnswerCase {
  const char* name;
  std::string typed;
  std::string answer;
  bool kitty;
  bool synchronized;
  bool complete;
  std::string leftover;
};

class StartQuestions : public Pty, public testing::WithParamInterface<AnswerCase> {};

TEST_P(StartQuestions, AnswersDecide) {
  const AnswerCase& c = GetParam();
  TerminalModes modes(slave_);
  if (!c.typed.empty()) {
    type(c.typed);
    pollfd p{slave_, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10'000), 1);
  }
  std::string seen;
  std::thread terminal([&] {
    seen = readMaster("\x1B[c");
    if (!c.answer.empty()) type(c.answer);
  });
  std::string leftover = "k";  // appended to, not replaced
  // Only a terminal that does not finish its answers waits out the timeout, so the others can
  // have a generous one.
  const int timeoutMs = c.complete ? 10'000 : 50;
  TerminalAnswers answers;
  EXPECT_TRUE(answers.ask(slave_, slave_, leftover, timeoutMs));
  terminal.join();
  EXPECT_EQ(seen, "\x1B[?u\x1B[?2026$p\x1B[c");
  EXPECT_TRUE(answers.asked());
  EXPECT_EQ(answers.kittyProtocol(), c.kitty);
  EXPECT_EQ(answers.synchronizedOutput(), c.synchronized);
  EXPECT_EQ(answers.complete(), c.complete);
  EXPECT_EQ(leftover, "k" + c.leftover);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StartQuestions,
    testing::Values(
        AnswerCase{"Kitty", "", "\x1B[?0u\x1B[?2026;2$y\x1B[?62;22c", true, true, true, ""},
        AnswerCase{"KittyWithKeysTyped", "x\x1B[21~", "\x1B[?1u\x1B[?64;1;22c", true, false, true,
                   "x\x1B[21~"},
        AnswerCase{"SynchronizedOutputSet", "", "\x1B[?2026;1$y\x1B[?62c", false, true, true, ""},
        AnswerCase{"SynchronizedOutputUnknown", "", "\x1B[?2026;0$y\x1B[?62c", false, false, true,
                   ""},
        AnswerCase{"SynchronizedOutputPermanentlyReset", "", "\x1B[?2026;4$y\x1B[?62c", false,
                   false, true, ""},
        AnswerCase{"NeitherSpoken", "y", "\x1B[?62;22c", false, false, true, "y"},
        // Device attributes with more features than the reader keeps still end the answers.
        AnswerCase{"LongDeviceAttributes", "",
                   "\x1B[?64;1;2;6;9;15;16;17;18;21;22;28;29;31;32;33;34;35;36;37c", false, false,
                   true, ""},
        AnswerCase{"SilentTerminal", "z", "", false, false, false, "z"},
        // An answer cut off by the timeout is left for the key input to finish.
        AnswerCase{"AnswerUnderWay", "", "\x1B[?0", false, false, false, "\x1B[?0"}),
    [](const testing::TestParamInfo<AnswerCase>& test) { return std::string(test.param.name); });

// The colours are asked before the device attributes, and their answers taken, not typed.
TEST_F(Pty, ColourQuestionsComeBeforeTheDeviceAttributes) {
  TerminalModes modes(slave_);
  std::string seen;
  std::thread terminal([&] {
    seen = readMaster("\x1B[c");
    type("\x1B]4;4;rgb:0000/0000/eeee\x07\x1B]11;rgb:ffff/ffff/ffff\x1B\\\x1B[?62c");
  });
  std::string leftover;
  TerminalAnswers answers;
  answers.askColours(ColourEncoding::trueColour);
  EXPECT_TRUE(answers.ask(slave_, slave_, leftover, 10'000));
  terminal.join();
  EXPECT_EQ(seen, "\x1B[?u\x1B[?2026$p\x1B]11;?\x07\x1B[c");
  EXPECT_TRUE(answers.complete());
  ASSERT_TRUE(answers.colours().defaultBackground());
  EXPECT_EQ(answers.colours().defaultBackground()->rgb(), 0xFFFFFFu);
  EXPECT_EQ(answers.colours().shownColours(ColourEncoding::ansi16)[1], 0x0000EEu);
  EXPECT_EQ(leftover, "");
}

TEST_F(Pty, KittyFlagsArePushedOnceAndPoppedAtTheEnding) {
  TerminalModes modes(slave_);
  EXPECT_FALSE(modes.kittyEnabled());
  EXPECT_TRUE(modes.pushKittyFlags(slave_));
  EXPECT_FALSE(modes.pushKittyFlags(slave_));
  EXPECT_TRUE(modes.kittyEnabled());
  EXPECT_EQ(readMaster("\x1B[>15u"), "\x1B[>15u");
  modes.restore(0);  // no wait for the answer
  EXPECT_EQ(readMaster("\x1B[c"), "\x1B[<u\x1B[c");
}

// What the terminal's input holds now, without waiting.
std::string waitingInput(int fd) {
  std::string got;
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0) {
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// A terminal that speaks the kitty protocol; its negotiation is done.
class KittyPty : public Pty {
 protected:
  void SetUp() override {
    Pty::SetUp();
    modes_.emplace(slave_);
    ASSERT_TRUE(modes_->pushKittyFlags(slave_));
    ASSERT_EQ(readMaster("\x1B[>15u"), "\x1B[>15u");
  }
  std::optional<TerminalModes> modes_;
};

TEST_F(KittyPty, EndingDropsWhatComesBeforeTheAnswerToThePop) {
  const termios before = modes_->savedModes();
  std::thread terminal([&] {
    EXPECT_EQ(readMaster("\x1B[c"), "\x1B[<u\x1B[c");
    // A key release encoded before the terminal acted on the pop, then the answer, then a
    // line typed after it: only that one is for whoever reads next.
    type("\x1B[21;1:3~\x1B[?62;22c");
    type("z\n");
  });
  modes_->restore();
  terminal.join();
  EXPECT_TRUE(sameModes(modesOf(slave_), before));
  pollfd p{slave_, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10'000), 1);
  EXPECT_EQ(waitingInput(slave_), "z\n");
}

TEST_F(KittyPty, SignalPathGivesBackAndTakesAgain) {
  const termios before = modes_->savedModes();
  const termios raw = modesOf(slave_);
  modes_->giveBack();
  EXPECT_TRUE(sameModes(modesOf(slave_), before)) << "the modes first";
  EXPECT_EQ(readMaster("\x1B[<u"), "\x1B[<u");
  modes_->giveBack();  // once given back, nothing more
  modes_->takeAgain();
  EXPECT_TRUE(sameModes(modesOf(slave_), raw));
  EXPECT_EQ(readMaster("\x1B[>15u"), "\x1B[>15u");
  // After a stop that did not give the terminal back (SIGSTOP): the modes again, no push.
  ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &before), 0);
  modes_->takeAgain();
  EXPECT_TRUE(sameModes(modesOf(slave_), raw));
  modes_->restore(0);
  EXPECT_EQ(readMaster("\x1B[c"), "\x1B[<u\x1B[c") << "one pop for the one push left";
  modes_->takeAgain();  // after the ending, nothing
  EXPECT_TRUE(sameModes(modesOf(slave_), before));
}

// The ending awaits an answer the terminal still owes from the start, so that it does not
// come to the shell; what follows the answer stays for whoever reads next.
TEST_F(Pty, EndingDropsAnAnswerStillOwed) {
  TerminalModes modes(slave_);
  std::thread terminal([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    type("\x1B[?62;22cz\n");
  });
  modes.restore(10'000, 1);
  terminal.join();
  pollfd p{slave_, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10'000), 1);
  EXPECT_EQ(waitingInput(slave_), "z\n");
}

// Records what the hook sees; takes F10's make away, as the stop-key trap does.
class RecordingHook final : public KeyHook {
 public:
  bool keyboardHook(std::uint8_t code, std::uint8_t shift) override {
    {
      std::lock_guard lock(mutex_);
      seen_.emplace_back(code, shift);
    }
    changed_.notify_all();
    return code == 68;
  }
  // Waits until at least n events came; returns them.
  std::vector<std::pair<std::uint8_t, std::uint8_t>> waitFor(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, patience, [&] { return seen_.size() >= n; });
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> seen_;
};

// Counts the wake-ups the input thread gives.
class Wakes {
 public:
  std::function<void()> callback() {
    return [this] {
      {
        std::lock_guard lock(mutex_);
        ++count_;
      }
      changed_.notify_all();
    };
  }
  int waitFor(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, patience, [&] { return count_ >= n; });
    return count_;
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

using Seen = std::vector<std::pair<std::uint8_t, std::uint8_t>>;

std::vector<PendingKey> queued(KeyRouter& router) {
  std::vector<PendingKey> keys;
  PendingKey key;
  while (router.takeKey(key)) keys.push_back(key);
  return keys;
}

TEST_F(Pty, InputThreadDeliversEventsThroughTheRouter) {
  TerminalModes modes(slave_);
  KeyRouter router;
  RecordingHook hook;
  router.attachHook(&hook);
  Wakes wakes;
  TerminalInput input(slave_, router, wakes.callback());
  input.start("q");  // typed during the negotiation: comes first

  type("a\x1B[21;5~");
  EXPECT_EQ(hook.waitFor(6), (Seen{{16, 0}, {0x90, 0}, {30, 0}, {0x9E, 0}, {68, 4}, {0xC4, 4}}));
  // A lone Esc: settled by the pause after it.
  type("\x1B");
  EXPECT_EQ(hook.waitFor(8).size(), 8u);
  EXPECT_EQ(hook.waitFor(8)[6], (std::pair<std::uint8_t, std::uint8_t>{1, 0}));
  EXPECT_EQ(wakes.waitFor(8), 8);

  // The hook took F10 away; the rest are queued keys.
  EXPECT_EQ(queued(router), (std::vector<PendingKey>{{'q', 16}, {'a', 30}, {27, 1}}));
  EXPECT_FALSE(input.ended());
}

TEST_F(Pty, KeysWaitingAtStartAreQueuedBeforeStartReturns) {
  TerminalModes modes(slave_);
  type("x\x1B[21~");
  pollfd p{slave_, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10'000), 1);
  KeyRouter router;
  TerminalInput input(slave_, router, [] {});
  input.start("q");
  EXPECT_EQ(queued(router), (std::vector<PendingKey>{{'q', 16}, {'x', 45}, {0, 68}}));
}

std::atomic<pid_t> handlingThread{0};

TEST_F(Pty, InputThreadHandlesNoSignal) {
  struct sigaction note = {};
  note.sa_handler = [](int) { handlingThread.store(static_cast<pid_t>(::syscall(SYS_gettid))); };
  sigemptyset(&note.sa_mask);
  struct sigaction previous = {};
  ASSERT_EQ(::sigaction(SIGUSR1, &note, &previous), 0);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, nullptr), 0);
  KeyRouter router;
  {
    TerminalInput input(slave_, router, [] {});
    input.start();
    // Every thread but the input thread blocks it now: it would take the signal at once.
    ASSERT_EQ(::kill(::getpid(), SIGUSR1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(::pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr), 0);
  }
  EXPECT_EQ(handlingThread.load(), static_cast<pid_t>(::syscall(SYS_gettid)));
  ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST_F(Pty, InputThreadInKittyMode) {
  TerminalModes modes(slave_);
  KeyRouter router;
  RecordingHook hook;
  router.attachHook(&hook);
  TerminalInput input(slave_, router, nullptr, true);
  input.start();
  // Ctrl down, NumLock down and up, Ctrl up: the pause key with real events.
  type("\x1B[57442;5u\x1B[57360;5u\x1B[57360;5:3u\x1B[57442;1:3u");
  EXPECT_EQ(hook.waitFor(4), (Seen{{29, 0}, {69, 4}, {0xC5, 4}, {0x9D, 4}}));
  EXPECT_TRUE(queued(router).empty());
}

// A terminal that answers after the start's wait: the input takes the answers (one begun
// during the wait among them) and wakes the show for them; none of it is a key. Once the flags
// are pushed, a key without an event type is a press whose release comes later.
TEST_F(Pty, LateAnswersAreTakenNotTyped) {
  TerminalModes modes(slave_);
  KeyRouter router;
  RecordingHook hook;
  router.attachHook(&hook);
  Wakes wakes;
  TerminalAnswers answers;
  TerminalInput input(slave_, router, wakes.callback(), false, &answers);
  input.start("\x1B[?0");
  // GNU screen passes the colour question on: its answer comes after screen's own.
  type("u\x1B[?2026;2$y\x1B[?62;22c\x1B]11;rgb:0000/0000/0000\x07");
  EXPECT_EQ(wakes.waitFor(4), 4);
  EXPECT_TRUE(answers.kittyProtocol());
  EXPECT_TRUE(answers.synchronizedOutput());
  EXPECT_TRUE(answers.complete());
  EXPECT_TRUE(answers.colours().defaultBackground());
  input.setKittyMode(true);
  type("\x1B[21~\x1B[21;1:3~");
  EXPECT_EQ(hook.waitFor(2), (Seen{{68, 0}, {0xC4, 0}}));
  EXPECT_TRUE(queued(router).empty());
}

TEST_F(Pty, InputEndsWhenTheTerminalHangsUp) {
  KeyRouter router;
  Wakes wakes;
  TerminalInput input(slave_, router, wakes.callback());
  input.start();
  closeMaster();
  EXPECT_EQ(wakes.waitFor(1), 1);
  EXPECT_TRUE(input.ended());
}

// Whether `body`, run on a thread of its own, returns within patience. One that hangs fails
// the test and ends the program, since it cannot be taken back: a hang fails, and does not hang.
template <typename Body>
bool returnsInTime(Body body) {
  std::promise<void> returned;
  std::future<void> done = returned.get_future();
  std::thread runner([&] {
    body();
    returned.set_value();
  });
  if (done.wait_for(patience) != std::future_status::ready) {
    ADD_FAILURE() << "still running after " << patience.count() << " s";
    std::abort();
  }
  runner.join();
  return true;
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// The destructor stops the thread while it waits for a key, also with an Esc or a sequence
// begun: once it returns, nothing more comes (no key, no wake), the terminal's input is left to
// whoever reads next, and the descriptor that ended the wait is closed.
TEST_F(Pty, StopsWhileWaitingForAKey) {
  TerminalModes modes(slave_);
  const std::size_t descriptorsBefore = openDescriptors();
  for (const std::string begun : {"", "\x1B", "\x1B[2"}) {
    SCOPED_TRACE(testing::PrintToString(begun));
    KeyRouter router;
    Wakes wakes;
    auto input = std::make_unique<TerminalInput>(slave_, router, wakes.callback());
    input->start(begun);
    EXPECT_FALSE(input->ended()) << "a stop is no hang-up";
    ASSERT_TRUE(returnsInTime([&] { input.reset(); }));
    const int wakesAtStop = wakes.count();
    const std::vector<PendingKey> keysAtStop = queued(router);
    if (begun.empty()) {
      EXPECT_EQ(wakesAtStop, 0);
      EXPECT_TRUE(keysAtStop.empty());
    }
    // Past the pause that would settle an Esc.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * TerminalInput::escapeWaitMs));
    EXPECT_EQ(wakes.count(), wakesAtStop);
    EXPECT_TRUE(queued(router).empty());
    type("z");
    pollfd p{slave_, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10'000), 1);
    EXPECT_EQ(waitingInput(slave_), "z") << "a thread still reads the terminal";
  }
  KeyRouter router;
  ASSERT_TRUE(returnsInTime([&] { TerminalInput neverStarted(slave_, router, [] {}); }));
  EXPECT_EQ(openDescriptors(), descriptorsBefore) << "a descriptor left open";
}

}  // namespace
}  // namespace quillmor
