// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// xedo-update --history: the history of updates on this computer, oldest
// first, as a table or as its JSON lines.
#pragma once

#include "history.h"

#include <QDateTime>

#include <cstdio>
#include <optional>

// Prints the records of History from Since on (all when unset): the JSON
// lines as they are in the file with Json, else a table. Lines that are not
// records (a line cut short by a full disk, say) are left out and counted on
// Err. Returns the exit code: 0, or 2 when the history cannot be read.
int PrintHistory(const THistory &History, const std::optional<QDateTime> &Since, bool Json, std::FILE *Out,
                 std::FILE *Err);
