// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What xedo-update --station prints, for benches without a screen: one
// line per unit (its position, port, identity and outcome; why it failed on
// standard error as well), a port that cannot be used said once on standard
// error until it can again, and the counts when the station stops. With
// --json one JSON object a line instead (the events below, for a line's own
// systems); quiet, only the units (in JSON the "unit" and "interrupt"
// events).
//   {"event":"station","name":N,"ports":[{"position":P,"port":D}...],
//    "record_every_unit":B,"firmware":T,"source":S,"blocks":N,"signed":B,
//    "signer":K}                                       once, first
//   {"event":"port","position":P,"port":D,"state":S,"identity":ID,
//    "reason":R,"message":M,"stopped":true}
//                                  each change of a port's state: waiting,
//                                  updating, updated, failed, port-problem,
//                                  stopped; identity and reason where known;
//                                  "stopped" once it takes no more units (a
//                                  unit shown stays shown: updated, failed)
//   {"event":"progress","position":P,"port":D,"percent":N,"seconds_left":N}
//                                  at most once a second a port
//   {"event":"unit","position":P,"port":D,"identity":ID,"outcome":O,
//    "reason":R,"phase":PH,"block":"0xNNNN","duration_ms":N,"message":M}
//                                  one a unit, as its record
//   {"event":"taken-away","position":P,"port":D,"identity":ID}
//   {"event":"history","message":M,"halting":B}   a record not written
//   {"event":"interrupt","signal":S,"action":A,"programming":[P...]}
//                                  A: "stopping", "waiting" (for the units
//                                  being reprogrammed), "stopped"
//   {"event":"done","updated":N,"failed":N,"failed_by_reason":{R:N},
//    "unit_ms":N,"exit_code":N}                        once, last
#pragma once

#include "stationrun.h"
#include "stationsetup.h"

#include <QElapsedTimer>
#include <QObject>

#include <cstdio>
#include <string>
#include <vector>

class TStationReport : public QObject {
  Q_OBJECT

public:
  TStationReport(TStationRun &Run, const TStationRelease &Release, bool Json, bool Quiet, std::FILE *Out = stdout,
                 std::FILE *Err = stderr);

  // The opening line (or event).
  void Begin();
  // A request to stop by the signal named, as the run took it.
  void StopRequested(const std::string &Signal, TStationRun::TStopAnswer Answer,
                     const std::vector<std::string> &Programming);
  // The counts, when the station has stopped.
  void End(int ExitCode);

private:
  void Tile(int Index);
  void Unit(int Index, const TOutcome &Outcome);
  void Gone(int Index, const std::string &Identity);
  void HistoryFailed(const QString &Error, bool Halting);
  void Say(const std::string &Line);
  void Warn(const std::string &Words);

  TStationRun &Run;
  const TStationRelease &Release;
  bool Json;
  bool Quiet;
  std::FILE *Out;
  std::FILE *Err;
  struct TPortSeen {
    TPortState State = TPortState::Waiting;
    bool AtRest = false;
    bool Told = false;           // a state has been told (JSON)
    std::string Problem;         // the port problem said last
    QElapsedTimer LastProgress;  // JSON progress, at most once a second
  };
  std::vector<TPortSeen> Seen;
};
