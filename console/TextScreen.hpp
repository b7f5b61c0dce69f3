#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "console/EndActions.hpp"
#include "platform/Platform.hpp"

namespace quillmor {

class TonePlayer;

struct ScreenColours {
  int foreground = 7;  // 0-31, 16-31 blink
  int background = 0;  // 0-15, a cell shows 0-7
  int border = 0;      // 0-15
};

// The 80 x 25 character screen as the show sees it: cells, cursor, colours, border.
class TextScreen {
 public:
  static constexpr int rows = 25;
  static constexpr int columns = 80;
  static constexpr int windowTop = 1;
  static constexpr int windowBottom = 24;
  static constexpr int statusRow = 25;

  // Start action: takes the display over in its current state and adds the end action that
  // shows the display's cursor again.
  TextScreen(Platform& platform, EndActions& endActions);

  // The bell waits while this player plays.
  void setBellHold(const TonePlayer* player) noexcept { bellHold_ = player; }

  void clearScreen();
  void setColours(std::optional<int> foreground, std::optional<int> background,
                  std::optional<int> border);
  void locate(std::optional<int> row, std::optional<int> column);
  void printText(std::string_view text);
  void printLine(std::string_view text);

  // Observers.
  CellContent cell(int row, int column) const { return cells_[index(row, column)]; }
  int cursorRow() const noexcept { return cursorRow_; }
  int cursorColumn() const noexcept { return cursorColumn_; }
  const ScreenColours& colours() const noexcept { return colours_; }
  std::uint8_t cellAttribute() const noexcept { return attribute_; }

 private:
  static constexpr int index(int row, int column) { return (row - 1) * columns + (column - 1); }

  Platform& platform_;
  CharacterDisplay& display_;
  const TonePlayer* bellHold_ = nullptr;
  std::array<CellContent, rows * columns> cells_{};
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  ScreenColours colours_{};
  std::uint8_t attribute_ = 7;
  bool scrollOwed_ = false;
  bool firstUseDone_ = false;
  bool printToStdout_ = false;
};

}  // namespace quillmor
