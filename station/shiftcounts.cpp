// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The station's running counts (see shiftcounts.h).
#include "shiftcounts.h"

#include <algorithm>
#include <cstdio>

// Tallies ended units one call at a time and works out the summary figures on demand. A failure
// raises the failure count and its reason's tally; durations are kept for updated units alone, so
// a failure's time never moves the mean or the extremes.
void TShiftCounts::Add(bool Updated, const std::string &Reason, std::int64_t DurationMs) {
  if (!Updated) {
    ++FailedUnits;
    auto It = std::find_if(Reasons.begin(), Reasons.end(), [&](const auto &R) { return R.first == Reason; });
    if (It == Reasons.end())
      Reasons.emplace_back(Reason, 1);
    else
      ++It->second;
    return;
  }
  ++UpdatedUnits;
  // A unit of unknown duration counts as updated but stays out of Timed, the mean's divisor.
  if (DurationMs < 0)
    return;
  TimedMs += DurationMs;
  ++Timed;
  Fastest = Fastest < 0 ? DurationMs : std::min(Fastest, DurationMs);
  Slowest = std::max(Slowest, DurationMs);
}

std::vector<std::pair<std::string, int>> TShiftCounts::FailedByReason() const {
  std::vector<std::pair<std::string, int>> Sorted = Reasons;
  std::stable_sort(Sorted.begin(), Sorted.end(), [](const auto &A, const auto &B) { return A.second > B.second; });
  return Sorted;
}

// Adding half the divisor rounds to nearest: 10 ms over 4 units gives (10 + 2) / 4 = 3.
std::int64_t TShiftCounts::MeanUnitMs() const { return Timed == 0 ? -1 : (TimedMs + Timed / 2) / Timed; }

std::string ClockDuration(std::int64_t Ms) {
  if (Ms < 0)
    Ms = 0;
  // Rounding before the split carries over: 59600 ms becomes 60 s and shows as 1:00, not 0:60.
  const std::int64_t S = (Ms + 500) / 1000;
  char Buf[32];
  if (S >= 3600)
    std::snprintf(Buf, sizeof Buf, "%lld:%02lld:%02lld", static_cast<long long>(S / 3600),
                  static_cast<long long>(S / 60 % 60), static_cast<long long>(S % 60));
  else
    std::snprintf(Buf, sizeof Buf, "%lld:%02lld", static_cast<long long>(S / 60), static_cast<long long>(S % 60));
  return Buf;
}
