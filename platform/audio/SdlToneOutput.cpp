#include "platform/audio/SdlToneOutput.hpp"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/audio/AudioLibraryMessages.hpp"
#include "platform/kit/MonotonicClock.hpp"
#include "platform/posix/AlternateSignalStack.hpp"
#include "platform/posix/BlockedSignals.hpp"

namespace quillmor {

namespace {
constexpr double nanosecondsPerSecond = 1e9;
constexpr std::int64_t unit = SquareWave::unitsPerSample;

// Nothing but the picture may reach the terminal; elsewhere (a log) the line says why no tone
// sounds.
void reportNoAudioDevice() {
  if (::isatty(STDERR_FILENO) == 0)
    std::fputs("quillmor: no audio device: running silently\n", stderr);
}
}  // namespace

bool SdlToneOutput::ChangeRing::push(const Change& change) noexcept {
  const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
  if (tail - head_.load(std::memory_order_acquire) == capacity) return false;
  slots_[tail % capacity] = change;
  tail_.store(tail + 1, std::memory_order_release);
  return true;
}

bool SdlToneOutput::ChangeRing::peek(Change& change) const noexcept {
  const std::uint32_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return false;
  change = slots_[head % capacity];
  return true;
}

void SdlToneOutput::ChangeRing::pop() noexcept {
  head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

SdlToneOutput::SdlToneOutput(Options options)
    : options_(std::move(options)), wave_(options_.sampleRate) {
  const ToneTicker::Nanoseconds now = monotonicNs();
  epochs_.fill(now);
  earliestEpoch_.store(now, std::memory_order_relaxed);

  if (!options_.openDevice) return;
  // Whether SDL has an audio driver; the device itself is opened by the first tone. The
  // subsystem goes again at once, since some drivers keep a thread of their own. The program
  // keeps its own signal handling, and the audio libraries' messages off the terminal.
  SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
  keepAudioLibraryMessagesOff();
  {
    // The threads of SDL and of the audio libraries start here: they handle no signal.
    const BlockedSignals blocked;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      reportNoAudioDevice();
      return;  // no audio: the tick alone
    }
  }
  hasAudio_ = true;
  const char* driver = SDL_GetCurrentAudioDriver();
  keepDeviceOpen_ = driver != nullptr && std::strcmp(driver, "disk") == 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

SdlToneOutput::~SdlToneOutput() {
  ticker_.stop();
  closeDevice();
}

void SdlToneOutput::openDevice() {
  SquareWave::prepare();  // milliseconds of work, kept off the audio thread and the start
  // The threads of SDL and of the audio libraries start here: they handle no signal.
  const BlockedSignals blocked;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    // The driver went away: silence from now on, said once.
    hasAudio_ = false;
    reportNoAudioDevice();
    return;
  }
  sdlAudioStarted_ = true;
  SDL_AudioSpec want{};
  want.freq = options_.sampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = static_cast<Uint16>(options_.bufferFrames);
  want.callback = &SdlToneOutput::audioCallback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the device takes.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    closeDevice();
    hasAudio_ = false;  // no device to open: silence from now on, said once
    reportNoAudioDevice();
    return;
  }
  // The samples go on from where the device stopped, starting now: the callbacks of an earlier
  // opening say nothing about this one. No callback runs before the device is unpaused.
  const ToneTicker::Nanoseconds now = monotonicNs();
  epochs_.fill(now - static_cast<std::int64_t>(double(renderedFrames()) * nanosecondsPerSecond /
                                               options_.sampleRate));
  nextEpoch_ = 0;
  earliestEpoch_.store(epochs_[0], std::memory_order_relaxed);
  SDL_PauseAudioDevice(device_, 0);
}

