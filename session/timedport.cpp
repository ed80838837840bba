// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "timedport.h"

// Puts a clock reading beside each written byte and each non-empty read on its way through, and
// latches a slow verdict in Due until TakeSlow collects it. The receive handler captures this
// object, so it is unhooked whenever the port beneath changes or this object goes.
TTimedPort::TTimedPort(TComPort &Port, const TClock &Clock) : In(&Port), Clock(Clock) {
  In->SetOnRxChar([this] { RaiseRxChar(); });
}

TTimedPort::~TTimedPort() { In->SetOnRxChar(nullptr); }

void TTimedPort::Use(TComPort &Port) {
  if (&Port == In)
    return;
  In->SetOnRxChar(nullptr);
  In = &Port;
  In->SetOnRxChar([this] { RaiseRxChar(); });
}

std::string TTimedPort::ReadAll() {
  std::string Data = In->ReadAll();
  if (!Data.empty() && Answers.Arrived(Clock.NowUs()))
    Due = true;
  return Data;
}

void TTimedPort::WriteByte(std::uint8_t B) {
  In->WriteByte(B);
  Answers.Sent(Clock.NowUs());
}

void TTimedPort::BeginTiming(long long Exchanges, bool FifoHeld) {
  Answers = TAnswerPace(Exchanges);
  Answers.Begin(FifoHeld);
  Due = false;
}

bool TTimedPort::TakeSlow() {
  const bool Was = Due;
  Due = false;
  return Was;
}
