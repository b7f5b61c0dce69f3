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
    return;
  }
  if (ToneTickSink* sink = sink_.load()) sink->onToneTick();
}

}  // namespace quillmor
