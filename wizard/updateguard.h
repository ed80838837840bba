// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Guards an update in progress against the ways the program could be ended
// in the middle of it, which would leave the server unusable until it is
// reprogrammed:
//   - a close request (close box, Alt+F4, the desktop asking the window to
//     close) while the server is being reprogrammed asks first, in the
//     chosen language, whether to stop the update; "No" is the default and
//     Escape's answer. The question does not hold up the update: it is
//     opened window-modal and returns at once, so the timer and the port's
//     notifications go on; should the update end meanwhile, the question
//     goes and the window shows the outcome;
//   - a request to end (SIGINT, SIGTERM, SIGHUP, passed in by the program)
//     ends the program at once, except while the server is being
//     reprogrammed: then it ends when the update has ended, and a second
//     request ends it at once;
//   - while the server is being reprogrammed the computer is kept from
//     sleeping (TSleepGuard).
// At every other step a close request or an end request closes the window
// as before: the window's close handler stops the timer and closes the port.
//
// The window tells the guard, with every view it paints, whether the update
// must be protected (the session's view says so while the server is being
// reprogrammed), and asks it on every close request; the guard ends the
// program by closing the window.
#pragma once

#include "sleepguard.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <cstdint>

class QWidget;

class TUpdateGuard : public QObject {
  Q_OBJECT

public:
  // Window: the wizard's window, parent of the question and closed to end
  // the program. LangIdx: the language the window shows.
  TUpdateGuard(QWidget &Window, const std::uint8_t &LangIdx);
  ~TUpdateGuard() override;

  // The window has painted a view that does (On) or does not protect the
  // update. The first that does starts the update's watch and takes the
  // sleep lock; the first that does not after it ends the watch: the lock
  // is released, the question goes, and an end asked for meanwhile is
  // carried out.
  void Protect(bool On);

  // The window is asked to close. True: it may close now (the guard has let
  // go of the lock and the question). False: the server is being
  // reprogrammed and the question is showing; the window stays.
  bool CloseRequested();

  // A request to end the program, by the signal Signal.
  void EndRequested(int Signal);

  // The server is being reprogrammed (stProgramming shown, not yet left).
  bool Reprogramming() const { return Programming; }
  // An end request waits for the update to end.
  bool EndPending() const { return Pending; }
  // The signal whose request ends the program; 0 when none came.
  int EndSignal() const { return LastSignal; }
  // The question while it is showing, else nullptr.
  QMessageBox *Question() const { return Box.data(); }
  const TSleepGuard &SleepLock() const { return Sleep; }

private:
  void Ask();
  void Answered(bool Stop);
  void DropQuestion();
  void EndNow();

  QWidget &Window;
  const std::uint8_t &LangIdx; // the window's language
  TSleepGuard Sleep;
  QPointer<QMessageBox> Box;
  bool Programming = false;
  bool Pending = false;
  bool Ending = false; // the window closes without asking
  int LastSignal = 0;
};
