// What the web page must show and sound for a start time, from the show run on the simulated
// machine: the pictures of the introduction, the notice, the pause after the symbol rows and
// the pause after the scatter of the first display cycle, each with its blinking cells shown
// and hidden, as the page's canvas holds them at ?scale=1 (672 x 432 pixels with the border of
// 16 dots, RGBA); and the tone queue's entries of the first symbol row as the show sends them
// to the tone output. Given a number of pauses, also the later pauses' pictures, by which the
// measuring scripts tell where the page's show is.
//
// Usage: web_expected HH:MM:SS.hh DIRECTORY [PAUSES]
// Writes DIRECTORY/NAME-shown.rgba and NAME-hidden.rgba for NAME intro, notice, symbols and
// scatter (the first three pauses) and pause-N for the pauses after them up to PAUSES (3), and
// DIRECTORY/tones.json: [[divisor, ticks], ...] of the first symbol row.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console/ConsoleServices.hpp"
#include "platform/kit/OptionValues.hpp"
#include "platform/picture/PictureScaler.hpp"
#include "platform/picture/TextPicture.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "show/Show.hpp"

namespace {

using namespace quillmor;

constexpr int border = PictureScaler::minimumBorderDots;
constexpr int width = PictureScaler::framedWidth;
constexpr int height = PictureScaler::framedHeight;
constexpr std::uint16_t pauseRoutine = 2;  // Show's routine number of pauseTwoSeconds
constexpr std::uint16_t runShowRoutine = 1;
constexpr std::uint16_t keyWaitStep = 15;

struct Done {};

// The picture of the simulated screen, dot for dot from TextPicture, the border around it.
void writePicture(const SimPlatform& sim, const std::string& path, bool blinkHidden) {
  TextPicture picture;
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      picture.setCell(row, column, sim.cell(row, column));
  picture.setBorder(sim.border());
  picture.setBlinkHidden(blinkHidden);
  picture.paint();
  const std::uint32_t ring = textPalette[static_cast<std::size_t>(sim.border() & 0x0F)];
  std::vector<unsigned char> bytes;
  bytes.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int tx = x - border;
      const int ty = y - border;
      const bool text =
          tx >= 0 && ty >= 0 && tx < TextPicture::textWidth && ty < TextPicture::textHeight;
      const std::uint32_t rgb = text ? picture.dot(tx, ty) : ring;
      bytes.insert(bytes.end(),
                   {static_cast<unsigned char>(rgb >> 16), static_cast<unsigned char>(rgb >> 8),
                    static_cast<unsigned char>(rgb), 255});
    }
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void writeBoth(const SimPlatform& sim, const std::string& directory, const char* name) {
  writePicture(sim, directory + "/" + name + "-shown.rgba", false);
  writePicture(sim, directory + "/" + name + "-hidden.rgba", true);
}

// The divisors the tone output was given after its first opening, with the ticks each held.
void writeTones(const SimPlatform& sim, const std::string& path, int entries) {
  const auto& events = sim.toneEvents();
  std::vector<std::pair<int, std::int64_t>> tones;
  const SimPlatform::Nanoseconds tick = SimPlatform::tickTime(0, 1);
  for (std::size_t i = 0; i + 1 < events.size() && static_cast<int>(tones.size()) < entries; ++i) {
    if (events[i].kind != SimPlatform::ToneEventKind::divisor) continue;
    const std::int64_t ticks = (events[i + 1].at - events[i].at + tick / 2) / tick;
    tones.emplace_back(events[i].divisor, ticks);
  }
  std::ofstream out(path);
  out << "[";
  for (std::size_t i = 0; i < tones.size(); ++i)
    out << (i == 0 ? "" : ", ") << "[" << tones[i].first << ", " << tones[i].second << "]";
  out << "]\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: web_expected HH:MM:SS.hh DIRECTORY [PAUSES]\n");
    return 2;
  }
  const int pauseCount = argc == 4 ? std::atoi(argv[3]) : 3;
  if (pauseCount < 3) {
    std::fprintf(stderr, "web_expected: PAUSES is at least 3\n");
    return 2;
  }
  const std::optional<TimeOfDay> start = quillmor::parseTimeOfDay(argv[1]);
  if (!start) {
    std::fprintf(stderr, "web_expected: not a time of day: %s\n", argv[1]);
    return 2;
  }
  const std::string directory = argv[2];

  SimPlatform::Options options;
  options.startTime = *start;
  SimPlatform sim(options);
  ConsoleServices services(sim);
  Show show(services);
  constexpr SimPlatform::Nanoseconds keyAt = SimPlatform::second;
  sim.scheduleKeyStroke(keyAt, scanCodes::space, 0, PendingKey{' ', scanCodes::space});

  // The moments, as the show's place tells them: its key wait, and the first waiting pass of each
  // pause (the notice's, the symbol rows', the scatter's). Between two pauses something is
  // drawn, but not always a waiting pass made (a scatter without a bell makes none).
  bool introShot = false;
  bool inPause = false;
  std::int64_t drawsBefore = -1;
  int pauses = 0;
  const char* pauseNames[] = {"notice", "symbols", "scatter"};
  sim.setOnWait([&] {
    if (!introShot && show.placeRoutine() == runShowRoutine && show.placeStep() == keyWaitStep) {
      writeBoth(sim, directory, "intro");
      introShot = true;
    }
    const bool pause = show.placeRoutine() == pauseRoutine;
    const bool drawn = sim.drawCount() != drawsBefore;
    drawsBefore = sim.drawCount();
    if (pause && (!inPause || drawn)) {
      const std::string name =
          pauses < 3 ? pauseNames[pauses] : "pause-" + std::to_string(pauses + 1);
      writeBoth(sim, directory, name.c_str());
      if (++pauses == pauseCount) throw Done{};
    }
    inPause = pause;
  });
  try {
    show.run();
  } catch (const Done&) {
  } catch (const ProgramEnded&) {
    std::fprintf(stderr, "web_expected: the show ended early\n");
    return 1;
  }
  // The first symbol row: 80 notes, each with its gap.
  writeTones(sim, directory + "/tones.json", 160);
  return 0;
}
