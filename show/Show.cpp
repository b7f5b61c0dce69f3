#include "show/Show.hpp"

#include <cstdio>
#include <cstdlib>

#include "console/Text.hpp"

namespace quillmor {

namespace {
constexpr double pauseSeconds = 2.0;
constexpr double promptSettleSeconds = 0.25;  // the short moment before the key prompt's wait
}  // namespace

Show::Show(ConsoleServices& services) : services_(services) {
  services_.endActions.add(EndActions::keyPrompt, [this] { keyPrompt(); });
  services_.keyboard.setEndProgram([this] { endProgram(); });
}

void Show::run() {
  try {
    runShow();
  } catch (const FatalError& error) {
    fatalErrorEnding(error);
  }
}

void Show::runShow() {
  auto& screen = services_.textScreen;
  // The very first step: no poll precedes it.
  services_.stopKeyTrap.resetKeyTraps();

  step(runShowRoutine, 1);
  services_.random.seedRandom(static_cast<double>(services_.clock.secondsSinceMidnight()));

  armStopKey();

  step(runShowRoutine, 2);
  screen.clearScreen();

  std::uint16_t number = 3;
  for (std::string_view line : introduction) {
    step(runShowRoutine, number++);
    screen.printLine(line);
  }

  // The key wait, two steps a pass: read a key and test it, then go back to the read.
  for (;;) {
    step(runShowRoutine, 15);
    if (!textEquals(services_.keyboard.readKey(), "")) break;
    step(runShowRoutine, 15);
    services_.platform.sleepUntilDue();
  }

  step(runShowRoutine, 16);
  screen.clearScreen();
  step(runShowRoutine, 17);
  screen.printLine(notice);
  step(runShowRoutine, 18);
  pauseTwoSeconds();
  step(runShowRoutine, 19);
  screen.clearScreen();

  displayCycle();
}

double Show::secondsSince(float start) const {
  return Clock::secondsBetween(start, services_.clock.secondsSinceMidnight());
}

void Show::pauseTwoSeconds() {
  step(pauseRoutine, 1);
  pauseStart_ = services_.clock.secondsSinceMidnight();
  // Where the clock will say the pause is over: the platform may sleep until then.
  const TimeOfDay end = Clock::firstTimeAfter(pauseStart_, pauseSeconds);
  for (;;) {
    step(pauseRoutine, 2);
    if (!(secondsSince(pauseStart_) < pauseSeconds)) return;
    step(pauseRoutine, 3);
    services_.platform.sleepUntilDue(end);
  }
}

void Show::endProgram() {
  services_.endActions.runAll();
  services_.platform.exitProcess(0);
  std::abort();  // exitProcess does not return
}

// Standard output is the screen when it is the console; otherwise the bytes go out as they are.
void Show::writeConsoleOutput(std::string_view bytes) {
  if (!services_.keyboard.stdoutIsConsole()) {
    std::string text(bytes);
    for (char& byte : text)
      if (byte == '\r') byte = '\n';
    services_.platform.writeStdout(text);
    return;
  }
  // Character by character, as a stream: a printed text's move to a new row when it does not
  // fit the rest of the row (TextScreen::breakIfNoRoom) does not apply.
  for (char byte : bytes) services_.textScreen.putChar(static_cast<std::uint8_t>(byte));
}

std::string Show::fatalErrorMessage(int number, std::uint16_t routine, std::uint16_t step) {
  char place[16];
  std::snprintf(place, sizeof place, "%04X:%04X", static_cast<unsigned>(routine),
                static_cast<unsigned>(step));
  std::string message = FatalError::messageText(number);
  message += " in ";
  message += "module ";
  message += moduleName;
  message += " at address ";
  message += place;
  return message;
}

std::string Show::fatalErrorLine(int number, std::uint16_t routine, std::uint16_t step) {
  std::string line = "\r";
  line += fatalErrorMessage(number, routine, step);
  line += '\r';
  return line;
}

void Show::fatalErrorEnding(const FatalError& error) {
  writeConsoleOutput(fatalErrorLine(error.number(), routine_, stepNumber_));
  // Shown on the screen, which the platform may take away at the end (a terminal's alternate
  // screen): shown again where the user can still read it.
  if (services_.keyboard.stdoutIsConsole())
    services_.platform.showAfterEnd(fatalErrorMessage(error.number(), routine_, stepNumber_));
  fatalEnding_ = true;
  endProgram();
}

// End action of rank 3: after a fatal error with both standard streams on the console, wait for
// a key before the run ends.
void Show::keyPrompt() {
  if (!fatalEnding_ || !services_.keyboard.stdinIsConsole() ||
      !services_.keyboard.stdoutIsConsole())
    return;
  routine_ = promptRoutine;
  writeConsoleOutput("\rHit any key to return to system");
  const float start = services_.clock.secondsSinceMidnight();
  const TimeOfDay settled = Clock::firstTimeAfter(start, promptSettleSeconds);
  while (secondsSince(start) < promptSettleSeconds) services_.platform.sleepUntilDue(settled);
  while (!services_.keyboard.readKey().empty()) {
  }
  while (services_.keyboard.readKey().empty()) services_.platform.sleepUntilDue();
  writeConsoleOutput("\r");
}

}  // namespace quillmor
