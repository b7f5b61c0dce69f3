// Preloaded into the program by the end-to-end tests: the real-time clock reads the time of day
// given in PINNED_TIME_OF_DAY ("HH:MM:SS.cc", UTC) and stands still there for the process's
// first half second, then runs on at the normal rate. The monotonic clock is left alone, so
// every wait and tick behaves as usual.
#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

using ClockGettime = int (*)(clockid_t, timespec*);
constexpr long long frozenNs = 500'000'000;

ClockGettime realClockGettime() {
  static auto real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
  return real;
}

long long nanoseconds(const timespec& t) {
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

long long monotonicNow() {
  timespec t{};
  realClockGettime()(CLOCK_MONOTONIC, &t);
  return nanoseconds(t);
}

const long long loadedAt = monotonicNow();

// The pinned moment as nanoseconds since the epoch, on the day the process started; -1 when
// nothing is pinned.
long long pinnedNs() {
  static const long long pinned = [] {
    const char* text = std::getenv("PINNED_TIME_OF_DAY");
    int h = 0, m = 0, s = 0, cs = 0;
    if (text == nullptr || std::sscanf(text, "%d:%d:%d.%d", &h, &m, &s, &cs) != 4) return -1LL;
    timespec now{};
    realClockGettime()(CLOCK_REALTIME, &now);
    const long long day = now.tv_sec / 86400 * 86400;
    return (day + (h * 60LL + m) * 60 + s) * 1'000'000'000LL + cs * 10'000'000LL + 3'000'000LL;
  }();
  return pinned;
}

bool shifted(clockid_t id) {
  return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE;
}

}  // namespace

extern "C" int clock_gettime(clockid_t id, timespec* out) {
  const long long pinned = shifted(id) ? pinnedNs() : -1;
  if (pinned < 0) return realClockGettime()(id, out);
  long long running = monotonicNow() - loadedAt - frozenNs;
  if (running < 0) running = 0;
  const long long now = pinned + running;
  out->tv_sec = static_cast<time_t>(now / 1'000'000'000LL);
  out->tv_nsec = static_cast<long>(now % 1'000'000'000LL);
  return 0;
}

extern "C" int gettimeofday(timeval* out, void*) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  out->tv_sec = now.tv_sec;
  out->tv_usec = now.tv_nsec / 1000;
  return 0;
}

extern "C" time_t time(time_t* out) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (out != nullptr) *out = now.tv_sec;
  return now.tv_sec;
}
