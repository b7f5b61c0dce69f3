#pragma once
// What the window tests need of X: an X server of their own (Xvfb), and a client of it that
// finds a window by its title, reads its pixels and asks it to close as a window manager does.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quillmor::xtest {

inline void sleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Xvfb at 1600 x 1200 (or the size given) in 24-bit colour on a display number it picks
// itself.
class Xvfb {
 public:
  explicit Xvfb(const std::string& size = "1600x1200") {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb",       "-displayfd", fd,    "-screen", "0",
                                     size + "x24", "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int failed = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (failed != 0) {
      ::close(fds[0]);
      throw std::runtime_error("cannot start Xvfb");
    }
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
  }
  ~Xvfb() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// A window's pixels as 0xRRGGBB, row by row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

class XClient {
 public:
  explicit XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
    // A window that goes away while it is read is an answer, not the end of the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XClient() { XCloseDisplay(display_); }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  // The mapped top-level window with this title, or 0.
  Window findWindow(const std::string& title) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        if (XFetchName(display_, children[i], &name) && name != nullptr) {
          if (title == name && XGetWindowAttributes(display_, children[i], &attributes) &&
              attributes.map_state == IsViewable)
            found = children[i];
          XFree(name);
        }
      }
      if (children != nullptr) XFree(children);
    }
    return found;
  }

  Window waitForWindow(const std::string& title, int seconds) {
    for (int waited = 0; waited < seconds * 20; ++waited) {
      if (const Window window = findWindow(title)) return window;
      sleepMs(50);
    }
    return 0;
  }

  bool windowShown(Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
  }

  Image capture(Window window) {
    Image image;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes)) return image;
    XImage* x = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                          static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (x == nullptr) return image;
    image.width = attributes.width;
    image.height = attributes.height;
    image.pixels.reserve(static_cast<std::size_t>(image.width * image.height));
    for (int y = 0; y < image.height; ++y)
      for (int x0 = 0; x0 < image.width; ++x0)
        image.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(x, x0, y)) & 0xFFFFFF);
    XDestroyImage(x);
    return image;
  }

  // What a window manager does when the user drags the window's edge. The window goes to the
  // top left corner, so that it stays on the screen, where it can be read.
  void resize(Window window, int width, int height) {
    XMoveResizeWindow(display_, window, 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XFlush(display_);
  }

  // What another client can do to any window: destroy it, without the window manager.
  void destroy(Window window) {
    XDestroyWindow(display_, window);
    XSync(display_, False);
  }

  // What a window manager sends when the user closes the window.
  void requestClose(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

 private:
  Display* display_;
};

// A program (found on PATH) started with the given standard input and output ("/dev/null" or a
// file; an empty stdinPath gives a pipe the test writes to) and extra environment.
class Process {
 public:
  Process(std::vector<std::string> args, const std::vector<std::string>& environment,
          const std::string& stdinPath, const std::string& stdoutPath) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (stdinPath.empty()) {
      if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
      posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdinPath.c_str(), O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (fds[0] >= 0) ::close(fds[0]);
    input_ = fds[1];
    if (failed != 0) throw std::runtime_error("cannot start " + args[0]);
  }
  ~Process() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  void write(const std::string& bytes) {
    if (::write(input_, bytes.data(), bytes.size()) < 0) throw std::runtime_error("write");
  }
  void signal(int number) { ::kill(pid_, number); }

  // The wait status once the program has ended, or -1 when it has not within the time.
  int waitForExit(int milliseconds) {
    for (int waited = 0; !status_ && waited <= milliseconds; waited += 10) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_)
        status_ = status;
      else
        sleepMs(10);
    }
    return status_ ? *status_ : -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::optional<int> status_;
};

// Types on the display as a user does, with xdotool: the window gets the keyboard's focus,
// then the keys go (xdotool's names, "ctrl+Num_Lock" and the like). Whether xdotool did it.
inline bool typeKeys(const std::string& display, Window window,
                     const std::vector<std::string>& keys) {
  const std::vector<std::string> environment = {"DISPLAY=" + display};
  Process focus({"xdotool", "windowfocus", "--sync", std::to_string(window)}, environment,
                "/dev/null", "/dev/null");
  const int focused = focus.waitForExit(5000);
  std::vector<std::string> args = {"xdotool", "key", "--delay", "50"};
  args.insert(args.end(), keys.begin(), keys.end());
  Process typing(args, environment, "/dev/null", "/dev/null");
  const int typed = typing.waitForExit(5000);
  return focused == 0 && typed == 0;
}

}  // namespace quillmor::xtest
