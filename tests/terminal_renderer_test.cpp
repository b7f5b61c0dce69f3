// The renderer's bytes are fed into a real terminal emulator (libvterm); every cell the
// emulator shows must carry the drawn glyph and colours.
#include <gtest/gtest.h>
#include <vterm.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/ConsoleServices.hpp"
#include "platform/Cp437.hpp"
#include "platform/sim/SimulatedParts.hpp"
#include "platform/terminal/DefaultBackground.hpp"
#include "platform/terminal/OscColour.hpp"
#include "platform/terminal/TerminalRenderer.hpp"
#include "show/Show.hpp"
#include "tests/ShortestMoves.hpp"
#include "tests/TextColours.hpp"
#include "tests/VtermOsc.hpp"

namespace quillmor {
namespace {

using expected::ansiIndex;
using expected::paletteEntry;
using expected::textRgb;

// Where a larger terminal puts the screen's first cell: centred, rounded towards the top left.
int offsetIn(int size, int text) {
  return size > text ? (size - text) / 2 : 0;
}

constexpr std::string_view frameBegin = TerminalRenderer::frameBeginMark;
constexpr std::string_view frameEnd = TerminalRenderer::frameEndMark;

constexpr std::int64_t phase = TerminalRenderer::blinkPhaseNs;

// Whether bytes hold a control sequence CSI n F with one of the finals F.
bool hasCsi(const std::string& bytes, std::string_view finals) {
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) ++end;
    if (end < bytes.size() && finals.find(bytes[end]) != std::string_view::npos) return true;
  }
  return false;
}

// A libvterm terminal whose palette holds the text colours at the ANSI places, so indexed
// colours convert to the exact RGB the screen should show.
class Emulator {
 public:
  Emulator(int rows, int columns) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_.get(), 1);
    screen_ = vterm_obtain_screen(vt_.get());
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks c{};
      c.moverect = [](VTermRect, VTermRect, void* user) {
        ++static_cast<Emulator*>(user)->scrolls;
        return 1;
      };
      c.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE) {
          static_cast<Emulator*>(user)->cursorVisible = value->boolean != 0;
        }
        return 1;
      };
      c.bell = [](void* user) {
        ++static_cast<Emulator*>(user)->bells;
        return 1;
      };
      c.sb_pushline = [](int, const VTermScreenCell*, void* user) {
        ++static_cast<Emulator*>(user)->scrolls;
        return 1;
      };
      return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // libvterm ignores OSC 11: this terminal keeps its default background itself.
    oscFallback_ = std::make_unique<VtermOscFallback>(
        screen_,
        [](std::string_view osc, void* user) {
          static_cast<Emulator*>(user)->setDefaultBackground(osc);
          return true;
        },
        this);
    vterm_screen_reset(screen_, 1);
    VTermState* state = vterm_obtain_state(vt_.get());
    for (std::size_t colour = 0; colour < 16; ++colour) {
      VTermColor rgb;
      vterm_color_rgb(&rgb, (textRgb[colour] >> 16) & 0xFF, (textRgb[colour] >> 8) & 0xFF,
                      textRgb[colour] & 0xFF);
      vterm_state_set_palette_color(state, ansiIndex[colour], &rgb);
    }
  }

  void feed(std::string_view bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }
  void resize(int rows, int columns) {
    vterm_set_size(vt_.get(), rows, columns);
    scrolls = 0;  // a shrink may push lines away; only the renderer's own scrolls count
  }

  struct Cell {
    std::uint32_t glyph;
    int width;
    std::uint32_t foreground;  // RGB
    std::uint32_t background;
    bool foregroundIndexed;
    bool backgroundIndexed;
    int foregroundIndex;
    int backgroundIndex;
    bool defaultColour;  // either colour is the terminal's default
    bool defaultForeground;
    bool defaultBackground;
    // The same glyph on the same background, and the same foreground unless blank.
    bool looksLike(const Cell& other) const {
      return glyph == other.glyph && width == other.width && background == other.background &&
             (glyph == U' ' || foreground == other.foreground);
    }
  };
  Cell cell(int row, int column) const {  // 0-based
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
    Cell out{};
    out.glyph = c.chars[0] == 0 ? U' ' : c.chars[0];
    out.width = static_cast<unsigned char>(c.width);  // a char in libvterm's cell
    out.defaultForeground = VTERM_COLOR_IS_DEFAULT_FG(&c.fg);
    out.defaultBackground = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
    out.defaultColour = out.defaultForeground || out.defaultBackground;
    out.foregroundIndexed = VTERM_COLOR_IS_INDEXED(&c.fg);
    out.backgroundIndexed = VTERM_COLOR_IS_INDEXED(&c.bg);
    out.foregroundIndex = out.foregroundIndexed ? c.fg.indexed.idx : -1;
    out.backgroundIndex = out.backgroundIndexed ? c.bg.indexed.idx : -1;
    VTermColor fg = c.fg;
    VTermColor bg = c.bg;
    vterm_screen_convert_color_to_rgb(screen_, &fg);
    vterm_screen_convert_color_to_rgb(screen_, &bg);
    const auto rgb = [](const VTermColor& colour) {
      return std::uint32_t{colour.rgb.red} << 16 | std::uint32_t{colour.rgb.green} << 8 |
             colour.rgb.blue;
    };
    out.foreground = rgb(fg);
    out.background = rgb(bg);
    return out;
  }
  std::vector<Cell> cells(int rows, int columns) const {
    std::vector<Cell> all;
    for (int row = 0; row < rows; ++row)
      for (int column = 0; column < columns; ++column) all.push_back(cell(row, column));
    return all;
  }
  VTermPos cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
    return pos;
  }

  int scrolls = 0;
  int bells = 0;
  bool cursorVisible = true;
  // The default background's RGB (OSC 11 ; #rrggbb or rgb:RRRR/GGGG/BBBB), which the cells in
  // the default background and the window's margin show; and how often it was set.
  static constexpr std::uint32_t ownBackground = 0x102030;
  std::uint32_t defaultBackground = ownBackground;
  int defaultBackgroundSets = 0;

 private:
  void setDefaultBackground(std::string_view command) {
    if (!command.starts_with("11;")) return;
    command.remove_prefix(3);
    std::uint32_t rgb = 0;
    if (command.size() == 7 && command[0] == '#') {
      rgb = static_cast<std::uint32_t>(std::stoul(std::string(command.substr(1)), nullptr, 16));
    } else if (command.size() == 18 && command.starts_with("rgb:")) {
      for (std::size_t channel = 0; channel < 3; ++channel)
        rgb = rgb << 8 | static_cast<std::uint32_t>(std::stoul(
                             std::string(command.substr(4 + 5 * channel, 2)), nullptr, 16));
    } else {
      ADD_FAILURE() << "OSC 11 with " << command;
      return;
    }
    defaultBackground = rgb;
    ++defaultBackgroundSets;
  }

  struct Free {
    void operator()(VTerm* vt) const { vterm_free(vt); }
  };
  std::unique_ptr<VTerm, Free> vt_;
  VTermScreen* screen_ = nullptr;
  std::unique_ptr<VtermOscFallback> oscFallback_;
};

