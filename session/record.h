// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The history record of an update, made from its outcome in one place for
// every program that keeps one (the window, xedo-update, the web page, an
// update station): which updates are kept, and how the outcome fills the
// record's fields (records/historyline.h).
#pragma once

#include "historyline.h"
#include "outcome.h"

#include <optional>

// The record of Outcome: Template's fields (the time, the program, its
// version, the computer, the release sent, the station and the unit's
// position where there are such) with the update's own filled in: the
// port, the server's identity, the outcome, the reason and phase, the block
// and the time taken. None for what is never kept: a presence check, and
// an update of a simulated server.
std::optional<THistoryRecord> HistoryRecordOf(const TOutcome &Outcome, THistoryRecord Template);
