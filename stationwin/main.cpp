// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// xedo-station: the update station's window (stationwindow.h), server after
// server on the ports of a station file. Reads and checks the station file,
// its release and its ports; a station that fails any of them does not
// start (the messages in a box and on standard error, exit code 64). Then
// it runs until the window is closed or a signal asks it to end. See
// --help and the manual page packaging/xedo-station.1.
#include "application.h"
#include "history.h"
#include "releasekeys.h"
#include "langtexts.h"
#include "stationrun.h"
#include "stationsetup.h"
#include "stationtexts.h"
#include "stationwindow.h"
#include "stoprequests.h"

#include <QFileDialog>
#include <QMessageBox>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Used for a bad command line and for a station that cannot start alike. The number also stands in
// the text of Usage, so change both together.
constexpr int ExitRefused = 64;

const char Usage[] =
    "usage: xedo-station [--lang en|nl|de] [FILE]\n"
    "       xedo-station --check FILE\n"
    "The update station: Korvanelle servers updated one after another on the\n"
    "ports of the station file FILE (FILE.station), each port by itself: connect\n"
    "a server, it is updated, take it away, connect the next. With no FILE a\n"
    "station file is asked for.\n"
    "\n"
    "  --lang L      the window's language at start (en, nl, de); otherwise the\n"
    "                station file's, else English\n"
    "  --check       check FILE, its release and its ports as a start does, say\n"
    "                what is wrong, and exit (0: the station would start); no\n"
    "                window, no port opened\n"
    "  --version     print the version and exit\n"
    "  -h, --help    print this help and exit\n"
    "\n"
    "The station file (an INI file, see man xedo-station) names the ports, the\n"
    "release (built-in, or a release file signed by a release key), the\n"
    "station's name and whether every unit must be recorded; the operator cannot\n"
    "change them from the window. Every unit updated or failed is added to the\n"
    "history of updates with the station's name and the unit's position.\n"
    "\n"
    "Exit codes: 0 closed; 64 a usage error, or a station that cannot start (its\n"
    "file, its release, its ports, or a history it must write to); 128 plus the\n"
    "signal's number when a signal ended it.\n";

// Turns a language code into the index that the text functions take. The match is exact, so "EN"
// is refused, and L is left untouched then.
bool LanguageArg(const std::string &A, std::uint8_t &L) {
  if (A == "en")
    L = 0;
  else if (A == "nl")
    L = 1;
  else if (A == "de")
    L = 2;
  else
    return false;
  return true;
}

// Shows a message box, so it may be called only once the application object exists; errors found
// before that go to standard error alone. It returns after the box is closed, with the exit code
// for main to pass on.
int Refused(const std::vector<std::string> &Errors, std::uint8_t L) {
  QString Text;
  for (const std::string &E : Errors) {
    std::fprintf(stderr, "%s\n", E.c_str());
    Text += QString::fromStdString(E) + QLatin1Char('\n');
  }
  std::fprintf(stderr, "xedo-station: the station does not start\n");
  QMessageBox Box(QMessageBox::Critical, QStringLiteral("xedo-station"),
                  QString::fromStdString(StationText(TStationText::CannotStart, L)), QMessageBox::Ok);
  Box.setObjectName(QStringLiteral("CannotStart"));
  Box.setDetailedText(Text);
  Box.setInformativeText(Text);
  Box.exec();
  return ExitRefused;
}

// Reads and checks the station file, its release and its ports.
bool CheckStation(const std::string &File, TStationSetup &Setup, TStationRelease &Release,
                  std::vector<std::string> &Errors) {
  // Stops at the first check that fails, because the later ones use the Setup that reading fills.
  // A file with two ports on one device is therefore not told about its release until the ports
  // are put right.
  return ReadStationFile(File, Setup, Errors) && CheckStationPorts(Setup, Errors) &&
         LoadStationRelease(Setup, ReleaseKeys(), Release, Errors);
}

} // namespace

