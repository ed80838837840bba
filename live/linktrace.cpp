// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "linktrace.h"

#include "identity.h"
#include "protocol.h"

#include <algorithm>


Q_LOGGING_CATEGORY(LcXedoLink, "xedo.link", QtWarningMsg)

namespace {

// The bytes of one chunk, the first ChunkShown of them: an answer of the
// server is a few bytes, and a far end that floods the line must not make
// the trace hold (or write) all of it.
QString HexBytes(const std::string &Bytes) {
  const std::size_t Shown = std::min(Bytes.size(), TQtLinkTrace::ChunkShown);
  QString Text;
  Text.reserve(static_cast<qsizetype>(Shown * 3 + 32));
  for (std::size_t I = 0; I < Shown; ++I) {
    if (!Text.isEmpty())
      Text += QLatin1Char(' ');
    Text += QStringLiteral("%1").arg(static_cast<unsigned char>(Bytes[I]), 2, 16, QLatin1Char('0'));
  }
  if (Shown < Bytes.size())
    Text += QStringLiteral(" ... (%1 bytes in all)").arg(Bytes.size());
  return Text;
}

const char *ResultName(int Result) {
  switch (Result) {
  case resDone:
    return "done";
  case resPortFail:
    return "port failure";
  case resNoServer:
    return "no server";
  case resTransferFail:
    return "transfer failure";
  default:
    return "undecided";
  }
}

} // namespace

TQtLinkTrace::TQtLinkTrace(QString Port) : Port(std::move(Port)) { Clock.start(); }

bool TQtLinkTrace::Enabled() { return LcXedoLink().isDebugEnabled(); }

QString TQtLinkTrace::Prefix() const {
  const qint64 Ms = Clock.elapsed();
  QString Text = QStringLiteral("%1.%2").arg(Ms / 1000, 6).arg(Ms % 1000, 3, 10, QLatin1Char('0'));
  if (!Port.isEmpty())
    Text += QLatin1Char(' ') + Port;
  return Text;
}

void TQtLinkTrace::Sent(std::uint8_t Byte) {
  qCDebug(LcXedoLink).noquote() << Prefix() << "->" << QStringLiteral("%1").arg(Byte, 2, 16, QLatin1Char('0'));
}

void TQtLinkTrace::Received(const std::string &Chunk, bool Taken) {
  QString Text = HexBytes(Chunk);
  if (!Taken)
    Text += QStringLiteral(" (outside the answer window, dropped)");
  qCDebug(LcXedoLink).noquote() << Prefix() << "<-" << Text;
}

void TQtLinkTrace::StateChanged(std::uint8_t From, std::uint8_t To) {
  qCDebug(LcXedoLink).noquote() << Prefix() << "state" << From << "->" << To;
}

void TQtLinkTrace::PortEvent(const std::string &What) {
  qCDebug(LcXedoLink).noquote() << Prefix() << "port:" << QString::fromStdString(What);
}

void TQtLinkTrace::Outcome(int Result, const TFailure &Failure) {
  QString Text = QStringLiteral("outcome: ") + QLatin1String(ResultName(Result));
  if (Failure.Reason != TReason::None) {
    Text += QStringLiteral(", reason %1, phase %2").arg(QLatin1String(ReasonName(Failure.Reason)),
                                                        QLatin1String(PhaseName(Failure.Phase)));
    if (Failure.Address >= 0)
      Text += QStringLiteral(", block 0x%1").arg(Failure.Address, 4, 16, QLatin1Char('0'));
    if (!Failure.SysText.empty())
      Text += QStringLiteral(": ") + QString::fromStdString(Failure.SysText);
  }
  // The server the attempt reached, once it has identified itself.
  if (!Failure.Identity.empty())
    Text += QStringLiteral(" (server XEDOSERV ") + QString::fromStdString(EscapedBytes(Failure.Identity)) +
            QLatin1Char(')');
  qCDebug(LcXedoLink).noquote() << Prefix() << Text;
}
