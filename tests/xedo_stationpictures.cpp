// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// xedo-station-pictures OUT_DIR: the pictures of the update station's
// window for docs/ (scripts/screenshots.sh --station runs it under a
// virtual X server). A station of 8 ports at work, on pseudo-terminals
// served by xedo-sim --control: waiting for a server, two reprogramming,
// two done, one failed while programming, one where something that is no
// server answered, one whose port is not there; pictured in each language
// (station-LANG.png). Then the station is asked to stop: the waiting ports
// stop, the ones reprogramming go on (station-stopping-LANG.png). No
// history is written.
#include "qt_wait.h"
#include "station_fixture.h"
#include "stationrun.h"
#include "stationsetup.h"
#include "stationwindow.h"
#include "tilewidget.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int LimitMs = 180000;
const char *const LangTags[] = {"en", "nl", "de"};

bool Picture(TStation &Window, const QString &Dir, const char *Name) {
  for (std::uint8_t L = 0; L < 3; ++L) {
    Window.SetLanguage(L);
    RunUntil([] { return false; }, 300); // painted
    const QString File = QDir(Dir).filePath(QStringLiteral("%1-%2.png").arg(QString::fromLatin1(Name),
                                                                            QString::fromLatin1(LangTags[L])));
    if (!Window.grab().save(File)) {
      std::fprintf(stderr, "xedo-station-pictures: cannot write %s\n", qPrintable(File));
      return false;
    }
    std::printf("%s\n", qPrintable(File));
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  QApplication App(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: xedo-station-pictures OUT_DIR\n");
    return 2;
  }
  const QString Out = QString::fromLocal8Bit(argv[1]);
  qputenv("XEDO_NO_HISTORY", "1");

  // The bench: what each fixture's server does.
  const std::vector<std::string> Slow{"--turnaround-us", "1500"};
  std::vector<std::unique_ptr<TStationFixture>> Fix;
  Fix.push_back(std::make_unique<TStationFixture>());                          // A1 waiting
  Fix.push_back(std::make_unique<TStationFixture>(Slow));                      // A2 reprogramming
  Fix.push_back(std::make_unique<TStationFixture>());                          // A3 done
  Fix.push_back(std::make_unique<TStationFixture>(std::vector<std::string>{"--fault", "badchecksum@status,index=300"}));
  Fix.push_back(std::make_unique<TStationFixture>(std::vector<std::string>{"--identity", "MODEM-OK00000000"}));
  Fix.push_back(std::make_unique<TStationFixture>(std::vector<std::string>{"--turnaround-us", "900"}));
  Fix.push_back(std::make_unique<TStationFixture>());                          // B3 done
  for (const auto &F : Fix)
    if (F->Path().empty()) {
      std::fprintf(stderr, "xedo-station-pictures: xedo-sim did not start\n");
      return 1;
    }
  TStationSetup Setup;
  Setup.Path = "bench3.station";
  Setup.Name = "Bench 3";
  const char *Names[] = {"A1", "A2", "A3", "A4", "B1", "B2", "B3", "B4"};
  for (std::size_t I = 0; I < 8; ++I) {
    // B4's adapter is not plugged in.
    const std::string Port = I == 7 ? std::string("/dev/ttyUSB7") : Fix[I]->Path();
    Setup.Positions.push_back({Names[I], Port, static_cast<int>(I) + 1});
  }
  TStationRelease Release;
  TStationRun Run(Setup, Release.Image, StationTemplate("xedo-station", Setup, Release), 0);
  TStation Window(Run, Release, 0);
  Window.resize(1280, 800);
  Window.show();
  Run.Start();

  const auto State = [&](std::size_t I) { return Run.Port(I).Tile().State; };
  Fix[1]->Arrive("UNIT-102");
  Fix[2]->Arrive("UNIT-103");
  Fix[3]->Arrive("UNIT-104");
  Fix[4]->Arrive("");
  Fix[5]->Arrive("UNIT-106");
  Fix[6]->Arrive("UNIT-107");
  const bool Ready = RunUntil(
      [&] {
        return State(2) == TPortState::Updated && State(6) == TPortState::Updated &&
               State(3) == TPortState::Failed && State(4) == TPortState::Failed &&
               State(7) == TPortState::PortProblem && State(1) == TPortState::Updating &&
               State(5) == TPortState::Updating && Run.Port(1).Tile().Percent >= 20 &&
               Run.Port(5).Tile().Percent >= 40;
      },
      LimitMs);
  if (!Ready) {
    std::fprintf(stderr, "xedo-station-pictures: the bench did not reach its states\n");
    return 1;
  }
  if (!Picture(Window, Out, "station"))
    return 1;
  Run.StopRequested();
  if (!RunUntil([&] { return State(0) == TPortState::Stopped && State(7) == TPortState::Stopped; }, LimitMs) ||
      !Picture(Window, Out, "station-stopping"))
    return 1;
  Run.StopNow();
  RunUntil([&] { return Run.AllStopped(); }, LimitMs);
  return 0;
}
