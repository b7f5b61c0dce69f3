// The real program behind a slow terminal link, read into a terminal emulator (libvterm) that
// answers what it is asked: on a pseudo-terminal of its own whose reader takes the bytes at a
// fixed rate (or nothing for a while), or over ssh to a throwaway sshd through a throttle that
// carries a fixed number of bytes a second each way, the ssh client's output read at once.
// Measured from the introduction's key, beside the same for an unhindered run: when the picture
// shows the end of the first cycle's symbol rows and the second cycle's banner (their lag), and
// after an ending (F10 or a signal, at a fixed moment): when the process ended and when the
// terminal was given back on the reader's side (the alternate screen left, the cursor shown),
// with what came after the ending and the modes the last bytes left.
//   slow_link [--check] [--json] [--no-reference] [--size ROWSxCOLUMNS] [--ssh DIR] [--end WHAT]
//             [--wait SECONDS] [--background SPEC] QUILLMOR [CASE ...]
// CASE: a rate in bytes a second (the reader's; with --ssh the link's, each way), "stall" (the
// reader takes nothing for 5 s from 12 s after the key on), "stall:AT:SECONDS", or
// "unhindered". The first run is the unhindered one, unless --no-reference (then no lags).
// --json: one line of figures per run (seconds; null where not seen) instead of the text.
// --ssh DIR: DIR holds ssh_config (host quillmor-sshd) and sshd_port, as
//   tests/e2e/throwaway_sshd.py writes them.
// --end: "f10" (F10 as soon as the reader sees the second cycle's banner; the default), or
//   "f10@S", "term@S", "int@S", "hup@S", "quit@S": F10 or the signal S seconds after the key.
// --wait: how long a run waits for the terminal to be given back after the ending (default 90).
// --background: the terminal also answers what its default background is (OSC 11), SPEC (as
//   rgb:1234/5678/9abc), as xterm does; libvterm itself does not.
// --check (for the tests, generous on a loaded machine): fails when a run does not end on F10
// within a second, or its picture shows the second cycle more than half a cycle late, or, for
// a rate of 8 kB/s or more and for the stall, a phase's last screen differs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/VtermOsc.hpp"

