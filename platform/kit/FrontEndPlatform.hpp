#pragma once
#include <cstdint>
#include <functional>

#include "platform/Platform.hpp"
#include "platform/kit/MonotonicClock.hpp"
#include "platform/kit/RunOptions.hpp"
#include "platform/kit/TimeOfDayClock.hpp"

namespace quillmor {

// What a front end runs: the show on the platform it is given (app/ShowStart).
using ShowRun = std::function<void(Platform&)>;

// What every front end's platform has beyond its own parts, written once: the show run on it,
// the time of day from its clock (the run's start time, else the local time), and the two
// waits of a waiting loop as one sleep until a deadline on the monotonic clock.
class FrontEndPlatform : public Platform {
 public:
  explicit FrontEndPlatform(const RunOptions& run) : clock_(run.startTime) {}

  // Runs the show until it ends the run, and returns how it ended (a show that returns, after
  // a fatal error at its start, ends with status 0). The show runs on the calling thread unless
  // the front end needs that thread for itself (the window's event loop).
  virtual ProcessExit run(const ShowRun& show);

  TimeOfDay timeOfDay() final { return clock_.now(); }
  void sleepUntilDue() final { sleepUntil(neverNs); }
  void sleepUntilDue(const TimeOfDay& until) final { sleepUntil(clock_.monotonicWhen(until)); }

 protected:
  // Sleeps until CLOCK_MONOTONIC reaches deadlineNs (neverNs: no deadline) or, sooner,
  // something else is due.
  virtual void sleepUntil(std::int64_t deadlineNs) = 0;

 private:
  TimeOfDayClock clock_;
};

}  // namespace quillmor
