#pragma once
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "console/EndActions.hpp"
#include "console/NoteVariables.hpp"
#include "console/ToneQueue.hpp"
#include "platform/Platform.hpp"

namespace quillmor {

class StopKeyTrap;
class NoteReader;

enum class Articulation : std::uint8_t { normal, staccato, legato };
enum class PlayMode : std::uint8_t { foreground, background };

// The settings that persist from one note string to the next.
struct PlayState {
  int tempo = 120;        // quarter notes per minute, 32-255
  int defaultLength = 4;  // 1 whole note ... 64
  int octave = 4;         // 0-6
  Articulation articulation = Articulation::normal;
  PlayMode playMode = PlayMode::foreground;
  friend bool operator==(const PlayState&, const PlayState&) = default;
};

// Turns note strings into queued tones that the tone tick plays in the background.
//
// Threads: playNotes, stopTones and the observers run on the show's thread; onToneTick runs
// on the tone output's tick. The queue is guarded by a spin lock that is held only for a few
// loads and stores, never across a ToneOutput call. ticksLeft, notesWaiting and isPlaying are
// atomics, so the waits read them without the lock. The tick wakes the platform only when
// something a wait reads has changed: isBusy turned false, an entry left a full queue, or the
// player stopped.
class TonePlayer final {
 public:
  // Runs the start action.
  TonePlayer(Platform& platform, EndActions& endActions, StopKeyTrap& keys);
  // Stops the tick so that it never runs into a destroyed player.
  ~TonePlayer();
  TonePlayer(const TonePlayer&) = delete;
  TonePlayer& operator=(const TonePlayer&) = delete;

  // The start action: initTonePlayer, and the end action of rank 2. Run again once the end
  // actions have run, it starts the player anew.
  void start(EndActions& endActions);
  // Obtains the queue storage (once), stops everything and sets the initial PlayState.
  void initTonePlayer();
  void playNotes(std::string_view noteString);
  bool isPlaying() const noexcept { return isPlaying_.load(); }
  void stopTones();
  // The tone tick: the output calls it, and quietTicksAhead, through tickSink_.
  void onToneTick();
  // The ticks before the next entry is taken only count down; isBusy stays true through them,
  // but for the one at which ticksLeft reaches 1 while fewer than 2 notes wait (notesWaiting
  // only grows between takes).
  std::int64_t quietTicksAhead() const noexcept;

  // The variables that "=" and "X" name.
  NoteVariables& variables() noexcept { return variables_; }
  const NoteVariables& variables() const noexcept { return variables_; }

  // Observers.
  const PlayState& playState() const noexcept { return state_; }
  std::uint16_t ticksLeft() const noexcept { return ticksLeft_.load(); }
  std::uint16_t notesWaiting() const noexcept { return notesWaiting_.load(); }
  bool soundPartQueued() const noexcept { return soundPartQueued_; }
  bool hasQueueStorage() const noexcept { return queue_.hasStorage(); }
  int queuedBytes() const noexcept;
  // The queued entries, oldest first: into out, returning how many (allocates nothing), or as
  // a vector (for tests).
  int queuedEntries(std::span<ToneEntry, ToneQueue::capacity> out) const noexcept;
  std::vector<ToneEntry> queuedEntries() const;

 private:
  // What one call of playNotes has done so far.
  struct CallState {
    bool queuedNote = false;     // a note entry was written in this call
    bool waitedForRoom = false;  // an entry was refused in this call
  };

  class SpinGuard;

  // notesWaiting before ticksLeft: the tick stores them in the opposite order (onToneTick).
  bool isBusy() const noexcept { return notesWaiting_.load() >= 2 || ticksLeft_.load() >= 2; }
  void startPlayer();
  bool tryWrite(const ToneEntry& entry) noexcept;
  void releaseQueueStorage() noexcept;

  // Reading. runCommand returns false when an entry of the command was refused.
  bool runCommand(int character, NoteReader& reader, CallState& call);
  bool queueNote(int octave, int semitone, int length, int dots, CallState& call);
  bool queueRest(int length, int dots, CallState& call);

  // What the tone output calls. A member rather than a base: UBSan checks the dynamic type of
  // a polymorphic player on each of its member accesses, which took a fifth of the fuzzer's
  // time.
  struct TickSink final : ToneTickSink {
    explicit TickSink(TonePlayer& owner) noexcept : player(owner) {}
    void onToneTick() override { player.onToneTick(); }
    std::int64_t quietTicksAhead() const noexcept override { return player.quietTicksAhead(); }
    TonePlayer& player;
  };

  Platform& platform_;
  ToneOutput& output_;
  TickSink tickSink_{*this};
  StopKeyTrap& keys_;
  NoteVariables variables_;
  PlayState state_{};
  bool soundPartQueued_ = false;

  // The queue changes only with lock_ held.
  mutable std::atomic_flag lock_;  // clear
  ToneQueue queue_;

  std::atomic<std::uint16_t> ticksLeft_{0};
  std::atomic<std::uint16_t> notesWaiting_{0};
  std::atomic<bool> isPlaying_{false};
  // Set while the tick that found the queue empty is still closing the output, so that a
  // restart does not open it before that close.
  std::atomic<bool> closing_{false};
};

}  // namespace quillmor
