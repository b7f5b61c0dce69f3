/*
 * Turns the command line into an Options value in one pass from left to right, and holds the help
 * and version texts. Each argument is split into a name and an optional attached value, then
 * matched against the known names; two local helpers fetch a value or set a switch. Anything not
 * accepted ends in refuse, which throws, so a caller gets complete Options or none. Rules between
 * options are checked both inside the loop and after it.
 */
#include "app/Options.hpp"

namespace quillmor {

namespace {

[[noreturn]] void refuse(const std::string& message) {
  throw OptionError("quillmor: " + message + " (see quillmor --help)");
}

// An empty result has two meanings, told apart by automatic: true for "auto", false for text that
// is not a mode.
std::optional<ColourEncoding> parseColours(std::string_view text, bool& automatic) {
  automatic = text == "auto";
  if (text == "16") return ColourEncoding::ansi16;
  if (text == "256") return ColourEncoding::palette256;
  if (text == "truecolor") return ColourEncoding::trueColour;
  return std::nullopt;
}

}  // namespace

Options parseOptions(std::span<const std::string_view> arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    std::string_view name = argument;
    std::optional<std::string_view> attached;
    if (argument.starts_with("--")) {
      // Splits at the first '=': "--scale=2" gives name "--scale" and value "2". A short "-h=x"
      // stays whole and is refused as unknown.
      if (const auto equals = argument.find('='); equals != std::string_view::npos) {
        name = argument.substr(0, equals);
        attached = argument.substr(equals + 1);
      }
    }
    // Call at most once per option: without an attached value it advances i, so the loop skips the
    // argument taken. That argument is taken even if it looks like an option: "--colors --mute"
    // refuses "--mute" as a colour value.
    const auto value = [&]() -> std::string_view {
      if (attached) return *attached;
      if (i + 1 == arguments.size()) refuse("option '" + std::string(name) + "' needs a value");
      return arguments[++i];
    };
    const auto flag = [&](bool& target) {
      if (attached) refuse("option '" + std::string(name) + "' takes no value");
      target = true;
    };

    if (name == "--help" || name == "-h") {
      // Parsing goes on after this, so "--help --bogus" is still refused.
      flag(options.help);
    } else if (name == "--version") {
      flag(options.version);
    } else if (name == "--terminal" || name == "--window") {
      bool given = false;
      // given is only scratch; the call is there to refuse an attached value.
      flag(given);
      const auto wanted =
          name == "--terminal" ? Options::FrontEnd::terminal : Options::FrontEnd::window;
      // Repeating the same front end is fine; only a different one is refused.
      if (options.frontEnd != Options::FrontEnd::automatic && options.frontEnd != wanted)
        refuse("options '--terminal' and '--window' exclude each other");
      options.frontEnd = wanted;
    } else if (name == "--mute") {
      flag(options.run.mute);
    } else if (name == "--colors") {
      const std::string_view text = value();
      bool automatic = false;
      const auto colours = parseColours(text, automatic);
      if (!colours && !automatic)
        refuse("invalid value '" + std::string(text) +
               "' for option '--colors' (auto, 16, 256 or truecolor)");
      // "auto" stores an empty optional, so "--colors 16 --colors auto" ends as automatic.
      options.colours = colours;
    } else if (name == "--time-of-day") {
      const std::string_view text = value();
      const auto time = parseTimeOfDay(text);
      if (!time)
        refuse("invalid value '" + std::string(text) +
               "' for option '--time-of-day' (HH:MM:SS or HH:MM:SS.hh)");
      options.run.startTime = time;
    } else if (name == "--scale") {
      const std::string_view text = value();
      const auto scale = parseWholeNumber(text, 1, 8);
      if (!scale) refuse("invalid value '" + std::string(text) + "' for option '--scale' (1 to 8)");
      options.scale = *scale;
    } else if (argument.starts_with("-")) {
      refuse("unknown option '" + std::string(name) + "'");
    } else {
      refuse("unexpected argument '" + std::string(argument) + "'");
    }
  }
  // Checked after the loop so that the order of the options does not matter. Accepted scales start
  // at 1, so 0 means none was given.
  if (options.scale != 0 && options.frontEnd == Options::FrontEnd::terminal)
    refuse("option '--scale' is for the window, not '--terminal'");
  return options;
}

std::string versionText() {
  return "quillmor " QUILLMOR_VERSION;
}

std::string usageText() {
  return R"(Usage: quillmor [OPTION]...
A self-running text-mode show: an 80 x 25 colour text screen, square-wave tones
and F10 to stop.

Front end (default: the terminal when there is one, else the window when there
is a display):
  --terminal             run in this terminal
  --window               run in a window of its own, with the true look
  --scale N              window only: square pixels at exactly N times (1 to 8);
                         default: fit the screen, keeping the 4:3 shape

Show:
  --mute                 no sound: no audio device, no terminal bell; same pace
  --colors MODE          terminal colours: auto, 16, 256 or truecolor (default
                         auto)
  --time-of-day HH:MM:SS[.hh]
                         the show's clock starts at this time of day and runs
                         on from there (the random sequence follows from it)

  -h, --help             this text
  --version              the version

Keys:
  F10                    stops the show (also with Shift, Ctrl or Alt)
  Ctrl+NumLock           pauses the show (terminals without key releases:
                         Ctrl+S); any other key resumes it
  Alt+Enter              window: full screen on and off
)";
}

}  // namespace quillmor
