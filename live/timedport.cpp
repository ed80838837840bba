// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "timedport.h"

#include "linehold.h"

TTimedPort::TTimedPort(std::unique_ptr<TComPort> Port, long long Exchanges)
    : In(std::move(Port)), Pace(Exchanges) {
  Clock.start();
  // The link's handler as it stands when bytes come, then the notice: the
  // answer that completed a slow run is handled first.
  In->SetOnRxChar([this] {
    RaiseRxChar();
    if (Due) {
      Due = false;
      const TSlowLine Notice{Pace.Notice(), Hold};
      if (OnSlow)
        OnSlow(Notice);
    }
  });
}

TTimedPort::~TTimedPort() { In->SetOnRxChar(nullptr); }

void TTimedPort::BeginTiming() {
  Hold = LineHoldOf(*In);
  Pace.Begin(FifoHolds(Hold));
}

std::string TTimedPort::ReadAll() {
  std::string Data = In->ReadAll();
  if (!Data.empty() && Pace.Arrived(NowUs()))
    Due = true;
  return Data;
}

void TTimedPort::WriteByte(std::uint8_t B) {
  In->WriteByte(B);
  Pace.Sent(NowUs());
}