// Goes from what needs least to what needs most: the arguments, then --check, which ends before
// any window code, then the display, the application, the station's checks and at last the run and
// its window. Anything that must work on a machine without a screen belongs above the display
// test.
int main(int argc, char **argv) {
  std::string File;
  // Empty means that --lang was not given. A plain 0 would not do, since 0 is English and would
  // hide the station file's own language.
  std::optional<std::uint8_t> Lang;
  bool Check = false;
  for (int I = 1; I < argc; ++I) {
    const std::string A = argv[I];
    // Acts as soon as it is reached, so arguments after it are not looked at, while a wrong one
    // before it is still refused.
    if (A == "-h" || A == "--help") {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (A == "--version") {
      std::printf("xedo-station %s, built-in firmware: %s\n", XEDO_VERSION, ImageTitle().c_str());
      return 0;
    }
    if (A == "--check") {
      Check = true;
    } else if (A == "--lang" || A.rfind("--lang=", 0) == 0) {
      // Both spellings are taken: "--lang nl" uses up the next argument, and "--lang=nl" is cut
      // after its 7 leading characters, leaving "nl". A missing value becomes an empty string,
      // which LanguageArg refuses. When the option is repeated, the last one holds.
      const std::string V = A == "--lang" ? (I + 1 < argc ? argv[++I] : "") : A.substr(7);
      std::uint8_t L = 0;
      if (!LanguageArg(V, L)) {
        std::fprintf(stderr, "xedo-station: --lang wants en, nl or de\nTry 'xedo-station --help'.\n");
        return ExitRefused;
      }
      Lang = L;
    } else if (!A.empty() && A[0] == '-') {
      std::fprintf(stderr, "xedo-station: unknown option %s\nTry 'xedo-station --help'.\n", A.c_str());
      return ExitRefused;
    } else if (File.empty()) {
      File = A;
    } else {
      std::fprintf(stderr, "xedo-station: one station file only\nTry 'xedo-station --help'.\n");
      return ExitRefused;
    }
  }
  // Runs the same CheckStation as a real start, but writes its messages to standard error only.
  // The history is not tried here.
  if (Check) {
    if (File.empty()) {
      std::fprintf(stderr, "xedo-station: --check needs a station file\nTry 'xedo-station --help'.\n");
      return ExitRefused;
    }
    TStationSetup Setup;
    TStationRelease Release;
    std::vector<std::string> Errors;
    if (!CheckStation(File, Setup, Release, Errors)) {
      for (const std::string &E : Errors)
        std::fprintf(stderr, "%s\n", E.c_str());
      return ExitRefused;
    }
    std::printf("%s: station %s, %zu ports, release %s (%s)\n", File.c_str(), Setup.Name.c_str(),
                Setup.Positions.size(), ImageTitle(Release.Image).c_str(), Release.Source.c_str());
    return 0;
  }
  // Asked before the application object is made, because Qt ends the program by itself when it
  // finds no display, and this advice would not be seen.
  if (!HasDisplay()) {
    std::fprintf(stderr, "xedo-station: the station's window needs a display, but there is none\n"
                         "(neither DISPLAY nor WAYLAND_DISPLAY is set); on a bench without a screen use\n"
                         "    xedo-update --station FILE\n");
    return 1;
  }

  ChooseEventLoop();
  TApplication App(argc, argv);
  TApplication::setApplicationName(QStringLiteral("xedo-station"));
  // The dialog needs the application object above. Cancelling it gives an empty name, which counts
  // as closing the program and not as an error.
  if (File.empty()) {
    File = QFileDialog::getOpenFileName(nullptr, QStringLiteral("xedo-station"), QString(),
                                        QStringLiteral("*.station"))
               .toStdString();
    if (File.empty())
      return 0;
  }

  TStationSetup Setup;
  TStationRelease Release;
  std::vector<std::string> Errors;
  if (!CheckStation(File, Setup, Release, Errors))
    return Refused(Errors, Lang.value_or(Setup.Language));
  // With --lang nl and a station file that says German this gives 1, Dutch. The refusal box above
  // follows the same rule.
  const std::uint8_t L = Lang.value_or(Setup.Language);

  // The run needs Release.Image for as long as it lives, so Release is declared before it. Locals
  // go in reverse order: the window goes first, then the run with its ports, and the release and
  // the application after them.
  TStationRun Run(Setup, Release.Image, StationTemplate("xedo-station", Setup, Release), L);
  const bool HistoryOff = THistory::OffByEnvironment();
  // SetHistory would refuse this as well, but only here can the message name the environment
  // variable that turned the history off.
  if (HistoryOff && Setup.RecordEveryUnit)
    return Refused({StationError(Setup.Path, 0, "every unit must be recorded, but XEDO_NO_HISTORY turns the history off")},
                   L);
  QString Why;
  if (!Run.SetHistory(HistoryOff ? nullptr : std::make_unique<THistory>(), Why))
    return Refused({StationError(Setup.Path, 0, "every unit must be recorded, but the history cannot be written: " +
                                                    Why.toStdString())},
                   L);
  // Reached with a reason only when the history is optional and could not be written. When it was
  // turned off on purpose Why stays empty, and nothing is printed.
  if (!Why.isEmpty())
    std::fprintf(stderr, "xedo-station: the history cannot be written (%s); the station goes on without it\n",
                 qPrintable(Why));

  TStation Window(Run, Release, L);
  int EndSignal = 0;
  TStopRequests Signals;
  QObject::connect(&Signals, &TStopRequests::received, &Window, [&](int Signal) {
    // Kept for the exit code, since the event loop's own result does not tell that a signal ended
    // the program. After several signals the last one counts.
    EndSignal = Signal;
    Window.EndRequested(Signal);
  });
  Window.show();
  Window.activateWindow();
  // Started last, so that a signal or a port's first news comes when the window and the signal
  // handler are already there.
  Run.Start();
  const int Code = App.exec();
  // For an interrupt from the keyboard, signal 2, this gives 130, as shells report it.
  return EndSignal != 0 ? 128 + EndSignal : Code;
}
