/*
 * Runs command lines through parseOptions and checks either the resulting Options or the exact
 * text of the OptionError thrown. Expected results are default Options plus the fields a row
 * changes, so an option that also disturbed another compared field would fail. Further tests call
 * parseTimeOfDay directly and search the help and version texts.
 */
#include "app/Options.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace quillmor {
namespace {

// Lets a test write a braced list where the tables hold a vector. The vector holds views, not
// text, and is gone on return, so the characters must belong to the caller.
Options parse(std::initializer_list<std::string_view> arguments) {
  const std::vector<std::string_view> list(arguments);
  return parseOptions(list);
}

struct AcceptedCase {
  std::vector<std::string_view> arguments;
  Options expected;
};

Options with(auto change) {
  Options options;
  change(options);
  return options;
}

Options atTimeOfDay(TimeOfDay time) {
  // Capturing time by reference works because with() calls the lambda before atTimeOfDay returns.
  return with([&](Options& o) { o.run.startTime = time; });
}

TEST(Options, EveryOptionIsTaken) {
  using FrontEnd = Options::FrontEnd;
  // A second --colors replaces the first, so 256 followed by auto equals the default again, and
  // --window may be repeated. Scale is decimal whatever its leading zeros: 08 is 8, and a long run
  // of zeros before a 1 is no overflow.
  const AcceptedCase cases[] = {
      {{}, Options{}},
      {{"--help"}, with([](Options& o) { o.help = true; })},
      {{"-h"}, with([](Options& o) { o.help = true; })},
      {{"--version"}, with([](Options& o) { o.version = true; })},
      {{"--terminal"}, with([](Options& o) { o.frontEnd = FrontEnd::terminal; })},
      {{"--window"}, with([](Options& o) { o.frontEnd = FrontEnd::window; })},
      {{"--window", "--window"}, with([](Options& o) { o.frontEnd = FrontEnd::window; })},
      {{"--mute"}, with([](Options& o) { o.run.mute = true; })},
      {{"--colors", "auto"}, Options{}},
      {{"--colors", "16"}, with([](Options& o) { o.colours = ColourEncoding::ansi16; })},
      {{"--colors=256"}, with([](Options& o) { o.colours = ColourEncoding::palette256; })},
      {{"--colors", "truecolor"}, with([](Options& o) { o.colours = ColourEncoding::trueColour; })},
      {{"--colors", "256", "--colors", "auto"}, Options{}},
      {{"--time-of-day", "12:34:56"}, atTimeOfDay({12, 34, 56, 0})},
      {{"--time-of-day=23:59:59.99"}, atTimeOfDay({23, 59, 59, 99})},
      {{"--time-of-day", "00:00:00.00"}, atTimeOfDay({0, 0, 0, 0})},
      {{"--scale", "2"}, with([](Options& o) { o.scale = 2; })},
      {{"--scale=8", "--window"}, with([](Options& o) {
         o.scale = 8;
         o.frontEnd = FrontEnd::window;
       })},
      {{"--scale", "08"}, with([](Options& o) { o.scale = 8; })},
      {{"--scale", "0008"}, with([](Options& o) { o.scale = 8; })},
      {{"--scale", "00008"}, with([](Options& o) { o.scale = 8; })},
      {{"--scale=0000000000000000000001"}, with([](Options& o) { o.scale = 1; })},
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(parseOptions(c.arguments), c.expected);
  }
}

struct RefusedCase {
  std::vector<std::string_view> arguments;
  const char* message;
};

TEST(Options, RefusalsNameWhatIsRefused) {
  // Values are quoted as typed, 00009 and not 9, but an unknown option is named without its value:
  // --bogus=1 is reported as --bogus. --scale with --terminal is refused in either order, so the
  // conflict must not depend on which was read first.
  const RefusedCase cases[] = {
      {{"--bogus"}, "quillmor: unknown option '--bogus' (see quillmor --help)"},
      {{"-x"}, "quillmor: unknown option '-x' (see quillmor --help)"},
      {{"--bogus=1"}, "quillmor: unknown option '--bogus' (see quillmor --help)"},
      {{"show"}, "quillmor: unexpected argument 'show' (see quillmor --help)"},
      {{"--help=yes"}, "quillmor: option '--help' takes no value (see quillmor --help)"},
      {{"--terminal", "--window"},
       "quillmor: options '--terminal' and '--window' exclude each other (see quillmor --help)"},
      {{"--colors"}, "quillmor: option '--colors' needs a value (see quillmor --help)"},
      {{"--colors", "88"},
       "quillmor: invalid value '88' for option '--colors' (auto, 16, 256 or truecolor) "
       "(see quillmor --help)"},
      {{"--scale", "0"},
       "quillmor: invalid value '0' for option '--scale' (1 to 8) (see quillmor --help)"},
      {{"--scale", "9"},
       "quillmor: invalid value '9' for option '--scale' (1 to 8) (see quillmor --help)"},
      {{"--scale", "+2"},
       "quillmor: invalid value '+2' for option '--scale' (1 to 8) (see quillmor --help)"},
      {{"--scale=2x"},
       "quillmor: invalid value '2x' for option '--scale' (1 to 8) (see quillmor --help)"},
      {{"--time-of-day"}, "quillmor: option '--time-of-day' needs a value (see quillmor --help)"},
      {{"--scale", "00009"},
       "quillmor: invalid value '00009' for option '--scale' (1 to 8) (see quillmor --help)"},
      {{"--scale", "99999999999999999999"},
       "quillmor: invalid value '99999999999999999999' for option '--scale' (1 to 8) "
       "(see quillmor --help)"},
      {{"--terminal", "--scale", "2"},
       "quillmor: option '--scale' is for the window, not '--terminal' (see quillmor --help)"},
      {{"--scale=2", "--terminal"},
       "quillmor: option '--scale' is for the window, not '--terminal' (see quillmor --help)"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    try {
      parseOptions(c.arguments);
      // Reached when nothing was thrown; without it an accepted bad command line would pass
      // unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const OptionError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(Options, TimeOfDayIsStrict) {
  // Fields have two digits and a limit: 1:02:03 is too short, 24:00:00 and 12:00:60 are one past
  // the end. Hundredths are two digits or absent together with their point, so .5 and .100 both
  // fail.
  for (std::string_view bad :
       {"24:00:00", "12:60:00", "12:00:60", "12:00:00.100", "1:02:03", "12:00", "12:00:00.",
        "12:00:00.5", "12-00-00", "-1:00:00", "ab:cd:ef", "12:00:00.-1", " 12:00:00", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseTimeOfDay(bad).has_value());
    EXPECT_THROW(parse({"--time-of-day", bad}), OptionError);
  }
  // The parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(parseTimeOfDay("07:08:09.10"), (TimeOfDay{7, 8, 9, 10}));
}

TEST(Options, HelpNamesEveryOptionAndTheKeys) {
  const std::string usage = usageText();
  for (const char* word : {"--terminal", "--window", "--scale", "--mute", "--colors",
                           "--time-of-day", "--help", "--version", "F10", "Ctrl+NumLock"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
  EXPECT_TRUE(versionText().starts_with("quillmor "));
}

TEST(Options, HelpFitsEightyColumns) {
  const std::string usage = usageText();
  std::size_t start = 0;
  // end - start leaves out the newline. After the loop, start is just past the last newline, which
  // equals usage.size() only if the text ends with one; otherwise the tail would have escaped the
  // width check.
  for (std::size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
  EXPECT_EQ(start, usage.size()) << "the last line has no line end";
}

}  // namespace
}  // namespace quillmor
