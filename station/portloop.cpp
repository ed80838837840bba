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

TPortEvent TPortLoop::Ended(const TAttemptEnd &E, std::int64_t NowMs) {
  if (!Running)
    return TPortEvent::None;
  const TAttemptKind Kind = *Running;
  const bool WasProgramming = St == TPortState::Updating;
  Running.reset();
  using K = TAttemptEnd::TKind;
  TPortEvent Event = TPortEvent::None;

  // A unit that ended: updated, failed (an interrupted update among them),
  // or something that answered and could not be updated.
  const bool UnitEnd = E.Kind == K::Updated || E.Kind == K::Failed || (E.Kind == K::Interrupted && WasProgramming) ||
                       (Kind == TAttemptKind::Update && E.Kind == K::NotFound && E.Answered);
  if (UnitEnd) {
    const bool Ok = E.Kind == K::Updated;
    if (!WasProgramming) {
      Began = AttemptBegan;
      ProgAt = -1;
    }
    Unit = !E.Identity.empty() ? E.Identity : Unit;
    Why = Ok ? TFailure{} : E.Failure;
    EndedAt = NowMs;
    Arm(Ok ? TPortState::Updated : TPortState::Failed, NowMs + Times.FirstCheckMs);
    Event = Ok ? TPortEvent::UnitUpdated : TPortEvent::UnitFailed;
  } else if (E.Kind == K::PortFault) {
    // Nothing could answer, so nothing is known of a unit shown: it stays.
    if (Kind == TAttemptKind::Update) {
      Why = E.Failure;
      Arm(TPortState::PortProblem, NowMs + Times.PortRetryMs);
    } else {
      Arm(St, NowMs + Times.PortRetryMs);
    }
  } else if (Kind == TAttemptKind::Presence && E.Kind != K::Interrupted) {
    if (!E.Answered) {
      Event = TPortEvent::TakenAway;
      Unit.clear();
      Why = TFailure{};
      Arm(TPortState::Waiting, NowMs + Times.WaitGapMs);
    } else if (!E.Identity.empty() && E.Identity != Unit) {
      // Another unit stands there now: the one shown has gone.
      Event = TPortEvent::TakenAway;
      Unit.clear();
      Why = TFailure{};
      Arm(TPortState::Waiting, NowMs);
    } else {
      Arm(St, NowMs + Times.CheckGapMs);
    }
  } else if (E.Kind == K::Interrupted && Kind == TAttemptKind::Presence) {
    Arm(St, NowMs + Times.CheckGapMs);
  } else {
    // Nothing answered the update attempt (or it was interrupted before it
    // reached a server): still waiting.
    Arm(TPortState::Waiting, NowMs + Times.WaitGapMs);
  }
  if (StopAsked)
    Arm(TPortState::Stopped, -1);
  return Event;
}

bool TPortLoop::Stop() {
  StopAsked = true;
  if (!Running) {
    Arm(TPortState::Stopped, -1);
    return false;
  }
  return St != TPortState::Updating;
}
