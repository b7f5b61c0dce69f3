// The tone tick's timing on the real ToneTicker: how late each tick's callback runs after its
// deadline (p50, p99, max over some seconds of ticks) and the drift after them (ticks due by
// the clock minus ticks run), alone and with a busy process on the same processor.
//
//   tone_tick_lateness [seconds]
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/kit/MonotonicClock.hpp"
#include "platform/posix/ToneTicker.hpp"

namespace {

using quillmor::ToneTicker;

struct Record {
  std::vector<ToneTicker::Nanoseconds> lateness;  // indexed by tick - 1
  ToneTicker::Nanoseconds origin = 0;
  // Written by the tick thread only.
  std::int64_t ran = 0;
  ToneTicker::Nanoseconds firstCpu = 0;  // the tick thread's processor time at tick 1
  ToneTicker::Nanoseconds lastCpu = 0;
};

ToneTicker::Nanoseconds threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return ToneTicker::Nanoseconds{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void onTick(void* context, std::int64_t tick) {
  auto& record = *static_cast<Record*>(context);
  const ToneTicker::Nanoseconds late =
      quillmor::monotonicNs() - (record.origin + ToneTicker::tickOffset(tick));
  if (tick <= static_cast<std::int64_t>(record.lateness.size()))
    record.lateness[static_cast<std::size_t>(tick - 1)] = late;
  record.ran = tick;
  record.lastCpu = threadCpuNs();
  if (tick == 1) record.firstCpu = record.lastCpu;
}

void sleepUntil(ToneTicker::Nanoseconds at) {
  const timespec deadline{static_cast<time_t>(at / 1'000'000'000),
                          static_cast<long>(at % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
  }
}

// A process that spins on the given processor until it is killed.
pid_t startBusyProcess(int cpu) {
  const pid_t pid = fork();
  if (pid == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<std::size_t>(cpu), &set);
    sched_setaffinity(0, sizeof set, &set);
    std::atomic<unsigned long> spins{0};
    for (;;) spins.fetch_add(1, std::memory_order_relaxed);
  }
  return pid;
}

void measure(const char* label, double seconds) {
  const std::int64_t count = static_cast<std::int64_t>(seconds * quillmor::ToneOutput::referenceHz /
                                                       quillmor::ToneOutput::tickDivisor);
  Record record;
  record.lateness.assign(static_cast<std::size_t>(count), 0);
  ToneTicker ticker;
  record.origin = quillmor::monotonicNs();
  ticker.start(&onTick, &record, record.origin);
  // Read the count half a tick after the last deadline: a ticker that keeps time has run them all.
  const ToneTicker::Nanoseconds end =
      record.origin + ToneTicker::tickOffset(count) + ToneTicker::tickOffset(1) / 2;
  sleepUntil(end);
  ticker.stop();  // joins: record.ran is the thread's last store
  const std::int64_t ranByEnd = std::min(record.ran, count);

  std::vector<ToneTicker::Nanoseconds> sorted(record.lateness.begin(),
                                              record.lateness.begin() + ranByEnd);
  std::sort(sorted.begin(), sorted.end());
  auto at = [&](double q) {
    if (sorted.empty()) return 0.0;
    return double(sorted[std::min(sorted.size() - 1, std::size_t(q * double(sorted.size())))]) /
           1000.0;
  };
  std::printf(
      "%-32s %lld ticks: lateness p50 %.1f us, p99 %.1f us, max %.1f us; drift %lld ticks; "
      "%.1f us of processor per tick\n",
      label, static_cast<long long>(count), at(0.5), at(0.99),
      sorted.empty() ? 0.0 : double(sorted.back()) / 1000.0,
      static_cast<long long>(count - ranByEnd),
      ranByEnd > 1 ? double(record.lastCpu - record.firstCpu) / double(ranByEnd - 1) / 1000.0
                   : 0.0);
}

// Idle time of every processor so far, from /proc/stat.
std::vector<long long> idleTimes() {
  std::vector<long long> idle;
  std::FILE* stat = std::fopen("/proc/stat", "r");
  if (stat == nullptr) return idle;
  char line[512];
  while (std::fgets(line, sizeof line, stat) != nullptr) {
    int cpu = 0;
    long long user = 0, nice = 0, system = 0, idleTicks = 0;
    if (std::sscanf(line, "cpu%d %lld %lld %lld %lld", &cpu, &user, &nice, &system, &idleTicks) ==
        5) {
      if (cpu >= int(idle.size())) idle.resize(std::size_t(cpu) + 1, 0);
      idle[std::size_t(cpu)] = idleTicks;
    }
  }
  std::fclose(stat);
  return idle;
}

// Of the processors this process may use, the one idlest over a moment: on a shared machine the
// busy process should be the one competition the tick thread meets.
int idlestProcessor() {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  sched_getaffinity(0, sizeof mine, &mine);
  const std::vector<long long> before = idleTimes();
  const ToneTicker::Nanoseconds end = quillmor::monotonicNs() + 300'000'000;
  sleepUntil(end);
  const std::vector<long long> after = idleTimes();
  int best = -1;
  long long bestIdle = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    const auto i = std::size_t(cpu);
    if (!CPU_ISSET(i, &mine)) continue;
    const long long idle = i < before.size() && i < after.size() ? after[i] - before[i] : 0;
    if (idle > bestIdle) {
      best = cpu;
      bestIdle = idle;
    }
  }
  return best < 0 ? 0 : best;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  // Everything on one processor, so that the busy process competes with the tick thread.
  const int cpu = idlestProcessor();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(static_cast<std::size_t>(cpu), &one);
  sched_setaffinity(0, sizeof one, &one);

  measure("alone:", seconds);
  const pid_t busy = startBusyProcess(cpu);
  measure("with a busy process, same cpu:", seconds);
  kill(busy, SIGKILL);
  waitpid(busy, nullptr, 0);
  return 0;
}
