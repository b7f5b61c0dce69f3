#include "platform/BellToneOutput.hpp"

namespace quillmor {

BellToneOutput::BellToneOutput(ToneOutput& output) : output_(output) {
  output_.setTickSink(this);
}

BellToneOutput::~BellToneOutput() {
  output_.closeToneOutput();
  output_.setTickSink(nullptr);
}

void BellToneOutput::startBell() {
  bellTicksLeft_.store(bellTicks);
  output_.openToneOutput();
  output_.setToneDivisor(bellDivisor);
}

void BellToneOutput::onToneTick() {
  const int left = bellTicksLeft_.load();
  if (left > 0) {
    // The output is closed before the bell counts as sounded, so that nothing the show does
    // next can open it first.
    if (left == 1) output_.closeToneOutput();
    bellTicksLeft_.store(left - 1);
    if (left == 1 && bellEnd_ != nullptr) bellEnd_(bellEndContext_);
    return;
  }
  if (ToneTickSink* sink = sink_.load()) sink->onToneTick();
}

std::int64_t BellToneOutput::quietTicksAhead() const noexcept {
  const int left = bellTicksLeft_.load();
  if (left > 0) return left - 1;
  const ToneTickSink* sink = sink_.load();
  return sink != nullptr ? sink->quietTicksAhead() : 0;
}

}  // namespace quillmor
