// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Waiting in the Qt tests: runs the real event loop (so that the link's
// ping-pong with a server runs at its own speed) until a condition holds or
// a limit has passed.
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

// Runs the event loop until Done() holds or LimitMs have passed, calling
// Watch() (when given) before every look at Done(), every few milliseconds.
// Returns Done().
inline bool RunUntil(const std::function<bool()> &Done, int LimitMs, const std::function<void()> &Watch = {}) {
  if (Watch)
    Watch();
  if (Done())
    return true;
  QEventLoop Loop;
  QTimer Check;
  Check.setInterval(5);
  QObject::connect(&Check, &QTimer::timeout, &Loop, [&] {
    if (Watch)
      Watch();
    if (Done())
      Loop.quit();
  });
  QTimer::singleShot(LimitMs, &Loop, &QEventLoop::quit);
  Check.start();
  Loop.exec();
  return Done();
}
