// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The engine's port with a stopwatch on it: every call goes to the port
// beneath unchanged, and once programming has begun each byte written is
// timed to the next bytes read (TAnswerPace). When the answers are clearly
// slower than the line needs, OnSlow is called once, after the receive
// handler of that answer has run, with the figures and what holds the
// answers on this port. What holds them is asked of the port as timing
// begins, so that a port known to hold every answer (a UART's receive FIFO)
// is judged against its hold. Nothing the link sends or reads changes.
#pragma once

#include "answerpace.h"
#include "ports.h"
#include "slowline.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <string>

class TTimedPort : public TComPort {
public:
  // Exchanges: the bytes the update sends, each awaiting its answer.
  TTimedPort(std::unique_ptr<TComPort> Port, long long Exchanges);
  ~TTimedPort() override;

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

  // Programming has begun (answers timed from here, a notice due anew), or
  // it has ended.
  void BeginTiming();
  void EndTiming() { Pace.End(); }
  bool IsTiming() const { return Pace.IsTiming(); }

  std::function<void(const TSlowLine &Notice)> OnSlow;

  // The clock the answers are timed by, in microseconds: a steady clock of
  // the port's own unless given (tests play a line on a clock of theirs).
  void SetClock(std::function<std::int64_t()> NowUs) { Now = std::move(NowUs); }

private:
  std::int64_t NowUs() const { return Now ? Now() : Clock.nsecsElapsed() / 1000; }

  std::unique_ptr<TComPort> In;
  TAnswerPace Pace;
  TLineHold Hold; // what holds the answers, as the port said when timing began
  QElapsedTimer Clock;
  std::function<std::int64_t()> Now;
  bool Due = false; // a notice to give once the receive handler has run
};
