// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// One port of the update station at work: its loop (portloop.h) over the
// port's update session (session.h), of which the station is one more
// painter. The loop says when the next attempt is due and of which kind;
// the session runs it, an ordinary update on this one fixed port or a
// presence check; the session's outcome goes back to the loop. What the
// port shows is its tile (tileview.h); every unit that ends is told with
// its outcome, for its one record.
//
// Plain C++, no threads of its own: all calls on the session's thread. The
// driver makes the session (with its port, ticker and clock), hands on
// what the session tells, and calls Poll() when NextDueUs() has come and after every call of its own,
// since an attempt may be due at once. The station's window and
// xedo-update --station drive one per port, each on a thread of its own
// (the Qt session, live/livelink.h); the tests and the benchmarks drive
// them on virtual time.
#pragma once

#include "clock.h"
#include "outcome.h"
#include "portloop.h"
#include "session.h"
#include "stationfile.h"
#include "tileview.h"

#include <cstdint>
#include <optional>
#include <string>

// What a station port tells its driver, from inside its own calls (the
// receiver must not destroy the port there).
class TStationPortEvents {
public:
  virtual ~TStationPortEvents() = default;
  // The tile shows something else now.
  virtual void TileChanged(const TTileShown &Tile) { (void)Tile; }
  // A unit ended, updated or failed: its update's outcome (one record).
  virtual void UnitEnded(const TOutcome &Outcome) { (void)Outcome; }
  // Programming began on a unit with this identity.
  virtual void ProgrammingBegan(const std::string &Identity) { (void)Identity; }
  // The unit shown has been taken away (or another stands there now).
  virtual void TakenAway(const std::string &Identity) { (void)Identity; }
};

class TStationPort {
public:
  // Session, Clock and Events must outlive the port. The session is set to
  // this one port.
  TStationPort(TUpdateSession &Session, const TClock &Clock, const TStationPosition &Where,
               TStationPortEvents &Events, TPortTimes Times = {});
  ~TStationPort();
  TStationPort(const TStationPort &) = delete;
  TStationPort &operator=(const TStationPort &) = delete;

  // The language of the tile's words (the session's view too).
  void SetLanguage(std::uint8_t LangIdx);
  std::uint8_t Language() const { return LangIdx; }

  // Starts the attempt that is due now, if one is.
  void Poll();
  // When Poll() is due next, on the clock given; -1 while an attempt runs
  // or once stopped.
  std::int64_t NextDueUs() const;
  // What the session told (TSessionEvents), handed on by the driver.
  void StepShown(std::uint8_t Step);
  void Ended(const TOutcome &Outcome);
  void ViewChanged();

  // No more units on this port: an attempt that is not programming ends
  // now; a unit being programmed goes on to its end, which is told as any
  // other. Why: a record could not be written, in the system's words
  // (shown on the tile once stopped); empty when stopped on request.
  void Stop(const std::string &Why = {});
  // Stops now: a unit being programmed too (its update fails as
  // interrupted, and is told).
  void StopNow(const std::string &Why = {});

  const TTileShown &Tile() const { return Shown; }
  TPortState State() const { return Loop.State(); }
  // A unit is being reprogrammed: the station must not be closed unasked,
  // nor the computer sleep.
  bool Programming() const { return Loop.State() == TPortState::Updating; }
  // No more units here, and no attempt runs.
  bool Stopped() const { return Loop.AtRest(); }
  const TPortLoop &PortLoop() const { return Loop; }
  TUpdateSession &UpdateSession() { return Session; }
  const TStationPosition &Position() const { return Where; }

private:
  std::int64_t NowMs() const { return Clock.NowUs() / 1000; }
  // The tile made anew from the loop and the session's view, and told when
  // it changed.
  void Refresh();

  const TClock &Clock;
  TStationPosition Where;
  TStationPortEvents &Events;
  TUpdateSession &Session;
  TPortLoop Loop;
  std::uint8_t LangIdx = 0;
  std::optional<TOutcome> UnitOutcome; // the outcome of the unit shown
  std::string StopWhy;
  TTileShown Shown;
};
