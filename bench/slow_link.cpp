// The real program on a pseudo-terminal whose reader takes its bytes at a fixed rate (or not at
// all for a while), read into a terminal emulator (libvterm): when the picture shows the end
// of the first cycle's symbol rows and the second cycle's banner, measured from the
// introduction's key, beside the same for a reader that takes everything at once. The show's
// own pace does not depend on the reader, so the differences are the lag of the picture behind
// the show. Then F10: how long the ending takes, and whether the picture's last screen was the
// end of each phase as the unhindered run showed it.
//   slow_link [--check] QUILLMOR [RATE_BYTES_PER_SECOND|stall ...]
// --check (for the tests, generous on a loaded machine): fails when a run does not end on F10
// within a second, or its picture shows the second cycle more than half a cycle late, or, for
// a rate of 8 kB/s or more and for the stall, a phase's last screen differs.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Cell {
  std::uint32_t glyph;
  std::uint32_t fg, bg;
};
using Screen = std::vector<Cell>;

class Terminal {
 public:
  Terminal() : vt_(vterm_new(25, 80)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Terminal() { vterm_free(vt_); }
  void feed(const char* bytes, std::size_t size) { vterm_input_write(vt_, bytes, size); }
  std::string row(int r) const {
    std::string text;
    for (int c = 0; c < 80; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
      const std::uint32_t ch = cell.chars[0];
      text += ch >= 32 && ch < 127 ? static_cast<char>(ch) : ' ';
    }
    return text;
  }
  Screen screen() const {
    Screen s;
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        VTermColor fg = cell.fg, bg = cell.bg;
        vterm_screen_convert_color_to_rgb(screen_, &fg);
        vterm_screen_convert_color_to_rgb(screen_, &bg);
        s.push_back({cell.chars[0] == 0 ? U' ' : cell.chars[0],
                     std::uint32_t(fg.rgb.red << 16 | fg.rgb.green << 8 | fg.rgb.blue),
                     std::uint32_t(bg.rgb.red << 16 | bg.rgb.green << 8 | bg.rgb.blue)});
      }
    return s;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

// Rows 3-8 hold a complete set of symbol rows.
bool symbolRowsComplete(const Terminal& t) {
  const char* alphabets[6] = {"Tt", "[]", "*+", "Bb", "Nn", "XYZAMK"};
  for (int r = 0; r < 6; ++r) {
    const std::string row = t.row(2 + r);
    int symbols = 0;
    for (char c : row) symbols += c != ' ' && std::strchr(alphabets[r], c) != nullptr;
    // Blinking symbols may be hidden; a symbol of another row means the scatter has begun.
    for (char c : row)
      if (c != ' ' && std::strchr(alphabets[r], c) == nullptr) return false;
    if (symbols < 20) return false;
  }
  return t.row(7).back() != ' ' || t.row(7)[78] != ' ';
}

bool bannerShown(const Terminal& t) {
  for (int r = 0; r < 24; ++r)
    if (t.row(r).find("Ready for Tolvane Reach Oxby!") != std::string::npos) return true;
  return false;
}

// Cells that differ, a glyph hidden by its blink (a space on the same background) aside.
int differences(const Screen& a, const Screen& b) {
  int count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const bool same = a[i].glyph == b[i].glyph && a[i].bg == b[i].bg &&
                      (a[i].glyph == U' ' || a[i].fg == b[i].fg);
    const bool blink = a[i].bg == b[i].bg && (a[i].glyph == U' ' || b[i].glyph == U' ');
    count += !same && !blink;
  }
  return count;
}

// How long after the symbol rows are complete their screen is read: within the two-second
// pause that follows them.
constexpr double rowsSettle = 1.0;

struct Result {
  double rows = -1, banner = -1, ending = -1, maxBehind = 0;
  bool exited = false;
  Screen rowsScreen, beforeBanner;
  std::size_t bytes = 0;
};

// rate: bytes a second, 0 for all at once; stall: the reader takes nothing for 5 s from 12 s
// after the key on.
Result run(const char* binary, double rate, bool stall) {
  Result result;
  int master = -1;
  winsize size{25, 80, 0, 0};
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("COLORTERM", "truecolor", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    execl(binary, binary, "--terminal", "--mute", "--time-of-day", "12:34:56.00", nullptr);
    _exit(127);
  }
  Terminal terminal;
  const double start = now();
  double keyAt = -1, f10At = -1, budget = 0, last = start;
  std::vector<char> buffer(1 << 16);
  bool rowsSeen = false;
  bool bannerGone = false;  // the scatter has wiped the first cycle's banner
  for (;;) {
    const double t = now();
    budget = std::min(budget + (t - last) * rate, rate * 0.05 + 1);
    last = t;
    std::size_t want = rate > 0 ? static_cast<std::size_t>(budget) : buffer.size();
    if (stall && keyAt > 0 && t - keyAt > 12 && t - keyAt < 17) want = 0;
    if (want > 0) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        const ssize_t n = read(master, buffer.data(), std::min(want, buffer.size()));
        if (n <= 0) {
          int status = 0;
          if (f10At > 0 && waitpid(child, &status, 0) == child) {
            result.exited = true;
            result.ending = now() - f10At;
          }
          break;
        }
        budget -= static_cast<double>(n);
        result.bytes += static_cast<std::size_t>(n);
        const std::string_view got(buffer.data(), static_cast<std::size_t>(n));
        if (got.find("\x1b[c") != std::string_view::npos) {
          const char* answer = "\x1b[?62;22c";
          if (write(master, answer, std::strlen(answer)) < 0) break;
        }
        terminal.feed(buffer.data(), static_cast<std::size_t>(n));
        if (keyAt < 0 && terminal.row(11).find("withstand it.") != std::string::npos) {
          if (write(master, " ", 1) != 1) break;
          keyAt = now();
        }
        if (keyAt > 0 && !rowsSeen && symbolRowsComplete(terminal)) {
          rowsSeen = true;
          result.rows = now() - keyAt;
        }
        // The phase's last screen: the rows stand still for the pause after them, so the
        // picture a second into it, once the frame that brought the last symbol is all in (it
        // may write that symbol before other cells).
        if (rowsSeen && now() - keyAt <= result.rows + rowsSettle)
          result.rowsScreen = terminal.screen();
        if (rowsSeen && !bannerShown(terminal)) bannerGone = true;
        if (rowsSeen && result.banner < 0) {
          if (bannerGone && bannerShown(terminal)) {
            result.banner = now() - keyAt;
          } else {
            result.beforeBanner = terminal.screen();
          }
        }
      }
    } else {
      usleep(5000);
    }
    if (result.banner > 0 && f10At < 0) {
      if (write(master, "\x1b[21~", 5) != 5) break;
      f10At = now();
    }
    int status = 0;
    if (f10At > 0 && waitpid(child, &status, WNOHANG) == child) {
      result.exited = true;
      result.ending = now() - f10At;
      break;
    }
    if (now() - start > 150) break;
  }
  if (!result.exited) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  close(master);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
  if (check) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: slow_link [--check] QUILLMOR [RATE|stall ...]\n");
    return 2;
  }
  int failures = 0;
  const Result fast = run(argv[1], 0, false);
  if (check && (!fast.exited || fast.banner < 0)) ++failures;
  std::printf("%-22s rows shown %6.2f s  cycle 2 shown %6.2f s  ending %.2f s  %zu bytes\n",
              "unhindered", fast.rows, fast.banner, fast.ending, fast.bytes);
  for (int i = 2; i < argc; ++i) {
    const bool stall = std::strcmp(argv[i], "stall") == 0;
    const double rate = stall ? 0 : std::atof(argv[i]);
    const Result slow = run(argv[1], rate, stall);
    const std::string name =
        stall ? "stalled 5 s" : std::to_string(static_cast<int>(rate / 1000)) + " kB/s";
    std::printf(
        "%-22s rows shown %6.2f s (lag %+.2f)  cycle 2 shown %6.2f s (lag %+.2f, pace+lag "
        "%+.1f %%)  ending %.2f s  %s  cells off: rows %d, scatter %d\n",
        name.c_str(), slow.rows, slow.rows - fast.rows, slow.banner, slow.banner - fast.banner,
        100 * (slow.banner - fast.banner) / fast.banner, slow.ending,
        slow.exited ? "ended" : "DID NOT END",
        slow.rowsScreen.empty() ? -1 : differences(slow.rowsScreen, fast.rowsScreen),
        slow.beforeBanner.empty() ? -1 : differences(slow.beforeBanner, fast.beforeBanner));
    if (!check) continue;
    const bool exact = slow.rowsScreen.size() == fast.rowsScreen.size() &&
                       slow.beforeBanner.size() == fast.beforeBanner.size() &&
                       differences(slow.rowsScreen, fast.rowsScreen) == 0 &&
                       differences(slow.beforeBanner, fast.beforeBanner) == 0;
    if (!slow.exited || slow.ending > 1 || slow.banner < 0 ||
        slow.banner - fast.banner > fast.banner / 2 || ((stall || rate >= 8000) && !exact)) {
      std::printf("FAILED: %s\n", name.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