namespace {

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr int textRows = 25, textColumns = 80;
constexpr const char* timeOfDay = "12:34:56.00";

struct Cell {
  std::uint32_t glyph;
  std::uint32_t fg, bg;
};
using Screen = std::vector<Cell>;

// A terminal of the given size: libvterm's screen, with its alternate screen, answering the
// questions it knows (device attributes, status and cursor reports) as it reads them, and where
// given a background, the default background's (OSC 11) too.
class Terminal {
 public:
  Terminal(int rows, int columns, int answerFd, std::string background = {})
      : vt_(vterm_new(rows, columns)),
        answerFd_(answerFd),
        top_(std::max(rows - textRows, 0) / 2),
        left_(std::max(columns - textColumns, 0) / 2),
        background_(std::move(background)) {
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &Terminal::answer, this);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &Terminal::setProperty;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    oscFallback_ = std::make_unique<quillmor::VtermOscFallback>(screen_, &Terminal::osc, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~Terminal() { vterm_free(vt_); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void feed(const char* bytes, std::size_t size) { vterm_input_write(vt_, bytes, size); }
  bool alternateScreen() const { return alternate_; }
  bool cursorVisible() const { return cursorVisible_; }

  // Row r of the show's 80 x 25 screen, centred in the terminal as the program centres it.
  std::string row(int r) const {
    std::string text;
    for (int c = 0; c < textColumns; ++c) {
      const std::uint32_t ch = cell(r, c).chars[0];
      text += ch >= 32 && ch < 127 ? static_cast<char>(ch) : ' ';
    }
    return text;
  }
  Screen screen() const {
    Screen s;
    for (int r = 0; r < textRows; ++r)
      for (int c = 0; c < textColumns; ++c) {
        const VTermScreenCell got = cell(r, c);
        VTermColor fg = got.fg, bg = got.bg;
        vterm_screen_convert_color_to_rgb(screen_, &fg);
        vterm_screen_convert_color_to_rgb(screen_, &bg);
        s.push_back({got.chars[0] == 0 ? U' ' : got.chars[0],
                     std::uint32_t(fg.rgb.red << 16 | fg.rgb.green << 8 | fg.rgb.blue),
                     std::uint32_t(bg.rgb.red << 16 | bg.rgb.green << 8 | bg.rgb.blue)});
      }
    return s;
  }

 private:
  VTermScreenCell cell(int r, int c) const {
    VTermScreenCell got{};
    vterm_screen_get_cell(screen_, VTermPos{r + top_, c + left_}, &got);
    return got;
  }
  static void answer(const char* bytes, std::size_t size, void* self) {
    const int fd = static_cast<Terminal*>(self)->answerFd_;
    while (size > 0) {
      const ssize_t n = write(fd, bytes, size);
      if (n <= 0) return;
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  static bool osc(std::string_view command, void* self) {
    auto& t = *static_cast<Terminal*>(self);
    if (t.background_.empty() || command != "11;?") return false;
    const std::string reply = "\x1b]11;" + t.background_ + "\x1b\\";
    answer(reply.data(), reply.size(), self);
    return true;
  }
  static int setProperty(VTermProp prop, VTermValue* value, void* self) {
    auto& t = *static_cast<Terminal*>(self);
    if (prop == VTERM_PROP_ALTSCREEN) t.alternate_ = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORVISIBLE) t.cursorVisible_ = value->boolean != 0;
    return 1;
  }

  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  std::unique_ptr<quillmor::VtermOscFallback> oscFallback_;
  int answerFd_;
  int top_, left_;
  std::string background_;
  bool alternate_ = false, cursorVisible_ = true;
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
  for (int r = 0; r < textRows - 1; ++r)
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

// The last state the bytes set of the private modes the program changes: what they leave wrong
// (the alternate screen entered, the cursor hidden, autowrap off, a synchronized frame open).
std::string modesLeftWrong(const std::string& output) {
  struct Mode {
    const char* number;
    bool wanted;
  };
  std::string wrong;
  for (const Mode mode :
       {Mode{"1049", false}, Mode{"25", true}, Mode{"7", true}, Mode{"2026", false}}) {
    const std::string set = std::string("\x1b[?") + mode.number + "h";
    const std::string reset = std::string("\x1b[?") + mode.number + "l";
    const std::size_t s = output.rfind(set), r = output.rfind(reset);
    if (s == std::string::npos && r == std::string::npos) continue;
    const bool on = s != std::string::npos && (r == std::string::npos || s > r);
    if (on != mode.wanted)
      wrong += std::string(wrong.empty() ? "" : " ") + "?" + mode.number + (on ? "h" : "l");
  }
  return wrong;
}

// A link that carries `rate` bytes a second each way (0: as fast as it goes), between one
// client that connects to port() and the server at targetPort, both on loopback. It reads no
// more than the link carries, so whatever the link has not carried waits in the kernel's socket
// buffers on both sides, as it would on a real slow link.
class Throttle {
 public:
  Throttle(int targetPort, double rate) : rate_(rate), target_(targetPort) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      std::perror("slow_link: throttle");
      std::exit(2);
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { carry(); });
  }
  ~Throttle() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  Throttle(const Throttle&) = delete;
  Throttle& operator=(const Throttle&) = delete;
  int port() const { return port_; }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  struct Direction {
    int from, to;
    std::string held;  // read from `from`, not yet taken by `to`
    double budget = 0;
    bool ended = false;
  };

  void carry() {
    pollfd p{listener_, POLLIN, 0};
    while (!stop_ && poll(&p, 1, 50) <= 0) {
    }
    if (stop_) return;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(target_);
    if (client < 0 || server < 0 ||
        connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      std::perror("slow_link: throttle");
      if (client >= 0) close(client);
      if (server >= 0) close(server);
      return;
    }
    Direction up{client, server, {}}, down{server, client, {}};
    constexpr double step = 0.005;
    double last = now();
    while (!stop_ && !(up.ended && down.ended)) {
      const double t = now();
      for (Direction* d : {&up, &down}) {
        // At most two steps' worth at once: the link has no burst of its own.
        d->budget = std::min(d->budget + (t - last) * rate_, 2 * step * rate_ + 1);
        move(*d);
      }
      last = t;
      pollfd wait[2] = {{up.from, POLLIN, 0}, {down.from, POLLIN, 0}};
      poll(wait, rate_ > 0 ? 0 : 2, static_cast<int>(step * 1000));
      if (rate_ > 0) usleep(static_cast<useconds_t>(step * 1e6));
    }
    close(client);
    close(server);
  }

  void move(Direction& d) {
    if (d.ended) return;
    std::size_t want = rate_ > 0 ? static_cast<std::size_t>(std::max(d.budget, 0.0)) : 1 << 16;
    want = std::min<std::size_t>(want, 1 << 16);
    if (d.held.empty() && want > 0) {
      std::string buffer(want, '\0');
      const ssize_t n = recv(d.from, buffer.data(), want, MSG_DONTWAIT);
      if (n == 0) {
        d.ended = true;
        shutdown(d.to, SHUT_WR);
        return;
      }
      if (n > 0) {
        d.held.assign(buffer, 0, static_cast<std::size_t>(n));
        d.budget -= static_cast<double>(n);
      } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
        d.ended = true;
        shutdown(d.to, SHUT_WR);
        return;
      }
    }
    if (!d.held.empty()) {
      const ssize_t n = send(d.to, d.held.data(), d.held.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) d.held.erase(0, static_cast<std::size_t>(n));
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) d.ended = true;
    }
  }

