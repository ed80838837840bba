// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "answerpace.h"

#include <algorithm>

void TAnswerPace::Begin(bool FifoHeld) {
  Timing = true;
  SlowAboveUs = FifoHeld ? FifoSlowUs : SlowUs;
  Said = false;
  SentAt = -1;
  Run.clear();
  Figures = TPaceFigures{};
}

void TAnswerPace::Sent(std::int64_t AtUs) {
  if (Timing)
    SentAt = AtUs; // a byte sent again replaces the one unanswered
}

bool TAnswerPace::Arrived(std::int64_t AtUs) {
  if (!Timing || SentAt < 0)
    return false;
  const std::int64_t Took = AtUs - SentAt;
  SentAt = -1;
  if (Took < 0 || Said)
    return false;
  Run.push_back(static_cast<int>(std::min<std::int64_t>(Took, 60'000'000)));
  if (Run.size() < static_cast<std::size_t>(RunLength))
    return false;
  std::vector<int> Sorted = Run;
  Run.clear();
  std::nth_element(Sorted.begin(), Sorted.begin() + RunLength / 2, Sorted.end());
  const int Median = Sorted[RunLength / 2];
  if (Median <= SlowAboveUs)
    return false;
  Said = true;
  Figures.AnswerUs = Median;
  Figures.WireUs = WireUs;
  Figures.UpdateMs = Exchanges * Median / 1000;
  Figures.WireUpdateMs = Exchanges * WireUs / 1000;
  return true;
}
