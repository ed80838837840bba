// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// xedo-update end to end: the built program run as a process against
// simulated servers (xedo-sim) and idle pseudo-terminals. The tests read its
// JSON lines, its exit code, its standard error and what the servers hold
// afterwards; every wait has a generous limit, and nothing asserts how long
// anything took.
#include "release_blocks.h"
#include "serial_pty.h"
#include "sim_child.h"
#include "fake_logind.h"
#include "qt_wait.h"
#include "fwimage.h"
#include "ihex.h"
#include "portlist.h"
#include "reasonwords.h"
#include "simserver.h"
#include "updaterun.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// How a job ended; none while it runs.
std::optional<TOutcomeKind> KindOf(const TPortJob &Job) {
  return Job.OutcomeNow() ? std::optional<TOutcomeKind>(Job.OutcomeNow()->Kind) : std::nullopt;
}

constexpr int StartLimitMs = 10000;
constexpr int RunLimitMs = 300000;

const QString UpdateProgram = QStringLiteral(XEDO_BINARY_DIR "/update/xedo-update");
// The same program trusting only the test key of tests/data/signing.
const QString TestKeysProgram = QStringLiteral(XEDO_BINARY_DIR "/update/xedo-update-testkeys");
// xedo-sim on a new pseudo-terminal, started by the one launcher of the
// simulated server.
class TSim : public TSimChild {
public:
  explicit TSim(const QStringList &Args) : TSimChild(QStringList{QStringLiteral("--quiet")} + Args) {}
  // Waits, running the event loop, for it to end by itself.
  bool WaitExit(int LimitMs) { return RunUntil([this] { return !Process().Running(); }, LimitMs); }
};

// A pseudo-terminal nobody serves. The test holds the master side: it
// collects what is sent, and tells whether the slave was ever opened (the
// master reports a hang-up once the slave's last opener has closed it,
// nothing before the first open).
class TIdlePty {
public:
  TIdlePty() {
    Master = OpenRawMaster(SlavePath);
    if (Master < 0)
      return;
  }
  ~TIdlePty() {
    if (Master >= 0)
      ::close(Master);
  }
  TIdlePty(const TIdlePty &) = delete;
  TIdlePty &operator=(const TIdlePty &) = delete;

  const std::string &Path() const { return SlavePath; }
  // The terminal's width, as a program on the slave side asks for it.
  void SetColumns(unsigned short Columns) {
    winsize Size{};
    Size.ws_col = Columns;
    Size.ws_row = 24;
    ::ioctl(Master, TIOCSWINSZ, &Size);
  }
  std::string Received() {
    char Buf[256];
    ssize_t N;
    while ((N = ::read(Master, Buf, sizeof Buf)) > 0)
      Got.append(Buf, static_cast<std::size_t>(N));
    return Got;
  }
  bool WasOpenedAndClosed() const {
    pollfd P{Master, 0, 0};
    return ::poll(&P, 1, 0) > 0 && (P.revents & POLLHUP);
  }

private:
  int Master = -1;
  std::string SlavePath;
  std::string Got;
};

// xedo-update as a process; its standard output is read line by line as it
// comes, so that a test can act on an event (send a signal, say).
class TUpdateProcess {
public:
  explicit TUpdateProcess(const QStringList &Args, const QString &Program = UpdateProgram,
                          const QProcessEnvironment &Env = QProcessEnvironment::systemEnvironment()) {
    Proc.setProcessEnvironment(Env);
    Proc.setProgram(Program);
    Proc.setArguments(Args);
    QObject::connect(&Proc, &QProcess::readyReadStandardOutput, [this] { Collect(); });
    QObject::connect(&Proc, &QProcess::readyReadStandardError,
                     [this] { Err += Proc.readAllStandardError().toStdString(); });
    Proc.start();
  }
  ~TUpdateProcess() {
    if (Proc.state() != QProcess::NotRunning) {
      Proc.kill();
      Proc.waitForFinished(StartLimitMs);
    }
  }

  bool Finish(int LimitMs = RunLimitMs) {
    const bool Ended = RunUntil([this] { return Proc.state() == QProcess::NotRunning; }, LimitMs);
    Collect();
    Err += Proc.readAllStandardError().toStdString();
    return Ended;
  }
  bool Running() const { return Proc.state() != QProcess::NotRunning; }
  int ExitCode() const { return Proc.exitStatus() == QProcess::NormalExit ? Proc.exitCode() : -1; }
  void Signal(int Sig) { ::kill(static_cast<pid_t>(Proc.processId()), Sig); }

  // Every line of standard output so far, and whether each was a JSON object.
  const std::vector<std::string> &Lines() const { return OutLines; }
  std::vector<QJsonObject> Events() const {
    std::vector<QJsonObject> E;
    for (const std::string &L : OutLines) {
      const QJsonDocument D = QJsonDocument::fromJson(QByteArray::fromStdString(L));
      E.push_back(D.isObject() ? D.object() : QJsonObject{{QStringLiteral("unparsed"), QString::fromStdString(L)}});
    }
    return E;
  }
  std::vector<QJsonObject> EventsOf(const QString &Kind) const {
    std::vector<QJsonObject> E;
    for (const QJsonObject &O : Events())
      if (O.value(QStringLiteral("event")).toString() == Kind)
        E.push_back(O);
    return E;
  }
  // The results by port; a port with more than one result keeps the last.
  std::map<std::string, QJsonObject> Results() const {
    std::map<std::string, QJsonObject> R;
    for (const QJsonObject &O : EventsOf(QStringLiteral("result")))
      R[O.value(QStringLiteral("port")).toString().toStdString()] = O;
    return R;
  }
  bool WaitFor(const std::function<bool()> &Done, int LimitMs = RunLimitMs) {
    return RunUntil([&] { return Done() || !Running(); }, LimitMs) && Done();
  }
  const std::string &Stderr() const { return Err; }

private:
  void Collect() {
    Out += Proc.readAllStandardOutput().toStdString();
    std::size_t Nl;
    while ((Nl = Out.find('\n')) != std::string::npos) {
      OutLines.push_back(Out.substr(0, Nl));
      Out.erase(0, Nl + 1);
    }
  }

  QProcess Proc;
  std::string Out, Err;
  std::vector<std::string> OutLines;
};

// The lock file Qt Serial Port keeps while it holds a device: gone once the
// port has been closed properly (a killed program leaves it behind).
QString LockFileOf(const std::string &Device) {
  QString Name = QString::fromStdString(Device);
  Name.remove(0, Name.lastIndexOf(QStringLiteral("/dev/")) + 5);
  Name.replace(QLatin1Char('/'), QLatin1Char('_'));
  return QStringLiteral("/run/lock/LCK..") + Name;
}

std::string Str(const QJsonObject &O, const char *Key) { return O.value(QLatin1String(Key)).toString().toStdString(); }

// Every line of standard output is one JSON object.
void ExpectAllJson(const TUpdateProcess &P) {
  for (const std::string &L : P.Lines()) {
    QJsonParseError E{};
    const QJsonDocument D = QJsonDocument::fromJson(QByteArray::fromStdString(L), &E);
    EXPECT_TRUE(E.error == QJsonParseError::NoError && D.isObject()) << "not a JSON object: " << L;
  }
}

bool ReadImage(const QString &File, TFwImage &Image, std::string &Error) {
  QFile F(File);
  if (!F.open(QIODevice::ReadOnly)) {
    Error = "no memory file " + File.toStdString();
    return false;
  }
  const QByteArray Text = F.readAll();
  THexError E;
  Image = TFwImage::Blank();
  if (!ParseImageHex(std::string_view(Text.constData(), static_cast<std::size_t>(Text.size())), File.toStdString(),
                     Image, E)) {
    Error = E.What();
    return false;
  }
  return true;
}

// ------------------------------------------------------------ one port

// One server, the built-in release: exit 0, one "updated" result, and the
// server's memory equals the release.
TEST(UpdateCli, OnePortUpdatedServerHoldsTheRelease) {
  QTemporaryDir Dir;
  const QString Mem = Dir.filePath(QStringLiteral("memory.hex"));
  TSim Sim({QStringLiteral("--write-hex"), Mem, QStringLiteral("--exit-after-update")});
  ASSERT_FALSE(Sim.Path().empty());
  TUpdateProcess P({QStringLiteral("--json"), QString::fromStdString(Sim.Path())});
  ASSERT_TRUE(P.Finish());
  EXPECT_EQ(P.ExitCode(), 0) << P.Stderr();
  ExpectAllJson(P);
  const auto Results = P.EventsOf(QStringLiteral("result"));
  ASSERT_EQ(Results.size(), 1u);
  EXPECT_EQ(Str(Results[0], "port"), Sim.Path());
  EXPECT_EQ(Str(Results[0], "outcome"), "updated");
  EXPECT_EQ(Str(Results[0], "reason"), "none");
  // Phases in order, and progress reaching the end of the verification.
  std::vector<std::string> Phases;
  for (const QJsonObject &O : P.EventsOf(QStringLiteral("phase")))
    Phases.push_back(Str(O, "phase"));
  EXPECT_EQ(Phases, (std::vector<std::string>{"connecting", "programming", "verifying"}));

  ASSERT_TRUE(Sim.WaitExit(StartLimitMs)) << "xedo-sim did not see the update end";
  TFwImage Memory;
  std::string Error;
  ASSERT_TRUE(ReadImage(Mem, Memory, Error)) << Error;
  std::string Diff;
  EXPECT_TRUE(MemoryMatchesImage(Memory, FwImage, &Diff)) << Diff;
}

