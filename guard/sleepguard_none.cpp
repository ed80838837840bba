// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// TSleepGuard where the system offers no way to keep it awake that this
// program knows: the lock is only remembered as wanted.
#include "sleepguard.h"

struct TSleepGuard::TImpl {
  bool Wanted = false;
};

TSleepGuard::TSleepGuard(const QString &, const QString &, QObject *Parent)
    : QObject(Parent), Impl(std::make_unique<TImpl>()) {}

TSleepGuard::~TSleepGuard() = default;

void TSleepGuard::Acquire() { Impl->Wanted = true; }

void TSleepGuard::Release() { Impl->Wanted = false; }

bool TSleepGuard::Wanted() const { return Impl->Wanted; }

bool TSleepGuard::Held() const { return false; }
