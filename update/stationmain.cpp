// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// xedo-update --station (see stationmain.h).
#include "stationmain.h"

#include "history.h"
#include "sleepguard.h"
#include "releasekeys.h"
#include "stationreport.h"
#include "stationrun.h"
#include "stationsetup.h"
#include "stoprequests.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Brings up an update station without a screen and runs it in the event loop. The station file,
// its ports, the release and the history are settled in turn, and a refusal prints the errors
// gathered and returns ExitUsage before the loop is entered. From there signals do the work: the
// run reports to the station report and the sleep guard, stop signals go to the run, and
// AllPortsStopped leaves the loop with the exit code.
int Refused(const std::vector<std::string> &Errors) {
  for (const std::string &E : Errors)
    std::fprintf(stderr, "%s\n", E.c_str());
  std::fprintf(stderr, "xedo-update: the station does not start\n");
  return ExitUsage;
}

} // namespace

int RunStation(const TCliOptions &Opt) {
  TStationSetup Setup;
  std::vector<std::string> Errors;
  if (!ReadStationFile(Opt.Station, Setup, Errors) || !CheckStationPorts(Setup, Errors))
    return Refused(Errors);
  TStationRelease Release;
  if (!LoadStationRelease(Setup, ReleaseKeys(), Release, Errors))
    return Refused(Errors);

  TStationRun Run(Setup, Release.Image, StationTemplate("xedo-update", Setup, Release), 0);
  // Either switch turns the history off. A station that must record every unit is refused here;
  // when both are set, the message names the option.
  const bool HistoryOff = Opt.NoHistory || THistory::OffByEnvironment();
  if (HistoryOff && Setup.RecordEveryUnit)
    return Refused({StationError(Setup.Path, 0, std::string("every unit must be recorded, but ") +
                                                    (Opt.NoHistory ? "--no-history was given"
                                                                   : "XEDO_NO_HISTORY turns the history off"))});
  QString Why;
  // A false return refuses the start. True with Why filled in means the station may run without
  // its history, which is only said.
  if (!Run.SetHistory(HistoryOff ? nullptr : std::make_unique<THistory>(), Why))
    return Refused({StationError(Setup.Path, 0, "every unit must be recorded, but the history cannot be written: " +
                                                    Why.toStdString())});
  if (!Why.isEmpty())
    std::fprintf(stderr, "xedo-update: the history cannot be written (%s); the station goes on without it\n",
                 qPrintable(Why));

  TStationReport Report(Run, Release, Opt.Json, Opt.Quiet);
  // The computer is kept from sleeping while any unit is being reprogrammed.
  TSleepGuard Awake(QStringLiteral("xedo-update"), QStringLiteral("Reprogramming Korvanelle servers"));
  QObject::connect(&Run, &TStationRun::ProgrammingChanged, &Awake, [&](bool Any) {
    if (Any)
      Awake.Acquire();
    else
      Awake.Release();
  });
  TStopRequests Signals;
  QObject::connect(&Signals, &TStopRequests::received, &Run, [&](int Signal) {
    // Taken before StopRequested() is called, since that call may change which positions are
    // programming.
    const std::vector<std::string> Busy = Run.ProgrammingPositions();
    Report.StopRequested(StopSignalName(Signal), Run.StopRequested(), Busy);
  });
  if (!Signals.Ok())
    std::fputs("xedo-update: cannot watch for Ctrl+C; stopping with it is not safe now\n", stderr);
  QObject::connect(&Run, &TStationRun::AllPortsStopped, &Run, [&] {
    // One failed unit among many updated ones is enough for ExitFailed.
    const int Code = Run.Counts().Failed() > 0 ? ExitFailed : ExitUpdated;
    Report.End(Code);
    QCoreApplication::exit(Code);
  });
  // The opening must come before anything a port prints, so the run starts only after it, with
  // every connection in place.
  Report.Begin();
  Run.Start();
  return QCoreApplication::exec();
}
