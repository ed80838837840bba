// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "qtticker.h"

// Turns a repeating Qt timer's timeouts into calls of OnTick, if one is set.
TQtTicker::TQtTicker(std::function<void()> OnTick) : OnTick(std::move(OnTick)) {
  Tmr.setTimerType(Qt::PreciseTimer);
  Tmr.setInterval(static_cast<int>(TickMs));
  Tmr.setSingleShot(false);
  QObject::connect(&Tmr, &QTimer::timeout, &Tmr, [this] {
    if (this->OnTick)
      this->OnTick();
  });
}

void TQtTicker::Start() {
  // QTimer::start would restart a running interval: called 30 ms into 50, the tick would come at
  // 80.
  if (!Tmr.isActive())
    Tmr.start();
}

void TQtTicker::Stop() { Tmr.stop(); }

bool TQtTicker::Running() const { return Tmr.isActive(); }
