// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The 50 ms ticker of the link over a Qt timer. A precise timer keeps its
// period without drift; starting it while it runs changes nothing, so a
// running ticker keeps its phase.
#pragma once

#include "ports.h"
#include "protocol.h"

#include <QTimer>

#include <functional>

class TQtTicker : public TTicker {
public:
  // OnTick runs on every tick, on the thread the ticker was made on.
  explicit TQtTicker(std::function<void()> OnTick);

  void Start() override;
  void Stop() override;
  bool Running() const override;

  QTimer &Timer() { return Tmr; }

private:
  QTimer Tmr;
  std::function<void()> OnTick;
};