  double rate_;
  int target_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// How long after the symbol rows are complete their screen is read: within the two-second
// pause that follows them.
constexpr double rowsSettle = 1.0;

struct Ending {
  int signal = 0;  // 0: F10
  double at = -1;  // seconds after the key; negative: at the second cycle's banner
};

struct Case {
  std::string name;
  double rate = 0;  // bytes a second, 0 for all at once
  double stallAt = -1, stallFor = 0;
};

struct Options {
  std::string binary;
  int rows = textRows, columns = textColumns;
  std::string sshDir;  // empty: a local pseudo-terminal
  Ending ending;
  double wait = 90;
  std::string background;  // the terminal's answer to OSC 11; empty: none
};

struct Result {
  // Seconds after the key; -1: not seen.
  double rows = -1, banner1 = -1, banner2 = -1, endingSent = -1, resumed = -1;
  // Seconds after the reading resumed when the reader first found nothing more to read.
  double caughtUp = -1;
  // Seconds after the ending; -1: not seen within the wait.
  double ended = -1, restored = -1;
  std::size_t bytes = 0, cycleBytes = 0, afterEnding = 0;
  std::string modesLeft;
  Screen rowsScreen, beforeBanner;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether a process has ended (gone, or a zombie its parent has not reaped yet).
bool processEnded(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

std::string quoted(const std::string& word) {
  std::string q = "'";
  for (const char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Result run(const Options& options, const Case& c) {
  Result result;
  const bool ssh = !options.sshDir.empty();
  std::unique_ptr<Throttle> throttle;
  const std::string pidFile =
      options.sshDir + "/run-" + std::to_string(getpid()) + "-" + std::to_string(now()) + ".pid";
  if (ssh)
    throttle = std::make_unique<Throttle>(
        std::atoi(readFile(options.sshDir + "/sshd_port").c_str()), c.rate);
  int master = -1;
  winsize size{static_cast<unsigned short>(options.rows),
               static_cast<unsigned short>(options.columns), 0, 0};
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("COLORTERM", "truecolor", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("TMUX");
    unsetenv("STY");
    const char* binary = options.binary.c_str();
    if (!ssh) {
      execl(binary, binary, "--terminal", "--mute", "--time-of-day", timeOfDay, nullptr);
    } else {
      // The remote shell notes the program's process, which then runs in its place.
      const std::string command =
          "echo $$ > " + quoted(pidFile) +
          " && exec env COLORTERM=truecolor SDL_AUDIODRIVER=dummy LANG=C.UTF-8 " +
          quoted(options.binary) + " --terminal --mute --time-of-day " + timeOfDay;
      const std::string config = options.sshDir + "/ssh_config";
      const std::string port = std::to_string(throttle->port());
      execlp("ssh", "ssh", "-F", config.c_str(), "-p", port.c_str(), "-t", "quillmor-sshd",
             command.c_str(), nullptr);
    }
    _exit(127);
  }
  const bool rateLimited = !ssh && c.rate > 0;
  Terminal terminal(options.rows, options.columns, master, options.background);
  const double start = now();
  double keyAt = -1, endingAt = -1, budget = 0, last = start, restoredAt = -1;
  pid_t program = ssh ? 0 : child;
  std::vector<char> buffer(1 << 16);
  std::string output;
  bool rowsSeen = false;
  bool bannerGone = false;  // the scatter has wiped the first cycle's banner
  bool childReaped = false, closed = false;
  for (;;) {
    const double t = now();
    budget = std::min(budget + (t - last) * c.rate, c.rate * 0.05 + 1);
    last = t;
    std::size_t want =
        rateLimited ? static_cast<std::size_t>(std::max(budget, 0.0)) : buffer.size();
    const double sinceKey = keyAt > 0 ? t - keyAt : -1;
    if (c.stallAt >= 0 && keyAt > 0 && sinceKey >= c.stallAt) {
      if (sinceKey < c.stallAt + c.stallFor) {
        want = 0;
      } else if (result.resumed < 0) {
        result.resumed = sinceKey;
      }
    }
    if (want > 0) {
      pollfd p{master, POLLIN, 0};
      const bool ready = poll(&p, 1, 5) > 0;
      if (!ready && result.resumed >= 0 && result.caughtUp < 0)
        result.caughtUp = now() - keyAt - result.resumed;
      if (ready) {
        const ssize_t n = read(master, buffer.data(), std::min(want, buffer.size()));
        if (n <= 0) {  // everything read, and nobody has the terminal open any more
          closed = true;
          break;
        }
        if (rateLimited) budget -= static_cast<double>(n);
        result.bytes += static_cast<std::size_t>(n);
        if (endingAt > 0 && restoredAt < 0) result.afterEnding += static_cast<std::size_t>(n);
        output.append(buffer.data(), static_cast<std::size_t>(n));
        terminal.feed(buffer.data(), static_cast<std::size_t>(n));
        if (keyAt < 0 && terminal.row(11).find("withstand it.") != std::string::npos) {
          if (write(master, " ", 1) != 1) break;
          keyAt = now();
        }
        const double seen = now() - keyAt;
        if (keyAt > 0 && !rowsSeen && symbolRowsComplete(terminal)) {
          rowsSeen = true;
          result.rows = seen;
        }
        if (keyAt > 0 && result.banner1 < 0 && bannerShown(terminal)) {
          result.banner1 = seen;
          result.cycleBytes = result.bytes;
        }
        // The phase's last screen: the rows stand still for the pause after them, so the
        // picture a second into it, once the frame that brought the last symbol is all in (it
        // may write that symbol before other cells).
        if (rowsSeen && seen <= result.rows + rowsSettle) result.rowsScreen = terminal.screen();
        if (rowsSeen && !bannerShown(terminal)) bannerGone = true;
        if (rowsSeen && result.banner2 < 0) {
          if (bannerGone && bannerShown(terminal)) {
            result.banner2 = seen;
            result.cycleBytes = result.bytes - result.cycleBytes;
          } else {
            result.beforeBanner = terminal.screen();
          }
        }
        if (endingAt > 0 && restoredAt < 0 && !terminal.alternateScreen() &&
            terminal.cursorVisible()) {
          restoredAt = now();
          result.restored = restoredAt - endingAt;
        }
      }
    } else {
      usleep(5000);
    }
    if (ssh && program == 0 && keyAt > 0) program = std::atoi(readFile(pidFile).c_str());
    const bool endingDue = options.ending.at < 0 ? result.banner2 > 0
                                                 : keyAt > 0 && now() - keyAt >= options.ending.at;
    if (endingDue && endingAt < 0) {
      if (options.ending.signal == 0) {
        if (write(master, "\x1b[21~", 5) != 5) break;
      } else if (program > 0) {
        kill(program, options.ending.signal);
      }
      endingAt = now();
      result.endingSent = endingAt - keyAt;
    }
    if (endingAt > 0 && result.ended < 0) {
      int status = 0;
      if (!ssh && !childReaped && waitpid(child, &status, WNOHANG) == child) childReaped = true;
      if (ssh ? program > 0 && processEnded(program) : childReaped) result.ended = now() - endingAt;
    }
    if (endingAt > 0 && result.ended >= 0 && restoredAt > 0) break;
    if (endingAt > 0 && now() - endingAt > options.wait) break;
    if (endingAt < 0 && now() - start > 200) break;  // the show never got that far
  }
  result.modesLeft = modesLeftWrong(output);
  // The ssh client ends once the program has: seen now, if it was not before.
  if (ssh && closed && program > 0 && endingAt > 0 && result.ended < 0) {
    while (!processEnded(program) && now() - endingAt < options.wait) usleep(1000);
    if (processEnded(program)) result.ended = now() - endingAt;
  }
  if (ssh && program > 0 && !processEnded(program)) kill(program, SIGKILL);
  // The terminal closed by its last holder: the program has ended, or is about to.
  if (!ssh && !childReaped && closed && waitpid(child, nullptr, 0) == child) {
    childReaped = true;
    if (result.ended < 0 && endingAt > 0) result.ended = now() - endingAt;
  }
  if (!childReaped) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  close(master);
  unlink(pidFile.c_str());
  return result;
}

// Seconds as JSON; a time not seen (negative) is null.
std::string seconds(double value, bool seen = true) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return seen ? text : "null";
}

std::string json(const Options& options, const Case& c, const Result& r, const Result& fast) {
  std::string text =
      "{\"case\": \"" + c.name + "\", \"link\": \"" + (options.sshDir.empty() ? "pty" : "ssh") +
      "\", \"rate\": " + std::to_string(static_cast<long>(c.rate)) + ", \"size\": \"" +
      std::to_string(options.columns) + "x" + std::to_string(options.rows) + "\"";
  const auto add = [&](const char* name, const std::string& value) {
    text += std::string(", \"") + name + "\": " + value;
  };
  add("rows_shown", seconds(r.rows, r.rows >= 0));
  add("banner1_shown", seconds(r.banner1, r.banner1 >= 0));
  add("banner2_shown", seconds(r.banner2, r.banner2 >= 0));
  add("rows_lag", seconds(r.rows - fast.rows, r.rows >= 0 && fast.rows >= 0));
  add("banner2_lag", seconds(r.banner2 - fast.banner2, r.banner2 >= 0 && fast.banner2 >= 0));
  add("ending_sent", seconds(r.endingSent, r.endingSent >= 0));
  add("resumed", seconds(r.resumed, r.resumed >= 0));
  add("caught_up", seconds(r.caughtUp, r.caughtUp >= 0));
  add("ended", seconds(r.ended, r.ended >= 0));
  add("restored", seconds(r.restored, r.restored >= 0));
  add("cycle_bytes", r.banner2 >= 0 ? std::to_string(r.cycleBytes) : "null");
  add("after_ending_bytes", std::to_string(r.afterEnding));
  add("bytes", std::to_string(r.bytes));
  add("modes_left", "\"" + r.modesLeft + "\"");
  return text + "}";
}

bool parseEnding(const std::string& text, Ending& ending) {
  const std::size_t at = text.find('@');
  const std::string what = text.substr(0, at);
  const struct {
    const char* name;
    int signal;
  } kinds[] = {{"f10", 0}, {"term", SIGTERM}, {"int", SIGINT}, {"hup", SIGHUP}, {"quit", SIGQUIT}};
  for (const auto& kind : kinds)
    if (what == kind.name) {
      ending.signal = kind.signal;
      ending.at = at == std::string::npos ? -1 : std::atof(text.c_str() + at + 1);
      return at != std::string::npos || kind.signal == 0;
    }
  return false;
}

bool parseCase(const std::string& text, Case& c) {
  c.name = text;
  if (text == "stall") {
    c.stallAt = 12;
    c.stallFor = 5;
    return true;
  }
  if (text.starts_with("stall:")) {
    return std::sscanf(text.c_str(), "stall:%lf:%lf", &c.stallAt, &c.stallFor) == 2;
  }
  if (text == "unhindered") return true;
  c.rate = std::atof(text.c_str());
  return c.rate > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool check = false, asJson = false, reference = true;
  std::vector<Case> cases;
  const auto usage = [] {
    std::fprintf(
        stderr,
        "usage: slow_link [--check] [--json] [--no-reference] [--size ROWSxCOLUMNS] [--ssh DIR] "
        "[--end f10|f10@S|term@S|int@S|hup@S|quit@S] [--wait S] [--background SPEC] QUILLMOR "
        "[RATE|stall|stall:AT:SECONDS|unhindered ...]\n");
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool valued = i + 1 < argc;
    if (arg == "--check") {
      check = true;
    } else if (arg == "--json") {
      asJson = true;
    } else if (arg == "--no-reference") {
      reference = false;
    } else if (arg == "--size" && valued) {
      if (std::sscanf(argv[++i], "%dx%d", &options.rows, &options.columns) != 2) return usage();
    } else if (arg == "--ssh" && valued) {
      options.sshDir = argv[++i];
    } else if (arg == "--end" && valued) {
      if (!parseEnding(argv[++i], options.ending)) return usage();
    } else if (arg == "--wait" && valued) {
      options.wait = std::atof(argv[++i]);
    } else if (arg == "--background" && valued) {
      options.background = argv[++i];
    } else if (arg.starts_with("--")) {
      return usage();
    } else if (options.binary.empty()) {
      options.binary = arg;
    } else {
      Case c;
      if (!parseCase(arg, c)) return usage();
      cases.push_back(c);
    }
  }
  if (options.binary.empty()) return usage();
  // Over ssh the program's path is taken as it is by the remote shell.
  if (char* real = realpath(options.binary.c_str(), nullptr)) {
    options.binary = real;
    std::free(real);
  }
  int failures = 0;
  const Case unhindered{"unhindered"};
  Result fast;
  if (reference) {
    fast = run(options, unhindered);
    if (check && (fast.ended < 0 || fast.banner2 < 0)) ++failures;
    if (asJson) {
      std::printf("%s\n", json(options, unhindered, fast, fast).c_str());
    } else {
      std::printf("%-22s rows shown %6.2f s  cycle 2 shown %6.2f s  ending %.2f s  %zu bytes\n",
                  "unhindered", fast.rows, fast.banner2, fast.ended, fast.bytes);
    }
    std::fflush(stdout);
  }
  for (const Case& c : cases) {
    const Result slow = run(options, c);
    if (asJson) {
      std::printf("%s\n", json(options, c, slow, fast).c_str());
    } else {
      std::printf(
          "%-22s rows shown %6.2f s (lag %+.2f)  cycle 2 shown %6.2f s (lag %+.2f, pace+lag "
          "%+.1f %%)  ending %.2f s, restored %.2f s  %s  cells off: rows %d, scatter %d\n",
          c.name.c_str(), slow.rows, slow.rows - fast.rows, slow.banner2,
          slow.banner2 - fast.banner2, 100 * (slow.banner2 - fast.banner2) / fast.banner2,
          slow.ended, slow.restored, slow.ended >= 0 ? "ended" : "DID NOT END",
          slow.rowsScreen.empty() ? -1 : differences(slow.rowsScreen, fast.rowsScreen),
          slow.beforeBanner.empty() ? -1 : differences(slow.beforeBanner, fast.beforeBanner));
    }
    std::fflush(stdout);
    if (!check) continue;
    const bool exact = slow.rowsScreen.size() == fast.rowsScreen.size() &&
                       slow.beforeBanner.size() == fast.beforeBanner.size() &&
                       differences(slow.rowsScreen, fast.rowsScreen) == 0 &&
                       differences(slow.beforeBanner, fast.beforeBanner) == 0;
    const bool stalled = c.stallAt >= 0;
    if (slow.ended < 0 || slow.ended > 1 || slow.banner2 < 0 ||
        slow.banner2 - fast.banner2 > fast.banner2 / 2 || ((stalled || c.rate >= 8000) && !exact)) {
      std::printf("FAILED: %s\n", c.name.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