// A renderer writing into an emulator, and the cells and border the screen should show.
class Rig {
 public:
  Rig(int rows, int columns, ColourEncoding tier, bool cursorFollowsScreen = false)
      : Rig(rows, columns, TerminalRenderer::Options{tier, cursorFollowsScreen}) {}
  // Every frame between synchronized-output marks, which the flushes check.
  Rig(int rows, int columns, TerminalRenderer::Options options)
      : emulator(rows, columns),
        renderer([this](std::string_view bytes) { written(bytes); }, synchronized(options)),
        tier_(options.colours),
        backColourErase_(options.backColourErase) {
    renderer.setTerminalSize(rows, columns);
    rows_ = rows;
    columns_ = columns;
    cells_.fill(CellContent{});
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
  static TerminalRenderer::Options synchronized(TerminalRenderer::Options options) {
    options.synchronizedOutput = true;
    return options;
  }

  void draw(int row, int column, std::uint8_t glyph, std::uint8_t attribute) {
    renderer.drawCell(row, column, glyph, attribute);
    cells_[static_cast<std::size_t>((row - 1) * 80 + column - 1)] = {glyph, attribute};
  }
  void border(int colour) {
    renderer.showBorder(colour);
    border_ = colour & 15;
  }
  // A terminal that said what its default background is: the border is drawn in it, which
  // is set to these colours.
  void borderInDefault(const std::array<std::uint32_t, 16>& rgb) {
    renderer.setBorderInDefaultBackground(rgb);
    borderInDefault_ = true;
    borderRgb_ = rgb;
  }
  void resize(int rows, int columns) {
    emulator.resize(rows, columns);
    renderer.setTerminalSize(rows, columns);
    rows_ = rows;
    columns_ = columns;
  }
  // The bytes of one flush between its synchronized-output marks; each flush must be at most
  // one write, and a write one frame between the marks.
  std::string flush(std::int64_t nowNs) {
    last_.clear();
    writes_ = 0;
    renderer.flush(nowNs);
    EXPECT_LE(writes_, 1);
    hidden_ = TerminalRenderer::blinkHiddenAt(nowNs);
    // libvterm reports the rows that line deletions and insertions move as scrolls.
    if (acceptLineMoves && hasCsi(last_, "LM")) emulator.scrolls = 0;
    return frameContent(last_);
  }
  bool acceptLineMoves = false;
  static std::string frameContent(const std::string& bytes) {
    // A write that changes one cell needs no marks (written() checks that it changes one).
    if (bytes.empty() || !bytes.starts_with("\x1b[?2026")) return bytes;
    EXPECT_TRUE(bytes.starts_with(frameBegin) && bytes.ends_with(frameEnd))
        << "a write that is not one synchronized frame";
    if (bytes.size() < frameBegin.size() + frameEnd.size()) return bytes;
    std::string inner =
        bytes.substr(frameBegin.size(), bytes.size() - frameBegin.size() - frameEnd.size());
    EXPECT_EQ(inner.find("\x1b[?2026"), std::string::npos) << "marks inside a frame";
    EXPECT_FALSE(inner.empty()) << "a frame with nothing in it";
    return inner;
  }
  int writes() const { return writes_; }
  const std::string& lastBytes() const { return last_; }

  // Every cell of the emulator against what it should show.
  testing::AssertionResult showsScreen() const {
    std::ostringstream faults;
    int count = 0;
    for (int row = 0; row < rows_; ++row) {
      for (int column = 0; column < columns_; ++column) {
        const std::string fault = cellFault(row, column);
        if (fault.empty()) continue;
        if (++count <= 8)
          faults << "\n  row " << row + 1 << " column " << column + 1 << ": " << fault;
      }
    }
    if (emulator.scrolls != 0)
      faults << "\n  the terminal scrolled " << emulator.scrolls << " times";
    // The window's margin shows the default background.
    const bool margin = !borderInDefault_ ||
                        emulator.defaultBackground == borderRgb_[static_cast<std::size_t>(border_)];
    if (!margin) faults << "\n  default background " << std::hex << emulator.defaultBackground;
    if (count == 0 && emulator.scrolls == 0 && margin) return testing::AssertionSuccess();
    return testing::AssertionFailure() << count << " cells differ" << faults.str();
  }

  Emulator emulator;
  TerminalRenderer renderer;

 private:
  void written(std::string_view bytes) {
    ++writes_;
    last_.append(bytes);
    // The terminal gets them as the terminal's output mode passes them on: ONLCR, on unless
    // someone turned it off, puts a CR before each LF.
    std::string passed;
    for (const char byte : bytes) {
      if (byte == '\n') passed += '\r';
      passed += byte;
    }
    const bool marked = bytes.starts_with(frameBegin);
    std::vector<Emulator::Cell> before;
    if (!marked) before = emulator.cells(rows_, columns_);
    if (backColourErase_) {
      emulator.feed(passed);
    } else {
      feedWithoutBackColourErase(passed);
    }
    if (!marked && bytes != "\a") {
      const std::vector<Emulator::Cell> after = emulator.cells(rows_, columns_);
      int changed = 0;
      for (std::size_t i = 0; i < after.size(); ++i) changed += !after[i].looksLike(before[i]);
      EXPECT_LE(changed, 1) << "a write without synchronized-output marks changes more cells";
    }
  }

  // As a terminal without back colour erase shows them: what ED, EL, ECH, IL and DL blank is
  // in the default colours. libvterm erases in the current colours, so these are fed with the
  // colours reset and the current ones set again after them.
  void feedWithoutBackColourErase(std::string_view bytes) {
    std::size_t from = 0;
    for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos;
         at = bytes.find("\x1b[", at + 1)) {
      std::size_t end = at + 2;
      while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) ||
                                    bytes[end] == ';' || bytes[end] == '?')) {
        ++end;
      }
      if (end == bytes.size()) break;
      const std::string_view parameters = bytes.substr(at + 2, end - at - 2);
      if (bytes[end] == 'm') takeColours(parameters);
      if (std::string_view("JKXLM").find(bytes[end]) == std::string_view::npos) continue;
      emulator.feed(bytes.substr(from, at - from));
      emulator.feed("\x1b[0m");
      emulator.feed(bytes.substr(at, end + 1 - at));
      emulator.feed("\x1b[0;" + foreground_ + ";" + background_ + "m");
      from = end + 1;
    }
    emulator.feed(bytes.substr(from));
  }
  // The colour parameters of an SGR sequence as the renderer writes them: 0, 30-37, 90-97,
  // 40-47, 100-107, 38;5;n, 48;5;n, 38;2;r;g;b, 48;2;r;g;b.
  void takeColours(std::string_view parameters) {
    std::vector<std::string> parts;
    std::istringstream stream{std::string(parameters)};
    for (std::string part; std::getline(stream, part, ';');) parts.push_back(part);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string& part = parts[i];
      if (part.empty() || part == "0") {
        foreground_ = "39";
        background_ = "49";
        continue;
      }
      std::string group = part;
      if ((part == "38" || part == "48") && i + 1 < parts.size()) {
        const std::size_t more = parts[i + 1] == "5" ? 2 : 4;
        for (std::size_t k = 1; k <= more && i + 1 < parts.size(); ++k) group += ";" + parts[++i];
      }
      const bool isBackground = part[0] == '4' || part.starts_with("10");
      (isBackground ? background_ : foreground_) = group;
    }
  }

  std::string cellFault(int row, int column) const {
    const Emulator::Cell got = emulator.cell(row, column);
    const int textRow = row - offsetIn(rows_, 25);
    const int textColumn = column - offsetIn(columns_, 80);
    const bool text = textRow >= 0 && textRow < 25 && textColumn >= 0 && textColumn < 80;
    std::uint32_t glyph = U' ';
    int foreground = -1;  // a border cell's foreground does not show
    int background = border_;
    if (text) {
      const CellContent want = cells_[static_cast<std::size_t>(textRow * 80 + textColumn)];
      foreground = want.attribute & 15;
      background = (want.attribute >> 4) & 7;
      // A glyph in its own background colour looks the same in both phases and stays.
      const bool blanked = hidden_ && (want.attribute & 0x80) != 0 && foreground != background;
      glyph = blanked ? U' ' : cp437ToUnicode(want.glyph);
      if (glyph == U' ') foreground = -1;  // a blank shows none
    }
    std::ostringstream fault;
    fault << std::hex;
    if (got.glyph != glyph || got.width != 1) {
      fault << "glyph U+" << got.glyph << " width " << got.width << ", want U+" << glyph << "; ";
    }
    if (!text && borderInDefault_) {  // what the default background shows: the margin's check
      if (!got.defaultBackground) fault << "not the default background; ";
      return fault.str();
    }
    if (got.defaultColour) fault << "default colour; ";
    // libvterm has a 256-colour palette of its own, so there the entry is what counts.
    const bool rgbShown = tier_ != ColourEncoding::palette256;
    const auto rgb = [](int colour) { return textRgb[static_cast<std::size_t>(colour)]; };
    if (rgbShown && foreground >= 0 && got.foreground != rgb(foreground)) {
      fault << "foreground " << got.foreground << ", want " << rgb(foreground) << "; ";
    }
    if (rgbShown && got.background != rgb(background)) {
      fault << "background " << got.background << ", want " << rgb(background) << "; ";
    }
    // The colour kind: exact RGB, or the place in the ANSI colours or the 256-colour palette.
    if (tier_ == ColourEncoding::trueColour) {
      if (got.backgroundIndexed || (foreground >= 0 && got.foregroundIndexed)) {
        fault << "indexed colour in true-colour mode; ";
      }
    } else {
      const auto& places = tier_ == ColourEncoding::ansi16 ? ansiIndex : paletteEntry;
      const auto place = [&places](int colour) { return places[static_cast<std::size_t>(colour)]; };
      if (got.backgroundIndex != place(background) ||
          (foreground >= 0 && got.foregroundIndex != place(foreground))) {
        fault << "palette places " << std::dec << got.foregroundIndex << "/" << got.backgroundIndex
              << "; ";
      }
    }
    return fault.str();
  }

 public:
  // Whether one cell of the emulator shows what it should; 0-based terminal coordinates.
  bool cellShown(int row, int column) const { return cellFault(row, column).empty(); }

 private:
  ColourEncoding tier_;
  int rows_ = 25;
  int columns_ = 80;
  std::array<CellContent, 2000> cells_{};
  int border_ = 0;
  bool borderInDefault_ = false;
  std::array<std::uint32_t, 16> borderRgb_{};
  bool hidden_ = false;
  std::string last_;
  int writes_ = 0;
  bool backColourErase_ = false;
  std::string foreground_ = "39";  // the colours last set, as SGR parameters
  std::string background_ = "49";
};

// What a terminal's default background is set to for each border colour: the text colours as
// this emulator shows them, each a little off, so that it shows they are what is set.
const std::array<std::uint32_t, 16> borderColours = [] {
  std::array<std::uint32_t, 16> rgb{};
  for (std::size_t colour = 0; colour < 16; ++colour) rgb[colour] = textRgb[colour] ^ 0x010101;
  return rgb;
}();

// The OSC 11 sequence that sets the default background to a border colour.
std::string setDefaultBackground(int colour) {
  std::ostringstream out;
  out << "\x1b]11;#" << std::hex << std::setw(6) << std::setfill('0')
      << borderColours[static_cast<std::size_t>(colour)] << '\a';
  return out.str();
}

class EveryColourTier : public testing::TestWithParam<ColourEncoding> {};
INSTANTIATE_TEST_SUITE_P(Colours, EveryColourTier,
                         testing::Values(ColourEncoding::ansi16, ColourEncoding::palette256,
                                         ColourEncoding::trueColour),
                         [](const testing::TestParamInfo<ColourEncoding>& tier) {
                           switch (tier.param) {
                             case ColourEncoding::ansi16:
                               return "Ansi";
                             case ColourEncoding::palette256:
                               return "Palette256";
                             default:
                               return "TrueColour";
                           }
                         });

TEST_P(EveryColourTier, FirstFlushPaintsTheWholeBlankScreen) {
  Rig rig(25, 80, GetParam());
  // The emulator starts with default colours; every cell must get explicit ones.
  EXPECT_FALSE(rig.showsScreen());
  rig.flush(0);
  EXPECT_TRUE(rig.showsScreen());
}

