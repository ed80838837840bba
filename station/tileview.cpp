// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// A tile's words (see tileview.h).
#include "tileview.h"

#include "escape.h"
#include "reasontexts.h"
#include "stationtexts.h"

// A field added to TTileShown or a failure must be added here too, or a change in it alone passes
// as no change. The language is no field: a waiting tile compares equal before and after a
// language change, though its words differ.
bool TTileShown::operator==(const TTileShown &O) const {
  const auto SameFailure = [](const TFailure &A, const TFailure &B) {
    return A.Reason == B.Reason && A.Phase == B.Phase && A.Port == B.Port && A.Address == B.Address &&
           A.Fault == B.Fault && A.SysCode == B.SysCode && A.SysText == B.SysText && A.Detail == B.Detail &&
           A.PortsTried == B.PortsTried;
  };
  return Position == O.Position && Port == O.Port && State == O.State && Identity == O.Identity &&
         Progress == O.Progress && Percent == O.Percent && MsLeft == O.MsLeft && SameFailure(Failure, O.Failure) &&
         Interrupted == O.Interrupted && Programmed == O.Programmed && AtRest == O.AtRest && StopWhy == O.StopWhy;
}

TTileWords TileWords(const TTileShown &T, std::uint8_t L) {
  using X = TStationText;
  TTileWords W;
  // The identity is raw bytes from the unit, so it is escaped before it goes into the text. With
  // no identity yet the whole line is left out.
  const std::string Server =
      T.Identity.empty() ? std::string() : StationText(X::Server, L, {{'I', EscapedBytes(T.Identity)}});
  // Each state sets the tone, symbol, headline, detail and hint in that order, the order of the
  // fields in TTileWords.
  switch (T.State) {
  case TPortState::Waiting:
    W = {TTileTone::Waiting, "\u2026", StationText(X::Waiting, L), {}, StationText(X::WaitingHint, L)};
    break;
  case TPortState::Updating:
    W = {TTileTone::Busy, "\u21bb", StationText(X::Updating, L),
         T.Progress.empty() ? StationText(X::Starting, L) : T.Progress, StationText(X::KeepConnected, L)};
    // The server's line goes above the progress. With an identity known but no block confirmed,
    // the detail is the server's line and then the starting text.
    if (!Server.empty())
      W.Detail = Server + "\n" + W.Detail;
    break;
  case TPortState::Updated:
    W = {TTileTone::Good, "\u2714", StationText(X::Updated, L), Server, StationText(X::TakeAway, L)};
    break;
  case TPortState::Failed: {
    // The reason and what it needs, then how the station tries it again.
    std::string Why = T.Interrupted ? StationText(X::Interrupted, L) : ReasonText(T.Failure, L);
    // An interrupted update passes no reason, so the advice does not come from a failure that is
    // not shown; Programmed still counts, since a unit cut off halfway needs a new update.
    const std::string Fix = ReasonFixText(T.Interrupted ? TReason::None : T.Failure.Reason, T.Programmed, L);
    if (!Fix.empty())
      Why += "\n" + Fix;
    // Stopped, the station will not try it again: only take it away.
    W = {TTileTone::Bad, "\u2718", StationText(X::Failed, L), Server.empty() ? Why : Server + "\n" + Why,
         StationText(T.AtRest ? X::TakeAway : X::FailedFix, L)};
    break;
  }
  // Here the port is at fault and not a unit, so the detail is the reason alone, without a server
  // line.
  case TPortState::PortProblem:
    W = {TTileTone::Problem, "!", StationText(X::PortProblem, L), ReasonText(T.Failure, L),
         StationText(X::PortRetry, L)};
    break;
  case TPortState::Stopped:
    // A stop on request leaves the detail empty; only a record that could not be written fills it.
    W = {TTileTone::Off, "\u25a0", StationText(X::Stopped, L),
         T.StopWhy.empty() ? std::string() : StationText(X::RecordsFailed, L, {{'D', T.StopWhy}}),
         StationText(X::StoppedHint, L)};
    break;
  }
  return W;
}
