// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The reasons of a failed update in plain English words, for the command
// line's standard error and the "message" of its JSON results. The transfer
// core decides the reason (TFailure); this only puts it into words.
#pragma once

#include "outcome.h"
#include "reasons.h"
#include "slowline.h"

#include <string>


// What happened to one port (or to the scan, ScanPorts naming every port it
// tried), in one or two English sentences. Programming is true when the
// failure came after programming had begun: the sentence then says that the
// server needs a new update.
std::string FailureWords(const TFailure &Failure, bool Programming);

// A run stopped by Ctrl+C or a termination signal.
std::string InterruptedWords(bool Programming);

// "writing the blocks", "identifying the server", ...
std::string PhaseWords(TPhase Phase);

// The server's answers take far longer than the line needs: the pace, what
// the update takes at it, and the fix for this kind of port, in a few
// English sentences (the update itself goes on).
std::string SlowLineWords(const TSlowLine &Notice);

// Stable lower-case name of the fix, for machine-readable output:
// "latency-timer", "low-latency-off", "low-latency-on", "network",
// "fifo-trigger", "fifo-buffer", "unknown".
const char *HoldFixName(THoldFix Fix);
