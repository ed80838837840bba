// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// A system bus of the test's own and a stand-in for systemd-logind on it,
// for the tests of the sleep guard.
//
// TPrivateBus starts dbus-daemon with a configuration written by the test
// (a socket in a temporary folder; anyone may connect, and may own the name
// org.freedesktop.login1) and points DBUS_SYSTEM_BUS_ADDRESS at it for as
// long as it lives. TFakeLogind serves org.freedesktop.login1.Manager.Inhibit
// on a connection of its own: it records the arguments of every call and
// answers with the write end of a new pipe, keeping the read end, so that it
// sees end-of-file once every copy of the lock's descriptor has been closed.
// It can hold its answers back, or not be there at all.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

class TPrivateBus {
public:
  TPrivateBus() {
    HadAddress = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
    OldAddress = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (!Dir.isValid())
      return;
    const QString Config = Dir.filePath(QStringLiteral("bus.conf"));
    QFile File(Config);
    if (!File.open(QIODevice::WriteOnly))
      return;
    File.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <listen>unix:path=" + Dir.filePath(QStringLiteral("bus")).toUtf8() + "</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow user=\"*\"/>\n"
               "    <allow own=\"org.freedesktop.login1\"/>\n"
               "    <allow send_destination=\"*\"/>\n"
               "    <allow receive_sender=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n");
    File.close();
    Daemon.setProgram(QStringLiteral("dbus-daemon"));
    Daemon.setArguments({QStringLiteral("--config-file=") + Config, QStringLiteral("--nofork"),
                         QStringLiteral("--print-address=1")});
    // It complains that it may not raise its descriptor limit; nothing else.
    Daemon.setStandardErrorFile(QProcess::nullDevice());
    Daemon.start();
    if (!Daemon.waitForStarted(10000))
      return;
    while (!Daemon.canReadLine())
      if (!Daemon.waitForReadyRead(10000))
        return;
    Addr = QString::fromUtf8(Daemon.readLine()).trimmed();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", Addr.toUtf8());
  }
  ~TPrivateBus() {
    if (Daemon.state() != QProcess::NotRunning) {
      Daemon.terminate();
      if (!Daemon.waitForFinished(5000)) {
        Daemon.kill();
        Daemon.waitForFinished(5000);
      }
    }
    if (HadAddress)
      qputenv("DBUS_SYSTEM_BUS_ADDRESS", OldAddress);
    else
      qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  TPrivateBus(const TPrivateBus &) = delete;
  TPrivateBus &operator=(const TPrivateBus &) = delete;

  // The bus address; empty when the daemon did not start.
  const QString &Address() const { return Addr; }

private:
  QTemporaryDir Dir;
  QProcess Daemon;
  QString Addr;
  bool HadAddress = false;
  QByteArray OldAddress;
};

// Points DBUS_SYSTEM_BUS_ADDRESS at a socket where no bus listens, for as
// long as it lives.
class TNoBus {
public:
  TNoBus() {
    HadAddress = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
    OldAddress = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + Dir.filePath(QStringLiteral("no-bus")).toUtf8());
  }
  ~TNoBus() {
    if (HadAddress)
      qputenv("DBUS_SYSTEM_BUS_ADDRESS", OldAddress);
    else
      qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }

private:
  QTemporaryDir Dir;
  bool HadAddress = false;
  QByteArray OldAddress;
};

class TFakeLogind : public QDBusVirtualObject {
public:
  explicit TFakeLogind(const QString &Address)
      : Name(QStringLiteral("fake-logind-%1").arg(++Instances)), Bus(QDBusConnection::connectToBus(Address, Name)) {
    Serving = Bus.isConnected() && Bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), this) &&
              Bus.interface()->registerService(QStringLiteral("org.freedesktop.login1")).value() ==
                  QDBusConnectionInterface::ServiceRegistered;
  }
  ~TFakeLogind() override {
    Bus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    QDBusConnection::disconnectFromBus(Name);
    QMutexLocker Lock(&Mutex);
    for (const TCall &C : Calls)
      ::close(C.ReadFd);
  }

  bool Ready() const { return Serving; }

  // Holds every answer back until ReplyNow().
  void HoldReplies(bool Hold) {
    QMutexLocker Lock(&Mutex);
    Holding = Hold;
  }
  void ReplyNow() {
    std::vector<QDBusMessage> Replies;
    {
      QMutexLocker Lock(&Mutex);
      Replies.swap(Held);
    }
    for (const QDBusMessage &R : Replies)
      Bus.send(R);
  }

  int CallCount() const {
    QMutexLocker Lock(&Mutex);
    return static_cast<int>(Calls.size());
  }
  // The four arguments of call N (what, who, why, mode).
  QStringList Args(int N) const {
    QMutexLocker Lock(&Mutex);
    return N < static_cast<int>(Calls.size()) ? Calls[static_cast<std::size_t>(N)].Args : QStringList{};
  }
  // Every copy of the descriptor handed out by call N has been closed.
  bool Released(int N) const {
    QMutexLocker Lock(&Mutex);
    if (N >= static_cast<int>(Calls.size()))
      return false;
    char Byte;
    return ::read(Calls[static_cast<std::size_t>(N)].ReadFd, &Byte, 1) == 0;
  }

  QString introspect(const QString &) const override { return {}; }

  bool handleMessage(const QDBusMessage &Message, const QDBusConnection &Connection) override {
    if (Message.interface() != QLatin1String("org.freedesktop.login1.Manager") ||
        Message.member() != QLatin1String("Inhibit") || Message.signature() != QLatin1String("ssss"))
      return false;
    int Fds[2];
    if (::pipe(Fds) != 0)
      return false;
    ::fcntl(Fds[0], F_SETFL, O_NONBLOCK);
    QStringList Args;
    for (const QVariant &A : Message.arguments())
      Args << A.toString();
    // The descriptor object keeps a copy of its own; the fake's goes.
    const QDBusUnixFileDescriptor Lock(Fds[1]);
    ::close(Fds[1]);
    const QDBusMessage Reply = Message.createReply(QVariant::fromValue(Lock));
    bool Send = true;
    {
      QMutexLocker Locker(&Mutex);
      Calls.push_back({Args, Fds[0]});
      if (Holding) {
        Held.push_back(Reply);
        Send = false;
      }
    }
    if (Send)
      Connection.send(Reply);
    return true;
  }

private:
  struct TCall {
    QStringList Args;
    int ReadFd;
  };
  static inline int Instances = 0;
  QString Name; // of the connection, new for every fake
  QDBusConnection Bus;
  bool Serving = false;
  mutable QMutex Mutex;
  std::vector<TCall> Calls;
  bool Holding = false;
  std::vector<QDBusMessage> Held;
};
