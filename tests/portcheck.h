// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Child processes for the tests of port faults: xedo-portcheck opening,
// holding or scanning ports, as root or as an ordinary user. The tests run
// as root, and root may open any device, so a real permission failure needs
// a child without root's rights (setpriv, user and group 65534, no groups).
#pragma once

#include <QProcess>
#include <QStringList>

#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace PortCheck {

inline constexpr int LimitMs = 60000;
inline const QString Program = QStringLiteral(XEDO_BINARY_DIR "/tests/xedo-portcheck");
inline const QString SetPriv = QStringLiteral("/usr/bin/setpriv");
inline const QStringList AsNobody{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups")};

// Why a child as an ordinary user cannot be run here; empty when it can.
inline std::string NoOrdinaryUser() {
  if (::geteuid() != 0)
    return "the tests do not run as root";
  struct stat St;
  if (::stat(SetPriv.toLocal8Bit().constData(), &St) != 0)
    return "setpriv is missing";
  return {};
}

// The child's command: xedo-portcheck Args, as the ordinary user when told.
inline void SetCommand(QProcess &Proc, const QStringList &Args, bool Nobody) {
  if (Nobody) {
    Proc.setProgram(SetPriv);
    Proc.setArguments(AsNobody + QStringList{Program} + Args);
  } else {
    Proc.setProgram(Program);
    Proc.setArguments(Args);
  }
  Proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

// The "key value" lines the child printed; "exit" holds its exit code, and
// "run" says "failed" when it did not run to its end.
inline std::map<std::string, std::string> Parse(const QByteArray &Out) {
  std::map<std::string, std::string> Result;
  for (const QByteArray &Line : Out.split('\n')) {
    const std::string L = Line.toStdString();
    if (L.empty())
      continue;
    const std::size_t Space = L.find(' ');
    Result[L.substr(0, Space)] = Space == std::string::npos ? std::string() : L.substr(Space + 1);
  }
  return Result;
}

// Runs xedo-portcheck to its end and returns what it printed.
inline std::map<std::string, std::string> Run(const QStringList &Args, bool Nobody) {
  QProcess Proc;
  SetCommand(Proc, Args, Nobody);
  Proc.start();
  const bool Ended = Proc.waitForStarted(LimitMs) && Proc.waitForFinished(LimitMs);
  std::map<std::string, std::string> Result = Parse(Proc.readAllStandardOutput());
  if (!Ended) {
    Proc.kill();
    Proc.waitForFinished(LimitMs);
    Result["run"] = "failed";
  }
  Result["exit"] = std::to_string(Proc.exitCode());
  return Result;
}

// A child that holds a device until it is destroyed: through the serial
// layer ("hold", which takes Qt's lock file as well) or plainly with the
// device made exclusive, as PROGRAM ("hold-excl PATH sleep 600").
class THolder {
public:
  THolder(const QStringList &Args, bool Nobody) {
    SetCommand(Proc, Args, Nobody);
    EndsWithInput = !Args.isEmpty() && Args.front() == QStringLiteral("hold");
    Proc.start();
    if (!Proc.waitForStarted(LimitMs))
      return;
    while (!Proc.canReadLine())
      if (!Proc.waitForReadyRead(LimitMs))
        return;
    Held = Proc.readLine().trimmed() == "held";
  }
  ~THolder() {
    // "hold" ends when its input ends and closes the port as it should;
    // the plain holder is ended.
    Proc.closeWriteChannel();
    if (!EndsWithInput || !Proc.waitForFinished(LimitMs)) {
      Proc.kill();
      Proc.waitForFinished(LimitMs);
    }
  }
  THolder(const THolder &) = delete;
  THolder &operator=(const THolder &) = delete;

  bool IsHolding() const { return Held && Proc.state() == QProcess::Running; }

private:
  QProcess Proc;
  bool Held = false;
  bool EndsWithInput = false;
};

// The short name the system gives this process (what a holder is called).
inline std::string OwnProgramName() {
  std::ifstream In("/proc/self/comm");
  std::string Name;
  std::getline(In, Name);
  return Name;
}

} // namespace PortCheck
