// The window front end under an X server of its own: its pixels, read back, against the text
// screen drawn dot for dot with the glyph table; the endings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/ConsoleServices.hpp"
#include "e2e/XTesting.hpp"
#include "platform/picture/GlyphTable.hpp"
#include "platform/sdl/SdlVideo.hpp"
#include "platform/sdl/SdlWindow.hpp"
#include "platform/sdl/WindowPlatform.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "show/Show.hpp"

namespace quillmor {
namespace {

using xtest::Image;
using xtest::Process;
using xtest::XClient;
using xtest::Xvfb;

// The 16 text colours as the window must show them.
constexpr std::uint32_t colours[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                       0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                       0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// What the window should show: the screen's cells and its border colour.
struct Screen {
  std::array<CellContent, 2000> cells{};
  int border = 0;
  static std::size_t index(int row, int column) {
    return static_cast<std::size_t>((row - 1) * 80 + column - 1);
  }
  CellContent& at(int row, int column) { return cells[index(row, column)]; }
  CellContent at(int row, int column) const { return cells[index(row, column)]; }
};

// The cells that differ between the image and the screen drawn at square dots of `scale`
// pixels, the text area centred; "border" if the border does. Empty when they are alike.
std::vector<std::string> differences(const Image& image, const Screen& screen, int scale,
                                     bool blinkHidden) {
  std::vector<std::string> found;
  const int left = (image.width - 640 * scale) / 2;
  const int top = (image.height - 400 * scale) / 2;
  bool borderWrong = false;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const bool inside = x >= left && y >= top && x < left + 640 * scale && y < top + 400 * scale;
      if (!inside && image.at(x, y) != colours[screen.border]) borderWrong = true;
    }
  }
  if (borderWrong) found.push_back("border");
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const CellContent cell = screen.at(row, column);
      const bool hidden = blinkHidden && (cell.attribute & 0x80) != 0;
      const std::uint32_t foreground = colours[cell.attribute & 0x0F];
      const std::uint32_t background = colours[(cell.attribute >> 4) & 0x07];
      bool same = true;
      for (int dy = 0; dy < 16 * scale && same; ++dy) {
        for (int dx = 0; dx < 8 * scale && same; ++dx) {
          const bool dot = !hidden && glyphDot(glyphTable[cell.glyph], dy / scale, dx / scale);
          const int x = left + ((column - 1) * 8) * scale + dx;
          const int y = top + ((row - 1) * 16) * scale + dy;
          same = image.at(x, y) == (dot ? foreground : background);
        }
      }
      if (same) continue;
      std::ostringstream where;
      where << "row " << row << " column " << column << " (code " << int(cell.glyph)
            << ", attribute " << int(cell.attribute) << ")";
      found.push_back(where.str());
    }
  }
  return found;
}

std::string describe(const std::vector<std::string>& differences) {
  std::string text;
  for (std::size_t i = 0; i < differences.size() && i < 10; ++i) text += differences[i] + "; ";
  if (differences.size() > 10) text += std::to_string(differences.size() - 10) + " more";
  return text;
}

// The show on the simulated machine at the same time of day, stopped at the first wait for
// which `done` holds: the screen the real run shows at that point.
struct StopRun {};
Screen simulatedScreen(
    const TimeOfDay& start, bool pressKey,
    const std::function<bool(const SimPlatform&, const ConsoleServices&)>& done) {
  SimPlatform::Options options;
  options.startTime = start;
  SimPlatform sim(options);
  if (pressKey) sim.scheduleKeyStroke(0, 45, 0, PendingKey{'x', 45});
  ConsoleServices services(sim);
  Show show(services);
  sim.setOnWait([&] {
    if (done(sim, services)) throw StopRun{};
  });
  try {
    show.run();
  } catch (const StopRun&) {
  }
  Screen screen;
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) screen.at(row, column) = sim.cell(row, column);
  screen.border = sim.border();
  return screen;
}

