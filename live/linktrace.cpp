// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "linktrace.h"

// Sends the text trace's lines to Qt logging, where only warnings and above pass by default.
Q_LOGGING_CATEGORY(LcXedoLink, "xedo.link", QtWarningMsg)

TQtLinkTrace::TQtLinkTrace(QString Port)
    : TTextTrace([this] { return static_cast<long long>(Clock.elapsed()); },
                 [](const std::string &Line) { qCDebug(LcXedoLink).noquote() << QString::fromStdString(Line); }) {
  // The base is built before Clock, so the time lambda must not run until here.
  Clock.start();
  SetPort(Port);
}

bool TQtLinkTrace::Enabled() { return LcXedoLink().isDebugEnabled(); }
