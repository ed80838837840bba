// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "record.h"

std::optional<THistoryRecord> HistoryRecordOf(const TOutcome &O, THistoryRecord R) {
  // Only a real server's update is a person's history.
  if (O.Kind == TOutcomeKind::Present || O.PresenceCheck || O.Simulated)
    return std::nullopt;
  R.Port = O.Port;
  R.Identity = O.Identity;
  R.Outcome = OutcomeName(O.Kind);
  R.Reason = OutcomeReasonName(O);
  const char *Phase = OutcomePhaseName(O);
  R.Phase = Phase ? Phase : "";
  R.Block = O.Kind == TOutcomeKind::Updated ? -1 : O.Block();
  R.DurationMs = O.DurationMs;
  return R;
}