constexpr TimeOfDay pinnedTime{10, 20, 30, 40};
constexpr const char* pinnedTimeText = "10:20:30.40";

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb_ = new Xvfb(); }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  // The real program in a window at --scale 2 (or fitted), standard output to /dev/null so
  // that its text goes to the window.
  std::unique_ptr<Process> startProgram(const std::string& stdinPath,
                                        const std::string& stdoutPath = "/dev/null",
                                        bool fitted = false) {
    std::vector<std::string> args = {QUILLMOR_BINARY, "--window", "--time-of-day", pinnedTimeText};
    if (!fitted) args.insert(args.end(), {"--scale", "2"});
    return std::make_unique<Process>(
        args, std::vector<std::string>{"DISPLAY=" + xvfb_->name(), "SDL_AUDIODRIVER=dummy"},
        stdinPath, stdoutPath);
  }

  // Captures the window until it shows the screen (in either blink phase) or time runs out;
  // the differences of the last capture.
  std::vector<std::string> waitForScreen(XClient& x, Window window, const Screen& screen,
                                         int seconds) {
    std::vector<std::string> last;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      const Image image = x.capture(window);
      if (image.width == 1344 && image.height == 864) {
        last = differences(image, screen, 2, false);
        if (last.empty()) return last;
        auto hidden = differences(image, screen, 2, true);
        if (hidden.empty()) return hidden;
        if (hidden.size() < last.size()) last = hidden;
      } else {
        last = {"window of " + std::to_string(image.width) + "x" + std::to_string(image.height)};
      }
      xtest::sleepMs(100);
    }
    return last;
  }

  static Xvfb* xvfb_;
};

Xvfb* WindowTest::xvfb_ = nullptr;

TEST_F(WindowTest, IntroductionThenClosingTheWindow) {
  const Screen introduction = simulatedScreen(
      pinnedTime, false, [](const SimPlatform&, const ConsoleServices&) { return true; });
  ASSERT_EQ(introduction.at(12, 1).glyph, 'l');  // "lets her withstand it."

  XClient x(xvfb_->name());
  auto program = startProgram("/dev/null");
  const Window window = x.waitForWindow("quillmor", 10);
  ASSERT_NE(window, 0u) << "no window";
  const Image opened = x.capture(window);
  EXPECT_EQ(opened.width, 1344);  // 672 x 432 dots at 2 pixels a dot
  EXPECT_EQ(opened.height, 864);
  const auto shown = waitForScreen(x, window, introduction, 10);
  EXPECT_TRUE(shown.empty()) << describe(shown);

  // Closing the window ends the run at once with status 0.
  x.requestClose(window);
  const int status = program->waitForExit(3000);
  ASSERT_NE(status, -1) << "still running after the window was closed";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(x.windowShown(window));
}

// The program in a window with its standard error in a file.
struct WithErrors {
  WithErrors(const std::string& display, const std::vector<std::string>& options) {
    if (::mkdtemp(directory) == nullptr) throw std::runtime_error("mkdtemp");
    errors = std::string(directory) + "/err";
    std::vector<std::string> args = {
        "sh", "-c", "exec \"$@\" 2>\"$0\"", errors, QUILLMOR_BINARY, "--window"};
    args.insert(args.end(), options.begin(), options.end());
    program = std::make_unique<Process>(
        args, std::vector<std::string>{"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy"}, "/dev/null",
        "/dev/null");
  }
  ~WithErrors() {
    program.reset();
    std::remove(errors.c_str());
    ::rmdir(directory);
  }
  std::string errorText() const;
  char directory[32] = "/tmp/quillmor-window-XXXXXX";
  std::string errors;
  std::unique_ptr<Process> program;
};

// Another client destroys the window, without the window manager: the run ends as the window
// manager's close ends it, with status 0 and nothing on standard error.
TEST_F(WindowTest, AWindowDestroyedFromOutsideEndsTheRunAsAClose) {
  XClient x(xvfb_->name());
  WithErrors run(xvfb_->name(), {"--time-of-day", pinnedTimeText, "--scale", "2"});
  const Window window = x.waitForWindow("quillmor", 10);
  ASSERT_NE(window, 0u) << "no window";
  xtest::sleepMs(300);  // the introduction shown, the key wait begun
  x.destroy(window);
  const int status = run.program->waitForExit(3000);
  ASSERT_NE(status, -1) << "still running after the window was destroyed";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(run.errorText(), "");
}