TEST_P(EveryColourTier, IntroductionScreen) {
  const auto& lines = Show::introduction;
  Rig rig(25, 80, GetParam());
  for (int row = 1; row <= 12; ++row) {
    const std::string_view line = lines[static_cast<std::size_t>(row - 1)];
    for (int column = 1; column <= 80; ++column) {
      const std::size_t at = static_cast<std::size_t>(column - 1);
      rig.draw(row, column, at < line.size() ? static_cast<std::uint8_t>(line[at]) : 32, 7);
    }
  }
  rig.flush(0);
  EXPECT_TRUE(rig.showsScreen());
}

// Code i at cell i in attribute i % 128: every code and every foreground/background pair.
TEST_P(EveryColourTier, AllCodesInAllColourPairs) {
  Rig rig(25, 80, GetParam());
  for (int i = 0; i < 2000; ++i) {
    rig.draw(i / 80 + 1, i % 80 + 1, static_cast<std::uint8_t>(i % 256),
             static_cast<std::uint8_t>(i % 128));
  }
  rig.flush(0);
  EXPECT_TRUE(rig.showsScreen());

  // The same codes moved to other colours, drawn over the first screen.
  for (int i = 0; i < 2000; ++i) {
    rig.draw(i / 80 + 1, i % 80 + 1, static_cast<std::uint8_t>(i % 256),
             static_cast<std::uint8_t>((i * 7 + 3) % 128));
  }
  rig.flush(1);
  EXPECT_TRUE(rig.showsScreen());
}

TEST_P(EveryColourTier, NothingChangedWritesNothing) {
  for (const auto& [rows, columns] : {std::pair{25, 80}, {40, 120}, {20, 60}}) {
    SCOPED_TRACE(testing::Message() << rows << " x " << columns);
    Rig rig(rows, columns, GetParam());
    rig.draw(3, 3, 'A', 0x1E);
    rig.border(4);
    rig.flush(0);
    const std::uint64_t before = rig.renderer.bytesWritten();
    EXPECT_EQ(rig.flush(TerminalRenderer::frameIntervalNs), "");
    EXPECT_EQ(rig.writes(), 0);
    // Drawing what is already there and setting the same border change nothing either.
    rig.draw(3, 3, 'A', 0x1E);
    rig.draw(4, 4, 32, 7);
    rig.border(4);
    EXPECT_EQ(rig.flush(2 * TerminalRenderer::frameIntervalNs), "");
    EXPECT_EQ(rig.renderer.bytesWritten(), before);
    EXPECT_TRUE(rig.showsScreen());
  }
}

// One change after another on a blank screen, in ANSI colours: the bytes of each flush.
TEST(TerminalRenderer, SmallChangesTakeTheShortestForms) {
  struct Step {
    int row, column;
    std::uint8_t glyph, attribute;
    std::string_view bytes;
  };
  const Step steps[] = {
      {10, 40, 'A', 7, "\x1b[10;40HA"},    // a jump: row;column
      {10, 41, 'B', 7, "B"},               // the cursor is already there
      {10, 43, 'C', 7, " C"},              // the unchanged blank between is written again
      {10, 50, 'D', 7, "\x1b[6CD"},        // a longer gap: forward
      {11, 1, 'E', 7, "\r\nE"},            // start of the next row
      {11, 2, 'F', 0x1E, "\x1b[93;44mF"},  // both colours change
      {11, 3, 'G', 0x1C, "\x1b[91mG"},     // only the foreground changes
      {1, 1, 'H', 0x1C, "\x1b[HH"},        // home
      {1, 1, 'I', 0x1C, "\rI"},            // back to the start of the row
      {1, 5, 'M', 0x1C, "\x1b[3CM"},       // blanks of another colour between: forward
      {1, 5, 'N', 0x1C, "\bN"},            // one back
      {25, 1, 'J', 0x1C, "\x1b[25HJ"},     // column 1: the column is left out
      {1, 80, 'K', 0x1C, "\x1b[1;80HK"},   // the last column
      {2, 1, 'L', 0x1C, "\r\nL"},          // after the last column
  };
  Rig rig(25, 80, ColourEncoding::ansi16);
  rig.flush(0);
  std::int64_t now = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "cell " << step.row << "," << step.column);
    rig.draw(step.row, step.column, step.glyph, step.attribute);
    now += TerminalRenderer::frameIntervalNs;
    EXPECT_EQ(rig.flush(now), step.bytes);
    EXPECT_TRUE(rig.showsScreen());
  }
}

TEST_P(EveryColourTier, ScatteredChangesCostFarLessThanARepaint) {
  Rig rig(25, 80, GetParam());
  rig.flush(0);
  const std::uint64_t firstPaint = rig.renderer.bytesWritten();
  std::mt19937 random(7);
  for (int i = 0; i < 20; ++i) {
    rig.draw(static_cast<int>(random() % 24) + 1, static_cast<int>(random() % 80) + 1,
             static_cast<std::uint8_t>(random() % 256), 7);
  }
  const std::string bytes = rig.flush(1);
  EXPECT_TRUE(rig.showsScreen());
  // At most a move (10 bytes) and a glyph (3 bytes) per changed cell.
  EXPECT_LE(bytes.size(), 20u * 13u);
  EXPECT_LT(bytes.size() * 10, firstPaint);
}

TEST_P(EveryColourTier, LargerTerminalShowsTheBorderAround) {
  Rig rig(40, 120, GetParam());
  rig.draw(1, 80, 'R', 0x4F);
  rig.draw(25, 1, 'B', 0x4F);
  rig.draw(25, 80, 'C', 0x4F);
  rig.border(9);
  rig.flush(0);
  EXPECT_TRUE(rig.showsScreen());

  // A border change repaints the area outside the text, and nothing else.
  rig.border(2);
  const std::string bytes = rig.flush(1);
  EXPECT_TRUE(rig.showsScreen());
  const std::size_t borderCells = 40 * 120 - 25 * 80;
  EXPECT_GE(bytes.size(), borderCells);
  EXPECT_LT(bytes.size(), borderCells + 40 * 12);
  EXPECT_EQ(bytes.find('R'), std::string::npos);

  // Colours 8-15 as borders; a higher bit is ignored.
  rig.border(15);
  rig.flush(2);
  EXPECT_TRUE(rig.showsScreen());
  rig.renderer.showBorder(16 + 3);
  rig.border(3);
  rig.flush(3);
  EXPECT_EQ(rig.renderer.border(), 3);
  EXPECT_TRUE(rig.showsScreen());
}

// Where the terminal said what its default background is, the border is drawn in it, and a
// border change is one OSC 11 that sets it: at every size, with and without back colour erase
// (the terminal erases in its default background either way).
TEST_P(EveryColourTier, BorderInTheDefaultBackground) {
  struct Size {
    int rows, columns;
  };
  for (const Size size : {Size{25, 80}, Size{31, 100}, Size{40, 120}, Size{24, 79}, Size{27, 82}}) {
    for (const bool erase : {true, false}) {
      SCOPED_TRACE(testing::Message() << size.rows << " x " << size.columns
                                      << (erase ? "" : ", no back colour erase"));
      const auto draw = [](Rig& rig) {
        rig.borderInDefault(borderColours);
        for (int row = 1; row <= 12; ++row) {
          const std::string_view line = Show::introduction[static_cast<std::size_t>(row - 1)];
          for (std::size_t at = 0; at < line.size(); ++at)
            rig.draw(row, static_cast<int>(at) + 1, static_cast<std::uint8_t>(line[at]), 0x1E);
        }
        rig.draw(25, 80, 'z', 0x4F);
        rig.border(9);
        return rig.flush(0);
      };
      Rig rig(size.rows, size.columns, {GetParam(), false, erase});
      const std::string first = draw(rig);
      EXPECT_TRUE(rig.showsScreen());
      EXPECT_NE(first.find(setDefaultBackground(9)), std::string::npos);
      // The border is erased: a few bytes a row more than the screen alone.
      Rig alone(25, 80, {GetParam(), false, erase});
      EXPECT_LE(first.size(), draw(alone).size() + 12 * static_cast<std::size_t>(size.rows));

      for (const int colour : {2, 15, 0, 9}) {
        rig.border(colour);
        EXPECT_EQ(rig.flush(colour + 1), setDefaultBackground(colour));
        EXPECT_TRUE(rig.showsScreen());
        EXPECT_EQ(rig.lastBytes(), setDefaultBackground(colour)) << "no marks for one change";
      }
      // With a change of the text: one frame, marked.
      rig.border(4);
      rig.draw(1, 1, 'Q', 0x4F);
      const std::string both = rig.flush(20);
      EXPECT_TRUE(rig.showsScreen());
      EXPECT_NE(both.find(setDefaultBackground(4)), std::string::npos);
      EXPECT_TRUE(rig.lastBytes().starts_with(frameBegin));
      // The same border again writes nothing.
      rig.border(4);
      EXPECT_EQ(rig.flush(21), "");
    }
  }
}

// The default background's answer comes late (GNU screen passes the question on): the border
// drawn in its colour until then is drawn once more in the default background. Set again after
// a resize (which also follows a stop, whose ending set it back) and when other colours come
// (a palette entry's late answer).
TEST_P(EveryColourTier, BorderMovesToTheDefaultBackgroundWhenTheAnswerComes) {
  Rig rig(31, 100, GetParam());
  rig.border(6);
  rig.draw(1, 1, 1, 0x1E);  // a face: bytes no sequence has
  rig.flush(0);
  ASSERT_TRUE(rig.showsScreen());
  rig.borderInDefault(borderColours);
  const std::string moved = rig.flush(1);
  EXPECT_TRUE(rig.showsScreen());
  EXPECT_EQ(moved.find(setDefaultBackground(6)), 0u) << "before the border's cells";
  EXPECT_EQ(moved.find("\u263A"), std::string::npos) << "the text stays";
  rig.border(7);
  EXPECT_EQ(rig.flush(2), setDefaultBackground(7));

  rig.emulator.defaultBackground = Emulator::ownBackground;  // the ending of a stop set it back
  rig.resize(31, 100);
  EXPECT_NE(rig.flush(3).find(setDefaultBackground(7)), std::string::npos);
  EXPECT_TRUE(rig.showsScreen());

  std::array<std::uint32_t, 16> answered = borderColours;
  answered[7] = 0x7F7F7F;
  rig.borderInDefault(answered);
  EXPECT_EQ(rig.flush(4), "\x1b]11;#7f7f7f\a");
  EXPECT_TRUE(rig.showsScreen());
}

