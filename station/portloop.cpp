// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The loop of one station port (see portloop.h).
#include "portloop.h"

const char *PortStateName(TPortState State) {
  switch (State) {
  case TPortState::Waiting: return "waiting";
  case TPortState::Updating: return "updating";
  case TPortState::Updated: return "updated";
  case TPortState::Failed: return "failed";
  case TPortState::PortProblem: return "port-problem";
  case TPortState::Stopped: return "stopped";
  }
  return "waiting";
}

void TPortLoop::Arm(TPortState NewState, std::int64_t AtMs) {
  St = NewState;
  NextAt = AtMs;
}

std::optional<TAttemptKind> TPortLoop::Due(std::int64_t NowMs) {
  if (Running || StopAsked || NextAt < 0 || NowMs < NextAt)
    return std::nullopt;
  // A unit shown is only checked for; any other port looks for one to update.
  Running = St == TPortState::Updated || St == TPortState::Failed ? TAttemptKind::Presence : TAttemptKind::Update;
  AttemptBegan = NowMs;
  NextAt = -1;
  return Running;
}

void TPortLoop::Programming(const std::string &Identity, std::int64_t NowMs) {
  if (Running != TAttemptKind::Update)
    return;
  St = TPortState::Updating;
  Unit = Identity;
  Why = TFailure{};
  Began = AttemptBegan;
  ProgAt = NowMs;
  EndedAt = -1;
}

namespace {

// The port itself could not be used: nothing on it could answer.
bool PortUnusable(const TOutcome &O) {
  switch (O.Failure.Reason) {
  case TReason::NoPermission:
  case TReason::PortBusy:
  case TReason::NotDeviceServer:
  case TReason::PortFailed: return O.Kind == TOutcomeKind::NotFound && !O.Heard;
  default: return false;
  }
}

} // namespace

TPortEvent TPortLoop::Ended(const TOutcome &O, std::int64_t NowMs) {
  if (!Running)
    return TPortEvent::None;
  const TAttemptKind Kind = *Running;
  Running.reset();
  TPortEvent Event = TPortEvent::None;
  // Stopped on request before anything was written: no unit.
  const bool StoppedEarly = O.Interrupted && O.Kind == TOutcomeKind::NotFound;

  // A unit that ended: updated, failed (an update stopped while programming
  // among them), or something that answered and is no server of this kind.
  const bool UnitEnd = O.Kind == TOutcomeKind::Updated || O.Kind == TOutcomeKind::Failed ||
                       (Kind == TAttemptKind::Update && O.Kind == TOutcomeKind::NotFound && O.Heard && !StoppedEarly);
  if (UnitEnd) {
    const bool Ok = O.Kind == TOutcomeKind::Updated;
    if (St != TPortState::Updating) {
      Began = AttemptBegan;
      ProgAt = -1;
    }
    Unit = !O.Identity.empty() ? O.Identity : Unit;
    Why = Ok ? TFailure{} : O.Failure;
    EndedAt = NowMs;
    Arm(Ok ? TPortState::Updated : TPortState::Failed, NowMs + Times.FirstCheckMs);
    Event = Ok ? TPortEvent::UnitUpdated : TPortEvent::UnitFailed;
  } else if (PortUnusable(O)) {
    // Nothing could answer, so nothing is known of a unit shown: it stays.
    if (Kind == TAttemptKind::Update) {
      Why = O.Failure;
      Arm(TPortState::PortProblem, NowMs + Times.PortRetryMs);
    } else {
      Arm(St, NowMs + Times.PortRetryMs);
    }
  } else if (Kind == TAttemptKind::Presence && !O.Interrupted) {
    if (O.Kind == TOutcomeKind::NotFound && !O.Heard) {
      // The next unit may be connected at once: it is looked for at once.
      Event = TPortEvent::TakenAway;
      Unit.clear();
      Why = TFailure{};
      Arm(TPortState::Waiting, NowMs + Times.AfterGoneMs);
    } else if (!O.Identity.empty() && O.Identity != Unit) {
      // Another unit stands there now: the one shown has gone.
      Event = TPortEvent::TakenAway;
      Unit.clear();
      Why = TFailure{};
      Arm(TPortState::Waiting, NowMs);
    } else {
      Arm(St, NowMs + Times.CheckGapMs);
    }
  } else if (Kind == TAttemptKind::Presence) {
    Arm(St, NowMs + Times.CheckGapMs);
  } else {
    // Nothing answered the update attempt (or it was stopped before it
    // reached a server): still waiting.
    Arm(TPortState::Waiting, NowMs + Times.WaitGapMs);
  }
  if (StopAsked)
    Rest();
  return Event;
}

void TPortLoop::Rest() {
  // A unit shown stays shown, for the operator to take it away.
  Arm(St == TPortState::Updated || St == TPortState::Failed ? St : TPortState::Stopped, -1);
}

bool TPortLoop::Stop() {
  StopAsked = true;
  if (!Running) {
    Rest();
    return false;
  }
  return St != TPortState::Updating;
}
