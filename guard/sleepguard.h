// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Keeps the computer from sleeping (or idling into sleep) while something
// that must not be cut short runs, such as reprogramming the server: the
// lock is asked for by Acquire and given back by Release, on every path.
//
// On Linux it is an inhibitor lock of systemd-logind ("sleep:idle", mode
// "block"), asked for over the system bus, whose address comes from the
// usual environment (DBUS_SYSTEM_BUS_ADDRESS, else the standard socket).
// logind hands back a file descriptor; the lock lasts while it is open, and
// Release closes it. The call is asynchronous: Acquire never waits for the
// bus, and where there is no bus or no logind nothing happens and nothing is
// reported. On Windows the calling thread's execution state says that the
// system is required, until Release. Elsewhere it does nothing.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class TSleepGuard : public QObject {
  Q_OBJECT

public:
  // Who: the program's name as the system shows it; Why: the reason given.
  TSleepGuard(const QString &Who, const QString &Why, QObject *Parent = nullptr);
  ~TSleepGuard() override; // releases
  TSleepGuard(const TSleepGuard &) = delete;
  TSleepGuard &operator=(const TSleepGuard &) = delete;

  // Asks for the lock; nothing when it is already wanted.
  void Acquire();
  // Gives the lock back, or drops the request when the answer is still on
  // its way (a late answer is then closed as soon as it comes).
  void Release();

  // Between Acquire and Release.
  bool Wanted() const;
  // The system has granted the lock and it is held now.
  bool Held() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};