// With another program writing at the screen's cursor in the default colours (a reader of the
// redirected output), the default background stays the terminal's own: the border is drawn as
// ever.
TEST(TerminalRenderer, NoBorderInTheDefaultBackgroundWhenAnotherProgramWrites) {
  Rig rig(31, 100, ColourEncoding::ansi16, true);
  rig.renderer.setBorderInDefaultBackground(borderColours);
  EXPECT_FALSE(rig.renderer.borderInDefaultBackground());
  rig.border(3);
  EXPECT_EQ(rig.flush(0).find("\x1b]"), std::string::npos);
  EXPECT_TRUE(rig.showsScreen());
  EXPECT_EQ(rig.emulator.defaultBackgroundSets, 0);
}

TEST_P(EveryColourTier, ResizeRepaintsEverything) {
  Rig rig(25, 80, GetParam());
  for (int i = 0; i < 2000; ++i) {
    rig.draw(i / 80 + 1, i % 80 + 1, static_cast<std::uint8_t>('a' + i % 26),
             static_cast<std::uint8_t>(i % 128));
  }
  rig.border(5);
  rig.flush(0);

  struct Size {
    int rows, columns;
  };
  for (const Size size : {Size{40, 120}, Size{20, 60}, Size{25, 80}, Size{30, 81}, Size{26, 80},
                          Size{24, 79}, Size{1, 1}, Size{25, 80}}) {
    SCOPED_TRACE(testing::Message() << size.rows << " x " << size.columns);
    // The terminal forgets what it showed (as a resize may make it); the repaint restores it.
    rig.resize(size.rows, size.columns);
    rig.emulator.feed("\x1b[0m\x1b[2J");
    rig.flush(1);
    EXPECT_TRUE(rig.showsScreen());
  }
}

TEST_P(EveryColourTier, SmallerTerminalShowsWhatFitsAndNeverScrolls) {
  Rig rig(20, 60, GetParam());
  for (int i = 0; i < 2000; ++i) {
    rig.draw(i / 80 + 1, i % 80 + 1, static_cast<std::uint8_t>(i % 256),
             static_cast<std::uint8_t>(i % 128));
  }
  rig.flush(0);
  EXPECT_TRUE(rig.showsScreen());
  // Changes outside the part shown write nothing; inside, they show.
  rig.draw(21, 1, 'X', 7);
  rig.draw(1, 61, 'X', 7);
  EXPECT_EQ(rig.flush(1), "");
  rig.draw(20, 60, 'Y', 0x2E);
  rig.draw(20, 59, 'Z', 0x2E);
  rig.flush(2);
  EXPECT_TRUE(rig.showsScreen());
}

// The last cell of the last row, and the last column of every row, never wrap or scroll.
TEST_P(EveryColourTier, LastColumnNeverWrapsOrScrolls) {
  for (const auto& [rows, columns] : {std::pair{25, 80}, {20, 60}, {40, 120}}) {
    SCOPED_TRACE(testing::Message() << rows << " x " << columns);
    Rig rig(rows, columns, GetParam());
    rig.flush(0);
    std::int64_t now = 0;
    for (int row = 1; row <= 25; ++row) {
      rig.draw(row, 80, 'W', 0x1F);
      rig.draw(row, 60, 'V', 0x1F);
      rig.flush(++now);
      rig.draw(row, 1, 'X', 0x2F);  // after a glyph in the last column
      rig.flush(++now);
    }
    EXPECT_TRUE(rig.showsScreen());
    // The autowrap is off while drawing: two glyphs written at the last column stay in it.
    rig.emulator.feed("\x1b[1;" + std::to_string(columns) + "Hab");
    EXPECT_EQ(rig.emulator.cell(0, columns - 1).glyph, U'b');
    EXPECT_TRUE(rig.cellShown(1, 0));
  }
}

TEST_P(EveryColourTier, BlinkingCellsBlankInTheHiddenPhase) {
  Rig rig(25, 80, GetParam());
  rig.draw(5, 5, 'B', 0x80 | 0x1E);  // blinking yellow on blue
  rig.draw(5, 6, 'S', 0x1E);         // steady
  rig.draw(5, 7, 0, 0x80 | 0x1E);    // blinking blanks: nothing to blink
  rig.draw(5, 8, 255, 0x80 | 0x1E);
  rig.draw(5, 9, 32, 0x80 | 0x1E);
  rig.flush(0);
  EXPECT_TRUE(rig.showsScreen());
  EXPECT_EQ(rig.emulator.cell(4, 4).glyph, U'B');

  EXPECT_EQ(rig.flush(phase - 1), "");  // still the shown phase
  const std::string hiding = rig.flush(phase);
  EXPECT_TRUE(rig.showsScreen());
  EXPECT_EQ(rig.emulator.cell(4, 4).glyph, U' ');
  EXPECT_TRUE(rig.cellShown(4, 4));  // blank in its background
  EXPECT_EQ(rig.emulator.cell(4, 5).glyph, U'S');
  EXPECT_EQ(hiding.find('S'), std::string::npos);  // only the blinking cell is written
  EXPECT_EQ(hiding.find(' '), hiding.size() - 1);

  EXPECT_EQ(rig.flush(2 * phase - 1), "");
  rig.flush(2 * phase);
  EXPECT_EQ(rig.emulator.cell(4, 4).glyph, U'B');
  EXPECT_TRUE(rig.showsScreen());

  // A cell drawn during the hidden phase shows blank until the phase turns.
  rig.draw(6, 1, 'N', 0x80 | 0x07);
  rig.flush(3 * phase + 1);
  EXPECT_EQ(rig.emulator.cell(5, 0).glyph, U' ');
  EXPECT_TRUE(rig.showsScreen());
  rig.flush(4 * phase);
  EXPECT_EQ(rig.emulator.cell(5, 0).glyph, U'N');
  EXPECT_TRUE(rig.showsScreen());
}

// Blink flips of a screen like the symbol rows': six rows of glyphs in random colours, about
// half of them blinking. Each flip shows the right picture and costs far less than writing
// every blinking cell with its own colours: cells in the same colours share their change.
TEST_P(EveryColourTier, BlinkFlipsShareTheirColourChanges) {
  Rig rig(25, 80, GetParam());
  std::mt19937 random(3);
  int blinking = 0;
  for (int row = 3; row <= 8; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const int foreground = static_cast<int>(random() % 31);
      const int background = static_cast<int>(random() % 7);
      const auto glyph = static_cast<std::uint8_t>('A' + random() % 26);
      rig.draw(row, column, glyph,
               static_cast<std::uint8_t>((foreground >= 16 ? 0x80 : 0) | background << 4 |
                                         foreground % 16));
      blinking += foreground >= 16 && foreground % 16 != background;
    }
  }
  rig.flush(0);
  EXPECT_TRUE(rig.showsScreen());
  // Per blinking cell, a flip takes its glyph, a move and a share of the colour changes; writing
  // each with both its colours took about 11 bytes in the ANSI colours and 31 in 24-bit colour.
  const double most = GetParam() == ColourEncoding::trueColour   ? 11
                      : GetParam() == ColourEncoding::palette256 ? 9.5
                                                                 : 8;
  std::size_t bytes = 0;
  constexpr int flips = 4;
  for (int flip = 1; flip <= flips; ++flip) {
    SCOPED_TRACE(flip);
    bytes += rig.flush(flip * phase).size();
    EXPECT_TRUE(rig.showsScreen());
  }
  EXPECT_LT(static_cast<double>(bytes) / (flips * blinking), most);
}

TEST(TerminalRenderer, PhaseChangeWithoutBlinkingCellsWritesNothing) {
  Rig rig(25, 80, ColourEncoding::ansi16);
  rig.draw(1, 1, 'A', 0x80 | 7);
  rig.flush(0);
  rig.draw(1, 1, 'A', 7);  // no longer blinking
  rig.flush(1);
  EXPECT_EQ(rig.flush(phase), "");
  EXPECT_EQ(rig.flush(2 * phase), "");
}

TEST(TerminalRenderer, BlinkPhases) {
  EXPECT_FALSE(TerminalRenderer::blinkHiddenAt(0));
  EXPECT_FALSE(TerminalRenderer::blinkHiddenAt(phase - 1));
  EXPECT_TRUE(TerminalRenderer::blinkHiddenAt(phase));
  EXPECT_TRUE(TerminalRenderer::blinkHiddenAt(2 * phase - 1));
  EXPECT_FALSE(TerminalRenderer::blinkHiddenAt(2 * phase));
  EXPECT_TRUE(TerminalRenderer::blinkHiddenAt(-1));
  EXPECT_FALSE(TerminalRenderer::blinkHiddenAt(-phase - 1));
  // About 1.9 blinks a second.
  EXPECT_NEAR(1e9 / (2.0 * phase), 1.875, 0.001);
}

TEST(TerminalRenderer, FlushDueAboutSixtyTimesASecond) {
  Rig rig(25, 80, ColourEncoding::ansi16);
  const std::int64_t start = 5'000'000'000;
  EXPECT_TRUE(rig.renderer.flushDue(start));
  rig.flush(start);
  EXPECT_FALSE(rig.renderer.flushDue(start));
  EXPECT_FALSE(rig.renderer.flushDue(start + TerminalRenderer::frameIntervalNs - 1));
  EXPECT_TRUE(rig.renderer.flushDue(start + TerminalRenderer::frameIntervalNs));
}

