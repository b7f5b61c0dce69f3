// The symbol rows' notes through the whole sound chain as the program runs it: the tone player
// fed in foreground mode, its tick on the real tone output's thread, the square wave through SDL
// to the disk audio driver, and the end action cutting everything off. The notes are measured in
// the samples the driver wrote, never by the wall clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "console/ConsoleServices.hpp"
#include "platform/audio/SdlToneOutput.hpp"
#include "platform/kit/MonotonicClock.hpp"
#include "platform/posix/ToneTicker.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "platform/sim/SimulatedParts.hpp"
#include "tests/AudioFile.hpp"

namespace quillmor {
namespace {

using namespace audiofile;
using namespace std::chrono_literals;

// From a tick to its sound (the program uses 20 ms): room for a tick thread delayed on a loaded
// machine, since lengths stay exact while every change reaches the audio side before its sample
// is rendered.
constexpr std::int64_t testLatencyNs = 250'000'000;

// The simulated machine for everything but the tone output and the waits: the output is the real
// one, and a wait sleeps briefly in real time so that the foreground waits follow the real tick.
class AudioPlatform final : public SimulatedParts {
 public:
  explicit AudioPlatform(SdlToneOutput& output) : output_(output) {}

  ToneOutput& toneOutput() override { return output_; }
  // A wait that never ends fails the test instead of hanging it.
  void sleepUntilDue() override {
    if (std::chrono::steady_clock::now() > deadline_)
      throw std::runtime_error("a wait never ended");
    std::this_thread::sleep_for(200us);
  }

 private:
  SdlToneOutput& output_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + 60s;
};

// What the show plays after its symbols, in row order, each string a few times.
struct RowNotes {
  std::string_view notes;
  std::uint16_t divisor;  // 1193180 / divisor Hz
};
constexpr RowNotes symbolRows[] = {{"N42 L16 T255", 1706}, {"N50 L16 T255", 1075},
                                   {"N32 L16 T255", 3043}, {"N48 L16 T255", 1207},
                                   {"N49 L16 T255", 1139}, {"N16 L16 T255", 7648}};
constexpr int callsPerRow = 3;

// One note as the tick plays it: its sound from tick `start` on, then its gap.
struct Scheduled {
  std::int64_t start;
  int soundTicks;
  int gapTicks;
  std::uint16_t divisor;
};

// The first note is read before "L16 T255": length 4 at tempo 120, 200 units, of which 7/8
// sound (262 ticks) and 1/8 (37 ticks) is its gap. Every later one: 23 units, 30 and 3 ticks.
std::vector<Scheduled> schedule() {
  std::vector<Scheduled> notes;
  std::int64_t start = 1;  // the first tick takes the first entry
  for (const RowNotes& row : symbolRows) {
    for (int call = 0; call < callsPerRow; ++call) {
      const bool first = notes.empty();
      notes.push_back({start, first ? 262 : 30, first ? 37 : 3, row.divisor});
      start += notes.back().soundTicks + notes.back().gapTicks;
    }
  }
  return notes;
}

double ms(double samples) {
  return samples / samplesPerMs;
}

TEST(NoteAudio, SymbolRowNotesPlayBackToBackAndTheEndActionSilencesThem) {
  DiskAudioFile file("note_audio_");
  SdlToneOutput::Options options;
  options.latencyNs = testLatencyNs;
  auto output = std::make_unique<SdlToneOutput>(options);
  ASSERT_TRUE(output->hasAudio());
  AudioPlatform platform(*output);

  std::int64_t ticksAtEnd = 0;
  int waitingAtEnd = 0;
  std::int64_t origin = 0;
  std::int64_t cutBound = 0;  // the close's silence starts at or before this sample
  {
    ConsoleServices services(platform);
    TonePlayer& player = services.tonePlayer;
    // Ticks since the one open, and the notes still queued after the latest: once the tick is
    // stopped they say how far the player got.
    std::atomic<std::int64_t> ticks{0};
    std::atomic<int> waiting{0};
    output->setAfterTick([&] {
      ticks.fetch_add(1, std::memory_order_relaxed);
      waiting.store(player.notesWaiting(), std::memory_order_relaxed);
    });
    const ToneTicker::Nanoseconds before = monotonicNs();
    bool firstCall = true;
    for (const RowNotes& row : symbolRows) {
      for (int call = 0; call < callsPerRow; ++call) {
        // Kept fed: the player has never found its queue empty since it started, so it has
        // opened the output once and the ticks count on from that open.
        if (!firstCall) {
          ASSERT_TRUE(player.isPlaying()) << "stopped before a call of " << row.notes;
        }
        firstCall = false;
        player.playNotes(row.notes);
      }
    }
    ASSERT_TRUE(player.isPlaying());
    // Under the foreground rule the last note is queued behind the sounding part of the one
    // before, one tick from its end: the end action cuts that one and drops the queued one.
    services.endActions.runAll();
    const ToneTicker::Nanoseconds after = monotonicNs();
    ticksAtEnd = ticks.load(std::memory_order_relaxed);  // the close joined the tick thread
    waitingAtEnd = waiting.load(std::memory_order_relaxed);
    origin = output->originSample();
    cutBound = origin + static_cast<std::int64_t>(double(after - before) * rate / 1e9) + 1;
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.notesWaiting(), 0);
    EXPECT_EQ(player.ticksLeft(), 0);
    EXPECT_FALSE(player.hasQueueStorage());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks.load(std::memory_order_relaxed), ticksAtEnd);  // the tick stays stopped
    output->setAfterTick({});
  }
  // A quarter second of what follows the close.
  EXPECT_TRUE(eventually([&] { return output->renderedFrames() >= cutBound + rate / 4; }));
  output.reset();
  const std::vector<float> x = file.read();