// ------------------------------------------------------------ several ports

// What stands behind one port of a run, and what its result must say.
enum class TBehind { Server, WrongIdentity, TransferFault, Nobody, HeldPort };

struct TPortCase {
  TBehind Behind;
  const char *Outcome;
  const char *Reason;
};

constexpr TPortCase Good{TBehind::Server, "updated", "none"};
constexpr TPortCase WrongId{TBehind::WrongIdentity, "not-found", "wrong-device"};
constexpr TPortCase Transfer{TBehind::TransferFault, "error", "server-silent"};
constexpr TPortCase Silent{TBehind::Nobody, "not-found", "no-answer"};
constexpr TPortCase Held{TBehind::HeldPort, "not-found", "port-busy"};

struct TRunCase {
  const char *Name;
  std::vector<TPortCase> Ports;
  int Exit;
};

// One port of a run with what stands behind it.
struct TPortRig {
  std::unique_ptr<TSim> Sim;
  std::unique_ptr<TIdlePty> Pty;
  std::unique_ptr<QSerialPort> Holder;
  QString Memory;
  std::string Path;
};

void PrintTo(const TRunCase &C, std::ostream *Os) { *Os << C.Name; }

class UpdateCliRun : public ::testing::TestWithParam<TRunCase> {};

// Several ports at once: each port's outcome and reason, one result per
// port, the exit code, and every server that was updated holds the release.
TEST_P(UpdateCliRun, EachPortGetsItsOwnOutcome) {
  const TRunCase &C = GetParam();
  QTemporaryDir Dir;
  std::vector<TPortRig> Rigs(C.Ports.size());
  QStringList Args{QStringLiteral("--json")};
  for (std::size_t I = 0; I < C.Ports.size(); ++I) {
    TPortRig &R = Rigs[I];
    R.Memory = Dir.filePath(QStringLiteral("memory-%1.hex").arg(I));
    switch (C.Ports[I].Behind) {
    case TBehind::Server:
      R.Sim = std::make_unique<TSim>(QStringList{QStringLiteral("--write-hex"), R.Memory, QStringLiteral("--exit-after-update")});
      break;
    case TBehind::WrongIdentity:
      R.Sim = std::make_unique<TSim>(QStringList{QStringLiteral("--identity"), QStringLiteral("XEDOCAMERA-00001")});
      break;
    case TBehind::TransferFault:
      R.Sim = std::make_unique<TSim>(QStringList{QStringLiteral("--fault"), QStringLiteral("silence@command,n=3000")});
      break;
    case TBehind::Nobody:
    case TBehind::HeldPort:
      R.Pty = std::make_unique<TIdlePty>();
      break;
    }
    R.Path = R.Sim ? R.Sim->Path() : R.Pty->Path();
    ASSERT_FALSE(R.Path.empty());
    if (C.Ports[I].Behind == TBehind::HeldPort) {
      R.Holder = std::make_unique<QSerialPort>(QString::fromStdString(R.Path));
      ASSERT_TRUE(R.Holder->open(QIODevice::ReadWrite)) << R.Holder->errorString().toStdString();
    }
    Args << QString::fromStdString(R.Path);
  }

  TUpdateProcess P(Args);
  ASSERT_TRUE(P.Finish()) << "xedo-update did not end";
  EXPECT_EQ(P.ExitCode(), C.Exit) << P.Stderr();
  ExpectAllJson(P);
  EXPECT_EQ(P.EventsOf(QStringLiteral("result")).size(), C.Ports.size()) << "one result per port";
  const auto Results = P.Results();
  for (std::size_t I = 0; I < C.Ports.size(); ++I) {
    SCOPED_TRACE("port " + std::to_string(I) + " " + Rigs[I].Path);
    ASSERT_EQ(Results.count(Rigs[I].Path), 1u);
    const QJsonObject &R = Results.at(Rigs[I].Path);
    EXPECT_EQ(Str(R, "outcome"), C.Ports[I].Outcome);
    EXPECT_EQ(Str(R, "reason"), C.Ports[I].Reason);
    if (std::string(C.Ports[I].Outcome) != "updated") {
      EXPECT_FALSE(Str(R, "message").empty());
      // The same reason in words on standard error, naming the port.
      EXPECT_NE(P.Stderr().find(Rigs[I].Path + ": "), std::string::npos);
    }
    if (C.Ports[I].Behind == TBehind::TransferFault) {
      EXPECT_EQ(Str(R, "phase"), "programming");
      EXPECT_EQ(Str(R, "address").rfind("0x", 0), 0u) << "the block where it failed";
    }
    if (C.Ports[I].Behind == TBehind::Nobody) {
      const std::string Sent = Rigs[I].Pty->Received();
      EXPECT_EQ(std::count(Sent.begin(), Sent.end(), '\x80'), 2) << "a given port is tried twice";
    }
    if (C.Ports[I].Behind == TBehind::HeldPort) {
      EXPECT_EQ(Rigs[I].Pty->Received(), "") << "wrote to a port another program holds";
      EXPECT_TRUE(Rigs[I].Holder->isOpen());
    }
    if (C.Ports[I].Behind == TBehind::Server) {
      ASSERT_TRUE(Rigs[I].Sim->WaitExit(StartLimitMs));
      TFwImage Memory;
      std::string Error, Diff;
      ASSERT_TRUE(ReadImage(Rigs[I].Memory, Memory, Error)) << Error;
      EXPECT_TRUE(MemoryMatchesImage(Memory, FwImage, &Diff)) << Diff;
    }
  }

  // The servers are programmed at the same time: every server that got
  // programmed started before the first of them ended.
  std::size_t FirstUpdated = P.Lines().size(), LastProgramming = 0;
  const auto Events = P.Events();
  for (std::size_t I = 0; I < Events.size(); ++I) {
    if (Str(Events[I], "event") == "phase" && Str(Events[I], "phase") == "programming")
      LastProgramming = I;
    if (Str(Events[I], "event") == "result" && Str(Events[I], "outcome") == "updated")
      FirstUpdated = std::min(FirstUpdated, I);
  }
  if (std::count_if(C.Ports.begin(), C.Ports.end(), [](const TPortCase &Pc) { return Pc.Behind == TBehind::Server; }) > 1) {
    EXPECT_LT(LastProgramming, FirstUpdated) << "the servers were updated one after another";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ports, UpdateCliRun,
    ::testing::Values(TRunCase{"ThreeServers", {Good, Good, Good}, 0},
                      TRunCase{"ServersAndATransferFault", {Good, Transfer, Good, WrongId}, 1},
                      TRunCase{"ServerAndPortsNotUpdated", {Good, Silent, WrongId, Held}, 2},
                      TRunCase{"NoAnswer", {Silent}, 2},
                      TRunCase{"WrongIdentity", {WrongId}, 2},
                      TRunCase{"TransferError", {Transfer}, 1},
                      TRunCase{"HeldByAnotherProgram", {Held}, 2}),
    [](const ::testing::TestParamInfo<TRunCase> &Info) { return std::string(Info.param.Name); });

// ------------------------------------------------------------ output styles

struct TQuietCase {
  const char *Name;
  bool Json;
};

void PrintTo(const TQuietCase &C, std::ostream *Os) { *Os << C.Name; }

class UpdateCliQuiet : public ::testing::TestWithParam<TQuietCase> {};

// --quiet prints one outcome per port and nothing else on standard output.
TEST_P(UpdateCliQuiet, PrintsOnlyTheOutcomes) {
  TSim Sim({QStringLiteral("--exit-after-update")});
  TIdlePty Idle;
  ASSERT_FALSE(Sim.Path().empty());
  QStringList Args{QStringLiteral("--quiet"), QString::fromStdString(Sim.Path()), QString::fromStdString(Idle.Path())};
  if (GetParam().Json)
    Args.prepend(QStringLiteral("--json"));
  TUpdateProcess P(Args);
  ASSERT_TRUE(P.Finish());
  EXPECT_EQ(P.ExitCode(), 2);
  ASSERT_EQ(P.Lines().size(), 2u) << P.Lines().front();
  if (GetParam().Json) {
    ExpectAllJson(P);
    const auto R = P.Results();
    ASSERT_EQ(R.size(), 2u);
    EXPECT_EQ(Str(R.at(Sim.Path()), "outcome"), "updated");
    EXPECT_EQ(Str(R.at(Idle.Path()), "reason"), "no-answer");
  } else {
    const std::vector<std::string> Lines = P.Lines();
    EXPECT_NE(std::find(Lines.begin(), Lines.end(), Sim.Path() + ": updated"), Lines.end());
    EXPECT_NE(std::find(Lines.begin(), Lines.end(), Idle.Path() + ": not updated (no-answer)"), Lines.end());
  }
  EXPECT_NE(P.Stderr().find("Nothing answered on " + Idle.Path()), std::string::npos) << P.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Styles, UpdateCliQuiet, ::testing::Values(TQuietCase{"Plain", false}, TQuietCase{"Json", true}),
                         [](const ::testing::TestParamInfo<TQuietCase> &Info) { return std::string(Info.param.Name); });

// On a terminal the lines are redrawn in place with cursor moves, and end on
// the outcome of each port.
TEST(UpdateCli, TerminalLinesAreRedrawnInPlace) {
  TIdlePty Terminal; // the test reads what the program shows on it
  // Wide enough that no line is cut at the terminal's edge, however long the
  // pseudo-terminals' names are.
  Terminal.SetColumns(200);
  TSim Sim({QStringLiteral("--exit-after-update")});
  TIdlePty Idle;
  ASSERT_FALSE(Sim.Path().empty());
  QProcess P;
  P.setProgram(UpdateProgram);
  P.setArguments({QString::fromStdString(Sim.Path()), QString::fromStdString(Idle.Path())});
  P.setStandardOutputFile(QString::fromStdString(Terminal.Path()));
  P.start();
  // Read as it comes, so that a full terminal never holds the program up.
  ASSERT_TRUE(RunUntil([&] { return !Terminal.Received().empty() && P.state() == QProcess::NotRunning; }, RunLimitMs));
  EXPECT_EQ(P.exitCode(), 2);
  const std::string Shown = Terminal.Received();
  EXPECT_NE(Shown.find("\x1b[2A"), std::string::npos) << "no cursor move up over the two lines";
  // The last drawing of the two lines: the outcome of each.
  const std::string Last = Shown.substr(Shown.rfind("\x1b[2A"));
  EXPECT_NE(Last.find(Sim.Path()), std::string::npos);
  EXPECT_NE(Last.find("updated"), std::string::npos) << Last;
  EXPECT_NE(Last.find("no-answer"), std::string::npos) << Last;
  EXPECT_NE(Shown.find("writing      ["), std::string::npos) << "no progress was shown";
}

// ------------------------------------------------------------ firmware files

// A release file of our own: the built-in one with another title and other
// words in a block the release leaves empty and in one it fills.
TFwImage OtherRelease() {
  TFwImage Image = FwImage;
  Image.SetTitle("Korvanelle server test build 9.9.9");
  for (unsigned A = 0x0760; A < 0x0768; ++A)
    Image[A] = static_cast<std::uint16_t>(0x1234 + A);
  Image[0x0800] = 0x0001;
  return Image;
}

TEST(UpdateCli, FirmwareFileIsWhatTheServerGets) {
  QTemporaryDir Dir;
  const TFwImage Image = OtherRelease();
  const QString HexFile = Dir.filePath(QStringLiteral("other.hex"));
  {
    QFile F(HexFile);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(QByteArray::fromStdString(ImageToHex(Image)));
  }
  const QString Mem = Dir.filePath(QStringLiteral("memory.hex"));
  TSim Sim({QStringLiteral("--write-hex"), Mem, QStringLiteral("--exit-after-update")});
  TUpdateProcess P({QStringLiteral("--json"), QStringLiteral("--firmware"), HexFile, QString::fromStdString(Sim.Path())});
  ASSERT_TRUE(P.Finish());
  EXPECT_EQ(P.ExitCode(), 0) << P.Stderr();
  const auto Start = P.EventsOf(QStringLiteral("start"));
  ASSERT_EQ(Start.size(), 1u);
  EXPECT_EQ(Str(Start[0], "firmware"), "Korvanelle server test build 9.9.9");
  EXPECT_EQ(Str(Start[0], "source"), HexFile.toStdString());
  // Not signed: sent all the same, with a warning.
  EXPECT_EQ(Start[0].value(QStringLiteral("signed")), QJsonValue(false));
  EXPECT_EQ(Str(Start[0], "signature"), "none");
  EXPECT_FALSE(Start[0].contains(QStringLiteral("signer")));
  EXPECT_NE(P.Stderr().find("warning: " + HexFile.toStdString() + " is not signed"), std::string::npos) << P.Stderr();

  ASSERT_TRUE(Sim.WaitExit(StartLimitMs));
  TFwImage Memory;
  std::string Error, Diff;
  ASSERT_TRUE(ReadImage(Mem, Memory, Error)) << Error;
  EXPECT_TRUE(MemoryMatchesImage(Memory, Image, &Diff)) << Diff;
  EXPECT_FALSE(MemoryMatchesImage(Memory, FwImage)) << "the server got the built-in release";
}

struct TBadFirmware {
  const char *Name;
  std::function<QString(const QTemporaryDir &)> Make; // the path given to --firmware
  int Line;            // the line named (0: none, -1: any line)
  const char *Message; // expected on standard error after "FILE:LINE: error: "
};

void PrintTo(const TBadFirmware &C, std::ostream *Os) { *Os << C.Name; }

class UpdateCliBadFirmware : public ::testing::TestWithParam<TBadFirmware> {};

QString WriteFile(const QTemporaryDir &Dir, const char *Name, const QByteArray &Text) {
  const QString Path = Dir.filePath(QLatin1String(Name));
  QFile F(Path);
  if (F.open(QIODevice::WriteOnly))
    F.write(Text);
  return Path;
}

// A firmware file that fails its check stops the program with exit 64 and
// a "file:line: error:" message before any port is opened.
TEST_P(UpdateCliBadFirmware, StopsBeforeAnyPortIsOpened) {
  const TBadFirmware &C = GetParam();
  QTemporaryDir Dir;
  const QString File = C.Make(Dir);
  TIdlePty Port;
  TUpdateProcess P({QStringLiteral("--firmware"), File, QString::fromStdString(Port.Path())});
  ASSERT_TRUE(P.Finish(StartLimitMs));
  EXPECT_EQ(P.ExitCode(), 64);
  const QString Line = C.Line > 0 ? QStringLiteral(":%1").arg(C.Line) : C.Line < 0 ? QStringLiteral(":[1-9][0-9]*") : QString();
  const QRegularExpression Expected(QStringLiteral("^") + QRegularExpression::escape(File) + Line +
                                    QStringLiteral(": error: ") + QRegularExpression::escape(QLatin1String(C.Message)),
                                    QRegularExpression::MultilineOption);
  EXPECT_TRUE(Expected.match(QString::fromStdString(P.Stderr())).hasMatch())
      << "expected " << Expected.pattern().toStdString() << "\ngot " << P.Stderr();
  EXPECT_FALSE(Port.WasOpenedAndClosed()) << "the port was opened";
  EXPECT_EQ(Port.Received(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, UpdateCliBadFirmware,
    ::testing::Values(
        TBadFirmware{"BadChecksum",
                     [](const QTemporaryDir &D) {
                       QFile In(QStringLiteral(XEDO_SOURCE_DIR "/tests/data/bad-checksum.hex"));
                       In.open(QIODevice::ReadOnly);
                       return WriteFile(D, "bad-checksum.hex", In.readAll());
                     },
                     3, "address 0x0108: checksum mismatch"},
        TBadFirmware{"NoEndRecord",
                     [](const QTemporaryDir &D) {
                       std::string Hex = ImageToHex(FwImage);
                       Hex.erase(Hex.rfind(":00000001FF"));
                       return WriteFile(D, "cut.hex", QByteArray::fromStdString(Hex));
                     },
                     -1, "no end-of-file record"},
        TBadFirmware{"NotHexAtAll",
                     [](const QTemporaryDir &D) { return WriteFile(D, "notes.txt", "hello\n"); },
                     1, "record does not start with ':'"},
        TBadFirmware{"Missing", [](const QTemporaryDir &D) { return D.filePath(QStringLiteral("none.hex")); },
                     0, "cannot read the file: No such file or directory"},
        TBadFirmware{"Directory", [](const QTemporaryDir &D) { return D.path(); }, 0, "not a regular file"},
        TBadFirmware{"Device", [](const QTemporaryDir &) { return QStringLiteral("/dev/zero"); },
                     0, "not a regular file"},
        TBadFirmware{"Empty", [](const QTemporaryDir &D) { return WriteFile(D, "empty.hex", QByteArray()); }, 1,
                     "the file holds no record"}),
    [](const ::testing::TestParamInfo<TBadFirmware> &Info) { return std::string(Info.param.Name); });

// ------------------------------------------------------------ signed firmware files

constexpr const char *TestKeyId = "E3CF4477DFE9A572";

// A release file signed by tools/sign-release.sh, with the test key or a
// key made now, in a folder of its own (the tool takes no key from the tree).
class TSignedRelease {
public:
  TSignedRelease() {
    File = Dir.filePath(QStringLiteral("release.hex"));
    QFile F(File);
    if (F.open(QIODevice::WriteOnly))
      F.write(QByteArray::fromStdString(ImageToHex(OtherRelease())));
    TestKey = Dir.filePath(QStringLiteral("test.key"));
    QFile::copy(QStringLiteral(XEDO_SOURCE_DIR "/tests/data/signing/test-only.key"), TestKey);
  }
  static bool HaveMinisign() { return !QStandardPaths::findExecutable(QStringLiteral("minisign")).isEmpty(); }

  // Exit code of the tool; its words in Output.
  int Sign(const QString &Key, const QString &Comment) {
    QProcess P;
    P.setProcessChannelMode(QProcess::MergedChannels);
    P.start(QStringLiteral(XEDO_SOURCE_DIR "/tools/sign-release.sh"),
            {QStringLiteral("--key"), Key, QStringLiteral("--comment"), Comment, File});
    if (!P.waitForFinished(60000))
      return -1;
    Output = P.readAll().toStdString();
    return P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
  }
  // A key pair of its own, made now; the path of its secret key.
  QString OtherKey() {
    const QString Key = Dir.filePath(QStringLiteral("other.key"));
    QProcess P;
    P.start(QStringLiteral("minisign"), {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                                         Dir.filePath(QStringLiteral("other.pub")), QStringLiteral("-s"), Key});
    P.waitForFinished(60000);
    return Key;
  }
  QByteArray Read(const QString &Path) const {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
  }
  void Write(const QString &Path, const QByteArray &Bytes) const {
    QFile F(Path);
    if (F.open(QIODevice::WriteOnly | QIODevice::Truncate))
      F.write(Bytes);
  }

  QTemporaryDir Dir;
  QString File, TestKey;
  std::string Output;
};

// Signed by the test key: the program that trusts it sends the file and
// names the key and the trusted comment in its "start" event; the server
// gets the file.
TEST(UpdateCliSigned, SignedFileIsSentWithItsSigner) {
  if (!TSignedRelease::HaveMinisign())
    GTEST_SKIP() << "minisign is not installed";
  TSignedRelease R;
  ASSERT_EQ(R.Sign(R.TestKey, QStringLiteral("test build 9.9.9 \u00e9\tfor the bench")), 0) << R.Output;
  EXPECT_NE(R.Output.find("NOT with a release key"), std::string::npos) << "the tool took the test key for a release key";
  const QString Mem = R.Dir.filePath(QStringLiteral("memory.hex"));
  TSim Sim({QStringLiteral("--write-hex"), Mem, QStringLiteral("--exit-after-update")});
  TUpdateProcess P({QStringLiteral("--json"), QStringLiteral("--require-signed"), QStringLiteral("--firmware"), R.File,
                    QString::fromStdString(Sim.Path())},
                   TestKeysProgram);
  ASSERT_TRUE(P.Finish());
  EXPECT_EQ(P.ExitCode(), 0) << P.Stderr();
  EXPECT_EQ(P.Stderr().find("warning"), std::string::npos) << P.Stderr();
  const auto Start = P.EventsOf(QStringLiteral("start"));
  ASSERT_EQ(Start.size(), 1u);
  EXPECT_EQ(Start[0].value(QStringLiteral("signed")), QJsonValue(true));
  EXPECT_EQ(Str(Start[0], "signature"), "verified");
  EXPECT_EQ(Str(Start[0], "signer"), TestKeyId);
  EXPECT_EQ(Str(Start[0], "signer_name"), "Test key (tests only)");
  EXPECT_EQ(Str(Start[0], "trusted_comment"), "test build 9.9.9 \\xC3\\xA9 for the bench");

  ASSERT_TRUE(Sim.WaitExit(StartLimitMs));
  TFwImage Memory;
  std::string Error, Diff;
  ASSERT_TRUE(ReadImage(Mem, Memory, Error)) << Error;
  EXPECT_TRUE(MemoryMatchesImage(Memory, OtherRelease(), &Diff)) << Diff;
}

// The plain start line names the signer too, and escapes what the trusted
// comment holds that a terminal would act on.
TEST(UpdateCliSigned, StartLineNamesSignerAndComment) {
  if (!TSignedRelease::HaveMinisign())
    GTEST_SKIP() << "minisign is not installed";
  TSignedRelease R;
  ASSERT_EQ(R.Sign(R.TestKey, QString::fromUtf8("bench build \x1b[2J caf\u00e9")), 0) << R.Output;
  // A port that is not there: the run starts, then fails at once.
  TUpdateProcess P({QStringLiteral("--firmware"), R.File, R.Dir.filePath(QStringLiteral("no-such-port"))},
                   TestKeysProgram);
  ASSERT_TRUE(P.Finish(StartLimitMs));
  EXPECT_EQ(P.ExitCode(), 2) << P.Stderr();
  ASSERT_FALSE(P.Lines().empty());
  EXPECT_NE(P.Lines().front().find(", signed by Test key (tests only), key " + std::string(TestKeyId) +
                                   ": \"bench build \\x1B[2J caf\\xC3\\xA9\", "),
            std::string::npos)
      << P.Lines().front();
}

struct TSignatureRefusal {
  const char *Name;
  // Makes the case from a release signed by the test key.
  std::function<void(TSignedRelease &)> Make;
  bool Shipped;        // run the shipped program (vendor keys) instead of the tests' copy
  bool RequireSigned;  // with --require-signed
  const char *Message; // on standard error
};

void PrintTo(const TSignatureRefusal &C, std::ostream *Os) { *Os << C.Name; }

class UpdateCliSignatureRefused : public ::testing::TestWithParam<TSignatureRefusal> {};

// A signature that does not hold, or no signature with --require-signed:
// exit 64 before any port is opened.
TEST_P(UpdateCliSignatureRefused, StopsBeforeAnyPortIsOpened) {
  if (!TSignedRelease::HaveMinisign())
    GTEST_SKIP() << "minisign is not installed";
  const TSignatureRefusal &C = GetParam();
  TSignedRelease R;
  ASSERT_EQ(R.Sign(R.TestKey, QStringLiteral("release for the tests")), 0) << R.Output;
  C.Make(R);
  TIdlePty Port;
  QStringList Args{QStringLiteral("--firmware"), R.File, QString::fromStdString(Port.Path())};
  if (C.RequireSigned)
    Args.prepend(QStringLiteral("--require-signed"));
  TUpdateProcess P(Args, C.Shipped ? UpdateProgram : TestKeysProgram);
  ASSERT_TRUE(P.Finish(StartLimitMs));
  EXPECT_EQ(P.ExitCode(), 64) << P.Stderr();
  EXPECT_NE(P.Stderr().find(C.Message), std::string::npos) << P.Stderr();
  EXPECT_TRUE(P.Lines().empty()) << P.Lines().front();
  EXPECT_FALSE(Port.WasOpenedAndClosed()) << "the port was opened";
  EXPECT_EQ(Port.Received(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCliSignatureRefused,
    ::testing::Values(
        TSignatureRefusal{"TamperedByte",
                          // One byte: a hex digit in lower case, the same
                          // value, so that the file still passes its own check.
                          [](TSignedRelease &R) {
                            QByteArray B = R.Read(R.File);
                            const qsizetype At = B.indexOf('F', B.indexOf('\n'));
                            if (At > 0)
                              B[At] = 'f';
                            R.Write(R.File, B);
                          },
                          false, false, "release.hex.minisig: error: the signature by key E3CF4477DFE9A572 does not match the file"},
        TSignatureRefusal{"AnotherRelease",
                          [](TSignedRelease &R) { R.Write(R.File, QByteArray::fromStdString(ImageToHex(FwImage))); },
                          false, false, "does not match the file"},
        TSignatureRefusal{"AnotherKey", [](TSignedRelease &R) { R.Sign(R.OtherKey(), QStringLiteral("x")); }, false,
                          false, "which is not a key this program trusts; the file is refused"},
        TSignatureRefusal{"TruncatedSignature",
                          [](TSignedRelease &R) {
                            const QString Sig = R.File + QStringLiteral(".minisig");
                            R.Write(Sig, R.Read(Sig).left(120));
                          },
                          false, false, "error: malformed signature: incomplete"},
        TSignatureRefusal{"CommentChanged",
                          [](TSignedRelease &R) {
                            const QString Sig = R.File + QStringLiteral(".minisig");
                            R.Write(Sig, R.Read(Sig).replace("the tests", "the world"));
                          },
                          false, false, "the trusted comment of the signature by key E3CF4477DFE9A572 was changed"},
        TSignatureRefusal{"TestKeyByTheShippedProgram", [](TSignedRelease &) {}, true, false,
                          "signed by key E3CF4477DFE9A572, which is not a key this program trusts"},
        TSignatureRefusal{"UnsignedWithRequireSigned",
                          [](TSignedRelease &R) { QFile::remove(R.File + QStringLiteral(".minisig")); }, false, true,
                          "release.hex: error: not signed (no "}),
    [](const ::testing::TestParamInfo<TSignatureRefusal> &Info) { return std::string(Info.param.Name); });

// The signing tool takes no secret key from inside the source tree.
TEST(UpdateCliSigned, SigningToolRefusesAKeyInTheTree) {
  if (!TSignedRelease::HaveMinisign())
    GTEST_SKIP() << "minisign is not installed";
  TSignedRelease R;
  EXPECT_EQ(R.Sign(QStringLiteral(XEDO_SOURCE_DIR "/tests/data/signing/test-only.key"), QStringLiteral("x")), 1);
  EXPECT_NE(R.Output.find("inside the source tree"), std::string::npos) << R.Output;
  EXPECT_FALSE(QFile::exists(R.File + QStringLiteral(".minisig")));
}

// ------------------------------------------------------------ usage

struct TUsageCase {
  const char *Name;
  QStringList Args; // "PORT" stands for an idle port
  const char *Message;
};

void PrintTo(const TUsageCase &C, std::ostream *Os) { *Os << C.Name; }

class UpdateCliUsage : public ::testing::TestWithParam<TUsageCase> {};

TEST_P(UpdateCliUsage, ExitsWith64AndOpensNoPort) {
  TIdlePty Port;
  QStringList Args = GetParam().Args;
  Args.replaceInStrings(QStringLiteral("PORT"), QString::fromStdString(Port.Path()));
  TUpdateProcess P(Args);
  ASSERT_TRUE(P.Finish(StartLimitMs));
  EXPECT_EQ(P.ExitCode(), 64);
  EXPECT_NE(P.Stderr().find(GetParam().Message), std::string::npos) << P.Stderr();
  EXPECT_FALSE(Port.WasOpenedAndClosed());
}

INSTANTIATE_TEST_SUITE_P(
    Args, UpdateCliUsage,
    ::testing::Values(TUsageCase{"UnknownOption", {QStringLiteral("--frobnicate"), QStringLiteral("PORT")}, "unknown option --frobnicate"},
                      TUsageCase{"FirmwareWithoutFile", {QStringLiteral("PORT"), QStringLiteral("--firmware")}, "--firmware needs a file"},
                      TUsageCase{"FirmwareEmptyAfterEquals", {QStringLiteral("--firmware="), QStringLiteral("PORT")}, "--firmware needs a file"},
                      // Both forms of an option with a value are the same option.
                      TUsageCase{"FirmwareGivenTwice", {QStringLiteral("--firmware=a.hex"), QStringLiteral("--firmware"), QStringLiteral("b.hex"), QStringLiteral("PORT")}, "--firmware given twice"},
                      TUsageCase{"FirmwareGluedToItsValue", {QStringLiteral("--firmwarea.hex"), QStringLiteral("PORT")}, "unknown option --firmwarea.hex"},
                      TUsageCase{"PortGivenTwice", {QStringLiteral("PORT"), QStringLiteral("PORT")}, "given twice"},
                      TUsageCase{"ListWithAPort", {QStringLiteral("--list"), QStringLiteral("PORT")}, "--list takes no port"},
                      TUsageCase{"ListAndInfo", {QStringLiteral("--list"), QStringLiteral("--info")}, "do not go together"},
                      TUsageCase{"HistoryWithAPort", {QStringLiteral("--history"), QStringLiteral("PORT")}, "--history takes no port"},
                      TUsageCase{"SinceWithoutHistory", {QStringLiteral("--since"), QStringLiteral("2024-05-01"), QStringLiteral("PORT")}, "--since goes with --history"},
                      TUsageCase{"SinceNotADate", {QStringLiteral("--history"), QStringLiteral("--since=yesterday")}, "--since: not a date: 'yesterday'"},
                      TUsageCase{"SinceWithoutDate", {QStringLiteral("--history"), QStringLiteral("--since")}, "--since needs a date"},
                      TUsageCase{"SinceEmptyAfterEquals", {QStringLiteral("--history"), QStringLiteral("--since=")}, "--since: not a date: ''"}),
    [](const ::testing::TestParamInfo<TUsageCase> &Info) { return std::string(Info.param.Name); });

// A port name that can name no port, beside a good one: a usage error before
// anything starts. No line on standard output (no "connecting"), no port
// opened, nothing added to the history.
struct TMalformedCase {
  const char *Name;
  const char *Port;
  const char *Message;
};

void PrintTo(const TMalformedCase &C, std::ostream *Os) { *Os << C.Name; }

class UpdateCliMalformedPort : public ::testing::TestWithParam<TMalformedCase> {};

TEST_P(UpdateCliMalformedPort, IsAUsageErrorBeforeAnythingStarts) {
  const QString History = qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/korvanelle-update/history.jsonl");
  auto Recorded = [&History] {
    QFile F(History);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
  };
  const QByteArray Before = Recorded();
  TIdlePty Good;
  TUpdateProcess P({QStringLiteral("--json"), QString::fromStdString(Good.Path()), QString::fromUtf8(GetParam().Port)});
  ASSERT_TRUE(P.Finish(StartLimitMs));
  EXPECT_EQ(P.ExitCode(), 64) << P.Stderr();
  EXPECT_NE(P.Stderr().find(GetParam().Message), std::string::npos) << P.Stderr();
  EXPECT_TRUE(P.Lines().empty()) << P.Lines().front();
  EXPECT_FALSE(Good.WasOpenedAndClosed()) << "the good port was opened";
  EXPECT_EQ(Recorded(), Before) << "written to the history";
}

INSTANTIATE_TEST_SUITE_P(
    Names, UpdateCliMalformedPort,
    ::testing::Values(
        TMalformedCase{"SchemeAlone", "rfc2217://", "\"rfc2217://\" is not a device server address"},
        TMalformedCase{"NoPortNumber", "rfc2217://HOST", "the port is missing"},
        TMalformedCase{"PortNumberTooLarge", "rfc2217://HOST:99999", "the port must be a number from 1 to 65535"},
        TMalformedCase{"PortNumberZero", "rfc2217://HOST:0", "the port must be a number from 1 to 65535"},
        TMalformedCase{"NotAHostName", "rfc2217://bad_host:2000", "\"bad_host\" is not a host name"},
        TMalformedCase{"Com0", "COM0", "\"COM0\" is not a COM port: they are COM1 to COM256"},
        TMalformedCase{"Com257", "COM257", "\"COM257\" is not a COM port"},
        TMalformedCase{"ComWithLeadingZero", "com01", "\"com01\" is not a COM port"},
        TMalformedCase{"ComWithPrefix", R"(\\.\COM0)", "is not a COM port"}),
    [](const ::testing::TestParamInfo<TMalformedCase> &Info) { return std::string(Info.param.Name); });

// The demo takes device names on its command line too, and refuses the same
// ones with its usage error, before it shows a window.
TEST_P(UpdateCliMalformedPort, IsAlsoTheDemosUsageError) {
  const QString Demo = QStringLiteral(XEDO_BINARY_DIR "/demo/xedo-demo");
  if (!QFileInfo(Demo).isExecutable())
    GTEST_SKIP() << "no xedo-demo in this build";
  TIdlePty Good;
  TUpdateProcess P({QString::fromStdString(Good.Path()), QString::fromUtf8(GetParam().Port)}, Demo);
  ASSERT_TRUE(P.Finish(StartLimitMs));
  EXPECT_EQ(P.ExitCode(), 2) << P.Stderr();
  EXPECT_NE(P.Stderr().find(GetParam().Message), std::string::npos) << P.Stderr();
  EXPECT_TRUE(P.Lines().empty()) << P.Lines().front();
  EXPECT_FALSE(Good.WasOpenedAndClosed()) << "the good port was opened";
}

// --help names every option and every exit code.
TEST(UpdateCli, HelpNamesEveryOptionAndExitCode) {
  TUpdateProcess P({QStringLiteral("--help")});
  ASSERT_TRUE(P.Finish(StartLimitMs));
  EXPECT_EQ(P.ExitCode(), 0);
  std::string Text;
  for (const std::string &L : P.Lines())
    Text += L + "\n";
  for (const char *Word : {"--firmware", "--require-signed", ".minisig", "--list", "--info", "--json", "--quiet", "--help", "--version", "PORT",
                           "\"result\"", "\"progress\"", "\"phase\"", "\"interrupt\""})
    EXPECT_NE(Text.find(Word), std::string::npos) << Word;
  for (const char *Code : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  64 "})
    EXPECT_NE(Text.find(Code), std::string::npos) << "exit code" << Code;
}

// --info: the title and the figures of the update the link would send.
TEST(UpdateCli, InfoGivesTitleAndFigures) {
  TUpdateProcess P({QStringLiteral("--info"), QStringLiteral("--json")});
  ASSERT_TRUE(P.Finish(StartLimitMs));
  EXPECT_EQ(P.ExitCode(), 0);
  ASSERT_EQ(P.Lines().size(), 1u);
  const QJsonObject O = P.Events().front();
  EXPECT_EQ(Str(O, "firmware"), ImageTitle(FwImage));
  const int Blocks = ReleaseBlocks();
  EXPECT_EQ(O.value(QStringLiteral("blocks")).toInt(), Blocks);
  EXPECT_EQ(O.value(QStringLiteral("progress_steps")).toInt(), 2 + 2 * Blocks);
  // A DataRecord and a KRecord per block, the first record and the closing
  // command, each with its checksum byte.
  EXPECT_EQ(O.value(QStringLiteral("bytes")).toInt(), Blocks * (11 + 1) + Blocks * (12 + 1) + (11 + 1) + (2 + 1));
}

// --list opens no device: the system's list comes from its device database.
TEST(UpdateCli, ListOpensNoDevice) {
  const QString Strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
  if (Strace.isEmpty())
    GTEST_SKIP() << "strace is not installed";
  QTemporaryDir Dir;
  const QString Log = Dir.filePath(QStringLiteral("trace"));
  QProcess P;
  // The leak checker of a sanitizer build cannot work under a tracer.
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert(QStringLiteral("ASAN_OPTIONS"),
             Env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
  P.setProcessEnvironment(Env);
  P.start(Strace, {QStringLiteral("-f"), QStringLiteral("-e"), QStringLiteral("trace=open,openat,openat2"),
                   QStringLiteral("-o"), Log, UpdateProgram, QStringLiteral("--list")});
  ASSERT_TRUE(P.waitForFinished(60000));
  ASSERT_EQ(P.exitCode(), 0) << P.readAllStandardError().toStdString();
  QFile F(Log);
  ASSERT_TRUE(F.open(QIODevice::ReadOnly));
  const QList<QByteArray> Calls = F.readAll().split('\n');
  int Opens = 0;
  for (const QByteArray &Line : Calls) {
    Opens += Line.contains("open") ? 1 : 0;
    EXPECT_FALSE(Line.contains("\"/dev/tty")) << Line.toStdString();
  }
  EXPECT_GT(Opens, 0) << "strace saw no open at all: the check would prove nothing";
  // The machine's console is never listed.
  const QByteArray Out = P.readAllStandardOutput();
  for (const QByteArray &Line : Out.split('\n'))
    EXPECT_FALSE(Line.startsWith("/dev/console"));
}

// ------------------------------------------------------------ stop signals

// Ctrl+C or SIGTERM while the ports are still connecting: the run stops at
// once, each port reports "interrupted", the ports are closed, exit 2.
class UpdateCliStopConnecting : public ::testing::TestWithParam<int> {};

TEST_P(UpdateCliStopConnecting, StopsAtOnceWithOutcomes) {
  TIdlePty A, B;
  TUpdateProcess P({QStringLiteral("--json"), QString::fromStdString(A.Path()), QString::fromStdString(B.Path())});
  ASSERT_TRUE(P.WaitFor([&] { return P.EventsOf(QStringLiteral("phase")).size() >= 2; }));
  ASSERT_TRUE(RunUntil([&] { return !A.Received().empty() && !B.Received().empty(); }, StartLimitMs))
      << "the ports were not opened";
  P.Signal(GetParam());
  ASSERT_TRUE(P.Finish(StartLimitMs)) << "did not stop";
  EXPECT_EQ(P.ExitCode(), 2);
  ExpectAllJson(P);
  const auto Results = P.Results();
  ASSERT_EQ(Results.size(), 2u);
  for (const auto &[Port, R] : Results) {
    EXPECT_EQ(Str(R, "outcome"), "not-found") << Port;
    EXPECT_EQ(Str(R, "reason"), "interrupted") << Port;
  }
  const auto Stops = P.EventsOf(QStringLiteral("interrupt"));
  ASSERT_EQ(Stops.size(), 1u);
  EXPECT_EQ(Str(Stops[0], "action"), "stopped");
  // Closed: the locks are gone and a program of the test can open both ports.
  for (TIdlePty *Pty : {&A, &B}) {
    EXPECT_FALSE(QFile::exists(LockFileOf(Pty->Path()))) << Pty->Path();
    QSerialPort Q(QString::fromStdString(Pty->Path()));
    EXPECT_TRUE(Q.open(QIODevice::ReadWrite)) << Pty->Path() << ": " << Q.errorString().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, UpdateCliStopConnecting, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int> &Info) {
                           return std::string(Info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

// While a server is programmed, the first signal warns and the update goes
// on; a signal more than five seconds later warns again; a second within
// five seconds stops at once, the port closed, exit 1.
TEST(UpdateCli, SignalWhileProgrammingWarnsThenASecondStops) {
  TSim Sim({QStringLiteral("--pace")});
  ASSERT_FALSE(Sim.Path().empty());
  TUpdateProcess P({QStringLiteral("--json"), QString::fromStdString(Sim.Path())});
  const auto ProgressDone = [&P] {
    const auto E = P.EventsOf(QStringLiteral("progress"));
    return E.empty() ? -1 : E.back().value(QStringLiteral("done")).toInt();
  };
  ASSERT_TRUE(P.WaitFor([&] { return ProgressDone() > 0; })) << "programming did not begin";

  P.Signal(SIGINT);
  ASSERT_TRUE(P.WaitFor([&] { return P.EventsOf(QStringLiteral("interrupt")).size() == 1; }, StartLimitMs));
  EXPECT_EQ(Str(P.EventsOf(QStringLiteral("interrupt"))[0], "action"), "warned");
  EXPECT_NE(P.Stderr().find("unusable"), std::string::npos) << P.Stderr();
  // The update goes on.
  const int AtWarning = ProgressDone();
  ASSERT_TRUE(P.WaitFor([&] { return ProgressDone() > AtWarning + 1; }, 30000)) << "the update did not go on";

  // More than five seconds after the warning: a warning again, no stop.
  RunUntil([] { return false; }, 5600);
  ASSERT_TRUE(P.Running());
  P.Signal(SIGTERM);
  ASSERT_TRUE(P.WaitFor([&] { return P.EventsOf(QStringLiteral("interrupt")).size() == 2; }, StartLimitMs));
  EXPECT_EQ(Str(P.EventsOf(QStringLiteral("interrupt"))[1], "action"), "warned");
  EXPECT_TRUE(P.Running());

  // And a second one within five seconds stops at once.
  P.Signal(SIGINT);
  ASSERT_TRUE(P.Finish(StartLimitMs)) << "did not stop";
  EXPECT_EQ(P.ExitCode(), 1);
  ExpectAllJson(P);
  const auto Interrupts = P.EventsOf(QStringLiteral("interrupt"));
  ASSERT_EQ(Interrupts.size(), 3u);
  EXPECT_EQ(Str(Interrupts[2], "action"), "stopped");
  const auto Results = P.EventsOf(QStringLiteral("result"));
  ASSERT_EQ(Results.size(), 1u);
  EXPECT_EQ(Str(Results[0], "outcome"), "error");
  EXPECT_EQ(Str(Results[0], "reason"), "interrupted");
  EXPECT_FALSE(QFile::exists(LockFileOf(Sim.Path()))) << "the port was not closed";
}

// ------------------------------------------------------------ the driver

// A serial driver's flags for pseudo-terminals, kept from one open to the
// next as a real driver keeps them (tests/preload/serialinfo.cpp, loaded
// into the program under test): what the program changed in the driver is
// what it left behind.
class TDriverFlags {
public:
  // The record of Device, known by its device number (which a server that
  // vanishes takes with it).
  explicit TDriverFlags(const std::string &Device) : Record(Dir.filePath(QStringLiteral("serial-info")).toStdString()) {
    struct stat St {};
    if (::stat(Device.c_str(), &St) == 0)
      Key = std::to_string(major(St.st_rdev)) + ":" + std::to_string(minor(St.st_rdev));
  }
  bool Known() const { return !Key.empty(); }
  QProcessEnvironment Env() const {
    QProcessEnvironment E = QProcessEnvironment::systemEnvironment();
    E.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(XEDO_SERIALINFO));
    E.insert(QStringLiteral("XEDO_SERIAL_INFO"), QString::fromStdString(Record));
    // A sanitizer build's runtime would refuse to start behind the preload.
    const QString Asan = E.value(QStringLiteral("ASAN_OPTIONS"));
    E.insert(QStringLiteral("ASAN_OPTIONS"),
             (Asan.isEmpty() ? QString() : Asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
    return E;
  }
  // Gives the device the flags Flags, as another program or setserial would.
  void Give(int Flags) {
    std::FILE *Out = std::fopen(Record.c_str(), "a");
    ASSERT_NE(Out, nullptr);
    std::fprintf(Out, "%s %x\n", Key.c_str(), static_cast<unsigned>(Flags));
    std::fclose(Out);
  }
  // Every flags the device has had, in order (what the test gave included).
  std::vector<int> History() const {
    std::vector<int> All;
    std::FILE *In = std::fopen(Record.c_str(), "r");
    if (!In)
      return All;
    const std::string Want = Key + " ";
    char Line[128];
    while (std::fgets(Line, sizeof Line, In))
      if (std::string(Line).rfind(Want, 0) == 0)
        All.push_back(static_cast<int>(std::strtol(Line + Want.size(), nullptr, 16)));
    std::fclose(In);
    return All;
  }

private:
  QTemporaryDir Dir;
  std::string Record;
  std::string Key;
};

constexpr int LowLatencyFlag = 0x2000; // ASYNC_LOW_LATENCY

enum class TEnd : std::uint8_t { Runs, Signals };

struct TRestoreCase {
  const char *Name;
  std::vector<const char *> SimArgs; // nullptr first: no server, an idle pseudo-terminal
  int Before;                        // the driver's flags before the run
  TEnd End;
  int ExitCode;
  const char *Reason;
};

void PrintTo(const TRestoreCase &C, std::ostream *Os) { *Os << C.Name; }

class UpdateCliRestores : public ::testing::TestWithParam<TRestoreCase> {};

// The program puts the driver on low latency for the update and takes it
// off again as the port closes, however the run ends; a port that was on
// low latency already is left so. Before the fix the flag stayed set (in a
// virtual machine, the FTDI adapter's latency_timer read 0 before and 1
// after).
TEST_P(UpdateCliRestores, LeavesTheDriverAsItFoundIt) {
  const TRestoreCase &C = GetParam();
  std::unique_ptr<TSim> Sim;
  TIdlePty Idle;
  std::string Device = Idle.Path();
  if (C.SimArgs.empty() || C.SimArgs.front() != nullptr) {
    QStringList Args;
    for (const char *A : C.SimArgs)
      Args << QString::fromLatin1(A);
    Sim = std::make_unique<TSim>(Args);
    ASSERT_FALSE(Sim->Path().empty());
    Device = Sim->Path();
  }
  TDriverFlags Flags(Device);
  ASSERT_TRUE(Flags.Known()) << Device;
  if (C.Before != 0)
    Flags.Give(C.Before);
  TUpdateProcess P({QStringLiteral("--json"), QString::fromStdString(Device)}, UpdateProgram, Flags.Env());
  if (C.End == TEnd::Signals) {
    ASSERT_TRUE(P.WaitFor([&P] { return !P.EventsOf(QStringLiteral("progress")).empty(); }))
        << "programming did not begin";
    P.Signal(SIGINT);
    ASSERT_TRUE(P.WaitFor([&P] { return !P.EventsOf(QStringLiteral("interrupt")).empty(); }, StartLimitMs));
    P.Signal(SIGINT);
  }
  ASSERT_TRUE(P.Finish()) << "did not end";
  EXPECT_EQ(P.ExitCode(), C.ExitCode) << P.Stderr();
  const auto Results = P.Results();
  ASSERT_EQ(Results.count(Device), 1u);
  EXPECT_EQ(Str(Results.at(Device), "reason"), C.Reason);

  std::vector<int> History = Flags.History();
  if (C.Before != 0) {
    ASSERT_FALSE(History.empty());
    History.erase(History.begin()); // what the test gave
  }
  if (C.Before & LowLatencyFlag) {
    EXPECT_TRUE(History.empty()) << "a port already on low latency is not touched";
    return;
  }
  // Each open puts it on, each close takes it off again: the flags after
  // the run are those before it.
  ASSERT_FALSE(History.empty()) << "the program never asked the driver for low latency";
  ASSERT_EQ(History.size() % 2, 0u);
  for (std::size_t I = 0; I < History.size(); ++I)
    EXPECT_EQ(History[I], I % 2 == 0 ? C.Before | LowLatencyFlag : C.Before) << "change " << I;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, UpdateCliRestores,
    ::testing::Values(
        TRestoreCase{"Updated", {}, 0, TEnd::Runs, 0, "none"},
        // other flags of the port stay as they were (ASYNC_CALLOUT_NOHUP)
        TRestoreCase{"UpdatedOtherFlagsKept", {}, 0x400, TEnd::Runs, 0, "none"},
        TRestoreCase{"AlreadyOnLowLatency", {}, LowLatencyFlag, TEnd::Runs, 0, "none"},
        TRestoreCase{"NothingAnswered", {nullptr}, 0, TEnd::Runs, 2, "no-answer"},
        TRestoreCase{"LineLost", {"--vanish-after", "4000"}, 0, TEnd::Runs, 1, "line-lost"},
        TRestoreCase{"Stopped", {"--pace"}, 0, TEnd::Signals, 1, "interrupted"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// ------------------------------------------------------------ the scan

// With no port given the run scans the wizard's port list (given here in
// process: the tests never scan the machine's own ports) and updates the
// first server found; ports without one are passed over.
TEST(UpdateCliScan, UpdatesTheFirstServerFound) {
  TIdlePty Idle;
  TSim Sim({});
  ASSERT_FALSE(Sim.Path().empty());
  TUpdateRun Run(FwImage, "built-in", {}, {Idle.Path(), Sim.Path()}, TReporter::TStyle::Plain, true);
  int Code = -1;
  QObject::connect(&Run, &TUpdateRun::Done, [&Code](int C) { Code = C; });
  Run.Start();
  ASSERT_TRUE(RunUntil([&Code] { return Code >= 0; }, RunLimitMs));
  EXPECT_EQ(Code, 0);
  ASSERT_EQ(Run.Jobs().size(), 1u);
  EXPECT_EQ(KindOf(*Run.Jobs()[0]), TOutcomeKind::Updated);
  EXPECT_EQ(Run.Jobs()[0]->PortLabel(), Sim.Path());
  const std::string Sent = Idle.Received();
  EXPECT_EQ(std::count(Sent.begin(), Sent.end(), '\x80'), 1) << "the idle port is tried once before the server";
}

// Two passes over the list, as the wizard: four attempts on two silent
// ports, then "not found" with every port tried, exit 2.
TEST(UpdateCliScan, NothingFoundAfterTwoPasses) {
  TIdlePty A, B;
  TUpdateRun Run(FwImage, "built-in", {}, {A.Path(), B.Path()}, TReporter::TStyle::Plain, true);
  int Code = -1;
  QObject::connect(&Run, &TUpdateRun::Done, [&Code](int C) { Code = C; });
  Run.Start();
  ASSERT_TRUE(RunUntil([&Code] { return Code >= 0; }, RunLimitMs));
  EXPECT_EQ(Code, 2);
  const TPortJob &Job = *Run.Jobs()[0];
  EXPECT_EQ(KindOf(Job), TOutcomeKind::NotFound);
  EXPECT_EQ(Job.Failure().Reason, TReason::NoAnswer);
  EXPECT_EQ(Job.Failure().PortsTried, (std::vector<std::string>{A.Path(), B.Path()}));
  for (TIdlePty *P : {&A, &B}) {
    const std::string Sent = P->Received();
    EXPECT_EQ(std::count(Sent.begin(), Sent.end(), '\x80'), 2) << P->Path();
  }
}

// A device server that takes the connection and never answers holds its
// port's open for the whole open limit, twice (a given port is tried twice).
// Only that port waits: the server on the other port is already being
// programmed while the silent one is still being tried, and is updated.
TEST(UpdateCliInProcess, SilentDeviceServerHoldsBackOnlyItsOwnPort) {
  QTcpServer Silent; // accepts (the system does), never speaks
  ASSERT_TRUE(Silent.listen(QHostAddress::LocalHost, 0));
  const std::string SilentPort = "rfc2217://127.0.0.1:" + std::to_string(Silent.serverPort());
  TSim Sim({});
  ASSERT_FALSE(Sim.Path().empty());
  TUpdateRun Run(FwImage, "built-in", {SilentPort, Sim.Path()}, {}, TReporter::TStyle::Plain, true);
  int Code = -1;
  QObject::connect(&Run, &TUpdateRun::Done, [&Code](int C) { Code = C; });
  Run.Start();
  const TPortJob &Stalled = *Run.Jobs()[0];
  const TPortJob &Other = *Run.Jobs()[1];
  ASSERT_TRUE(RunUntil([&] { return Other.Programming() || !Other.Running() || !Stalled.Running(); }, RunLimitMs));
  EXPECT_TRUE(Other.Programming()) << "the other port did not get to programming";
  EXPECT_TRUE(Stalled.Running()) << "the silent port was done before the other got going";
  ASSERT_TRUE(RunUntil([&Code] { return Code >= 0; }, RunLimitMs));
  EXPECT_EQ(Code, 2);
  EXPECT_EQ(KindOf(Other), TOutcomeKind::Updated);
  EXPECT_EQ(KindOf(Stalled), TOutcomeKind::NotFound);
  EXPECT_EQ(Stalled.Failure().Fault, TPortFault::NoNegotiation);
  EXPECT_EQ(Stalled.Failure().Port, SilentPort);
}

// Stopping a run interrupts every engine on its own thread: the outcomes
// come back to the run, and the ports are closed when it ends.
TEST(UpdateCliInProcess, StopSignalEndsEveryThreadedEngine) {
  TIdlePty A, B;
  auto Run = std::make_unique<TUpdateRun>(FwImage, "built-in", std::vector<std::string>{A.Path(), B.Path()},
                                          std::vector<std::string>{}, TReporter::TStyle::Plain, true);
  int Code = -1;
  QObject::connect(Run.get(), &TUpdateRun::Done, [&Code](int C) { Code = C; });
  Run->Start();
  // Both are connecting (no server answers on an idle port): one signal stops at once.
  Run->OnStopSignal(SIGTERM);
  ASSERT_TRUE(RunUntil([&Code] { return Code >= 0; }, StartLimitMs));
  EXPECT_EQ(Code, 2);
  for (const auto &J : Run->Jobs()) {
    EXPECT_EQ(KindOf(*J), TOutcomeKind::NotFound);
    EXPECT_TRUE(J->Interrupted());
  }
  Run.reset(); // every thread joined here
  for (TIdlePty *P : {&A, &B})
    EXPECT_FALSE(QFile::exists(LockFileOf(P->Path()))) << "the port was not closed: " << P->Path();
}

// The computer is kept awake while a server is programmed, and only then:
// the lock is asked for once programming has begun and given back when the
// update has ended.
TEST(UpdateCliInProcess, KeepsTheComputerAwakeWhileProgramming) {
  TPrivateBus Bus;
  ASSERT_FALSE(Bus.Address().isEmpty()) << "dbus-daemon did not start";
  TFakeLogind Logind(Bus.Address());
  ASSERT_TRUE(Logind.Ready());
  TSim Sim({});
  ASSERT_FALSE(Sim.Path().empty());
  TUpdateRun Run(FwImage, "built-in", {Sim.Path()}, {}, TReporter::TStyle::Plain, true);
  int Code = -1;
  QObject::connect(&Run, &TUpdateRun::Done, [&Code](int C) { Code = C; });
  Run.Start();
  const TPortJob &Job = *Run.Jobs()[0];
  EXPECT_EQ(Logind.CallCount(), 0) << "the lock was taken before programming";
  ASSERT_TRUE(RunUntil([&] { return (Job.Programming() && Logind.CallCount() > 0) || Code >= 0; }, RunLimitMs));
  ASSERT_TRUE(Job.Programming());
  EXPECT_EQ(Logind.CallCount(), 1);
  EXPECT_EQ(Logind.Args(0).join(QLatin1Char('|')).toStdString(), "sleep:idle|xedo-update|Reprogramming Korvanelle servers|block");
  EXPECT_FALSE(Logind.Released(0));
  ASSERT_TRUE(RunUntil([&Code] { return Code >= 0; }, RunLimitMs));
  EXPECT_EQ(Code, 0);
  EXPECT_TRUE(RunUntil([&] { return Logind.Released(0); }, StartLimitMs)) << "the lock was not given back";
  EXPECT_EQ(Logind.CallCount(), 1);
}

// --list from a port list given in process (the tests never list the
// machine's own ports): the console is left out, known facts are shown, and
// the JSON lines carry the same facts under fixed keys.
TEST(UpdateCliInProcess, ListLeavesOutTheConsoleAndShowsWhatIsKnown) {
  TIdlePty Console, Usb, Bare;
  SetConsoleSource([&] { return std::vector<std::string>{Console.Path()}; });
  SetPortInfoSource([&] {
    TPortInfo C{Console.Path(), "console", "", "", -1, -1};
    TPortInfo U{Usb.Path(), "FT232R USB UART", "FTDI", "A50285BI", 0x0403, 0x6001};
    TPortInfo B{Bare.Path(), "", "", "", -1, -1};
    return std::vector<TPortInfo>{C, U, B};
  });
  const std::vector<std::string> Text = PortListLines(false);
  const std::vector<std::string> Json = PortListLines(true);
  SetPortInfoSource({});
  SetConsoleSource({});

  ASSERT_EQ(Text.size(), 2u);
  EXPECT_EQ(Text[0], Usb.Path() + ": FT232R USB UART (FTDI), USB 0403:6001, serial A50285BI");
  EXPECT_EQ(Text[1], Bare.Path());
  ASSERT_EQ(Json.size(), 2u);
  const QJsonObject U = QJsonDocument::fromJson(QByteArray::fromStdString(Json[0])).object();
  EXPECT_EQ(Str(U, "port"), Usb.Path());
  EXPECT_EQ(Str(U, "description"), "FT232R USB UART");
  EXPECT_EQ(Str(U, "manufacturer"), "FTDI");
  EXPECT_EQ(Str(U, "usb"), "0403:6001");
  EXPECT_EQ(Str(U, "serial"), "A50285BI");
  const QJsonObject B = QJsonDocument::fromJson(QByteArray::fromStdString(Json[1])).object();
  EXPECT_EQ(B.keys(), QStringList{QStringLiteral("port")});
  // Listing opened nothing.
  for (TIdlePty *P : {&Console, &Usb, &Bare})
    EXPECT_FALSE(P->WasOpenedAndClosed()) << P->Path();
}

// --list prints its lines on standard output; with no port to list (none at
// all, or only the console) it says so on standard error, and the exit code
// stays 0.
TEST(UpdateCliInProcess, ListSaysWhenThereIsNoPort) {
  TIdlePty Console, Port;
  struct TCase {
    const char *Name;
    std::vector<std::string> Ports;
    bool Json;
    std::string Out, Err;
  };
  const std::string NoPort = "xedo-update: no serial port found\n";
  const TCase Cases[] = {
      {"no port", {}, false, "", NoPort},
      {"no port, JSON", {}, true, "", NoPort},
      {"only the console", {Console.Path()}, false, "", NoPort},
      {"one port", {Console.Path(), Port.Path()}, false, Port.Path() + "\n", ""},
      {"one port, JSON", {Port.Path()}, true, "{\"port\":\"" + Port.Path() + "\"}\n", ""},
  };
  auto Text = [](std::FILE *F) {
    std::rewind(F);
    std::string S;
    for (int C; (C = std::fgetc(F)) != EOF;)
      S += static_cast<char>(C);
    return S;
  };
  SetConsoleSource([&] { return std::vector<std::string>{Console.Path()}; });
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    SetPortSource([&] { return C.Ports; });
    std::FILE *Out = std::tmpfile(), *Err = std::tmpfile();
    ASSERT_TRUE(Out && Err);
    EXPECT_EQ(ListPorts(C.Json, Out, Err), 0);
    EXPECT_EQ(Text(Out), C.Out);
    EXPECT_EQ(Text(Err), C.Err);
    std::fclose(Out);
    std::fclose(Err);
  }
  SetPortSource({});
  SetConsoleSource({});
}

// The sentence of a port that could not be opened: a device that is not
// there sends the person to the adapter; anything else gives the system's
// own words (a device server's address that cannot be read too).
TEST(UpdateCliInProcess, PortFailureWords) {
  struct TCase {
    const char *Port;
    TPortFault Fault;
    const char *SysText;
    std::string Words;
  };
  const TCase Cases[] = {
      {"/dev/ttyNOPE", TPortFault::Missing, "No such file or directory",
       "/dev/ttyNOPE is not there: check that the adapter is plugged in."},
      {"/dev/ttyUSB0", TPortFault::Other, "Input/output error",
       "/dev/ttyUSB0 could not be used (the system says: Input/output error)."},
      {"rfc2217://bad_host:2000", TPortFault::Missing, "not a host name",
       "rfc2217://bad_host:2000 could not be used (the system says: not a host name)."},
      {"/dev/ttyS0", TPortFault::Console, "the system's console, which is never opened as a port",
       "/dev/ttyS0 is this computer's console, which is never used for an update: name the server's port."},
      {"/home/ann/notes.txt", TPortFault::NotSerial, "not a serial port",
       "/home/ann/notes.txt is not a serial port: name the server's serial device."},
  };
  for (const TCase &C : Cases) {
    TFailure F;
    F.Reason = TReason::PortFailed;
    F.Port = C.Port;
    F.PortsTried = {C.Port};
    F.Fault = C.Fault;
    F.SysText = C.SysText;
    EXPECT_EQ(FailureWords(F, false), C.Words);
  }
  // A scan whose ports all failed to open, the first the console (COM1 of
  // the fallback names on Linux) or not there: no port on this computer.
  for (TPortFault Fault : {TPortFault::Console, TPortFault::Missing}) {
    TFailure F;
    F.Reason = TReason::PortFailed;
    F.Port = "COM1";
    F.PortsTried = {"COM1", "COM2", "COM3"};
    F.Fault = Fault;
    EXPECT_EQ(FailureWords(F, false), "No serial port was found on this computer (tried COM1, COM2 and COM3): check "
                                      "that the adapter is plugged in, or name the port.");
  }
}

// A run without a port scans what the wizard lists: the system's ports
// without the console, or COM1..COM12 when there is none.
TEST(UpdateCliInProcess, ScanListIsTheWizardsPortList) {
  TIdlePty Console, A, B;
  SetConsoleSource([&] { return std::vector<std::string>{Console.Path()}; });
  SetPortSource([&] { return std::vector<std::string>{A.Path(), Console.Path(), B.Path()}; });
  const std::vector<std::string> Listed = ScanPortList();
  SetPortSource([] { return std::vector<std::string>{}; });
  const std::vector<std::string> Fallback = ScanPortList();
  SetPortSource({});
  SetConsoleSource({});

  EXPECT_EQ(Listed, (std::vector<std::string>{A.Path(), B.Path()}));
  ASSERT_EQ(Fallback.size(), 12u);
  EXPECT_EQ(Fallback.front(), "COM1");
  EXPECT_EQ(Fallback.back(), "COM12");
}

} // namespace
