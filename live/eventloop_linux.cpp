// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The event loop on Linux: Qt's own rather than GLib's.
#include "eventloop.h"

#include <QByteArray>
#include <QtGlobal>

void ChooseEventLoop() {
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
    qputenv("QT_NO_GLIB", "1");
}