  // What the tick had started before the end action is heard, nothing else: the note it ran
  // into is cut where the close found the tick time, at or after the last tick that ran, and
  // the notes still queued then are never heard.
  const std::vector<Scheduled> all = schedule();
  std::vector<Scheduled> started;
  for (const Scheduled& note : all)
    if (note.start <= ticksAtEnd) started.push_back(note);
  ASSERT_GE(started.size(), 2u);
  EXPECT_EQ(started.size() + std::size_t(waitingAtEnd), all.size()) << "ticks run: " << ticksAtEnd;
  const std::vector<Segment> heard = segments(x);
  ASSERT_EQ(heard.size(), started.size()) << "ticks run: " << ticksAtEnd;

  // Where the output's origin lies in the file: the first note's step is placed one tick after it.
  const double firstStep = onsetOf(x, heard[0]) - SquareWave::kernelDelay;
  const double lead = pausedLead(firstStep, double(origin) + samplesPerTick, options.bufferFrames);
  EXPECT_GE(lead, 0.0);
  const double originInFile = double(origin) + lead;

  double shortest = 1e9, longest = 0, shortestGap = 1e9, longestGap = 0, worstPitch = 0;
  for (std::size_t k = 0; k < heard.size(); ++k) {
    const Scheduled& note = started[k];
    SCOPED_TRACE(testing::Message() << "note " << k + 1 << ", divisor " << note.divisor);
    const double onset = onsetOf(x, heard[k]);
    const double end = endOf(heard[k]);
    // Placed on its tick, counted from the one open: no pause anywhere before it.
    EXPECT_NEAR(ms(onset - SquareWave::kernelDelay - originInFile),
                ms(double(note.start) * samplesPerTick), 1.0);
    const double length = ms(end - onset);
    const double full = ms(note.soundTicks * samplesPerTick);
    if (k + 1 < heard.size() || note.start + note.soundTicks <= ticksAtEnd) {
      EXPECT_NEAR(length, full, 1.0);
      if (k > 0) {
        shortest = std::min(shortest, length);
        longest = std::max(longest, length);
      }
    } else {
      const double lastTick = ms(double(ticksAtEnd - note.start) * samplesPerTick);
      EXPECT_GE(length, lastTick - 1.0);  // and it ends before the close returned (below)
    }
    if (k + 1 < heard.size()) {
      const double gap = ms(onsetOf(x, heard[k + 1]) - end);
      EXPECT_NEAR(gap, ms(note.gapTicks * samplesPerTick), 1.0);
      if (k > 0) {
        shortestGap = std::min(shortestGap, gap);
        longestGap = std::max(longestGap, gap);
      }
    }
    const double expected = double(ToneOutput::referenceHz) / note.divisor;
    const double margin = 2 * samplesPerMs;
    const double pitch = frequencyBetween(x, onset + margin, end - margin);
    EXPECT_NEAR(pitch, expected, expected * 1e-3);
    worstPitch = std::max(worstPitch, std::abs(pitch / expected - 1));
  }
  std::printf(
      "first note %.3f ms, gap %.3f ms; later notes %.3f-%.3f ms, gaps %.3f-%.3f ms; "
      "last note cut at %.3f ms; worst pitch error %.1e; %lld ticks; notes dropped: %d\n",
      ms(endOf(heard[0]) - onsetOf(x, heard[0])), ms(onsetOf(x, heard[1]) - endOf(heard[0])),
      shortest, longest, shortestGap, longestGap,
      ms(endOf(heard.back()) - onsetOf(x, heard.back())), worstPitch,
      static_cast<long long>(ticksAtEnd), waitingAtEnd);

  // Silence before the first note, and after the close to the end of the file.
  EXPECT_GT(heard.front().first, 0u);
  EXPECT_LE(endOf(heard.back()) - SquareWave::kernelDelay - originInFile,
            double(cutBound - origin));
  EXPECT_GE(double(x.size()) - originInFile, double(cutBound - origin) + rate / 4.0);
}

}  // namespace
}  // namespace quillmor
