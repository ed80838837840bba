// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// xedo-update against far ends that misbehave on purpose (xedo-hostile: on
// loopback TCP ports named rfc2217://, and on pseudo-terminals), all in one
// run beside one honest simulated server. Each hostile port ends with the
// reason its row expects, the honest server is updated, and no hostile far
// end got more bytes from the program than it sent. The run ends by itself:
// every wait here is for an event (a line, a process ending), with a
// generous limit.
#include "net_rig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int StartLimitMs = 10000;
constexpr int RunLimitMs = 300000;

const QString HostileProgram = QStringLiteral(XEDO_BINARY_DIR "/sim/xedo-hostile");
const QString UpdateProgram = QStringLiteral(XEDO_BINARY_DIR "/update/xedo-update");

struct THostileCase {
  const char *Mode;    // xedo-hostile's mode
  bool Pty;            // a pseudo-terminal rather than a loopback port
  const char *Outcome; // of the port's result
  const char *Reason;
  const char *Says;    // in its message
};

const THostileCase Cases[] = {
    // Something other than a device server: what it sent, shown safely.
    {"flood", false, "not-found", "not-device-server", "does not behave like a serial device server (it sent \"\\x"},
    {"ssh", false, "not-found", "not-device-server",
     "does not behave like a serial device server (it sent \"SSH-2.0-OpenSSH_9.2p1 Debian-2+d...\")"},
    {"http", false, "not-found", "not-device-server",
     "does not behave like a serial device server (it sent \"HTTP/1.1 400 Bad Request\")"},
    // A subnegotiation that never ends, and never an option command before it.
    {"sub", false, "not-found", "not-device-server", "does not behave like a serial device server: check"},
    // Telnet that never agrees, and a reset: as before.
    {"storm", false, "not-found", "port-failed", "did not take up the serial-port option"},
    {"nop", false, "not-found", "port-failed", "did not take up the serial-port option"},
    {"reset", false, "not-found", "port-failed", "closed the connection"},
    // The engine's own rules end the floods on a serial line.
    {"ptyflood", true, "not-found", "wrong-device", "is not a Korvanelle server"},
    {"lateflood", true, "error", "wrong-answer", "while writing the blocks"},
};

// One xedo-hostile with every mode of the table, one honest xedo-sim, and
// one xedo-update --json over all of them; shared by every row.
class THostileRun {
public:
  THostileRun() : Honest(QStringList{QStringLiteral("--quiet"), QStringLiteral("--write-hex"), HexFile()}) {
    QStringList Args;
    for (const THostileCase &C : Cases)
      Args << (C.Pty ? QStringLiteral("--pty") : QStringLiteral("--tcp")) << QString::fromLatin1(C.Mode);
    Hostile.setProgram(HostileProgram);
    Hostile.setArguments(Args);
    Hostile.start();
    std::string Out;
    const bool Ready = RunUntil(
        [&] {
          Out += Hostile.readAllStandardOutput().toStdString();
          return Out.find("ready\n") != std::string::npos || Hostile.state() == QProcess::NotRunning;
        },
        StartLimitMs);
    if (!Ready || Out.find("ready\n") == std::string::npos) {
      Error = "xedo-hostile did not start: " + Out + Hostile.readAllStandardError().toStdString();
      return;
    }
    std::istringstream Lines(Out);
    std::string Mode, Name;
    while (Lines >> Mode && Mode != "ready" && Lines >> Name)
      Names[Mode] = Name;
    if (Honest.Path().empty()) {
      Error = "xedo-sim did not start";
      return;
    }

    QStringList Ports;
    for (const THostileCase &C : Cases)
      Ports << QString::fromStdString(Names[C.Mode]);
    Ports << QString::fromStdString(Honest.Path());
    QProcess Update;
    Update.setProgram(UpdateProgram);
    Update.setArguments(QStringList{QStringLiteral("--json"), QStringLiteral("-q")} + Ports);
    // The program answers floods on some of its threads while another
    // updates the honest server, all in one process. In the rig's real-time
    // class a thread kept busy by a flood holds a core for 100 ms slices,
    // long enough to push the honest server's reply past its window on a
    // busy machine; in the ordinary class at its highest priority the threads
    // share the cores finely and other work still gets little.
    Update.setChildProcessModifier([] {
      sched_param Ordinary{};
      (void)sched_setscheduler(0, SCHED_OTHER, &Ordinary);
      (void)setpriority(PRIO_PROCESS, 0, -20);
    });
    Update.start();
    if (!RunUntil([&] { return Update.state() == QProcess::NotRunning; }, RunLimitMs)) {
      Update.kill();
      Update.waitForFinished(StartLimitMs);
      Error = "xedo-update did not end";
    }
    ExitCode = Update.exitStatus() == QProcess::NormalExit ? Update.exitCode() : -1;
    for (const QByteArray &Line : Update.readAllStandardOutput().split('\n')) {
      const QJsonObject O = QJsonDocument::fromJson(Line).object();
      if (O.value(QStringLiteral("event")).toString() == QStringLiteral("result"))
        Results[O.value(QStringLiteral("port")).toString().toStdString()] = O;
    }

    // Both end by themselves when asked: the counts, and the honest memory.
    Hostile.terminate();
    RunUntil([&] { return Hostile.state() == QProcess::NotRunning; }, StartLimitMs);
    std::istringstream Stats(Hostile.readAllStandardOutput().toStdString());
    std::string Line;
    while (std::getline(Stats, Line)) {
      std::istringstream Fields(Line);
      std::string M, N, Received, Sent;
      if (Fields >> M >> N >> Received >> Sent && Received.rfind("received=", 0) == 0)
        Counts[M] = {std::stoull(Received.substr(9)), std::stoull(Sent.substr(5))};
    }
    HonestStopped = Honest.Stop();
  }
  ~THostileRun() {
    if (Hostile.state() != QProcess::NotRunning) {
      Hostile.kill();
      Hostile.waitForFinished(StartLimitMs);
    }
  }

