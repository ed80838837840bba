// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "livelink.h"

#include "anyport.h"
#include "updatequeue.h"

TLiveLink::TLiveLink(const TFwImage &Image, std::unique_ptr<TComPort> Port, QObject *Parent)
    : QObject(Parent),
      SerIF(std::make_unique<TTimedPort>(Port ? std::move(Port) : MakePort(), MakeUpdateQueue(Image).CommandBytes)),
      Ticker([this] { Lnk.DoTmr(); }),
      Lnk(S, Image, *SerIF, Ticker, *this) {
  S.Step = stConnectPrompt;
  SerIF->SetOnRxChar([this] { Lnk.DoRXD(); });
  SerIF->OnSlow = [this](const TSlowLine &Notice) { emit SlowLine(Notice); };
  // The line trace, only when asked for (QT_LOGGING_RULES="xedo.link.debug=true").
  if (TQtLinkTrace::Enabled()) {
    Trace = std::make_unique<TQtLinkTrace>();
    Lnk.SetTrace(Trace.get());
  }
}

TLiveLink::~TLiveLink() {
  SerIF->SetOnRxChar(nullptr);
  Ticker.Stop();
  SerIF->Close();
}

void TLiveLink::SetTraceLabel(const QString &Label) {
  if (Trace)
    Trace->SetPort(Label);
}

void TLiveLink::Start() {
  S.Step = stConnectPrompt;
  Lnk.NextStep();
}

bool TLiveLink::Ended() const { return S.Step == stSuccess || S.Step == stError || S.Step == stNotFound; }

void TLiveLink::Rest() {
  S.Step = stConnectPrompt;
  S.LnkState = TLinkState::Idle;
  S.TxQueue.Clear();
}

bool TLiveLink::Idle() const { return Ended() && !SerIF->IsOpen() && !Ticker.Running(); }

void TLiveLink::OnStep(std::uint8_t Step) {
  // The server's answers are timed while it is being programmed.
  if (Step != stProgramming)
    SerIF->EndTiming();
  else if (!SerIF->IsTiming())
    SerIF->BeginTiming();
  if (Step == stSuccess)
    emit Finished(TLiveOutcome::Updated, TFailure{});
  else if (Step == stError)
    emit Finished(TLiveOutcome::Error, Shown);
  else if (Step == stNotFound)
    emit Finished(TLiveOutcome::NotFound, Shown);
  emit StepChanged(Step);
}

void TLiveLink::OnProgressMax(int NewMax) {
  Max = NewMax;
  emit ProgressMaxSet(NewMax);
}

void TLiveLink::OnProgress(int NewPos) {
  Pos = NewPos;
  emit Progressed(NewPos, Max);
}
