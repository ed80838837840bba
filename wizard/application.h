// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The application object of the wizard's programs: an exception that leaves
// an event handler is shown in an error box (the message as text, the
// program's name as caption, one OK button) and the program goes on.
#pragma once

#include "eventloop.h" // ChooseEventLoop, before the application object

#include <QApplication>

class TApplication : public QApplication {
public:
  // Unattended: nobody is there to close an error box, so the message is
  // only printed.
  TApplication(int &Argc, char **Argv, bool Unattended = false);

  bool notify(QObject *Receiver, QEvent *Event) override;

private:
  void ShowException(const QString &Message);

  bool Unattended;
};

// A window needs a display: an X server, a Wayland compositor, or a Qt
// platform chosen by hand (such as offscreen). Without one Qt would abort.
// One file per system (display_unix.cpp; display_desktop.cpp for systems
// whose sessions always have one).
bool HasDisplay();
