// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// One station port at work (see stationport.h).
#include "stationport.h"

// Drives one port by passing calls between the loop, which decides when to attempt what, and the
// session, which carries it out. The owner asks NextDueUs when to call Poll, and Poll starts the
// attempt that is due. The session's progress comes back through StepShown, ViewChanged and Ended,
// which end in Refresh: it builds the tile anew and tells the listener only when the tile has
// changed.
TStationPort::TStationPort(TUpdateSession &Session, const TClock &Clock, const TStationPosition &Position,
                           TStationPortEvents &Events, TPortTimes Times)
    : Clock(Clock), Where(Position), Events(Events), Session(Session), Loop(Times) {
  // Every attempt is on this one port, as a port chosen in the wizard.
  Session.SetPortList({Where.Port});
  Session.SetPortChoice(TPortChoice::Fixed(Where.Port));
  Shown.Position = Where.Name;
  Shown.Port = Where.Port;
}

TStationPort::~TStationPort() = default;

void TStationPort::SetLanguage(std::uint8_t NewLang) {
  LangIdx = NewLang;
  Session.SetLanguage(NewLang);
  Refresh();
}

std::int64_t TStationPort::NextDueUs() const {
  const std::int64_t At = Loop.NextAtMs();
  // A negative time means nothing is due and stays -1; 1500 ms becomes 1500000 us.
  return At < 0 ? -1 : At * 1000;
}

void TStationPort::Poll() {
  const std::optional<TAttemptKind> Kind = Loop.Due(NowMs());
  if (!Kind)
    return;
  if (*Kind == TAttemptKind::Update)
    Session.Start();
  else
    Session.CheckPresence();
}

void TStationPort::Stop(const std::string &Why) {
  StopWhy = Why;
  if (Loop.Stop())
    Session.Interrupt();
  Refresh();
}

void TStationPort::StopNow(const std::string &Why) {
  // Unlike Stop, this interrupts the session whatever Loop.Stop answers. The reason is stored
  // first so that Refresh can put it on a tile at rest.
  StopWhy = Why;
  Loop.Stop();
  Session.Interrupt();
  Refresh();
}

void TStationPort::StepShown(std::uint8_t Step) {
  // The state test keeps ProgrammingBegan from being sent again when the step is shown while the
  // loop is already Updating.
  if (Step == stProgramming && Session.Running() && Loop.State() != TPortState::Updating) {
    Loop.Programming(Session.View().Identity, NowMs());
    Events.ProgrammingBegan(Session.View().Identity);
  }
  Refresh();
}

void TStationPort::ViewChanged() { Refresh(); }

void TStationPort::Ended(const TOutcome &Outcome) {
  // Read before Loop.Ended, which may move on from this unit; TakenAway has to name the one that
  // left.
  const std::string Before = Loop.Identity();
  const TPortEvent Event = Loop.Ended(Outcome, NowMs());
  switch (Event) {
  case TPortEvent::UnitUpdated:
  case TPortEvent::UnitFailed:
    UnitOutcome = Outcome;
    Events.UnitEnded(Outcome);
    break;
  case TPortEvent::TakenAway:
    UnitOutcome.reset();
    Events.TakenAway(Before);
    break;
  case TPortEvent::None: break;
  }
  Refresh();
}

void TStationPort::Refresh() {
  TTileShown T;
  T.Position = Where.Name;
  T.Port = Where.Port;
  T.State = Loop.State();
  T.Identity = Loop.Identity();
  const TSessionView &V = Session.View();
  if (T.State == TPortState::Updating) {
    if (T.Identity.empty())
      T.Identity = V.Identity;
    if (V.Progress.Visible && V.Progress.Pos > 0) {
      T.Progress = V.Progress.Line;
      T.Percent = V.Progress.Percent;
      // In whole seconds: the tile changes as often as its words do.
      T.MsLeft = V.Progress.MsLeft < 0 ? -1 : V.Progress.MsLeft / 1000 * 1000;
    }
  }
  if (T.State == TPortState::Failed || T.State == TPortState::PortProblem) {
    T.Failure = Loop.Failure();
    // UnitOutcome is kept from the last unit that ended, so a port problem must not take its
    // flags.
    T.Interrupted = T.State == TPortState::Failed && UnitOutcome && UnitOutcome->Interrupted;
    T.Programmed = T.State == TPortState::Failed && UnitOutcome && UnitOutcome->Programming;
  }
  T.AtRest = Loop.AtRest();
  if (T.AtRest)
    T.StopWhy = StopWhy;
  if (T == Shown)
    return;
  Shown = std::move(T);
  Events.TileChanged(Shown);
}
