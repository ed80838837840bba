// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The event loop: the choice only Linux has.
#include "eventloop.h"

#include <QByteArray>
#include <QtGlobal>

void ChooseEventLoop() {
#if defined(Q_OS_LINUX)
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
    qputenv("QT_NO_GLIB", "1");
#endif
}
