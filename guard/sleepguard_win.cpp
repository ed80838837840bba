// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// TSleepGuard on Windows: the thread's execution state says that the system
// is required while the lock is wanted, which keeps it from sleeping. The
// state belongs to the thread, so Acquire and Release are called on the
// same one (the GUI thread). Release gives the thread back the state it had
// before Acquire, so that a state someone else set there (the display kept
// on, say) outlives the update.
#include "sleepguard.h"

#include <windows.h>

struct TSleepGuard::TImpl {
  bool Wanted = false;
  bool Held = false;
  EXECUTION_STATE Before = 0;
};

TSleepGuard::TSleepGuard(const QString &, const QString &, QObject *Parent)
    : QObject(Parent), Impl(std::make_unique<TImpl>()) {}

TSleepGuard::~TSleepGuard() { Release(); }

void TSleepGuard::Acquire() {
  if (Impl->Wanted)
    return;
  Impl->Wanted = true;
  Impl->Before = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
  Impl->Held = Impl->Before != 0;
}

void TSleepGuard::Release() {
  if (Impl->Held)
    SetThreadExecutionState((Impl->Before & ES_CONTINUOUS) ? Impl->Before : ES_CONTINUOUS);
  Impl->Wanted = false;
  Impl->Held = false;
}

bool TSleepGuard::Wanted() const { return Impl->Wanted; }

bool TSleepGuard::Held() const { return Impl->Held; }
