#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.hpp"

namespace quillmor {

// Thrown by the simulated machine's exitProcess; a test catches it.
struct ProgramEnded {
  int status;
};

// A deterministic simulated machine: virtual time that advances only in its waits (sleepUntilDue,
// and by a fixed cost per drawn cell and bell), key events scripted at virtual moments, tone ticks
// run synchronously when their virtual time comes, and everything the program shows recorded.
class SimPlatform final : public Platform, public CharacterDisplay, public ToneOutput {
 public:
  using Nanoseconds = std::int64_t;
  static constexpr Nanoseconds millisecond = 1'000'000;
  static constexpr Nanoseconds second = 1'000'000'000;

  struct Options {
    TimeOfDay startTime{12, 0, 0, 0};
    bool stdinIsConsole = true;
    bool stdoutIsConsole = true;
    std::vector<KeyEvent> waitingAtStart;  // typed before the program started, not yet read
    std::string stdinBytes;                // what a redirected standard input holds
    Nanoseconds stdinFromNs = 0;           // before this moment it holds nothing yet (a pipe)
    bool directBorder = true;
    bool hasF11F12 = true;
    CursorPlace startCursor{1, 1};
    CellContent startCell{32, 7};             // every cell at start
    Nanoseconds waitQuantumNs = millisecond;  // longest step of virtual time in one wait
    Nanoseconds drawCostNs = 1000;            // virtual time one drawn cell takes
    Nanoseconds bellLengthNs = 0;             // virtual time one bell sounds
  };

  enum class ToneEventKind : std::uint8_t { open, divisor, close };
  struct ToneEvent {
    Nanoseconds at;
    ToneEventKind kind;
    std::uint16_t divisor;  // for divisor events
  };

  SimPlatform();
  explicit SimPlatform(Options options);

  // Back to the moment of construction: virtual time 0, nothing recorded or scheduled, no key
  // queued, the screen as at start and the tone output closed. The options, the hooks set
  // below, the tick sink and the keyboard's hook stay. The records keep their storage, so a
  // machine reused for many runs stops allocating.
  void reset();

  // Scripting. Events are delivered in time order when virtual time reaches them.
  void scheduleKey(Nanoseconds at, const KeyEvent& event);
  // A make (carrying key) followed by its release, both at the given moment.
  void scheduleKeyStroke(Nanoseconds at, std::uint8_t makeCode, std::uint8_t shift, PendingKey key);
  // Called at the start of every waiting pass.
  void setOnWait(std::function<void()> onWait) { onWait_ = std::move(onWait); }
  // Called for every drawn cell, after it is stored.
  using DrawObserver =
      std::function<void(int row, int column, std::uint8_t glyph, std::uint8_t attribute)>;
  void setOnDraw(DrawObserver onDraw) { onDraw_ = std::move(onDraw); }

  // Records.
  Nanoseconds now() const noexcept { return now_; }
  CellContent cell(int row, int column) const { return cells_[index(row, column)]; }
  std::string rowText(int row) const;  // the 80 glyph codes of a row
  int border() const noexcept { return border_; }
  bool cursorVisible() const noexcept { return cursorVisible_; }
  CursorPlace cursorPlace() const noexcept { return cursor_; }
  // The place last told through setCursorPlace, if any.
  std::optional<CursorPlace> toldCursorPlace() const noexcept { return toldCursor_; }
  bool breakChecking() const noexcept { return breakChecking_; }
  bool toneOutputOpen() const noexcept { return toneOpen_; }
  const std::vector<ToneEvent>& toneEvents() const noexcept { return toneEvents_; }
  const std::string& stdoutBytes() const noexcept { return stdout_; }
  // The lines given to showAfterEnd, each ended by '\n'.
  const std::string& afterEndLines() const noexcept { return afterEnd_; }
  int bellCount() const noexcept { return bells_; }
  std::int64_t drawCount() const noexcept { return draws_; }
  std::int64_t waitCount() const noexcept { return waits_; }
  bool paletteSet() const noexcept { return paletteSet_; }
  std::int64_t borderChanges() const noexcept { return borderChanges_; }
  bool borderShown(int colour) const { return bordersShown_.at(static_cast<std::size_t>(colour)); }