void SdlToneOutput::closeDevice() noexcept {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
  // SDL's audio subsystem can keep threads of its own (a device watcher): it goes too.
  if (sdlAudioStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  sdlAudioStarted_ = false;
}

ToneTicker::Nanoseconds SdlToneOutput::releaseIdleDevice(ToneTicker::Nanoseconds now) {
  if (device_ == 0 || keepDeviceOpen_ || open_.load()) return never;
  const ToneTicker::Nanoseconds due = closedAt_.load() + options_.lingerNs;
  if (now < due) return due;
  ticker_.stop();  // joins a tick thread ending from a close inside its tick: its last push is in
  // The silence after the last change must have been played, or closing would cut a wave.
  const std::int64_t played = renderedFrames() * unit;
  if (played < lastPosition_ + SquareWave::kernelLength * unit) {
    return now + static_cast<std::int64_t>(double(options_.bufferFrames) * nanosecondsPerSecond /
                                           options_.sampleRate);
  }
  closeDevice();
  return never;
}

void SdlToneOutput::openToneOutput() {
  ticker_.stop();  // joins a tick thread still ending from a close inside its tick
  if (hasAudio_ && device_ == 0) openDevice();
  const ToneTicker::Nanoseconds origin = monotonicNs();
  while (producing_.test_and_set(std::memory_order_acquire)) {
  }
  const double latency = double(options_.latencyNs) * options_.sampleRate / nanosecondsPerSecond;
  const auto earliest = static_cast<std::int64_t>(std::ceil(devicePosition(origin) + latency));
  // Never before a change already made, so the changes stay in order.
  originSample_.store(std::max(earliest, (lastPosition_ + unit - 1) / unit),
                      std::memory_order_relaxed);
  open_.store(true, std::memory_order_relaxed);
  producing_.clear(std::memory_order_release);
  ticker_.start(&SdlToneOutput::onTick, this, origin, &SdlToneOutput::quietTicks);
}

void SdlToneOutput::setToneDivisor(std::uint16_t divisor) {
  if (!open_.load(std::memory_order_relaxed)) return;  // a closed output stays silent
  push(ticker_.isTickThread() ? originSample() * unit + currentTick_ * wave_.tickUnits()
                              : positionNow(),
       divisor);
}

void SdlToneOutput::closeToneOutput() {
  const bool inTick = ticker_.isTickThread();
  const bool wasOpen = open_.exchange(false, std::memory_order_relaxed);
  // The cut is where the call stands, taken before waiting for the tick thread to end; a
  // change that a tick under way still pushes keeps the order, so the silence follows it.
  const std::int64_t cut =
      inTick ? originSample() * unit + currentTick_ * wave_.tickUnits() : positionNow();
  ticker_.stop();  // from outside: no tick runs any more after this
  if (!wasOpen) return;
  push(cut, silentDivisor);
  closedAt_.store(monotonicNs());
}

void SdlToneOutput::onTick(void* self, std::int64_t tick) {
  auto& output = *static_cast<SdlToneOutput*>(self);
  output.currentTick_ = tick;
  if (output.sink_ != nullptr) output.sink_->onToneTick();
  if (output.options_.afterTick) output.options_.afterTick();
}

std::int64_t SdlToneOutput::quietTicks(void* self) {
  const auto& output = *static_cast<SdlToneOutput*>(self);
  return output.sink_ != nullptr ? output.sink_->quietTicksAhead() : 0;
}

double SdlToneOutput::devicePosition(ToneTicker::Nanoseconds now) const noexcept {
  const std::int64_t epoch = earliestEpoch_.load(std::memory_order_relaxed);
  return double(now - epoch) * options_.sampleRate / nanosecondsPerSecond;
}

std::int64_t SdlToneOutput::positionNow() const noexcept {
  // Where a tick now would sound: on the latest open's mapping of ticks to samples.
  const double sinceOrigin = double(monotonicNs() - ticker_.origin());
  const double samples = sinceOrigin * options_.sampleRate / nanosecondsPerSecond;
  return originSample() * unit + std::llround(std::max(samples, 0.0) * double(unit));
}

void SdlToneOutput::push(std::int64_t position, std::uint16_t divisor) noexcept {
  if (device_ == 0) return;
  while (producing_.test_and_set(std::memory_order_acquire)) {
  }
  lastPosition_ = std::max(lastPosition_, position);
  // The ring holds seconds of changes; it fills only if the device has stopped taking samples.
  changes_.push(Change{lastPosition_, divisor});
  producing_.clear(std::memory_order_release);
}

void SdlToneOutput::audioCallback(void* self, std::uint8_t* stream, int length) {
  // SDL's thread, which the program does not start: its stack for the signal handlers comes
  // with the first callback (a mapping, once per device opening).
  AlternateSignalStack::forThisThread();
  static_cast<SdlToneOutput*>(self)->fill(reinterpret_cast<float*>(stream),
                                          length / static_cast<int>(sizeof(float)));
}

void SdlToneOutput::fill(float* out, int frames) noexcept {
  const ToneTicker::Nanoseconds now = monotonicNs();
  const std::int64_t first = renderedFrames_.load(std::memory_order_relaxed);
  epochs_[nextEpoch_] =
      now - static_cast<std::int64_t>(double(first) * nanosecondsPerSecond / options_.sampleRate);
  nextEpoch_ = (nextEpoch_ + 1) % epochCount;
  earliestEpoch_.store(*std::min_element(epochs_.begin(), epochs_.end()),
                       std::memory_order_relaxed);

  wave_.render(out, frames, changes_);
  if (silenced_.load(std::memory_order_relaxed)) std::fill(out, out + frames, 0.0f);
  renderedFrames_.store(first + frames, std::memory_order_release);
}

}  // namespace quillmor
