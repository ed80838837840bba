// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// One port of the update station, looping by itself:
//   1. wait for a server: an update attempt every few seconds, each an
//      ordinary attempt of the link on this one port (the reset, the
//      synchronisation and the identity; no modem line says that a server
//      is there). An attempt that nothing answered leaves no trace;
//   2. update the server that answers;
//   3. show the result with the unit's identity (or the failure with its
//      reason, which stays until the unit is taken away);
//   4. wait until the unit is taken away: every few seconds a presence
//      check, an attempt that ends once the identity has been read, so the
//      unit is never updated again while it stays. A check that nothing
//      answered means it was taken away; one that reads another identity
//      means another unit stands there now. Units may carry the same
//      identity: a silent check arms the port whatever the identity;
//   5. wait for the next one.
// A port whose device cannot be used (the adapter unplugged, no access,
// held by another program) shows why and is tried again; it is no unit.
//
// What an outcome means here:
//   updated                        a unit updated: recorded, counted
//   failed (programming had begun, a unit failed: recorded, counted by its
//     stopped then too)            reason
//   not found, and something       on an update attempt a unit that is no
//     answered                     server of this kind: failed as above; on
//                                  a presence check the unit is still there
//   not found, the port unusable   no unit: the port's problem, tried again
//   not found, nothing answered    no unit; on a presence check: taken away
//   present (a presence check)     still there, unless another identity
//                                  answered: then another unit stands there
//
// Plain C++ with an injected clock: the loop never reads a clock and never
// waits. Its driver tells it the time with every call, starts the attempts
// it asks for (Due), tells it when an update attempt has begun to program,
// and hands it each attempt's end. It runs beside the other ports' loops and
// never waits for them.
#pragma once

#include "outcome.h"
#include "reasons.h"

#include <cstdint>
#include <optional>
#include <string>

// What a port shows (its tile).
enum class TPortState : std::uint8_t {
  Waiting,     // waiting for a server
  Updating,    // a server is being reprogrammed
  Updated,     // done: the unit's identity, until it is taken away
  Failed,      // failed: the reason and its fix, until the unit is taken away
  PortProblem, // the port cannot be used now: why, tried again
  Stopped,     // the station takes no more units on this port (and none is shown)
};
// "waiting", "updating", "updated", "failed", "port-problem", "stopped".
const char *PortStateName(TPortState State);

// The two attempts a port makes.
enum class TAttemptKind : std::uint8_t {
  Update,   // an ordinary update on this port
  Presence, // ends once the identity has been read: nothing is written
};

// What an attempt's end means for the station.
enum class TPortEvent : std::uint8_t {
  None,
  UnitUpdated, // a unit was updated: one record, counted
  UnitFailed,  // a unit failed: one record, counted by its reason
  TakenAway,   // the unit shown has been taken away
};

// The loop's waits, in milliseconds. The attempts themselves take what the
// line's answer windows give them (a silent presence check about 1.3 s, a
// silent update attempt, the link's two tries on a port, about 2.6 s).
struct TPortTimes {
  std::int64_t WaitGapMs = 1000;      // after an update attempt that found nothing
  std::int64_t FirstCheckMs = 0;      // from a unit's end to its first presence check
  std::int64_t CheckGapMs = 1000;     // between presence checks of a unit still there
  std::int64_t PortRetryMs = 3000;    // after the port itself failed
  std::int64_t AfterGoneMs = 0;       // from a unit seen gone to the next update attempt
};

class TPortLoop {
public:
  explicit TPortLoop(TPortTimes Times = {}) : Times(Times) {}

  // Where the loop stands.
  TPortState State() const { return St; }
  // An attempt is running (between Due's answer and Ended).
  bool Attempting() const { return Running.has_value(); }
  std::optional<TAttemptKind> RunningKind() const { return Running; }
  // The identity of the unit shown (Updated, Failed; Updating once known).
  const std::string &Identity() const { return Unit; }
  // Why it failed (Failed), or why the port cannot be used (PortProblem).
  const TFailure &Failure() const { return Why; }
  // When the next attempt is due; -1 while one runs or when stopped.
  std::int64_t NextAtMs() const { return NextAt; }

  // The attempt to start now, if one is due at NowMs: the driver starts it
  // at once. Nothing while an attempt runs or once stopped.
  std::optional<TAttemptKind> Due(std::int64_t NowMs);
  // The running update attempt reached a server and began to program it.
  void Programming(const std::string &Identity, std::int64_t NowMs);
  // The running attempt ended so (the update's outcome, or the presence
  // check's).
  TPortEvent Ended(const TOutcome &Outcome, std::int64_t NowMs);
  // The station takes no more units on this port. True when the running
  // attempt should be interrupted now: one that is not programming (nothing
  // has been written to a server yet). An attempt that is programming
  // goes on to its end, which is recorded as any other; then the port
  // stops. A port that shows a unit (updated, failed) goes on showing it,
  // for the operator to take it away; any other shows Stopped.
  bool Stop();
  bool Stopping() const { return StopAsked; }
  // Stopped, and no attempt runs any more: nothing more will happen here.
  bool AtRest() const { return StopAsked && !Running; }

  // When the unit shown began (the start of the attempt that reached it),
  // when it ended, and when programming began; -1 when not known.
  std::int64_t UnitBeganMs() const { return Began; }
  std::int64_t UnitEndedMs() const { return EndedAt; }
  std::int64_t ProgrammingBeganMs() const { return ProgAt; }

private:
  void Arm(TPortState NewState, std::int64_t AtMs);
  // Stopped: nothing more is due.
  void Rest();

  TPortTimes Times;
  TPortState St = TPortState::Waiting;
  std::optional<TAttemptKind> Running;
  std::int64_t NextAt = 0; // the first attempt is due at once
  std::int64_t AttemptBegan = -1;
  std::int64_t Began = -1;
  std::int64_t EndedAt = -1;
  std::int64_t ProgAt = -1;
  std::string Unit;
  TFailure Why;
  bool StopAsked = false;
};
