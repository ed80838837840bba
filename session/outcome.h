// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// How one update (or one presence check) ended: the one record of an
// attempt that every front end shows, puts into words and keeps in the
// history (record.h). The session makes it when the update ends.
#pragma once

#include "reasons.h"

#include <cstdint>
#include <string>

enum class TOutcomeKind : std::uint8_t {
  Updated,  // the server was updated (stSuccess)
  Failed,   // the update failed once programming had begun (stError), or was stopped then
  NotFound, // no server was found (stNotFound), or the update was stopped while connecting
  Present,  // a presence check found a server: it answered with its identity, nothing was sent beyond
};

struct TOutcome {
  TOutcomeKind Kind = TOutcomeKind::NotFound;
  // The port: the attempt's; for NotFound the port chosen, empty for a scan.
  std::string Port;
  // The server reached (raw bytes after "XEDOSERV", identity.h); for
  // NotFound the server the reason comes from, if it identified itself;
  // empty when none did.
  std::string Identity;
  // Something answered at all in the last attempt (even if not as a server
  // does): a presence check that found nothing tells an empty port from a
  // device that is not a server.
  bool Heard = false;
  // Why it failed: the attempt's reason (Failed) or the scan's (NotFound);
  // TReason::None for Updated and Present. Failure.Address is the block.
  TFailure Failure;
  // Stopped on request (Ctrl+C, the window or the page closed): the reason
  // is then "interrupted". (A presence check that ends after the identity
  // ends as a stopped attempt does, but is Present, not interrupted.)
  bool Interrupted = false;
  // Programming had begun: unless updated, the server needs a new update.
  bool Programming = false;
  // From the start of connecting to the end; -1: not known.
  long long DurationMs = -1;
  // The outcome of a presence check (CheckPresence), found or not: never
  // kept in the history.
  bool PresenceCheck = false;
  // The server was the simulated one (the demo, the web page's "try it"):
  // such an update is never kept in a person's history (record.h).
  bool Simulated = false;

  bool Ok() const { return Kind == TOutcomeKind::Updated || Kind == TOutcomeKind::Present; }
  int Block() const { return Failure.Address; }
};

// What the history and machine-readable output call an outcome:
// "updated", "error", "not-found", "present".
const char *OutcomeName(TOutcomeKind Kind);
// Its reason: "interrupted" for one stopped on request, else ReasonName().
inline constexpr const char *InterruptedReasonName = "interrupted";
const char *OutcomeReasonName(const TOutcome &Outcome);
// Where it failed, PhaseName(); nullptr when it did not fail or was stopped.
const char *OutcomePhaseName(const TOutcome &Outcome);