// Changes drawn one after another share a frame: asked at each change, the first one after a
// quiet time waits a frame interval for the others; a wait writes them at once.
TEST(TerminalRenderer, ChangesDrawnTogetherShareAFrame) {
  constexpr std::int64_t frame = TerminalRenderer::frameIntervalNs;
  struct Case {
    const char* what;
    std::int64_t drawnAt;  // after the last flush
    std::int64_t askedAt;  // after the change
    bool due;
  };
  const Case cases[] = {
      {"after a quiet time, at once", 10 * frame, 0, false},
      {"after a quiet time, just under a frame later", 10 * frame, frame - 1, false},
      {"after a quiet time, a frame later", 10 * frame, frame, true},
      {"within a frame of the last flush, at its end", frame / 2, frame / 2, false},
      {"within a frame of the last flush, a frame after the change", frame / 2, frame, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(25, 80, ColourEncoding::ansi16);
    const std::int64_t start = 5'000'000'000;
    rig.flush(start);
    rig.draw(3, 3, 'x', 7);
    EXPECT_FALSE(rig.renderer.flushDue(start + c.drawnAt));  // asked as it is drawn
    EXPECT_EQ(rig.renderer.flushDue(start + c.drawnAt + c.askedAt), c.due);
    // A wait in between writes the change at once.
    EXPECT_EQ(rig.renderer.nextFlushNs(start + c.drawnAt), start + std::max(c.drawnAt, frame));
  }
}

// When a waiting show must wake for the display: after its flush, only for a blink flip of a
// cell whose glyph shows; with changes still unwritten, a frame after the last flush.
struct NextFlushCase {
  const char* what;
  std::uint8_t glyph;
  std::uint8_t attribute;
  bool flushAfterDrawing;
  std::int64_t at;        // when asked, the last flush at `start`
  std::int64_t expected;  // from start; -1: never
};

TEST(TerminalRenderer, TheNextFlushThatHasSomethingToWrite) {
  constexpr std::int64_t start = 40 * phase + 1000;  // early in a shown phase
  constexpr std::int64_t frame = TerminalRenderer::frameIntervalNs;
  const NextFlushCase cases[] = {
      {"steady, written", 'A', 0x1E, true, start, -1},
      {"blinking, written", 'A', 0x9E, true, start, 41 * phase - start},
      {"blinking, its flip not shown yet", 'A', 0x9E, true, 41 * phase + 5, 41 * phase + 5 - start},
      {"blinking blank, written", ' ', 0x9E, true, start, -1},
      {"blinking code 0, written", 0, 0x9E, true, start, -1},
      {"steady, unwritten", 'A', 0x1E, false, start + 10, frame},
      {"steady, unwritten, a frame gone", 'A', 0x1E, false, start + 2 * frame, 2 * frame},
      {"blinking, unwritten", 'A', 0x9E, false, start + 10, frame},
  };
  for (const NextFlushCase& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(25, 80, ColourEncoding::ansi16);
    rig.flush(start - frame);
    rig.draw(3, 4, 'x', 0x07);
    rig.flush(start);
    rig.draw(3, 4, c.glyph, c.attribute);
    if (c.flushAfterDrawing) rig.flush(start);
    const std::int64_t due = rig.renderer.nextFlushNs(c.at);
    if (c.expected < 0) {
      EXPECT_EQ(due, TerminalRenderer::noFlushDue);
    } else {
      EXPECT_EQ(due - start, c.expected);
    }
  }
  // Before the first flush everything is owed at once.
  Rig fresh(25, 80, ColourEncoding::ansi16);
  EXPECT_EQ(fresh.renderer.nextFlushNs(start), start);
}

TEST(TerminalRenderer, CursorHiddenAtTheNextFlushAndShownAtTheEnd) {
  Rig rig(25, 80, ColourEncoding::trueColour);
  rig.renderer.hideCursor();
  EXPECT_TRUE(rig.emulator.cursorVisible);
  EXPECT_EQ(rig.renderer.bytesWritten(), 0u);  // nothing until the flush
  rig.flush(0);
  EXPECT_FALSE(rig.emulator.cursorVisible);
  EXPECT_FALSE(rig.renderer.cursorVisible());

  // The end: a cell still pending, then the cursor shown at row 7, column 9, in one write.
  rig.draw(3, 3, 'P', 0x1E);
  const std::uint64_t before = rig.renderer.bytesWritten();
  rig.renderer.showCursor(7, 9);
  EXPECT_GT(rig.renderer.bytesWritten(), before);
  EXPECT_TRUE(rig.showsScreen());
  EXPECT_TRUE(rig.emulator.cursorVisible);
  EXPECT_EQ(rig.emulator.cursor().row, 6);
  EXPECT_EQ(rig.emulator.cursor().col, 8);
  EXPECT_TRUE(rig.renderer.cursorVisible());
  // Default colours after it, for whatever runs next.
  rig.emulator.feed("q");
  EXPECT_TRUE(rig.emulator.cell(6, 8).defaultColour);
}

TEST(TerminalRenderer, ShowCursorIsOneWriteEndingWithTheVisibleCursor) {
  std::vector<std::string> writes;
  TerminalRenderer renderer([&](std::string_view bytes) { writes.emplace_back(bytes); },
                            {ColourEncoding::ansi16, false, false, true});
  renderer.hideCursor();
  renderer.flush(0);
  writes.clear();
  renderer.drawCell(2, 2, 'x', 7);
  renderer.showCursor(1, 1);
  ASSERT_EQ(writes.size(), 1u);
  const std::string& bytes = writes[0];
  EXPECT_NE(bytes.find('x'), std::string::npos);
  const std::size_t reset = bytes.find("\x1b[0m");
  ASSERT_NE(reset, std::string::npos);
  EXPECT_GT(reset, bytes.find('x'));
  EXPECT_TRUE(bytes.ends_with("\x1b[H\x1b[?25h"));  // one cell: no marks needed
}

TEST(TerminalRenderer, BellIsWrittenAtOnce) {
  Rig rig(25, 80, ColourEncoding::ansi16);
  rig.flush(0);
  rig.draw(1, 1, 'A', 7);
  const std::uint64_t before = rig.renderer.bytesWritten();
  const std::size_t already = rig.lastBytes().size();
  rig.renderer.ringBell();
  EXPECT_EQ(rig.lastBytes().substr(already), "\a");
  EXPECT_EQ(rig.renderer.bytesWritten(), before + 1);
  EXPECT_EQ(rig.emulator.bells, 1);
  rig.flush(1);
  EXPECT_TRUE(rig.showsScreen());
}

TEST(TerminalRenderer, StartState) {
  TerminalRenderer renderer([](std::string_view) {}, {ColourEncoding::ansi16});
  EXPECT_TRUE(renderer.hasDirectBorder());
  EXPECT_EQ(renderer.cursorAtStart(), (CursorPlace{1, 1}));
  for (const auto& [row, column] : {std::pair{1, 1}, {25, 80}, {12, 40}}) {
    EXPECT_EQ(renderer.cellAt(row, column), (CellContent{32, 7}));
  }
  EXPECT_EQ(renderer.bytesWritten(), 0u);
}

TEST(TerminalRenderer, RestoreSequenceGivesTheTerminalBack) {
  Rig rig(27, 90, ColourEncoding::trueColour);
  rig.renderer.hideCursor();
  rig.draw(1, 1, 'X', 0x1E);
  rig.border(4);
  rig.flush(0);
  // A frame cut off by a signal: its end mark never came, so the signal path ends it first.
  rig.emulator.feed("\x1b[?2026h\x1b[5;5H\x1b[41mQ");
  const std::string_view restore = TerminalRenderer::restoreSequence;
  rig.emulator.feed(frameEnd);
  rig.emulator.feed(restore);
  EXPECT_EQ(restore.find("\x1b[?2026"), std::string::npos) << "no end mark without a frame";
  // Default colours before the erase, so the terminal is left blank in its own colours.
  EXPECT_LT(restore.find("\x1b[0m"), restore.find("\x1b[2J"));
  for (int row = 0; row < 27; ++row) {
    for (int column = 0; column < 90; ++column) {
      const Emulator::Cell cell = rig.emulator.cell(row, column);
      ASSERT_TRUE(cell.glyph == U' ' && cell.defaultForeground && cell.defaultBackground)
          << "row " << row + 1 << " column " << column + 1;
    }
  }
  EXPECT_EQ(rig.emulator.cursor().row, 0);
  EXPECT_EQ(rig.emulator.cursor().col, 0);
  EXPECT_TRUE(rig.emulator.cursorVisible);
  // Autowrap is on again: the second glyph at the last column goes to the next row.
  rig.emulator.feed("\x1b[1;90Hab");
  EXPECT_EQ(rig.emulator.cell(0, 89).glyph, U'a');
  EXPECT_EQ(rig.emulator.cell(1, 0).glyph, U'b');
  EXPECT_TRUE(rig.emulator.cell(1, 0).defaultColour);
}

// The border in the default background: the restore erases in it, and setting the colour the
// terminal answered back leaves the screen and the margin as they were.
TEST(TerminalRenderer, DefaultBackgroundSetBackAfterTheRestore) {
  Rig rig(27, 90, ColourEncoding::ansi16);
  rig.borderInDefault(borderColours);
  rig.border(4);
  rig.draw(1, 1, 'X', 0x1E);
  rig.flush(0);
  ASSERT_TRUE(rig.showsScreen());
  DefaultBackground background;
  background.keep(*parseOscColour("rgb:1010/2020/3030"));  // what the emulator has of its own
  rig.emulator.feed(TerminalRenderer::restoreSequence);
  rig.emulator.feed(background.setBack());
  EXPECT_EQ(rig.emulator.defaultBackground, Emulator::ownBackground);
  for (int row = 0; row < 27; ++row) {
    for (int column = 0; column < 90; ++column) {
      const Emulator::Cell cell = rig.emulator.cell(row, column);
      ASSERT_TRUE(cell.glyph == U' ' && cell.defaultForeground && cell.defaultBackground)
          << "row " << row + 1 << " column " << column + 1;
    }
  }
}

// With standard output redirected to a program that writes to the same terminal (cat): what
// it writes after a frame lands at the screen's cursor, in default colours, and wraps.
TEST_P(EveryColourTier, CursorFollowsTheScreenWhenAnotherProgramWritesThere) {
  Rig rig(25, 80, GetParam(), true);
  rig.renderer.hideCursor();
  rig.draw(1, 80, 'x', 0x1E);
  rig.flush(0);
  EXPECT_TRUE(rig.showsScreen());
  rig.emulator.feed("Vorla\r\n");
  EXPECT_EQ(rig.emulator.cell(0, 0).glyph, U'V');
  EXPECT_TRUE(rig.emulator.cell(0, 0).defaultColour);
  EXPECT_EQ(rig.emulator.cell(0, 79).glyph, U'x');

  // A cursor move alone is a frame too; the text wraps at the end of the row.
  rig.renderer.setCursorPlace(3, 78);
  EXPECT_FALSE(rig.flush(1).empty());
  rig.emulator.feed("abcd");
  EXPECT_EQ(rig.emulator.cell(2, 79).glyph, U'c');
  EXPECT_EQ(rig.emulator.cell(3, 0).glyph, U'd');
  EXPECT_EQ(rig.flush(2), "") << "nothing changed";

  // The renderer's own frames neither wrap nor lose their place, wherever the other program
  // left the cursor.
  rig.draw(25, 80, 'Z', 0x1E);
  rig.draw(12, 40, 'Y', 0x1E);
  rig.flush(3);
  EXPECT_EQ(rig.emulator.cell(24, 79).glyph, U'Z');
  EXPECT_EQ(rig.emulator.cell(11, 39).glyph, U'Y');
  EXPECT_EQ(rig.emulator.scrolls, 0);
  EXPECT_EQ(rig.emulator.cursor().row, 2);
  EXPECT_EQ(rig.emulator.cursor().col, 77);
  EXPECT_FALSE(rig.emulator.cursorVisible);
}

TEST(TerminalRenderer, CursorStaysWhereItWasDrawnWithoutAnotherProgram) {
  Rig rig(25, 80, ColourEncoding::ansi16);
  rig.renderer.setCursorPlace(3, 78);
  rig.draw(1, 1, 'x', 7);
  EXPECT_EQ(rig.flush(0).find("\x1b[?7h"), std::string::npos);
  EXPECT_EQ(rig.flush(1), "");
}

// Every text colour in every tier: the parameters of its SGR sequence as foreground (a text
// cell) and as background (the border, which takes all 16), and what libvterm shows.
TEST(TerminalRenderer, ColourTiersEncodeEveryTextColour) {
  // One parameter group of an SGR sequence, alone or among others.
  const auto hasParameter = [](const std::string& bytes, std::string_view parameter) {
    for (std::string_view before : {"\x1b[", ";"}) {
      for (std::string_view after : {"m", ";"}) {
        std::string whole(before);
        ((whole += parameter) += after);
        if (bytes.find(whole) != std::string::npos) return true;
      }
    }
    return false;
  };
  for (const expected::SgrTier& tier : expected::sgrTiers) {
    for (int colour = 0; colour < 16; ++colour) {
      SCOPED_TRACE(testing::Message()
                   << "tier " << static_cast<int>(tier.encoding) << " colour " << colour);
      Rig rig(27, 82, tier.encoding);  // one border cell on every side
      rig.draw(1, 1, 'C', static_cast<std::uint8_t>(colour));
      rig.border(colour);
      const std::string bytes = rig.flush(0);
      EXPECT_TRUE(hasParameter(bytes, tier.foreground[static_cast<std::size_t>(colour)]));
      EXPECT_TRUE(hasParameter(bytes, tier.background[static_cast<std::size_t>(colour)]));
      EXPECT_TRUE(rig.showsScreen());
      const Emulator::Cell text = rig.emulator.cell(1, 1);
      const Emulator::Cell border = rig.emulator.cell(0, 0);
      switch (tier.encoding) {
        case ColourEncoding::ansi16:
          EXPECT_EQ(text.foregroundIndex, ansiIndex[static_cast<std::size_t>(colour)]);
          EXPECT_EQ(border.backgroundIndex, ansiIndex[static_cast<std::size_t>(colour)]);
          break;
        case ColourEncoding::palette256: {
          const int entry = paletteEntry[static_cast<std::size_t>(colour)];
          EXPECT_EQ(text.foregroundIndex, entry);
          EXPECT_EQ(border.backgroundIndex, entry);
          // The entry is close to the colour in every channel.
          const std::uint32_t want = textRgb[static_cast<std::size_t>(colour)];
          const std::uint32_t near = expected::paletteEntryRgb[static_cast<std::size_t>(colour)];
          for (int shift : {16, 8, 0}) {
            const int difference =
                static_cast<int>((want >> shift) & 0xFF) - static_cast<int>((near >> shift) & 0xFF);
            EXPECT_LE(std::abs(difference), 10) << "entry " << entry;
          }
          break;
        }
        case ColourEncoding::trueColour:
          EXPECT_FALSE(text.foregroundIndexed || border.backgroundIndexed);
          EXPECT_EQ(text.foreground, textRgb[static_cast<std::size_t>(colour)]);
          EXPECT_EQ(border.background, textRgb[static_cast<std::size_t>(colour)]);
          break;
      }
    }
  }
}

// The screen centred in a larger terminal, the border the same colour on all four sides; a
// dimension too small for the screen starts at its first cell.
TEST_P(EveryColourTier, ScreenCentredWithTheBorderOnAllFourSides) {
  struct Case {
    int rows, columns;
    int top, left;  // 0-based terminal row and column of the screen's first cell
  };
  const Case cases[] = {
      {31, 100, 3, 10},  // the introduction on rows 4-28, columns 11-90
      {40, 120, 7, 20}, {25, 80, 0, 0},   {26, 81, 0, 0},
      {27, 82, 1, 1},   {24, 100, 0, 10}, {31, 79, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows);
    Rig rig(c.rows, c.columns, GetParam());
    for (int row = 1; row <= 12; ++row) {
      const std::string_view line = Show::introduction[static_cast<std::size_t>(row - 1)];
      for (std::size_t at = 0; at < line.size(); ++at)
        rig.draw(row, static_cast<int>(at) + 1, static_cast<std::uint8_t>(line[at]), 7);
    }
    rig.border(9);
    rig.flush(0);
    EXPECT_TRUE(rig.showsScreen());
    EXPECT_EQ(rig.renderer.rowOffset(), c.top);
    EXPECT_EQ(rig.renderer.columnOffset(), c.left);
    EXPECT_EQ(rig.emulator.cell(c.top, c.left).glyph, U'V');
    EXPECT_EQ(rig.emulator.cell(c.top + 2, c.left + 68).glyph, U'!');  // "tasted her!"

    // The border's cells: above and below the screen, and to its left and right.
    const auto isBorder = [&](int row, int column) {
      const Emulator::Cell cell = rig.emulator.cell(row, column);
      return cell.glyph == U' ' && !cell.defaultBackground && rig.cellShown(row, column);
    };
    int borderCells = 0;
    for (int row = 0; row < c.rows; ++row) {
      for (int column = 0; column < c.columns; ++column) {
        const bool inText =
            row >= c.top && row < c.top + 25 && column >= c.left && column < c.left + 80;
        if (inText) continue;
        EXPECT_TRUE(isBorder(row, column)) << "row " << row + 1 << " column " << column + 1;
        ++borderCells;
      }
    }
    EXPECT_EQ(borderCells, c.rows * c.columns - std::min(c.rows, 25) * std::min(c.columns, 80));
    const int below = std::max(c.rows - 25 - c.top, 0);
    const int right = std::max(c.columns - 80 - c.left, 0);
    // Centred: the two sides of each dimension differ by at most one cell.
    EXPECT_LE(below - c.top, 1);
    EXPECT_LE(right - c.left, 1);
    EXPECT_GE(below, c.top);
    EXPECT_GE(right, c.left);

    // The cursor shown at the end goes to the screen's place on the terminal.
    rig.renderer.showCursor(25, 80);
    EXPECT_EQ(rig.emulator.cursor().row, std::min(c.top + 24, c.rows - 1));
    EXPECT_EQ(rig.emulator.cursor().col, std::min(c.left + 79, c.columns - 1));
  }
}

// Every frame is one write between synchronized-output marks; the bell is not a frame.
TEST(TerminalRenderer, EveryFrameIsOneSynchronizedWrite) {
  std::vector<std::string> writes;
  TerminalRenderer renderer([&](std::string_view bytes) { writes.emplace_back(bytes); },
                            {ColourEncoding::palette256, false, false, true});
  renderer.setTerminalSize(30, 90);
  renderer.hideCursor();
  renderer.flush(0);
  renderer.drawCell(3, 3, 'a', 0x1E);
  renderer.drawCell(3, 5, 'c', 0x1E);
  renderer.flush(TerminalRenderer::frameIntervalNs);
  renderer.flush(2 * TerminalRenderer::frameIntervalNs);  // nothing to write
  renderer.showBorder(5);
  renderer.setTerminalSize(24, 70);
  renderer.flush(3 * TerminalRenderer::frameIntervalNs);
  renderer.ringBell();
  renderer.drawCell(4, 4, 'b', 0x2E);
  renderer.drawCell(4, 6, 'd', 0x2E);
  renderer.showCursor(1, 1);
  ASSERT_EQ(writes.size(), 5u);
  for (std::size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 3) {
      EXPECT_EQ(writes[i], "\a");
      continue;
    }
    const std::string& bytes = writes[i];
    EXPECT_TRUE(bytes.starts_with(frameBegin));
    EXPECT_TRUE(bytes.ends_with(frameEnd));
    EXPECT_EQ(bytes.find(frameBegin, 1), std::string::npos);
    EXPECT_EQ(bytes.find(frameEnd), bytes.size() - frameEnd.size());
  }
}

