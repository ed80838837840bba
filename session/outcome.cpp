// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "outcome.h"

const char *OutcomeName(TOutcomeKind Kind) {
  switch (Kind) {
  case TOutcomeKind::Updated: return "updated";
  case TOutcomeKind::Failed: return "error";
  case TOutcomeKind::NotFound: return "not-found";
  case TOutcomeKind::Present: return "present";
  }
  // Reached only by a value outside the enumeration, which then reads as a failure.
  return "error";
}

const char *OutcomeReasonName(const TOutcome &O) {
  // Tested first because a stopped update still carries the link's failure, whose reason would
  // otherwise be named.
  if (O.Interrupted)
    return InterruptedReasonName;
  return ReasonName(O.Ok() ? TReason::None : O.Failure.Reason);
}

const char *OutcomePhaseName(const TOutcome &O) {
  // Callers must allow for nullptr; HistoryRecordOf turns it into an empty phase.
  if (O.Ok() || O.Interrupted || O.Failure.Reason == TReason::None)
    return nullptr;
  return PhaseName(O.Failure.Phase);
}
