// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The engine's port with a stopwatch on it: every call goes to the port
// beneath unchanged, and while timing (from programming on) each byte
// written is timed to the next bytes read (TAnswerPace), on the session's
// clock. Once the answers are clearly slower than the line needs, SlowDue
// says so; the session gives the notice once the receive handler of that
// answer has run. Nothing the link sends or reads changes.
//
// The port beneath can be changed between updates (the web page's serial
// port or its simulated server): its receive notification then raises this
// port's.
#pragma once

#include "answerpace.h"
#include "clock.h"
#include "ports.h"

#include <string>

class TTimedPort : public TComPort {
public:
  TTimedPort(TComPort &Port, const TClock &Clock);
  ~TTimedPort() override;
  TTimedPort(const TTimedPort &) = delete;
  TTimedPort &operator=(const TTimedPort &) = delete;

  // The port beneath from now on (the one before no longer notifies).
  void Use(TComPort &Port);
  TComPort &Beneath() const { return *In; }

  void SetDeviceName(const std::string &Name) override { In->SetDeviceName(Name); }
  void SetDTR(bool Active) override { In->SetDTR(Active); }
  void SetRTS(bool Active) override { In->SetRTS(Active); }
  void Open() override { In->Open(); }
  void Close() override { In->Close(); }
  bool IsOpen() const override { return In->IsOpen(); }
  void PurgeInput() override { In->PurgeInput(); }
  std::string ReadAll() override;
  void WriteByte(std::uint8_t B) override;
  bool Broken() const override { return In->Broken(); }

  // Bytes have arrived on the port beneath, which does not notify by itself.
  void Arrived() { RaiseRxChar(); }

  // Programming has begun (answers timed from here, a notice due anew, for
  // an update of Exchanges bytes each awaiting its answer; FifoHeld: the
  // port is known to hold every answer in a UART's receive FIFO), or it has
  // ended.
  void BeginTiming(long long Exchanges, bool FifoHeld = false);
  void EndTiming() { Answers.End(); }
  bool IsTiming() const { return Answers.IsTiming(); }

  // A slow run of answers was completed since the last call: true once,
  // with the figures in Pace().Notice().
  bool TakeSlow();
  const TAnswerPace &Pace() const { return Answers; }

private:
  TComPort *In;
  const TClock &Clock;
  TAnswerPace Answers;
  bool Due = false;
};
