// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The rig for updates through a serial device server: xedo-sim on a
// pseudo-terminal, ser2net in front of it on a loopback port speaking
// Telnet with RFC 2217 (with the modem-line library preloaded, which gives
// the pseudo-terminal DTR and RTS and records their changes), and live
// engines on the dispatching port, as a command-line program runs them. Used by the network tests and the
// benchmark; no test framework in here.
#pragma once

#include "qt_wait.h"
#include "sim_child.h"

#include "anyport.h"
#include "fwimage.h"
#include "ihex.h"
#include "live_record.h"
#include "livelink.h"
#include "simserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace NetRig {

constexpr int StartLimitMs = 10000;

// A loopback port that nothing listens on at this moment.
inline std::uint16_t FreePort() {
  QTcpServer Probe;
  if (!Probe.listen(QHostAddress::LocalHost, 0))
    return 0;
  return Probe.serverPort();
}

// ser2net in the foreground, one telnet(rfc2217) accepter on a loopback
// port for each device, with its configuration, pid file and output in a
// folder of its own.
class TSer2Net {
public:
  // Where Debian puts it; empty when it is not installed.
  static QString Program() {
    return QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                           QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/sbin")});
  }

  // Starts it for Devices; Preload (may be empty) is loaded into it, and
  // LinesLog names the file it records DTR and RTS changes to. NoCharDelay
  // turns off ser2net's wait for more bytes before it passes the device's
  // bytes on (by default about two character times), which every round trip
  // of the link would pay.
  bool Start(const std::vector<std::string> &Devices, const QString &Preload, const QString &LinesLog,
             QString *Error = nullptr, bool NoCharDelay = true) {
    auto Fail = [Error](const QString &Why) {
      if (Error)
        *Error = Why;
      return false;
    };
    if (!Dir.isValid())
      return Fail(QStringLiteral("no temporary folder"));
    QString Yaml;
    for (std::size_t I = 0; I < Devices.size(); ++I) {
      const std::uint16_t Port = FreePort();
      if (Port == 0)
        return Fail(QStringLiteral("no free loopback port"));
      Ports.push_back(Port);
      Yaml += QStringLiteral("connection: &con%1\n"
                             "  accepter: telnet(rfc2217),tcp,127.0.0.1,%2\n"
                             "  connector: serialdev,%3,9600n82,local\n")
                  .arg(I)
                  .arg(Port)
                  .arg(QString::fromStdString(Devices[I]));
      if (NoCharDelay)
        Yaml += QStringLiteral("  options:\n"
                               "    chardelay: false\n");
    }
    const QString Config = Dir.filePath(QStringLiteral("ser2net.yaml"));
    QFile File(Config);
    if (!File.open(QIODevice::WriteOnly) || File.write(Yaml.toUtf8()) < 0)
      return Fail(QStringLiteral("cannot write ") + Config);
    File.close();

    const QString Exe = Program();
    if (Exe.isEmpty())
      return Fail(QStringLiteral("ser2net is not installed"));
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    if (!Preload.isEmpty())
      Env.insert(QStringLiteral("LD_PRELOAD"), Preload);
    if (!LinesLog.isEmpty())
      Env.insert(QStringLiteral("XEDO_LINES_LOG"), LinesLog);
    Proc.setProcessEnvironment(Env);
    Proc.setProgram(Exe);
    // -n -d: foreground, debug output (kept in the folder); -u: no UUCP lock
    // files; its pid file in the folder too.
    Proc.setArguments({QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-u"), QStringLiteral("-c"),
                       Config, QStringLiteral("-P"), Dir.filePath(QStringLiteral("ser2net.pid"))});
    Proc.setStandardOutputFile(Dir.filePath(QStringLiteral("ser2net.out")));
    Proc.setStandardErrorFile(Dir.filePath(QStringLiteral("ser2net.out")), QIODevice::Append);
    Proc.start();
    if (!Proc.waitForStarted(StartLimitMs))
      return Fail(QStringLiteral("ser2net did not start: ") + Proc.errorString());
    // Ready once every accepter listens; asking by connecting would open the
    // device behind it.
    const bool Ready = RunUntil(
        [this] {
          for (const std::uint16_t P : Ports)
            if (!Listening(P))
              return false;
          return true;
        },
        StartLimitMs);
    if (!Ready)
      return Fail(QStringLiteral("ser2net does not listen; its output:\n") + Output());
    return true;
  }

  ~TSer2Net() { Kill(); }

  // The address of the device at Index.
  std::string Name(std::size_t Index) const {
    return "rfc2217://127.0.0.1:" + std::to_string(Ports.at(Index));
  }
  // Ends it at once, as a crash or a power cut of the device server would.
  void Kill() {
    if (Proc.state() == QProcess::NotRunning)
      return;
    Proc.kill();
    Proc.waitForFinished(StartLimitMs);
  }
  QString Output() const {
    QFile F(Dir.filePath(QStringLiteral("ser2net.out")));
    return F.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(F.readAll()) : QString();
  }

private:
  // True when a socket listens on 127.0.0.1:Port (from /proc/net/tcp).
  static bool Listening(std::uint16_t Port) {
    QFile F(QStringLiteral("/proc/net/tcp"));
    if (!F.open(QIODevice::ReadOnly))
      return false;
    const QByteArray Want = QStringLiteral("0100007F:%1").arg(Port, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
    for (const QByteArray &Line : F.readAll().split('\n')) {
      const QList<QByteArray> Fields = Line.simplified().split(' ');
      if (Fields.size() > 3 && Fields[1] == Want && Fields[3] == "0A")
        return true;
    }
    return false;
  }

  QTemporaryDir Dir;
  QProcess Proc;
  std::vector<std::uint16_t> Ports;
};

// One live engine on the dispatching port, as a command-line program runs
// it, with a record of what it showed.
class TEngine {
public:
  explicit TEngine(std::vector<std::string> Ports)
      : Owned(std::make_unique<TAnyPort>()), Port(*Owned), Live(FwImage, std::move(Owned)),
        View(Live) {
    Live.SetPortList(std::move(Ports));
  }
  // From the connection prompt to connecting: the scan begins.
  void Start() { Live.Start(); }
  std::uint8_t Step() const { return Live.State().Step; }
  bool Ended() const { return Live.Ended(); }
  // Ended, the port closed and the ticker stopped.
  bool Idle() const { return Live.Idle(); }

private:
  std::unique_ptr<TAnyPort> Owned;

public:
  TAnyPort &Port;
  TLiveLink Live;
  TLiveRecord View;
};

// The memory a stopped xedo-sim wrote, compared with the release; empty
// when it matches, else what differs.
inline std::string CompareMemory(const QString &HexFile) {
  QFile File(HexFile);
  if (!File.open(QIODevice::ReadOnly))
    return "xedo-sim wrote no memory file";
  const QByteArray Text = File.readAll();
  TFwImage Memory = TFwImage::Blank();
  THexError Error;
  if (!ParseImageHex(std::string_view(Text.constData(), static_cast<std::size_t>(Text.size())),
                     HexFile.toStdString(), Memory, Error))
    return Error.What();
  std::string Diff;
  return MemoryMatchesImage(Memory, FwImage, &Diff) ? std::string() : Diff;
}

} // namespace NetRig