  QString HexFile() const { return Dir.filePath(QStringLiteral("honest.hex")); }

  QTemporaryDir Dir;
  TSimChild Honest;
  QProcess Hostile;
  std::string Error;
  std::map<std::string, std::string> Names; // by mode
  std::map<std::string, QJsonObject> Results; // by port
  // What each far end received from the program and sent to it, by mode.
  std::map<std::string, std::pair<unsigned long long, unsigned long long>> Counts;
  int ExitCode = -1;
  bool HonestStopped = false;
};

std::string Str(const QJsonObject &O, const char *Key) { return O.value(QLatin1String(Key)).toString().toStdString(); }

// One run for the whole table: each row is checked on it.
TEST(HostilePeers, EachEndsWithItsReasonBesideAnHonestServerThatIsUpdated) {
  THostileRun Run;
  ASSERT_EQ(Run.Error, "");
  for (const THostileCase &C : Cases) {
    SCOPED_TRACE(C.Mode);
    const std::string Port = Run.Names[C.Mode];
    ASSERT_EQ(Run.Results.count(Port), 1u) << "no result for " << Port;
    const QJsonObject &R = Run.Results[Port];
    EXPECT_EQ(Str(R, "outcome"), C.Outcome);
    EXPECT_EQ(Str(R, "reason"), C.Reason);
    const std::string Message = Str(R, "message");
    EXPECT_NE(Message.find(C.Says), std::string::npos) << Message;
    // One line of printable text, whatever came.
    for (const char Ch : Message)
      EXPECT_GE(static_cast<unsigned char>(Ch), 0x20) << Message;
    // The program never sent a far end more than it got from it.
    ASSERT_EQ(Run.Counts.count(C.Mode), 1u) << "xedo-hostile gave no counts";
    const auto [Received, Sent] = Run.Counts[C.Mode];
    EXPECT_LE(Received, Sent);
  }
  // The honest server beside them all is updated and holds the release; the
  // exit code is that of an update that failed while programming (the
  // server that floods once programming starts).
  const std::string Port = Run.Honest.Path();
  ASSERT_EQ(Run.Results.count(Port), 1u);
  EXPECT_EQ(Str(Run.Results[Port], "outcome"), "updated")
      << QJsonDocument(Run.Results[Port]).toJson(QJsonDocument::Compact).toStdString();
  EXPECT_EQ(Run.ExitCode, 1);
  ASSERT_TRUE(Run.HonestStopped);
  EXPECT_EQ(NetRig::CompareMemory(Run.HexFile()), "");
}

} // namespace
