// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The line trace for support (tracetext.h), written to the Qt logging
// category "xedo.link" at debug level with a millisecond timestamp since
// the trace was made. Off by default, so by default nothing is logged; turn
// it on with
//   QT_LOGGING_RULES="xedo.link.debug=true"
// A program hands the trace to its link only when the category is enabled,
// so a link without it does no work for it at all.
#pragma once

#include "tracetext.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(LcXedoLink)

class TQtLinkTrace : public TTextTrace {
public:
  // Port names the port in every line (a program may drive several links).
  explicit TQtLinkTrace(QString Port = {});

  // True when the category is on: only then is a trace worth handing over.
  static bool Enabled();

  void SetPort(const QString &NewPort) { TTextTrace::SetPort(NewPort.toStdString()); }

private:
  QElapsedTimer Clock;
};
