// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// xedo-update --station FILE: the update station without a screen. Reads
// and checks the station file, its release and its ports (a station that
// fails any of them does not start: exit code 64), then runs the station
// until it is stopped (Ctrl+C, SIGTERM, SIGHUP; between units), printing
// one line per unit or the JSON events (stationreport.h). Runs the
// application's event loop; returns the exit code: 0 when no unit failed,
// 1 when one did.
#pragma once

#include "cliopts.h"

int RunStation(const TCliOptions &Options);