// A terminal not known to have synchronized output gets no marks at all, until its answer says
// it has: then every frame from the next on is marked, and an end mark only ever ends a begin.
TEST(TerminalRenderer, FramesAreMarkedOnlyWhereTheTerminalKnowsTheMarks) {
  std::vector<std::string> writes;
  TerminalRenderer renderer([&](std::string_view bytes) { writes.emplace_back(bytes); },
                            {ColourEncoding::ansi16});
  renderer.hideCursor();
  renderer.flush(0);
  renderer.drawCell(1, 1, 'a', 7);
  renderer.flush(TerminalRenderer::frameIntervalNs);
  ASSERT_EQ(writes.size(), 2u);
  for (const std::string& bytes : writes) EXPECT_EQ(bytes.find("\x1b[?2026"), std::string::npos);
  renderer.setSynchronizedOutput(true);
  renderer.drawCell(1, 2, 'b', 7);  // more than one cell: a frame of one needs no marks
  renderer.drawCell(2, 2, 'c', 7);
  renderer.flush(2 * TerminalRenderer::frameIntervalNs);
  renderer.flush(3 * TerminalRenderer::frameIntervalNs);  // nothing to write: no marks either
  renderer.drawCell(1, 3, 'd', 7);
  renderer.drawCell(2, 3, 'e', 7);
  renderer.showCursor(1, 1);
  ASSERT_EQ(writes.size(), 4u);
  for (std::size_t i = 2; i < writes.size(); ++i) {
    EXPECT_TRUE(writes[i].starts_with(frameBegin) && writes[i].ends_with(frameEnd)) << i;
  }
}

