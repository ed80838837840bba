// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "livelink.h"

#include "anyport.h"
#include "linehold.h"

TLiveLink::TLiveLink(const TFwImage &Image, std::unique_ptr<TComPort> Port, QObject *Parent)
    : QObject(Parent), SerIF(Port ? std::move(Port) : MakePort()), Ticker([this] { Sess.Tick(); }),
      Sess(Image, *SerIF, Ticker, Clock, Events) {
  // What holds the answers, as the serial layer's port says.
  Sess.SetLineHold([](const TComPort &P) { return LineHoldOf(P); });
  // The line trace, only when asked for (QT_LOGGING_RULES="xedo.link.debug=true").
  if (TQtLinkTrace::Enabled()) {
    Trace = std::make_unique<TQtLinkTrace>();
    Sess.SetTrace(Trace.get());
  }
}

TLiveLink::~TLiveLink() { Sess.Stop(); }

void TLiveLink::SetTraceLabel(const QString &Label) {
  if (Trace)
    Trace->SetPort(Label);
}