// A square scale the screen has no room for: the largest that fits, and a line that says so.
TEST(WindowOnASmallScreen, ScaleTooLargeTakesTheLargestThatFits) {
  Xvfb small("1280x1024");
  XClient x(small.name());
  WithErrors run(small.name(), {"--scale", "2"});
  const Window window = x.waitForWindow("quillmor", 10);
  ASSERT_NE(window, 0u) << "no window";
  const Image opened = x.capture(window);
  EXPECT_EQ(opened.width, 672);  // 672 x 432 dots at 1 pixel a dot
  EXPECT_EQ(opened.height, 432);
  x.requestClose(window);
  const int status = run.program->waitForExit(3000);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(run.errorText(),
            "quillmor: --scale 2 makes a window of 1344 x 864 pixels, but the screen has room for "
            "1280 x 976 pixels: the window opens at --scale 1\n");
}

// The dots of the fitted picture at 4:3 for the image's size that differ, each read at the
// pixel nearest its centre (at two pixels a dot or more, that pixel shows the dot alone), and
// the corners, which are border.
std::vector<std::string> fittedDifferences(const Image& image, const Screen& screen) {
  const double across = std::min(image.width / 672.0, image.height / (432 * 1.2));
  const double down = across * 1.2;
  const double left = std::floor((image.width - 640 * across) / 2);
  const double top = std::floor((image.height - 400 * down) / 2);
  std::vector<std::string> found;
  for (int dy = 0; dy < 400; ++dy) {
    for (int dx = 0; dx < 640; ++dx) {
      const CellContent cell = screen.cells[static_cast<std::size_t>(dy / 16 * 80 + dx / 8)];
      const bool dot = glyphDot(glyphTable[cell.glyph], dy % 16, dx % 8);
      const std::uint32_t want = colours[dot ? cell.attribute & 0x0F : (cell.attribute >> 4) & 7];
      const int x = static_cast<int>(left + (dx + 0.5) * across);
      const int y = static_cast<int>(top + (dy + 0.5) * down);
      if (image.at(x, y) != want)
        found.push_back("dot " + std::to_string(dx) + "," + std::to_string(dy));
    }
  }
  const std::uint32_t border = colours[screen.border];
  if (image.at(0, 0) != border || image.at(image.width - 1, image.height - 1) != border)
    found.push_back("border");
  return found;
}

TEST_F(WindowTest, FittedByDefaultAndAfterAResize) {
  const Screen introduction = simulatedScreen(
      pinnedTime, false, [](const SimPlatform&, const ConsoleServices&) { return true; });
  XClient x(xvfb_->name());
  auto program = startProgram("/dev/null", "/dev/null", true);
  const Window window = x.waitForWindow("quillmor", 10);
  ASSERT_NE(window, 0u) << "no window";
  // Twice the size on a screen of 1600 x 1200, then as the user makes it.
  for (const auto& [width, height] : {std::pair{1344, 1037}, std::pair{1600, 1100}}) {
    SCOPED_TRACE(::testing::Message() << width << "x" << height);
    if (width != 1344) x.resize(window, width, height);
    std::vector<std::string> last = {"no picture of that size"};
    for (int tries = 0; tries < 50 && !last.empty(); ++tries) {
      xtest::sleepMs(100);
      const Image image = x.capture(window);
      if (image.width == width && image.height == height)
        last = fittedDifferences(image, introduction);
    }
    EXPECT_TRUE(last.empty()) << describe(last);
  }
}

