// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The station's running counts since it started: the units updated, the
// units failed by their reason, and the time per unit updated (from the
// start of the attempt that reached it to its end, as its record's
// duration). Plain C++.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TShiftCounts {
public:
  // One unit ended: updated, or failed with the reason's name (the
  // history's "reason"), after DurationMs (-1: not known).
  void Add(bool Updated, const std::string &Reason, std::int64_t DurationMs);

  int Updated() const { return UpdatedUnits; }
  int Failed() const { return FailedUnits; }
  int Units() const { return UpdatedUnits + FailedUnits; }
  // The failures by reason, the most frequent first (ties: the first seen first).
  std::vector<std::pair<std::string, int>> FailedByReason() const;
  // The mean time per unit updated, in milliseconds; -1 before the first.
  std::int64_t MeanUnitMs() const;
  std::int64_t FastestUnitMs() const { return Fastest; }
  std::int64_t SlowestUnitMs() const { return Slowest; }

private:
  int UpdatedUnits = 0;
  int FailedUnits = 0;
  std::vector<std::pair<std::string, int>> Reasons; // in the order first seen
  std::int64_t TimedMs = 0;
  int Timed = 0;
  std::int64_t Fastest = -1;
  std::int64_t Slowest = -1;
};

// "0:42", "1:05", "1:02:03": a duration in milliseconds as the tiles and
// the counts show it (whole seconds, rounded).
std::string ClockDuration(std::int64_t Ms);
