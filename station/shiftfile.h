// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The shift saved on request: the record of every unit since the station
// started, as the history keeps it (with the station's name and each
// unit's position), either as JSON lines (the history's own line,
// historyline.h, one a unit) or as CSV for a spreadsheet: a header of the
// history's keys, one row a unit, RFC 4180 quoting, CR LF line ends, UTF-8
// with a byte order mark (which spreadsheet programs need to read UTF-8).
// A cell that a spreadsheet would take for a formula (it begins with =, +,
// -, @, a tab or a carriage return: an identity or a name from outside
// can) begins with an apostrophe instead. Plain C++.
#pragma once

#include "historyline.h"

#include <string>
#include <vector>

enum class TShiftFormat { JsonLines, Csv };

std::string ShiftText(const std::vector<THistoryRecord> &Units, TShiftFormat Format);

// The format a file name asks for: ".csv" (any case) is CSV, anything else
// JSON lines.
TShiftFormat ShiftFormatOf(const std::string &FileName);
