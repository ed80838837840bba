// TSleepGuard on Windows: the thread's execution state says that the system
// is required while the lock is wanted, which keeps it from sleeping. The
// state belongs to the thread, so Acquire and Release are called on the
// same one (the GUI thread).
#include "sleepguard.h"

#include <windows.h>

struct TSleepGuard::TImpl {
  bool Wanted = false;
  bool Held = false;
};

TSleepGuard::TSleepGuard(const QString &, const QString &, QObject *Parent)
    : QObject(Parent), Impl(std::make_unique<TImpl>()) {}

TSleepGuard::~TSleepGuard() { Release(); }

void TSleepGuard::Acquire() {
  if (Impl->Wanted)
    return;
  Impl->Wanted = true;
  Impl->Held = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
}

void TSleepGuard::Release() {
  if (Impl->Held)
    SetThreadExecutionState(ES_CONTINUOUS);
  Impl->Wanted = false;
  Impl->Held = false;
}

bool TSleepGuard::Wanted() const { return Impl->Wanted; }

bool TSleepGuard::Held() const { return Impl->Held; }
