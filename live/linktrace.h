// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The line trace for support: every byte out and in with a millisecond
// timestamp, the link's state changes, the port events and the outcome with
// its reason, written to the Qt logging category "xedo.link" at debug level.
// Off by default, so by default nothing is logged; turn it on with
//   QT_LOGGING_RULES="xedo.link.debug=true"
// A program hands the trace to its link only when the category is enabled,
// so a link without it does no work for it at all.
#pragma once

#include "ports.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(LcXedoLink)

class TQtLinkTrace : public TLinkTrace {
public:
  // How many bytes of one received chunk a line shows; the rest is counted.
  static constexpr std::size_t ChunkShown = 256;

  // Port names the port in every line (a program may drive several links).
  explicit TQtLinkTrace(QString Port = {});

  // True when the category is on: only then is a trace worth handing over.
  static bool Enabled();

  void SetPort(const QString &NewPort) { Port = NewPort; }

  void Sent(std::uint8_t Byte) override;
  void Received(const std::string &Chunk, bool Taken) override;
  void StateChanged(std::uint8_t From, std::uint8_t To) override;
  void PortEvent(const std::string &What) override;
  void Outcome(int Result, const TFailure &Failure) override;

private:
  QString Prefix() const;

  QString Port;
  QElapsedTimer Clock;
};
