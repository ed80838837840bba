// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// TSleepGuard on Linux: a systemd-logind inhibitor lock over the system bus.
//
// Each guard has a bus connection of its own, made at the first Acquire
// (connecting to a local socket either succeeds or fails at once) to the
// address that DBUS_SYSTEM_BUS_ADDRESS names at that moment, or else to the
// standard system bus. Inhibit is called
// asynchronously with a short timeout; its answer, the lock's file
// descriptor, is kept while the lock is wanted and closed by Release. An
// error answer, a missing bus or a missing logind leave the guard without a
// lock, silently: keeping the computer awake is a courtesy, never a
// condition of the update.
#include "sleepguard.h"

#include <QAtomicInteger>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <optional>

namespace {

const QString LogindService = QStringLiteral("org.freedesktop.login1");
const QString LogindPath = QStringLiteral("/org/freedesktop/login1");
const QString LogindManager = QStringLiteral("org.freedesktop.login1.Manager");
constexpr int InhibitTimeoutMs = 5000;

// Every guard's connection has a name of its own.
QAtomicInteger<quint32> ConnectionNo;

} // namespace

struct TSleepGuard::TImpl {
  QString Who, Why;
  QString ConnName;
  std::optional<QDBusConnection> Bus;
  bool Wanted = false;
  // Counts the requests; an answer to an older request than the current one
  // is not kept.
  quint64 Request = 0;
  QDBusUnixFileDescriptor Lock;
};

TSleepGuard::TSleepGuard(const QString &Who, const QString &Why, QObject *Parent)
    : QObject(Parent), Impl(std::make_unique<TImpl>()) {
  Impl->Who = Who;
  Impl->Why = Why;
  Impl->ConnName = QStringLiteral("xedo-sleepguard-%1").arg(ConnectionNo.fetchAndAddRelaxed(1));
}

TSleepGuard::~TSleepGuard() {
  Release();
  if (Impl->Bus) {
    Impl->Bus.reset();
    QDBusConnection::disconnectFromBus(Impl->ConnName);
  }
}

void TSleepGuard::Acquire() {
  if (Impl->Wanted)
    return;
  Impl->Wanted = true;
  const quint64 Request = ++Impl->Request;

  if (!Impl->Bus) {
    // The address is read here rather than by the bus library, which reads
    // it once per process.
    const QString Address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    Impl->Bus = Address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, Impl->ConnName)
                                  : QDBusConnection::connectToBus(Address, Impl->ConnName);
  }
  if (!Impl->Bus->isConnected())
    return;

  QDBusMessage Call = QDBusMessage::createMethodCall(LogindService, LogindPath, LogindManager, QStringLiteral("Inhibit"));
  Call << QStringLiteral("sleep:idle") << Impl->Who << Impl->Why << QStringLiteral("block");
  auto *Watcher = new QDBusPendingCallWatcher(Impl->Bus->asyncCall(Call, InhibitTimeoutMs), this);
  connect(Watcher, &QDBusPendingCallWatcher::finished, this, [this, Watcher, Request] {
    Watcher->deleteLater();
    const QDBusPendingReply<QDBusUnixFileDescriptor> Reply = *Watcher;
    if (Reply.isError() || !Impl->Wanted || Request != Impl->Request)
      return;
    const QDBusUnixFileDescriptor Lock = Reply.value();
    if (Lock.isValid())
      Impl->Lock = Lock;
  });
}

void TSleepGuard::Release() {
  Impl->Wanted = false;
  ++Impl->Request;
  // The last copy of the descriptor goes: logind sees it closed.
  Impl->Lock = QDBusUnixFileDescriptor();
}

bool TSleepGuard::Wanted() const { return Impl->Wanted; }

bool TSleepGuard::Held() const { return Impl->Lock.isValid(); }
