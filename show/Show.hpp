#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/ConsoleServices.hpp"
#include "console/FatalError.hpp"

namespace quillmor {

// The show's own sequence: start, introduction, display cycle, stop key and ending. Every
// step begins with a poll of the stop key (step()), except the very first.
class Show {
 public:
  static constexpr std::string_view notice = "Press F10 any time to stop program.";
  static constexpr std::string_view banner = "Ready for Tolvane Reach Oxby!";
  static constexpr std::string_view moduleName = "QUILLMOR";
  static constexpr std::array<std::string_view, 12> introduction{
      "Vorla K. Dunmiste sure tastes good marinated!",
      "",
      "No, really! I'm serious! She does! Just ask Brund! He has tasted her!",
      "She tastes really really good marinated!",
      "",
      "The doctor says her vinegar-oil level is through the roof! She can",
      "handle it because she's been marinated enough times to become immune",
      "to it!",
      "",
      "Is she related to the immortal Quarla T. Vemmick? No. Rather, it is",
      "in her genetics. One gene makes her taste good marinated and also",
      "lets her withstand it.",
  };
  struct SymbolRow {
    std::string_view alphabet;
    std::string_view notes;
  };
  static constexpr std::array<SymbolRow, 6> symbolRows{{
      {"Tt", "N42 L16 T255"},
      {"[]", "N50 L16 T255"},
      {"*+", "N32 L16 T255"},
      {"Bb", "N48 L16 T255"},
      {"Nn", "N49 L16 T255"},
      {"XYZAMK", "N16 L16 T255"},
  }};
  static constexpr int stopKey = 10;

  // Adds the key prompt's end action (rank 3) and lets readKey end the program.
  explicit Show(ConsoleServices& services);

  // runShow, with every fatal error handed to fatalErrorEnding. Never returns.
  [[noreturn]] void run();

  [[noreturn]] void runShow();
  void pauseTwoSeconds();
  [[noreturn]] void displayCycle();
  // The display cycle's two long steps, also run on their own by the benchmarks.
  void playSymbolRows();
  void scatter();
  [[noreturn]] void stopHandler();
  [[noreturn]] void endProgram();
  [[noreturn]] void fatalErrorEnding(const FatalError& error);
  // The fatal-error line, its line ends as code 13.
  static std::string fatalErrorLine(int number, std::uint16_t routine, std::uint16_t step);
  // The same line without its line ends.
  static std::string fatalErrorMessage(int number, std::uint16_t routine, std::uint16_t step);

  // Where the running step is: routine and step number, printed in the fatal-error line.
  std::uint16_t placeRoutine() const noexcept { return routine_; }
  std::uint16_t placeStep() const noexcept { return stepNumber_; }

 private:
  // Routines, for the place of a step.
  // NOLINTNEXTLINE(performance-enum-size): a routine number is 16 bits, as placeRoutine gives it
  enum Routine : std::uint16_t {
    runShowRoutine = 1,
    pauseRoutine = 2,
    cycleRoutine = 3,
    stopRoutine = 4,
    promptRoutine = 5,
  };

  // Begins a step: notes where the show is, then polls the stop key.
  void step(Routine routine, std::uint16_t number) {
    routine_ = routine;
    stepNumber_ = number;
    services_.stopKeyTrap.pollStopKey();
  }
  void armStopKey();
  void randomColours();
  double secondsSince(float start) const;
  void writeConsoleOutput(std::string_view bytes);
  void keyPrompt();

  ConsoleServices& services_;
  std::uint16_t routine_ = 0;
  std::uint16_t stepNumber_ = 0;
  bool fatalEnding_ = false;
  // The show's variables, Single like every numeric variable of the show.
  float pauseStart_ = 0.0f;
  float column_ = 0.0f;
  float row_ = 0.0f;
  float glyph_ = 0.0f;
  float scatterCount_ = 0.0f;
};

}  // namespace quillmor
