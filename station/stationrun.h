// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// An update station at work, for both of its front ends (the window
// xedo-station, and xedo-update --station): a job per port of the station
// file (stationjob.h), all started at once, each looping by itself on a
// thread of its own; on the main thread what they tell is gathered: every
// unit's record (the history's, with the station's name and the unit's
// position) appended to the history and kept for the shift, the running
// counts, whether any unit is being reprogrammed (each front end protects
// that as it does an update: the window with the wizard's guard, the
// command line with its sleep guard), and the rules for stopping: between
// units, and at once when asked again.
//
// A station whose every unit must be recorded takes no more units once a
// record could not be written: each port stops as it would between units,
// saying why.
#pragma once

#include "history.h"
#include "historyline.h"
#include "shiftcounts.h"
#include "stationfile.h"
#include "stationjob.h"

#include <QElapsedTimer>
#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStationRun : public QObject {
  Q_OBJECT

public:
  // A second stop request within this time of the first stops at once.
  static constexpr qint64 SecondRequestMs = 5000;

  // Setup: the station file read; Image: the release the ports send;
  // Template: the fields every record shares (the program, its version, the
  // computer, the release); the station's name and each unit's position
  // are added here. Image must outlive the run.
  TStationRun(const TStationSetup &Setup, const TFwImage &Image, THistoryRecord Template, std::uint8_t LangIdx,
              TPortTimes Times = {}, QObject *Parent = nullptr);
  // Every port's thread has ended when the run is gone.
  ~TStationRun() override;

  // Where the records go (none: the default, nothing is written). False
  // when a station whose every unit must be recorded cannot write there,
  // with Error saying why; the run must not start then.
  bool SetHistory(std::unique_ptr<THistory> History, QString &Error);

  void Start();
  // How a request to stop (Ctrl+C, a signal, closing) was taken.
  enum class TStopAnswer {
    Stopping, // no unit was being reprogrammed: every port stops now
    Waiting,  // the ports stop, but those reprogramming finish their unit first
    Now,      // a second request: every port stops now, cutting their units
  };
  TStopAnswer StopRequested();
  // Every port stops now, cutting any unit being reprogrammed.
  void StopNow();
  void SetLanguage(std::uint8_t LangIdx);

  const TStationSetup &Setup() const { return Station; }
  std::size_t PortCount() const { return Jobs.size(); }
  const TStationJob &Port(std::size_t I) const { return *Jobs[I]; }
  // Ports reprogramming a unit now, by position.
  std::vector<std::string> ProgrammingPositions() const;
  bool AnyProgramming() const;
  // Every port has stopped.
  bool AllStopped() const;
  bool Stopping() const { return StopAsked; }

  const TShiftCounts &Counts() const { return Tally; }
  // Every unit's record since the start, in the order they ended (written
  // to the history or not).
  const std::vector<THistoryRecord> &Shift() const { return Units; }
  // Saves the shift (shiftfile.h; the format by the name's extension).
  bool SaveShift(const QString &Path, QString &Error) const;
  // When the station started (milliseconds since 1970, UTC).
  qint64 StartedMs() const { return Started; }
  // Why the station takes no more units (a record not written); empty
  // while it does.
  const std::string &HaltReason() const { return Halt; }

signals:
  // What the ports tell, on the main thread.
  void TileChanged(int Index);
  void UnitEnded(int Index, const TOutcome &Outcome);
  void ProgrammingBegan(int Index, const std::string &Identity);
  void TakenAway(int Index, const std::string &Identity);
  // A record could not be written; Halting: so no more units are taken.
  void HistoryFailed(const QString &Error, bool Halting);
  // Every port has stopped.
  void AllPortsStopped();
  // Whether any unit is being reprogrammed, each time that changes.
  void ProgrammingChanged(bool Any);

private:
  void Record(int Index, const TOutcome &Outcome);
  void Changed(int Index);
  // AllPortsStopped, once, when every port has stopped after a stop request.
  void TellIfStopped();

  TStationSetup Station;
  THistoryRecord Template;
  std::vector<std::unique_ptr<TStationJob>> Jobs;
  std::unique_ptr<THistory> History;
  TShiftCounts Tally;
  std::vector<THistoryRecord> Units;
  bool Busy = false; // a unit is being reprogrammed, as told last
  QElapsedTimer FirstRequest;
  bool StopAsked = false;
  bool StoppedTold = false;
  bool HistoryWarned = false;
  std::string Halt;
  qint64 Started = 0;
};