// After a run in a terminal too small at some time: which rows and columns were cut.
TEST(TerminalRenderer, CutNoticeSaysWhatWasNotShownAndHowToSeeIt) {
  struct Size {
    int rows, columns;
  };
  struct Case {
    std::vector<Size> sizes;
    bool insideTmux;
    std::string_view notice;
  };
  const std::string_view larger = "; use a terminal of at least 80 columns and 25 rows";
  const Case cases[] = {
      {{{25, 80}}, false, ""},
      {{{40, 120}, {26, 81}}, true, ""},
      {{{24, 80}},
       false,
       "quillmor: the terminal had only 24 rows, so row 25 of the 80 x 25 screen could not be "
       "shown"},
      {{{24, 80}},
       true,
       "quillmor: the terminal had only 24 rows, so row 25 of the 80 x 25 screen could not be "
       "shown"},
      {{{30, 79}},
       true,
       "quillmor: the terminal had only 79 columns, so column 80 of the 80 x 25 screen could not "
       "be shown"},
      {{{20, 60}},
       false,
       "quillmor: the terminal had only 20 rows and 60 columns, so rows 21-25 and columns 61-80 "
       "of the 80 x 25 screen could not be shown"},
      // Too small for a time, then grown back and the whole screen shown again: nothing to
      // tell. Grown later but smaller again at the end: the size that cut at the end.
      {{{23, 100}, {30, 70}, {40, 120}}, false, ""},
      {{{23, 100}, {40, 120}, {30, 70}},
       false,
       "quillmor: the terminal had only 70 columns, so columns 71-80 of the 80 x 25 screen could "
       "not be shown"},
  };
  for (const Case& c : cases) {
    TerminalRenderer renderer([](std::string_view) {}, {ColourEncoding::ansi16});
    std::int64_t now = 0;
    for (const Size size : c.sizes) {
      renderer.setTerminalSize(size.rows, size.columns);
      renderer.flush(now += TerminalRenderer::frameIntervalNs);
    }
    std::string want(c.notice);
    if (!want.empty()) want += larger;
    if (!want.empty() && c.insideTmux && c.notice.find(" rows") != std::string_view::npos)
      want += ", or in tmux turn the status line off: tmux set status off";
    EXPECT_EQ(renderer.cutNotice(c.insideTmux), want);
  }
  // Grown back, but the run ended before the whole screen was shown: still cut.
  TerminalRenderer renderer([](std::string_view) {}, {ColourEncoding::ansi16});
  renderer.setTerminalSize(24, 80);
  renderer.flush(0);
  renderer.setTerminalSize(25, 80);
  EXPECT_NE(renderer.cutNotice(false).find("only 24 rows"), std::string::npos);
}

// Random draws, borders, resizes, blink phases and flushes; after every flush the terminal
// must show exactly the screen, and never have scrolled. With clearsAndScrolls, also screens
// cleared in one attribute and rows moved up, as the text screen's clear and scroll make them.
void randomSessions(TerminalRenderer::Options options, std::uint32_t seed, bool clearsAndScrolls,
                    bool borderInDefault = false) {
  struct Size {
    int rows, columns;
  };
  const Size sizes[] = {{25, 80}, {40, 120}, {20, 60}, {24, 80}, {25, 81}, {26, 79}, {3, 5}};
  std::mt19937 random(seed);
  for (const Size start : sizes) {
    SCOPED_TRACE(testing::Message() << "start " << start.rows << " x " << start.columns);
    Rig rig(start.rows, start.columns, options);
    rig.acceptLineMoves = clearsAndScrolls;
    if (borderInDefault) rig.borderInDefault(borderColours);
    std::int64_t now = 0;
    for (int frame = 0; frame < 120; ++frame) {
      const int changes = static_cast<int>(random() % 4 == 0 ? random() % 400 : random() % 12);
      for (int i = 0; i < changes; ++i) {
        const int row = static_cast<int>(random() % 25) + 1;
        const int column = static_cast<int>(random() % 80) + 1;
        // Runs of one attribute, as prints make them, and single cells in any attribute.
        const int run = static_cast<int>(random() % 3 == 0 ? random() % 20 : 1);
        const auto attribute = static_cast<std::uint8_t>(random() % 256);
        for (int k = 0; k < run && column + k <= 80; ++k) {
          rig.draw(row, column + k, static_cast<std::uint8_t>(random() % 256), attribute);
        }
      }
      if (clearsAndScrolls && random() % 5 == 0) {
        const auto attribute = static_cast<std::uint8_t>(random() % 128);
        for (int row = 1; row <= 25; ++row)
          for (int column = 1; column <= 80; ++column) rig.draw(row, column, 32, attribute);
      }
      if (clearsAndScrolls && random() % 5 == 0) {
        const int bottom = random() % 2 == 0 ? 24 : 25;
        const int lines = static_cast<int>(random() % 2) + 1;
        for (int row = 1; row <= bottom; ++row) {
          for (int column = 1; column <= 80; ++column) {
            const CellContent below = row + lines <= bottom
                                          ? rig.renderer.cellAt(row + lines, column)
                                          : CellContent{32, 0x1E};
            rig.draw(row, column, below.glyph, below.attribute);
          }
        }
      }
      if (random() % 10 == 0) rig.border(static_cast<int>(random() % 16));
      if (random() % 30 == 0) {
        const Size size = sizes[random() % std::size(sizes)];
        rig.resize(size.rows, size.columns);
      }
      now += static_cast<std::int64_t>(random() % 100'000'000);
      rig.flush(now);
      ASSERT_TRUE(rig.showsScreen()) << "frame " << frame;
    }
  }
}

TEST_P(EveryColourTier, RandomSessionsAlwaysMatch) {
  const std::uint32_t seed = GetParam() == ColourEncoding::trueColour ? 11
                             : GetParam() == ColourEncoding::ansi16   ? 12
                                                                      : 13;
  randomSessions({GetParam()}, seed, false);
}

TEST_P(EveryColourTier, RandomSessionsWithClearsAndScrollsAlwaysMatch) {
  for (const bool erase : {true, false}) {
    for (const bool borderInDefault : {false, true}) {
      SCOPED_TRACE(testing::Message() << (erase ? "back colour erase" : "no back colour erase")
                                      << (borderInDefault ? ", border in the default" : ""));
      ASSERT_NO_FATAL_FAILURE(
          randomSessions({GetParam(), false, erase}, 21, true, borderInDefault));
    }
  }
}

// The moves of tests/ShortestMoves.hpp as the renderer writes them and the terminal shows them.
TEST(TerminalRenderer, EachMoveTakesItsShortestForm) {
  for (const expected::ShortestMove& c : expected::shortestMoves) {
    SCOPED_TRACE(c.what);
    Rig rig(25, 80, ColourEncoding::ansi16);
    if (c.fromRow == c.toRow)
      for (int column = c.fromColumn + 1; column < c.toColumn; ++column)
        rig.draw(c.toRow, column, ' ', c.between);
    rig.flush(0);
    rig.draw(c.fromRow, c.fromColumn, 'a', 7);
    rig.flush(1);
    EXPECT_TRUE(rig.showsScreen());
    rig.draw(c.toRow, c.toColumn, 'b', 7);
    EXPECT_EQ(rig.flush(2), std::string(c.move) + 'b');
    EXPECT_TRUE(rig.showsScreen());
  }
}

// The frames after anything the terminal may have done meanwhile begin with an absolute move.
TEST(TerminalRenderer, FramesAfterAResizeBeginWithAnAbsoluteMove) {
  for (const bool erase : {false, true}) {
    SCOPED_TRACE(erase ? "back colour erase" : "no back colour erase");
    Rig rig(25, 80, {ColourEncoding::ansi16, false, erase});
    rig.draw(10, 10, 'a', 7);
    rig.flush(0);
    rig.draw(10, 11, 'b', 7);
    rig.resize(30, 90);
    rig.emulator.feed("\x1b[0m\x1b[2J\x1b[17;3H");  // the terminal cleared and moved meanwhile
    const std::string frame = rig.flush(1);
    const std::size_t opened = frame.find("\x1b[?7l");
    ASSERT_NE(opened, std::string::npos);
    // The first move after the opening modes (the margin reset homes the cursor on some
    // terminals but not all) is CUP.
    EXPECT_EQ(frame.substr(opened + 5, 3), "\x1b[H") << frame.substr(opened + 5, 12);
    EXPECT_TRUE(rig.showsScreen());
  }
}