  // Virtual time of tone tick n (n >= 1) after the output was opened at `origin`.
  static Nanoseconds tickTime(Nanoseconds origin, std::int64_t n) noexcept;

  // Platform
  CharacterDisplay& display() override { return *this; }
  ToneOutput& toneOutput() override { return *this; }
  KeyRouter& keyRouter() override { return router_; }
  TimeOfDay timeOfDay() override;
  bool stdinIsConsole() override { return options_.stdinIsConsole; }
  bool stdoutIsConsole() override { return options_.stdoutIsConsole; }
  int readStdinByte() override;
  void writeStdout(std::string_view bytes) override { stdout_.append(bytes); }
  // Delivers the key events waiting since before the start; without this call the first wait
  // delivers them, as a keyboard side that started late would.
  void deliverWaitingKeys() override;
  void setBreakChecking(bool enabled) override { breakChecking_ = enabled; }
  void showAfterEnd(std::string_view line) override { (afterEnd_ += line) += '\n'; }
  void sleepUntilDue() override;
  [[noreturn]] void exitProcess(int status) override;

  // CharacterDisplay
  CellContent cellAt(int row, int column) const override { return cell(row, column); }
  CursorPlace cursorAtStart() const override { return options_.startCursor; }
  bool hasDirectBorder() const override { return options_.directBorder; }
  void setStandardPalette() override;
  void drawCell(int row, int column, std::uint8_t glyph, std::uint8_t attribute) override;
  void showBorder(int colour) override {
    border_ = colour;
    ++borderChanges_;
    if (colour >= 0 && colour < 16) bordersShown_[static_cast<std::size_t>(colour)] = true;
  }
  void ringBell() override;
  bool bellSounding() const override { return now_ < bellEndsAt_; }
  void hideCursor() override { cursorVisible_ = false; }
  void showCursor(int row, int column) override;
  void setCursorPlace(int row, int column) override { toldCursor_ = CursorPlace{row, column}; }

  // ToneOutput
  void setTickSink(ToneTickSink* sink) override { sink_ = sink; }
  void openToneOutput() override;
  void setToneDivisor(std::uint16_t divisor) override;
  void closeToneOutput() override;

 private:
  static constexpr std::size_t index(int row, int column) {
    return static_cast<std::size_t>((row - 1) * 80 + (column - 1));
  }
  void runDue();  // delivers due key events and runs due ticks

  struct Scheduled {
    Nanoseconds at;
    std::uint64_t order;
    KeyEvent event;
  };

  Options options_;
  KeyRouter router_;
  Nanoseconds now_ = 0;
  std::array<CellContent, 25 * 80> cells_{};
  int border_ = 0;
  std::int64_t borderChanges_ = 0;
  std::array<bool, 16> bordersShown_{};
  bool cursorVisible_ = true;
  CursorPlace cursor_{};
  std::optional<CursorPlace> toldCursor_;
  bool waitingDelivered_ = false;
  bool breakChecking_ = true;
  bool paletteSet_ = false;
  std::vector<Scheduled> keys_;  // sorted by (at, order); next_ is the first not delivered
  std::size_t nextKey_ = 0;
  std::uint64_t keyOrder_ = 0;
  std::function<void()> onWait_;
  DrawObserver onDraw_;
  ToneTickSink* sink_ = nullptr;
  bool toneOpen_ = false;
  Nanoseconds tickOrigin_ = 0;
  std::int64_t nextTick_ = 1;
  Nanoseconds nextTickAt_ = 0;  // tickTime(tickOrigin_, nextTick_), while open
  std::vector<ToneEvent> toneEvents_;
  std::string stdout_;
  std::string afterEnd_;
  std::size_t stdinPos_ = 0;
  int bells_ = 0;
  Nanoseconds bellEndsAt_ = 0;
  std::int64_t draws_ = 0;
  std::int64_t waits_ = 0;
  bool inRunDue_ = false;
};

}  // namespace quillmor
