#pragma once
// What SDL's disk audio driver wrote, read back and measured: the notes in it, their steps into
// and out of silence, and their pitch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/ToneOutput.hpp"
#include "platform/audio/SquareWave.hpp"

namespace quillmor::audiofile {

constexpr int rate = 48000;  // the tone output's default sample rate
constexpr double samplesPerTick = double(ToneOutput::tickDivisor) * rate / ToneOutput::referenceHz;
constexpr double samplesPerMs = rate / 1000.0;
constexpr float amplitude = SquareWave::defaultAmplitude;

// Polls for up to 20 s: real-time waits are generous, the machine is shared.
template <class Condition>
bool eventually(Condition done) {
  for (int i = 0; i < 20'000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Sends SDL's audio to the disk driver, which writes every rendered sample (F32 mono) to a file
// of this test at the pace of a real device. Build it before the output; the file goes with it.
class DiskAudioFile {
 public:
  explicit DiskAudioFile(const std::string& prefix)
      : path_(::testing::TempDir() + prefix + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".f32") {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
  }
  ~DiskAudioFile() { std::remove(path_.c_str()); }
  DiskAudioFile(const DiskAudioFile&) = delete;
  DiskAudioFile& operator=(const DiskAudioFile&) = delete;

  // Complete only once the output that writes it is destroyed.
  std::vector<float> read() const {
    std::ifstream in(path_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
  }

 private:
  std::string path_;
};

// A stretch of sound between exact silences.
struct Segment {
  std::size_t first;  // first non-zero sample
  std::size_t last;   // last non-zero sample
};

inline std::vector<Segment> segments(const std::vector<float>& x) {
  constexpr std::size_t separator = 32;  // zeros that end a segment
  std::vector<Segment> found;
  std::size_t zeros = separator;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] == 0.0f) {
      ++zeros;
      continue;
    }
    if (zeros >= separator) found.push_back({i, i});
    found.back().last = i;
    zeros = 0;
  }
  return found;
}

// Where a note's first step (up from silence) has its centre, in samples.
inline double onsetOf(const std::vector<float>& x, const Segment& s) {
  for (std::size_t i = s.first + 1; i <= s.last; ++i) {
    if (x[i - 1] < amplitude / 2 && x[i] >= amplitude / 2) {
      return double(i - 1) + (amplitude / 2 - x[i - 1]) / (x[i] - x[i - 1]);
    }
  }
  return -1.0;
}

// Where a note's last step (into silence) lies: its settling ends a kernel length later.
inline double endOf(const Segment& s) {
  return double(s.last) + 1.0 - SquareWave::kernelLength + SquareWave::kernelDelay;
}

// While the device is still paused after opening, SDL writes buffers of silence to the file
// without calling back, so the file can start with whole buffers the output never rendered. The
// samples they add, from a step the output placed at sample `placed` and the file has at `found`.
inline double pausedLead(double found, double placed, int bufferFrames) {
  return std::round((found - placed) / bufferFrames) * bufferFrames;
}

// Mean frequency from the upward zero crossings between two sample positions.
inline double frequencyBetween(const std::vector<float>& x, double from, double to) {
  std::vector<double> at;
  for (auto i = static_cast<std::size_t>(from) + 1; i < static_cast<std::size_t>(to); ++i) {
    if (x[i - 1] <= 0.0f && x[i] > 0.0f) at.push_back(double(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
  }
  if (at.size() < 2) return 0.0;
  return double(at.size() - 1) / (at.back() - at.front()) * rate;
}

}  // namespace quillmor::audiofile