// A glyph after one in the last column of the bottom row, with the autowrap that another
// program left on: nothing scrolls, the cursor's column there counts as unknown.
TEST(TerminalRenderer, TheBottomRightCellNeverScrolls) {
  Rig rig(25, 80, ColourEncoding::ansi16, true);
  rig.flush(0);
  for (int frame = 1; frame <= 3; ++frame) {
    rig.draw(25, 80, static_cast<std::uint8_t>('a' + frame), 0x1E);
    rig.draw(25, 79, static_cast<std::uint8_t>('A' + frame), 0x1E);
    rig.draw(24, 80, static_cast<std::uint8_t>('k' + frame), 0x1E);
    rig.flush(frame);
    EXPECT_TRUE(rig.showsScreen());
  }
}

// With back colour erase: the erases and line moves a change is written with, and that the
// terminal then shows exactly the screen; without it, no erase and the same screen.
TEST_P(EveryColourTier, ErasesAndLineMovesWhereTheyAreShorter) {
  using Draw = std::function<void(Rig&)>;
  const auto fill = [](Rig& rig) {
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column)
        rig.draw(row, column, static_cast<std::uint8_t>('A' + (row * 7 + column) % 50),
                 static_cast<std::uint8_t>((row + column) % 3 == 0 ? 0x1E : 0x4F));
  };
  const auto blank = [](Rig& rig, int row, int from, int to, std::uint8_t attribute) {
    for (int column = from; column <= to; ++column) rig.draw(row, column, 32, attribute);
  };
  const auto moveUp = [](Rig& rig, int lines) {
    for (int row = 1; row <= 24; ++row)
      for (int column = 1; column <= 80; ++column) {
        const CellContent below =
            row + lines <= 24 ? rig.renderer.cellAt(row + lines, column) : CellContent{32, 0x30};
        rig.draw(row, column, below.glyph, below.attribute);
      }
  };
  const Draw nothing = [](Rig&) {};
  const Draw framed = [&](Rig& rig) {
    fill(rig);
    rig.border(9);
  };
  const Draw resize = [](Rig& rig) { rig.resize(25, 80); };
  const Draw clear = [&](Rig& rig) {
    for (int row = 1; row <= 25; ++row) blank(rig, row, 1, 80, 0x5A);
  };
  const Draw clearAndDraw = [&](Rig& rig) {
    clear(rig);
    rig.draw(3, 3, 'x', 0x1E);
    rig.draw(25, 80, 'y', 0x2E);
  };
  const Draw rowEnd = [&](Rig& rig) { blank(rig, 5, 20, 80, 0x07); };
  const Draw rowMiddle = [&](Rig& rig) { blank(rig, 5, 20, 40, 0x07); };
  const Draw fewBlanks = [&](Rig& rig) { blank(rig, 5, 20, 22, 0x4F); };
  const Draw upOne = [&](Rig& rig) { moveUp(rig, 1); };
  const Draw upTwo = [&](Rig& rig) { moveUp(rig, 2); };
  const Draw newBorder = [](Rig& rig) { rig.border(3); };
  const Draw clearNewBorder = [&](Rig& rig) {
    clear(rig);
    rig.border(2);
  };
  struct Case {
    const char* what;
    int rows, columns;
    Draw setUp, change;
    std::vector<std::string_view> with;     // with back colour erase, in the frame
    std::vector<std::string_view> without;  // with it, not in the frame
  };
  const Case cases[] = {
      {"a repaint after a resize", 25, 80, nothing, resize, {"\x1b[J"}, {"  "}},
      {"a cleared screen", 25, 80, fill, clear, {"\x1b[H", "\x1b[J"}, {"  "}},
      {"a cleared screen, a few glyphs on it", 25, 80, fill, clearAndDraw, {"\x1b[J"}, {"\x1b[K"}},
      {"a row's blank end", 25, 80, fill, rowEnd, {"\x1b[K"}, {"\x1b[J", "  "}},
      {"blanks inside a row", 25, 80, fill, rowMiddle, {"\x1b[21X"}, {"\x1b[J", "\x1b[K"}},
      {"a few blanks are written", 25, 80, fill, fewBlanks, {"   "}, {"\x1b[K", "\x1b[3X"}},
      {"rows moved up by one", 25, 80, fill, upOne, {"\x1b[H\x1b[M", "\x1b[24H\x1b[L"}, {}},
      {"rows moved up by two", 25, 80, fill, upTwo, {"\x1b[2M", "\x1b[2L"}, {"\x1b[J"}},
      {"rows moved up, larger", 31, 100, framed, upOne, {"\x1b[4H\x1b[M", "\x1b[27H\x1b[L"}, {}},
      {"rows moved up, smaller", 20, 70, fill, upOne, {"\x1b[M", "\x1b[20H\x1b[L"}, {}},
      {"a border change, larger", 40, 120, fill, newBorder, {"\x1b[K"}, {}},
      // Around a border no erase of the whole terminal, which would show the border blanked
      // too on a terminal that draws while a frame comes in: the rows are erased one by one.
      {"a cleared screen and a new border, larger",
       31,
       100,
       framed,
       clearNewBorder,
       {"\x1b[80X"},
       {"\x1b[J"}},
      {"a cleared screen, larger", 31, 100, framed, clear, {"\x1b[80X"}, {"\x1b[J"}},
  };
  for (const Case& c : cases) {
    for (const bool erase : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.what << (erase ? "" : ", no back colour erase"));
      Rig rig(c.rows, c.columns, {GetParam(), false, erase});
      rig.acceptLineMoves = true;
      c.setUp(rig);
      rig.flush(0);
      ASSERT_TRUE(rig.showsScreen());
      c.change(rig);
      const std::string frame = rig.flush(TerminalRenderer::frameIntervalNs);
      EXPECT_TRUE(rig.showsScreen());
      if (erase) {
        for (std::string_view part : c.with) EXPECT_NE(frame.find(part), std::string::npos) << part;
        for (std::string_view part : c.without)
          EXPECT_EQ(frame.find(part), std::string::npos) << part;
      } else {
        EXPECT_FALSE(hasCsi(frame, "JKX")) << "an erase";  // ED, EL, ECH
      }
    }
  }
}

// The show's own scatter, drawn through a rig and flushed as the terminal front end flushes it:
// at most once a frame interval and before each bell, which lasts 200 ms.
class ScatterDisplay final : public CharacterDisplay {
 public:
  explicit ScatterDisplay(Rig& rig) : rig_(rig) {}
  void flush() {
    rig_.flush(now_);
    ++frames;
    if (faults.empty() && !rig_.showsScreen())
      faults = "frame " + std::to_string(frames) + ":" + rig_.showsScreen().message();
  }
  void advance(std::int64_t ns) { now_ += ns; }

  CellContent cellAt(int row, int column) const override {
    return rig_.renderer.cellAt(row, column);
  }
  CursorPlace cursorAtStart() const override { return {1, 1}; }
  bool hasDirectBorder() const override { return true; }
  void drawCell(int row, int column, std::uint8_t glyph, std::uint8_t attribute) override {
    rig_.draw(row, column, glyph, attribute);
    now_ += 50;
    if (rig_.renderer.flushDue(now_)) flush();
  }
  void showBorder(int colour) override { rig_.border(colour); }
  void ringBell() override {
    flush();
    now_ += 200'000'000;
  }
  void hideCursor() override { rig_.renderer.hideCursor(); }
  void showCursor(int row, int column) override { rig_.renderer.showCursor(row, column); }

  int frames = 0;
  std::string faults;

 private:
  Rig& rig_;
  std::int64_t now_ = 0;
};

class ScatterPlatform final : public SimulatedParts {
 public:
  explicit ScatterPlatform(Rig& rig) : display_(rig) {}
  ScatterDisplay& scatterDisplay() { return display_; }
  CharacterDisplay& display() override { return display_; }

 private:
  ScatterDisplay display_;
};

// Clears, scrolls, bells, blinking and border changes among the scattered glyphs: every frame
// shows exactly the screen, in every tier, with and without back colour erase, with the border
// in the default background or not, in a terminal of the screen's size, a larger one and one a
// row short.
TEST_P(EveryColourTier, ScattersAlwaysMatch) {
  struct Size {
    int rows, columns;
  };
  for (const Size size : {Size{25, 80}, Size{31, 100}, Size{24, 80}}) {
    for (const int variant : {0, 1, 2, 3}) {
      const bool erase = (variant & 1) == 0;
      const bool borderInDefault = (variant & 2) != 0;
      for (const double seed : {45296.78125, 3.5}) {
        SCOPED_TRACE(testing::Message() << size.rows << " x " << size.columns << ", seed " << seed
                                        << (erase ? "" : ", no back colour erase")
                                        << (borderInDefault ? ", border in the default" : ""));
        Rig rig(size.rows, size.columns, {GetParam(), false, erase});
        rig.acceptLineMoves = true;
        if (borderInDefault) rig.borderInDefault(borderColours);
        ScatterPlatform platform(rig);
        ConsoleServices services(platform);
        Show show(services);
        services.random.seedRandom(seed);
        services.textScreen.clearScreen();
        platform.scatterDisplay().flush();
        show.scatter();
        platform.scatterDisplay().advance(TerminalRenderer::frameIntervalNs);
        platform.scatterDisplay().flush();
        EXPECT_GT(platform.scatterDisplay().frames, 4);
        EXPECT_EQ(platform.scatterDisplay().faults, "");
      }
    }
  }
}

}  // namespace
}  // namespace quillmor
