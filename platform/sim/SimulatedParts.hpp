#pragma once
#include "platform/sim/SimPlatform.hpp"

namespace quillmor {

// A platform that is the simulated machine in every part a subclass does not replace: tests
// and benchmarks that put a real tone output, a real renderer or real waits into an otherwise
// simulated machine override just those parts.
class SimulatedParts : public Platform {
 public:
  SimulatedParts() = default;
  explicit SimulatedParts(SimPlatform::Options options) : sim_(std::move(options)) {}

  SimPlatform& sim() noexcept { return sim_; }

  CharacterDisplay& display() override { return sim_; }
  ToneOutput& toneOutput() override { return sim_; }
  KeyRouter& keyRouter() override { return sim_.keyRouter(); }
  TimeOfDay timeOfDay() override { return sim_.timeOfDay(); }
  bool stdinIsConsole() override { return sim_.stdinIsConsole(); }
  bool stdoutIsConsole() override { return sim_.stdoutIsConsole(); }
  int readStdinByte() override { return sim_.readStdinByte(); }
  void writeStdout(std::string_view bytes) override { sim_.writeStdout(bytes); }
  void setBreakChecking(bool enabled) override { sim_.setBreakChecking(enabled); }
  void sleepUntilDue() override { sim_.sleepUntilDue(); }
  [[noreturn]] void exitProcess(int status) override { sim_.exitProcess(status); }

 private:
  SimPlatform sim_;
};

}  // namespace quillmor
