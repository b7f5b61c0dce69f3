// Where the show's two-second pause ends on the real terminal platform: how long after the
// time-of-day clock first reads the pause's end the pause returns, and how often the show's
// thread woke during it (voluntary context switches: preemptions are not wake-ups). Without a
// terminal the display is headless; in one, "blink" puts a blinking glyph on the screen first,
// whose flips (one every 267 ms) wake the pause too.
//
//   pause_end_lateness [pauses [report-file [blink]]]      (see scripts/measure-cost.py)
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

#include "console/Clock.hpp"
#include "console/ConsoleServices.hpp"
#include "platform/terminal/TerminalPlatform.hpp"
#include "show/Show.hpp"

namespace {

using namespace quillmor;

long wakeUps() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

}  // namespace

int main(int argc, char** argv) {
  const int pauses = argc > 1 ? std::atoi(argv[1]) : 10;
  const char* report = argc > 2 ? argv[2] : "/dev/stderr";
  const bool blink = argc > 3 && std::string_view(argv[3]) == "blink";
  std::vector<double> lateMs;
  std::vector<long> wakes;
  try {
    TerminalPlatform platform(TerminalPlatform::Options{});
    ConsoleServices services(platform);
    Show show(services);
    if (blink) {
      services.textScreen.setColours(16 + 14, 1, std::nullopt);  // blinking yellow on blue
      services.textScreen.printText("*");
    }
    for (int i = 0; i < pauses; ++i) {
      const float start = services.clock.secondsSinceMidnight();
      const TimeOfDay end = Clock::firstTimeAfter(start, 2.0);
      const long before = wakeUps();
      show.pauseTwoSeconds();
      timespec real{};
      clock_gettime(CLOCK_REALTIME, &real);
      const long after = wakeUps();
      const TimeOfDay now = platform.timeOfDay();
      // The clock reads `end` from the start of that hundredth: the pause ended this far into it
      // (a later reading adds whole hundredths).
      const int hundredthsLate =
          ((now.seconds - end.seconds + 60) % 60) * 100 + now.hundredths - end.hundredths;
      lateMs.push_back(hundredthsLate * 10.0 + double(real.tv_nsec % 10'000'000) / 1e6);
      wakes.push_back(after - before);
    }
  } catch (const ProcessExit&) {  // NOLINT(bugprone-empty-catch): stopped early (F10, hang-up)
    // The pauses measured so far are reported.
  }
  std::sort(lateMs.begin(), lateMs.end());
  std::FILE* out = std::fopen(report, "w");
  if (out == nullptr || lateMs.empty()) return 1;
  std::fprintf(out,
               "%zu pauses of 2 s%s: ended %.3f ms (median), %.3f ms (max) after the clock read "
               "their end; %.1f wake-ups per pause\n",
               lateMs.size(), blink ? " with a blinking glyph on screen" : "",
               lateMs[lateMs.size() / 2], lateMs.back(),
               double(std::accumulate(wakes.begin(), wakes.end(), 0L)) / double(wakes.size()));
  std::fclose(out);
  return 0;
}
