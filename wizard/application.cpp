// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "application.h"

#include <QMessageBox>

#include <cstdio>
#include <exception>

// Catches what an event handler throws at the point of delivery, so the exception ends that one
// event and never unwinds into Qt's event loop.
TApplication::TApplication(int &Argc, char **Argv, bool Unattended)
    : QApplication(Argc, Argv), Unattended(Unattended) {}

bool TApplication::notify(QObject *Receiver, QEvent *Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (const std::exception &E) {
    ShowException(QString::fromLocal8Bit(E.what()));
  } catch (...) {
    ShowException(QStringLiteral("Unknown exception"));
  }
  // Reached only after an exception: the event is reported as not handled.
  return false;
}

void TApplication::ShowException(const QString &Message) {
  if (Unattended) {
    std::fprintf(stderr, "%s: exception: %s\n", qPrintable(applicationName()), qPrintable(Message));
    return;
  }
  // The box runs its own event loop, so notify is entered again before this call returns.
  QMessageBox::critical(nullptr, applicationName(), Message, QMessageBox::Ok);
}
