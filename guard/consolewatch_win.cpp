// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// TConsoleWatch over SetConsoleCtrlHandler: one handler for the process,
// which posts each event to the newest watch.
#include "consolewatch.h"

#include <QMetaObject>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <vector>

#include <windows.h>

namespace {

std::mutex WatchLock;
std::vector<TConsoleWatch *> Watches; // oldest first
bool HandlerSet = false;

BOOL WINAPI OnConsoleEvent(DWORD Event) {
  const int Signal = TConsoleWatch::SignalOf(Event);
  if (Signal == 0)
    return FALSE;
  {
    const std::lock_guard<std::mutex> Hold(WatchLock);
    if (Watches.empty())
      return FALSE;
    TConsoleWatch *Watch = Watches.back();
    QMetaObject::invokeMethod(
        Watch, [Watch, Signal] { emit Watch->received(Signal); }, Qt::QueuedConnection);
  }
  if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT) {
    // Returning ends the process at once: the program gets the time the
    // system allows to stop on its own, and ends it itself.
    ::Sleep(INFINITE);
  }
  return TRUE;
}

} // namespace

int TConsoleWatch::SignalOf(unsigned long ConsoleEvent) {
  switch (ConsoleEvent) {
  case CTRL_C_EVENT: return SIGINT;
  case CTRL_BREAK_EVENT: return SIGBREAK;
  case CTRL_CLOSE_EVENT:
  case CTRL_LOGOFF_EVENT:
  case CTRL_SHUTDOWN_EVENT: return SIGTERM;
  default: return 0;
  }
}

TConsoleWatch::TConsoleWatch(QObject *Parent) : QObject(Parent) {
  const std::lock_guard<std::mutex> Hold(WatchLock);
  if (!HandlerSet)
    HandlerSet = ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
  Watching = HandlerSet;
  if (Watching)
    Watches.push_back(this);
}

TConsoleWatch::~TConsoleWatch() {
  const std::lock_guard<std::mutex> Hold(WatchLock);
  Watches.erase(std::remove(Watches.begin(), Watches.end(), this), Watches.end());
}
