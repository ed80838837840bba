// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What a live engine showed, recorded from its signals: the steps, the
// progress and the failures, as the window would have drawn them.
#pragma once

#include "livelink.h"

#include <QObject>

#include <cstdint>
#include <vector>

class TLiveRecord {
public:
  explicit TLiveRecord(TLiveLink &Live) {
    QObject::connect(&Live, &TLiveLink::StepChanged, &Context,
                     [this](int Step) { Steps.push_back(static_cast<std::uint8_t>(Step)); });
    QObject::connect(&Live, &TLiveLink::ProgressMaxSet, &Context, [this](int Max) { ProgressMax = Max; });
    QObject::connect(&Live, &TLiveLink::Progressed, &Context, [this](int Pos) {
      Progress = Pos;
      if (Pos > MaxProgress)
        MaxProgress = Pos;
    });
    QObject::connect(&Live, &TLiveLink::Finished, &Context, [this](const TOutcome &Outcome) {
      if (Outcome.Kind == TOutcomeKind::Updated)
        return;
      Failures.push_back(Outcome.Failure);
      Failure = Outcome.Failure;
    });
  }

  // The steps without repeats in a row (every attempt of a scan shows
  // stConnecting again).
  std::vector<std::uint8_t> StepChanges() const {
    std::vector<std::uint8_t> Changes;
    for (const std::uint8_t S : Steps)
      if (Changes.empty() || Changes.back() != S)
        Changes.push_back(S);
    return Changes;
  }

  std::vector<std::uint8_t> Steps;  // every step shown, in order
  std::vector<TFailure> Failures;   // every failure shown (error, "not found")
  TFailure Failure;                 // the last of them
  int ProgressMax = 0, Progress = 0, MaxProgress = 0;

private:
  QObject Context; // ends the recording with the record
};