TEST_F(WindowTest, TheScreenAfterTheSymbolRowsThenATermSignal) {
  // The key comes through a pipe: the window is the console, standard input redirected data.
  const Screen rows = simulatedScreen(
      pinnedTime, true, [](const SimPlatform& sim, const ConsoleServices& services) {
        const std::uint8_t last = sim.cell(8, 80).glyph;  // the sixth row's last symbol
        return std::string_view("XYZAMK").find(static_cast<char>(last)) != std::string_view::npos &&
               !services.tonePlayer.isPlaying();
      });
  XClient x(xvfb_->name());
  auto program = startProgram("");
  const Window window = x.waitForWindow("quillmor", 10);
  ASSERT_NE(window, 0u) << "no window";
  program->write("x");
  // The notice's two seconds and 480 notes of about 57 ms: about 30 seconds.
  const auto shown = waitForScreen(x, window, rows, 45);
  EXPECT_TRUE(shown.empty()) << describe(shown);

  program->signal(SIGTERM);
  const int status = program->waitForExit(3000);
  ASSERT_NE(status, -1) << "still running after SIGTERM";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// How many different pictures the window showed in a row of captures over about a second.
int differentPictures(XClient& x, Window window) {
  std::vector<std::vector<std::uint32_t>> seen;
  for (int i = 0; i < 6; ++i) {
    Image image = x.capture(window);
    bool known = false;
    for (const auto& pixels : seen) known = known || pixels == image.pixels;
    if (!known) seen.push_back(std::move(image.pixels));
    xtest::sleepMs(150);
  }
  return static_cast<int>(seen.size());
}

TEST_F(WindowTest, KeysTypedInTheWindowPauseAndStopTheShow) {
  XClient x(xvfb_->name());
  auto program = startProgram("/dev/null");  // the console: the keys come from the window
  const Window window = x.waitForWindow("quillmor", 10);
  ASSERT_NE(window, 0u) << "no window";
  xtest::sleepMs(500);
  // A key ends the introduction's wait; the symbol rows begin after the notice's two seconds.
  ASSERT_TRUE(xtest::typeKeys(xvfb_->name(), window, {"x"}));
  xtest::sleepMs(3500);
  EXPECT_GE(differentPictures(x, window), 5) << "the symbol rows do not play";

  // Ctrl+NumLock holds the picture still: at most its two blink phases show.
  ASSERT_TRUE(xtest::typeKeys(xvfb_->name(), window, {"ctrl+Num_Lock"}));
  xtest::sleepMs(300);
  EXPECT_LE(differentPictures(x, window), 2) << "the show goes on while paused";
  // Shift does not end the pause; another key does, and the rows play on.
  ASSERT_TRUE(xtest::typeKeys(xvfb_->name(), window, {"shift"}));
  EXPECT_LE(differentPictures(x, window), 2) << "Shift ended the pause";
  ASSERT_TRUE(xtest::typeKeys(xvfb_->name(), window, {"space"}));
  EXPECT_GE(differentPictures(x, window), 5) << "the show did not go on after the pause";

  // F10 ends the run with status 0.
  ASSERT_TRUE(xtest::typeKeys(xvfb_->name(), window, {"F10"}));
  const int status = program->waitForExit(3000);
  ASSERT_NE(status, -1) << "still running after F10";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(WindowTest, SignalsThatEndAProcessEndTheRunAsTheyWould) {
  // SDL installs no handlers of its own: it would turn these into a request to close.
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    XClient x(xvfb_->name());
    for (int i = 0; i < 100 && x.findWindow("quillmor") != 0; ++i) xtest::sleepMs(10);
    // No core file from SIGQUIT.
    Process program({"sh", "-c", "ulimit -c 0; exec \"$0\" --window --scale 2", QUILLMOR_BINARY},
                    {"DISPLAY=" + xvfb_->name(), "SDL_AUDIODRIVER=dummy"}, "/dev/null",
                    "/dev/null");
    ASSERT_NE(x.waitForWindow("quillmor", 10), 0u) << "no window";
    program.signal(signal);
    const int status = program.waitForExit(3000);
    ASSERT_NE(status, -1) << "still running after the signal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
  }
}

// Standard error of a program run with this environment, without a display, and its status.
struct Outcome {
  int status = -1;
  std::string output;
  std::string error;
};
std::string fileText(const std::string& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    for (int c = 0; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
  }
  return text;
}
std::string WithErrors::errorText() const {
  return fileText(errors);
}

Outcome runWithout(const std::vector<std::string>& environment,
                   const std::vector<std::string>& options) {
  char directory[] = "/tmp/quillmor-window-XXXXXX";
  if (::mkdtemp(directory) == nullptr) return {};
  const std::string output = std::string(directory) + "/out";
  const std::string error = std::string(directory) + "/err";
  std::vector<std::string> args = {
      "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER"};
  args.insert(args.end(), environment.begin(), environment.end());
  args.insert(args.end(),
              {"setsid", "-w", "sh", "-c", "exec \"$@\" 2>\"$0\"", error, QUILLMOR_BINARY});
  args.insert(args.end(), options.begin(), options.end());
  Outcome outcome;
  {
    Process program(args, {}, "/dev/null", output);
    outcome.status = program.waitForExit(10000);
  }
  outcome.output = fileText(output);
  outcome.error = fileText(error);
  std::remove(output.c_str());
  std::remove(error.c_str());
  ::rmdir(directory);
  return outcome;
}

TEST(WindowFrontEnd, WithoutADisplayTheWindowIsRefusedAtOnce) {
  // No display named, or one that is not there: one line on standard error, status 1, nothing
  // else.
  for (const std::vector<std::string>& environment :
       {std::vector<std::string>{}, std::vector<std::string>{"DISPLAY=:59999"}}) {
    SCOPED_TRACE(environment.empty() ? "no display" : environment[0]);
    const Outcome outcome = runWithout(environment, {"--window"});
    ASSERT_NE(outcome.status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 1) << outcome.status;
    EXPECT_EQ(outcome.error.rfind("quillmor: cannot open the window: no display (", 0), 0u)
        << outcome.error;
    EXPECT_EQ(std::count(outcome.error.begin(), outcome.error.end(), '\n'), 1) << outcome.error;
    EXPECT_EQ(outcome.output, "");
  }
}

TEST_F(WindowTest, WithoutATerminalTheDisplayHasTheWindow) {
  // Started from a desktop menu: no terminal, but a display.
  XClient x(xvfb_->name());
  Process program({"setsid", "-w", QUILLMOR_BINARY},
                  {"DISPLAY=" + xvfb_->name(), "SDL_AUDIODRIVER=dummy"}, "/dev/null", "/dev/null");
  const Window window = x.waitForWindow("quillmor", 10);
  ASSERT_NE(window, 0u) << "no window";
  x.requestClose(window);
  const int status = program.waitForExit(3000);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // --terminal keeps to the terminal's headless run, display or not.
  const Outcome outcome = runWithout({"DISPLAY=" + xvfb_->name()}, {"--terminal"});
  EXPECT_TRUE(outcome.status != -1 && WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)
      << outcome.status;
  std::string introduction;
  for (const std::string_view line : Show::introduction) introduction += std::string(line) + "\n";
  EXPECT_EQ(outcome.output, introduction);
}

TEST_F(WindowTest, AReaderOfTheOutputThatGoesAwayEndsTheRunByPipe) {
  char directory[] = "/tmp/quillmor-window-XXXXXX";
  ASSERT_NE(::mkdtemp(directory), nullptr);
  const std::string head = std::string(directory) + "/head";
  const std::string statusFile = std::string(directory) + "/status";
  XClient x(xvfb_->name());
  Process pipeline(
      {"bash", "-c", "\"$0\" --window --scale 2 | head -3 > \"$1\"; echo ${PIPESTATUS[0]} > \"$2\"",
       QUILLMOR_BINARY, head, statusFile},
      {"DISPLAY=" + xvfb_->name(), "SDL_AUDIODRIVER=dummy"}, "/dev/null", "/dev/null");
  // The introduction went to the reader, which has gone; the notice after the key finds it gone.
  // The introduction goes out line by line, so on a busy machine the reader can leave between
  // its lines: then the run ends there, and its window may go before it is seen.
  if (const Window window = x.waitForWindow("quillmor", 10)) {
    xtest::sleepMs(500);
    xtest::typeKeys(xvfb_->name(), window, {"x"});
  }
  EXPECT_NE(pipeline.waitForExit(5000), -1) << "still running after its reader went away";
  EXPECT_EQ(fileText(statusFile), "141\n");  // 128 + SIGPIPE
  std::string firstLines;
  for (std::size_t i = 0; i < 3; ++i) firstLines += std::string(Show::introduction[i]) + "\n";
  EXPECT_EQ(fileText(head), firstLines);
  std::remove(head.c_str());
  std::remove(statusFile.c_str());
  ::rmdir(directory);
}

TEST_F(WindowTest, RedirectedStreamsAreData) {
  // Files on both streams: the printed text goes to standard output, the keys come from
  // standard input, whose end ends the run at the key wait with status 0.
  char directory[] = "/tmp/quillmor-window-XXXXXX";
  ASSERT_NE(::mkdtemp(directory), nullptr);
  const std::string input = std::string(directory) + "/keys";
  const std::string output = std::string(directory) + "/out";
  std::fclose(std::fopen(input.c_str(), "w"));
  auto program = startProgram(input, output);
  const int status = program->waitForExit(10000);
  ASSERT_NE(status, -1) << "still running after the end of its input";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string want;
  for (const std::string_view line : Show::introduction) want += std::string(line) + "\n";
  std::string got;
  if (FILE* file = std::fopen(output.c_str(), "r")) {
    for (int c = 0; (c = std::fgetc(file)) != EOF;) got += static_cast<char>(c);
    std::fclose(file);
  }
  EXPECT_EQ(got, want);
  std::remove(input.c_str());
  std::remove(output.c_str());
  ::rmdir(directory);
}

// The window itself, driven directly.
class WindowPictureTest : public WindowTest {
 protected:
  void SetUp() override {
    ::setenv("DISPLAY", xvfb_->name().c_str(), 1);
    video_ = std::make_unique<SdlVideo>();
  }
  void TearDown() override { video_.reset(); }

  std::unique_ptr<SdlVideo> video_;
};

TEST_F(WindowPictureTest, SdlInstallsNoSignalHandlersOfItsOwn) {
  // SDL's video is open (SetUp): SIGINT and SIGTERM are still as the process found them.
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction action = {};
    ASSERT_EQ(::sigaction(signal, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL) << strsignal(signal);
  }
}

TEST_F(WindowPictureTest, AllCodesInAllColourPairsAndTheBlinkPhases) {
  SdlWindow window(2);
  XClient x(xvfb_->name());
  const Window shown = x.waitForWindow(SdlWindow::title, 10);
  ASSERT_NE(shown, 0u);
  // Every code 0-255 in each of the 128 colour pairs, and blinking in both phases: 32768 cells
  // of each, 2000 a screen.
  for (const bool blink : {false, true}) {
    for (int first = 0; first < 256 * 128; first += 2000) {
      Screen screen;
      screen.border = (first / 2000) % 16;
      for (int i = 0; i < 2000; ++i) {
        const int n = (first + i) % (256 * 128);
        const auto attribute = static_cast<std::uint8_t>(n / 256 | (blink ? 0x80 : 0));
        screen.cells[static_cast<std::size_t>(i)] =
            CellContent{static_cast<std::uint8_t>(n % 256), attribute};
      }
      for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
          window.picture().setCell(row, column, screen.at(row, column));
      window.picture().setBorder(screen.border);
      for (const bool hidden : blink ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
        SCOPED_TRACE(::testing::Message() << "from " << first << (hidden ? ", hidden" : ""));
        window.picture().setBlinkHidden(hidden);
        window.present();
        const auto shownDiff = differences(x.capture(shown), screen, 2, hidden);
        ASSERT_TRUE(shownDiff.empty()) << describe(shownDiff);
      }
    }
  }
}

TEST_F(WindowPictureTest, FittedAtFourToThree) {
  // The default: the text area at 4:3, as large as fits with the border, crisp: the centre of
  // every dot's pixels shows the dot's colour.
  SdlWindow window(0);
  XClient x(xvfb_->name());
  const Window shown = x.waitForWindow(SdlWindow::title, 10);
  ASSERT_NE(shown, 0u);
  Screen screen;
  screen.border = 9;
  for (int i = 0; i < 2000; ++i)
    screen.cells[static_cast<std::size_t>(i)] =
        CellContent{static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(i % 128)};
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      window.picture().setCell(row, column, screen.at(row, column));
  window.picture().setBorder(screen.border);
  window.present();
  const Image image = x.capture(shown);
  // Twice the size on a screen of 1600 x 1200: 1344 x 1037, dots of 2 x 2.4 pixels.
  ASSERT_EQ(image.width, 1344);
  ASSERT_EQ(image.height, 1037);
  const double across = 2.0;
  const double down = 2.4;
  const double left = (1344 - 640 * across) / 2;
  const double top = std::floor((1037 - 400 * down) / 2);
  int wrong = 0;
  for (int dy = 0; dy < 400; ++dy) {
    for (int dx = 0; dx < 640; ++dx) {
      const CellContent cell = screen.cells[static_cast<std::size_t>(dy / 16 * 80 + dx / 8)];
      const bool dot = glyphDot(glyphTable[cell.glyph], dy % 16, dx % 8);
      const std::uint32_t want = colours[dot ? cell.attribute & 0x0F : (cell.attribute >> 4) & 7];
      const int x0 = static_cast<int>(left + (dx + 0.5) * across);
      const int y0 = static_cast<int>(top + (dy + 0.5) * down);
      if (image.at(x0, y0) != want && ++wrong < 5) ADD_FAILURE() << "dot " << dx << "," << dy;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(image.at(0, 0), colours[9]);
  EXPECT_EQ(image.at(1343, 1036), colours[9]);
}

// The window's platform with a small show of the test's own on its thread.
WindowPlatform::Options quietOptions() {
  WindowPlatform::Options options;
  options.scale = 2;
  options.run.mute = true;
  return options;
}

TEST_F(WindowPictureTest, TheLastPictureIsShownBeforeTheRunEnds) {
  WindowPlatform platform(quietOptions());
  const ProcessExit ending = platform.run([](Platform& machine) {
    for (int column = 1; column <= 80; ++column) machine.display().drawCell(25, column, 'Q', 0x9E);
    machine.display().drawCell(1, 1, 'A', 0x1E);
    machine.display().showBorder(4);
    machine.exitProcess(3);
  });
  EXPECT_EQ(ending.status, 3);
  // The window stays until the platform goes: it shows what was drawn last.
  XClient x(xvfb_->name());
  const Window window = x.findWindow(SdlWindow::title);
  ASSERT_NE(window, 0u);
  Screen screen;
  for (CellContent& cell : screen.cells) cell = CellContent{32, 7};
  for (int column = 1; column <= 80; ++column) screen.at(25, column) = CellContent{'Q', 0x9E};
  screen.at(1, 1) = CellContent{'A', 0x1E};
  screen.border = 4;
  const Image image = x.capture(window);
  const auto shown = differences(image, screen, 2, false);
  const auto hidden = differences(image, screen, 2, true);
  EXPECT_TRUE(shown.empty() || hidden.empty()) << describe(shown);
}

TEST_F(WindowPictureTest, ClosingTheWindowEndsTheShowAtItsNextWait) {
  WindowPlatform platform(quietOptions());
  bool waited = false;
  const ProcessExit ending = platform.run([&](Platform& machine) {
    XClient x(xvfb_->name());
    const Window window = x.waitForWindow(SdlWindow::title, 10);
    if (window == 0) return;
    x.requestClose(window);
    waited = true;
    for (;;) machine.sleepUntilDue();
  });
  EXPECT_TRUE(waited);
  EXPECT_EQ(ending.status, 0);
}

// The bell sounds for its length after ringBell; the waits of the show's thread wake when it
// is over.
TEST_F(WindowPictureTest, TheBellSoundsForItsLength) {
  WindowPlatform platform(quietOptions());
  std::chrono::steady_clock::duration took{};
  platform.run([&](Platform& machine) {
    const auto start = std::chrono::steady_clock::now();
    machine.display().ringBell();
    EXPECT_TRUE(machine.display().bellSounding());
    while (machine.display().bellSounding()) machine.sleepUntilDue();
    took = std::chrono::steady_clock::now() - start;
    machine.exitProcess(0);
  });
  // 31/64 s, also without an audio device.
  EXPECT_GE(took, std::chrono::milliseconds(483));
}

TEST_F(WindowPictureTest, WhatLeavesTheShowIsThrownAgainOnTheMainThread) {
  WindowPlatform platform(quietOptions());
  EXPECT_THROW(platform.run([](Platform&) { throw std::runtime_error("out of the show"); }),
               std::runtime_error);
}

}  // namespace
}  // namespace quillmor
