// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// xedo-update --station end to end: the built program as a process on
// pseudo-terminals served by xedo-sim --control, whose units are connected
// ("arrive": a server starts answering on the line) and taken away ("leave":
// it stops answering, the line stays) while the station runs. The tests
// read the station's JSON events, its exit code and standard error, the
// history it writes, and what each simulated unit received; every wait is
// for an event, with a generous limit, and nothing asserts how long
// anything took. A unit left in place for a minute is shown on virtual time
// (core_stationport_test.cpp); here a unit stays for a few presence checks.
#include "fwimage.h"
#include "ihex.h"
#include "qt_wait.h"
#include "station_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int StartLimitMs = 10000;
constexpr int UnitLimitMs = 120000;

const QString Program = QStringLiteral(XEDO_BINARY_DIR "/update/xedo-update");
// The same program trusting only the test key of tests/data/signing.
const QString TestKeysProgram = QStringLiteral(XEDO_BINARY_DIR "/update/xedo-update-testkeys");

// xedo-update --station as a process; its JSON events read as they come.
class TStationProcess {
public:
  TStationProcess(const QString &StationFile, const QStringList &More = {},
                  const QProcessEnvironment &Env = QProcessEnvironment::systemEnvironment(),
                  const QString &Exe = Program) {
    Proc.setProcessEnvironment(Env);
    Proc.setProgram(Exe);
    Proc.setArguments(QStringList{QStringLiteral("--station"), StationFile, QStringLiteral("--json")} + More);
    QObject::connect(&Proc, &QProcess::readyReadStandardOutput, [this] { Collect(); });
    QObject::connect(&Proc, &QProcess::readyReadStandardError,
                     [this] { Err += Proc.readAllStandardError().toStdString(); });
    Proc.start();
  }
  ~TStationProcess() {
    if (Proc.state() != QProcess::NotRunning) {
      Proc.kill();
      Proc.waitForFinished(StartLimitMs);
    }
  }
  void Signal(int Sig) { ::kill(static_cast<pid_t>(Proc.processId()), Sig); }
  bool Finish() {
    const bool Ended = RunUntil([this] { return Proc.state() == QProcess::NotRunning; }, UnitLimitMs);
    Collect();
    Err += Proc.readAllStandardError().toStdString();
    return Ended;
  }
  int ExitCode() const { return Proc.exitStatus() == QProcess::NormalExit ? Proc.exitCode() : -1; }
  const std::string &Stderr() const { return Err; }

  // The events of a kind (all with an empty one), optionally of one position.
  std::vector<QJsonObject> Events(const QString &Kind = {}, const QString &Position = {}) const {
    std::vector<QJsonObject> Found;
    for (const QJsonObject &O : All)
      if ((Kind.isEmpty() || O.value(QStringLiteral("event")).toString() == Kind) &&
          (Position.isEmpty() || O.value(QStringLiteral("position")).toString() == Position))
        Found.push_back(O);
    return Found;
  }
  // Waits for the Nth event (from 1) of a kind and position.
  bool WaitFor(const QString &Kind, const QString &Position, std::size_t Nth = 1, int LimitMs = UnitLimitMs) {
    return RunUntil([&] { return Events(Kind, Position).size() >= Nth || Proc.state() == QProcess::NotRunning; },
                    LimitMs) &&
           Events(Kind, Position).size() >= Nth;
  }
  // Waits for a "port" event that shows State.
  bool WaitState(const QString &Position, const QString &State, int LimitMs = UnitLimitMs) {
    const auto Shows = [&] {
      for (const QJsonObject &O : Events(QStringLiteral("port"), Position))
        if (O.value(QStringLiteral("state")).toString() == State)
          return true;
      return false;
    };
    return RunUntil([&] { return Shows() || Proc.state() == QProcess::NotRunning; }, LimitMs) && Shows();
  }
  // Waits for a "port" event saying that the port takes no more units.
  bool WaitAtRest(const QString &Position, int LimitMs = UnitLimitMs) {
    const auto AtRest = [&] {
      for (const QJsonObject &O : Events(QStringLiteral("port"), Position))
        if (O.value(QStringLiteral("stopped")).toBool())
          return true;
      return false;
    };
    return RunUntil([&] { return AtRest() || Proc.state() == QProcess::NotRunning; }, LimitMs) && AtRest();
  }
  std::vector<std::string> Unparsed() const { return Bad; }

private:
  void Collect() {
    Out += Proc.readAllStandardOutput().toStdString();
    std::size_t Nl;
    while ((Nl = Out.find('\n')) != std::string::npos) {
      const std::string Line = Out.substr(0, Nl);
      Out.erase(0, Nl + 1);
      const QJsonDocument D = QJsonDocument::fromJson(QByteArray::fromStdString(Line));
      if (D.isObject())
        All.push_back(D.object());
      else
        Bad.push_back(Line);
    }
  }

  QProcess Proc;
  std::string Out, Err;
  std::vector<QJsonObject> All;
  std::vector<std::string> Bad;
};

std::string Str(const QJsonObject &O, const char *Key) { return O.value(QLatin1String(Key)).toString().toStdString(); }

// A station file in Dir with these positions and ports.
QString StationFile(const QTemporaryDir &Dir, const std::vector<std::pair<std::string, std::string>> &Ports,
                    const std::string &Extra = {}, const std::string &Release = {}) {
  std::string Text = "[station]\nname = Bench 3\n" + Extra + "\n";
  if (!Release.empty())
    Text += "[release]\nfile = " + Release + "\n";
  Text += "[ports]\n";
  for (const auto &[Position, Port] : Ports)
    Text += Position + " = " + Port + "\n";
  const QString Path = Dir.filePath(QStringLiteral("bench.station"));
  QFile F(Path);
  if (F.open(QIODevice::WriteOnly | QIODevice::Truncate))
    F.write(QByteArray::fromStdString(Text));
  return Path;
}

// An environment whose history goes to Dir (or nowhere).
QProcessEnvironment HistoryIn(const QTemporaryDir &Dir) {
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert(QStringLiteral("XDG_STATE_HOME"), Dir.filePath(QStringLiteral("state")));
  Env.remove(QStringLiteral("XEDO_NO_HISTORY"));
  return Env;
}
QProcessEnvironment NoHistory() {
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert(QStringLiteral("XEDO_NO_HISTORY"), QStringLiteral("1"));
  return Env;
}

std::vector<QJsonObject> HistoryOf(const QTemporaryDir &Dir) {
  QFile F(Dir.filePath(QStringLiteral("state/korvanelle-update/history.jsonl")));
  std::vector<QJsonObject> Lines;
  if (!F.open(QIODevice::ReadOnly))
    return Lines;
  for (const QByteArray &L : F.readAll().split('\n'))
    if (!L.isEmpty())
      Lines.push_back(QJsonDocument::fromJson(L).object());
  return Lines;
}

// Stops the station with Ctrl+C between units: it ends by itself.
void StopBetweenUnits(TStationProcess &P) {
  P.Signal(SIGINT);
  ASSERT_TRUE(P.Finish());
}

// Waits a while with the event loop running (the station's ports go on).
void Stay(int Ms) {
  RunUntil([] { return false; }, Ms);
}

// ------------------------------------------------------------ units come and go

// A unit connected is updated once and seen to go when taken away; it
// stays through a few presence checks first (each a reset of the unit,
// ending after its identity) and is not updated again. Every line is JSON,
// the history holds the one record with the station's name and the unit's
// position, and Ctrl+C stops the station between units, exit 0.
TEST(StationCli, UnitConnectedUpdatedOnceAndTakenAway) {
  QTemporaryDir Dir;
  TStationFixture A;
  ASSERT_FALSE(A.Path().empty());
  TStationProcess P(StationFile(Dir, {{"A1", A.Path()}}), {}, HistoryIn(Dir));
  ASSERT_TRUE(P.WaitState(QStringLiteral("A1"), QStringLiteral("waiting"))) << P.Stderr();
  // A silent port makes no noise: no unit, no record.
  Stay(3000);
  EXPECT_TRUE(P.Events(QStringLiteral("unit")).empty());
  ASSERT_TRUE(A.Arrive("UNIT-001"));
  ASSERT_TRUE(P.WaitFor(QStringLiteral("unit"), QStringLiteral("A1"))) << P.Stderr();
  ASSERT_TRUE(P.WaitState(QStringLiteral("A1"), QStringLiteral("updated")));
  Stay(5000);
  const std::string Left = A.Leave();
  EXPECT_EQ(LeftField(Left, "updates"), 1) << Left;
  EXPECT_GE(LeftField(Left, "resets"), 3) << "no presence checks while the unit stayed: " << Left;
  ASSERT_TRUE(P.WaitFor(QStringLiteral("taken-away"), QStringLiteral("A1")));
  ASSERT_TRUE(P.WaitState(QStringLiteral("A1"), QStringLiteral("waiting")));
  StopBetweenUnits(P);
  EXPECT_EQ(P.ExitCode(), 0) << P.Stderr();
  EXPECT_TRUE(P.Unparsed().empty()) << P.Unparsed().front();

  const auto Units = P.Events(QStringLiteral("unit"));
  ASSERT_EQ(Units.size(), 1u);
  EXPECT_EQ(Str(Units[0], "outcome"), "updated");
  EXPECT_EQ(Str(Units[0], "identity"), "UNIT-001");
  EXPECT_EQ(Str(Units[0], "port"), A.Path());
  EXPECT_EQ(Str(P.Events(QStringLiteral("taken-away"))[0], "identity"), "UNIT-001");
  // The port's states in order: waiting, reprogramming, done, waiting, stopped.
  std::vector<std::string> States;
  for (const QJsonObject &O : P.Events(QStringLiteral("port"), QStringLiteral("A1")))
    States.push_back(Str(O, "state"));
  EXPECT_EQ(States, (std::vector<std::string>{"waiting", "updating", "updated", "waiting", "stopped"}));
  EXPECT_FALSE(P.Events(QStringLiteral("progress"), QStringLiteral("A1")).empty());

  const auto History = HistoryOf(Dir);
  ASSERT_EQ(History.size(), 1u);
  EXPECT_EQ(Str(History[0], "station"), "Bench 3");
  EXPECT_EQ(Str(History[0], "position"), "A1");
  EXPECT_EQ(Str(History[0], "identity"), "UNIT-001");
  EXPECT_EQ(Str(History[0], "outcome"), "updated");
  EXPECT_EQ(Str(History[0], "program"), "xedo-update");
  const auto Done = P.Events(QStringLiteral("done"));
  ASSERT_EQ(Done.size(), 1u);
  EXPECT_EQ(Done[0].value(QStringLiteral("updated")).toInt(), 1);
  EXPECT_EQ(Done[0].value(QStringLiteral("failed")).toInt(), 0);
}

// Three units in a row on one port, each updated once; then two units that
// carry the same identity, one after the other: taking the first away arms
// the port for the second.
struct TRowCase {
  const char *Name;
  std::vector<std::string> Identities;
};

class StationRow : public ::testing::TestWithParam<TRowCase> {};

TEST_P(StationRow, EachUnitUpdatedOnce) {
  QTemporaryDir Dir;
  TStationFixture A;
  ASSERT_FALSE(A.Path().empty());
  TStationProcess P(StationFile(Dir, {{"B2", A.Path()}}), {}, NoHistory());
  std::size_t N = 0;
  for (const std::string &Id : GetParam().Identities) {
    SCOPED_TRACE(Id + ", unit " + std::to_string(N + 1));
    ASSERT_TRUE(A.Arrive(Id));
    ASSERT_TRUE(P.WaitFor(QStringLiteral("unit"), QStringLiteral("B2"), ++N)) << P.Stderr();
    EXPECT_EQ(Str(P.Events(QStringLiteral("unit"))[N - 1], "identity"), Id);
    EXPECT_EQ(Str(P.Events(QStringLiteral("unit"))[N - 1], "outcome"), "updated");
    const std::string Left = A.Leave();
    EXPECT_EQ(LeftField(Left, "updates"), 1) << Left;
    ASSERT_TRUE(P.WaitFor(QStringLiteral("taken-away"), QStringLiteral("B2"), N));
  }
  StopBetweenUnits(P);
  EXPECT_EQ(P.Events(QStringLiteral("unit")).size(), GetParam().Identities.size());
  EXPECT_EQ(P.Events(QStringLiteral("done"))[0].value(QStringLiteral("updated")).toInt(),
            static_cast<int>(GetParam().Identities.size()));
}

INSTANTIATE_TEST_SUITE_P(Units, StationRow,
                         ::testing::Values(TRowCase{"ThreeInARow", {"UNIT-001", "UNIT-002", "UNIT-003"}},
                                           TRowCase{"SameIdentityTwice", {"SAME-ID!", "SAME-ID!"}}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A unit that fails while programming beside two that are updated: its
// failure is told with the reason, it is not tried again while it stays
// (its port keeps showing the failure), the others go on with their next
// units, and the exit code says a unit failed.
TEST(StationCli, FailingUnitBesideOthersWhichGoOn) {
  QTemporaryDir Dir;
  TStationFixture A, B({"--fault", "badchecksum@status,index=40"}), C;
  ASSERT_FALSE(B.Path().empty());
  TStationProcess P(StationFile(Dir, {{"A1", A.Path()}, {"A2", B.Path()}, {"A3", C.Path()}}), {}, HistoryIn(Dir));
  ASSERT_TRUE(A.Arrive("UNIT-A01") && B.Arrive("UNIT-B01") && C.Arrive("UNIT-C01"));
  for (const char *Pos : {"A1", "A2", "A3"})
    ASSERT_TRUE(P.WaitFor(QStringLiteral("unit"), QString::fromLatin1(Pos))) << Pos << P.Stderr();
  const QJsonObject Failed = P.Events(QStringLiteral("unit"), QStringLiteral("A2"))[0];
  EXPECT_EQ(Str(Failed, "outcome"), "error");
  EXPECT_EQ(Str(Failed, "identity"), "UNIT-B01");
  EXPECT_FALSE(Str(Failed, "reason").empty());
  EXPECT_FALSE(Str(Failed, "message").empty());
  EXPECT_EQ(Str(P.Events(QStringLiteral("unit"), QStringLiteral("A1"))[0], "outcome"), "updated");

  // The others' next units, while the failed one stays.
  EXPECT_EQ(LeftField(A.Leave(), "updates"), 1);
  ASSERT_TRUE(P.WaitFor(QStringLiteral("taken-away"), QStringLiteral("A1")));
  ASSERT_TRUE(A.Arrive("UNIT-A02"));
  ASSERT_TRUE(P.WaitFor(QStringLiteral("unit"), QStringLiteral("A1"), 2));
  EXPECT_EQ(P.Events(QStringLiteral("unit"), QStringLiteral("A2")).size(), 1u);
  const std::string Left = B.Leave();
  EXPECT_EQ(LeftField(Left, "updates"), 0) << Left;
  ASSERT_TRUE(P.WaitFor(QStringLiteral("taken-away"), QStringLiteral("A2")));
  StopBetweenUnits(P);
  EXPECT_EQ(P.ExitCode(), 1);
  std::vector<std::string> States;
  for (const QJsonObject &O : P.Events(QStringLiteral("port"), QStringLiteral("A2")))
    States.push_back(Str(O, "state"));
  EXPECT_EQ(States, (std::vector<std::string>{"waiting", "updating", "failed", "waiting", "stopped"}));
  const auto Done = P.Events(QStringLiteral("done"));
  ASSERT_EQ(Done.size(), 1u);
  EXPECT_EQ(Done[0].value(QStringLiteral("updated")).toInt(), 3);
  EXPECT_EQ(Done[0].value(QStringLiteral("failed")).toInt(), 1);
  EXPECT_EQ(Done[0].value(QStringLiteral("failed_by_reason")).toObject().value(Failed.value(QStringLiteral("reason")).toString()).toInt(), 1);
  // One record a unit, failures too, each with its position.
  const auto History = HistoryOf(Dir);
  ASSERT_EQ(History.size(), 4u);
  int FailedRecords = 0;
  for (const QJsonObject &R : History) {
    EXPECT_EQ(Str(R, "station"), "Bench 3");
    FailedRecords += Str(R, "outcome") == "error";
    if (Str(R, "outcome") == "error") {
      EXPECT_EQ(Str(R, "position"), "A2");
    }
  }
  EXPECT_EQ(FailedRecords, 1);
}

// A station whose every unit must be recorded takes no more units once a
// record could not be written: the unit is told (and kept for the shift),
// the failure said with "halting", and every port stops as between units.
TEST(StationCli, EveryUnitRecordedStopsWhenARecordFails) {
  QTemporaryDir Dir;
  TStationFixture A, B;
  TStationProcess P(StationFile(Dir, {{"A1", A.Path()}, {"A2", B.Path()}}, "record_every_unit = yes"), {},
                    HistoryIn(Dir));
  ASSERT_TRUE(P.WaitState(QStringLiteral("A1"), QStringLiteral("waiting"))) << P.Stderr();
  // The history could be written at the start; now its file is a folder.
  const QString File = Dir.filePath(QStringLiteral("state/korvanelle-update/history.jsonl"));
  ASSERT_TRUE(QFile::remove(File));
  ASSERT_TRUE(QDir().mkpath(File));
  ASSERT_TRUE(A.Arrive("UNIT-001"));
  ASSERT_TRUE(P.WaitFor(QStringLiteral("history"), {})) << P.Stderr();
  EXPECT_TRUE(P.Events(QStringLiteral("history"))[0].value(QStringLiteral("halting")).toBool());
  ASSERT_EQ(P.Events(QStringLiteral("unit")).size(), 1u);
  ASSERT_TRUE(P.WaitState(QStringLiteral("A2"), QStringLiteral("stopped")));
  // The unit updated stays shown (its record is not written: it is said).
  ASSERT_TRUE(P.WaitAtRest(QStringLiteral("A1")));
  EXPECT_EQ(Str(P.Events(QStringLiteral("port"), QStringLiteral("A1")).back(), "state"), "updated");
  const QJsonObject Stopped = P.Events(QStringLiteral("port"), QStringLiteral("A2")).back();
  EXPECT_NE(Str(Stopped, "message").find("the history cannot be written"), std::string::npos) << Str(Stopped, "message");
  // A unit connected now is not taken.
  ASSERT_TRUE(B.Arrive("UNIT-002"));
  Stay(4000);
  EXPECT_EQ(LeftField(B.Leave(), "updates"), 0);
  EXPECT_EQ(P.Events(QStringLiteral("unit")).size(), 1u);
  StopBetweenUnits(P);
}

// ------------------------------------------------------------ stopping

// Ctrl+C while a unit is being reprogrammed: the waiting port stops at
// once, the unit is finished and recorded, then the station ends. A second
// Ctrl+C within five seconds would cut it: that case ends the update as
// interrupted, recorded as a failure.
TEST(StationCli, CtrlCWaitsForTheUnitBeingReprogrammed) {
  QTemporaryDir Dir;
  TStationFixture A({"--turnaround-us", "500"}), B;
  TStationProcess P(StationFile(Dir, {{"A1", A.Path()}, {"A2", B.Path()}}), {}, NoHistory());
  ASSERT_TRUE(A.Arrive("UNIT-001"));
  ASSERT_TRUE(P.WaitState(QStringLiteral("A1"), QStringLiteral("updating")));
  P.Signal(SIGINT);
  ASSERT_TRUE(P.WaitFor(QStringLiteral("interrupt"), {}));
  EXPECT_EQ(Str(P.Events(QStringLiteral("interrupt"))[0], "action"), "waiting");
  EXPECT_EQ(P.Events(QStringLiteral("interrupt"))[0].value(QStringLiteral("programming")).toArray(),
            QJsonArray{QStringLiteral("A1")});
  ASSERT_TRUE(P.WaitState(QStringLiteral("A2"), QStringLiteral("stopped")));
  EXPECT_TRUE(P.Events(QStringLiteral("unit")).empty());
  ASSERT_TRUE(P.Finish());
  EXPECT_EQ(P.ExitCode(), 0) << P.Stderr();
  const auto Units = P.Events(QStringLiteral("unit"));
  ASSERT_EQ(Units.size(), 1u);
  EXPECT_EQ(Str(Units[0], "outcome"), "updated");
}

TEST(StationCli, SecondCtrlCCutsTheUnit) {
  QTemporaryDir Dir;
  TStationFixture A({"--pace"});
  TStationProcess P(StationFile(Dir, {{"A1", A.Path()}}), {}, HistoryIn(Dir));
  ASSERT_TRUE(A.Arrive("UNIT-001"));
  ASSERT_TRUE(P.WaitState(QStringLiteral("A1"), QStringLiteral("updating")));
  P.Signal(SIGINT);
  ASSERT_TRUE(P.WaitFor(QStringLiteral("interrupt"), {}));
  P.Signal(SIGINT);
  ASSERT_TRUE(P.Finish());
  EXPECT_EQ(P.ExitCode(), 1);
  ASSERT_EQ(P.Events(QStringLiteral("interrupt")).size(), 2u);
  EXPECT_EQ(Str(P.Events(QStringLiteral("interrupt"))[1], "action"), "stopped");
  const auto Units = P.Events(QStringLiteral("unit"));
  ASSERT_EQ(Units.size(), 1u);
  EXPECT_EQ(Str(Units[0], "outcome"), "error");
  EXPECT_EQ(Str(Units[0], "reason"), "interrupted");
  const auto History = HistoryOf(Dir);
  ASSERT_EQ(History.size(), 1u);
  EXPECT_EQ(Str(History[0], "reason"), "interrupted");
  EXPECT_EQ(Str(History[0], "position"), "A1");
}

// ------------------------------------------------------------ a station that will not start

// A release file is sent only when a release key signed it: the test key's
// signature lets the station start (the program that trusts it), anything
// else stops it before any port is opened, with the file and the station
// file's line named.
enum class TSigned { ByTestKey, No, ByOtherKey, ChangedAfterSigning };

struct TReleaseCase {
  const char *Name;
  TSigned How;
  const char *Says; // on standard error, when refused
};

class StationRelease : public ::testing::TestWithParam<TReleaseCase> {};

// Runs a program to its end; true when it ended with exit code 0.
bool RunTool(const QString &Exe, const QStringList &Args) {
  QProcess P;
  P.setProcessChannelMode(QProcess::MergedChannels);
  P.start(Exe, Args);
  return P.waitForFinished(60000) && P.exitStatus() == QProcess::NormalExit && P.exitCode() == 0;
}

TEST_P(StationRelease, SignedOrRefused) {
  const TReleaseCase &C = GetParam();
  QTemporaryDir Dir;
  const QString Hex = Dir.filePath(QStringLiteral("release.hex"));
  {
    QFile F(Hex);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(QByteArray::fromStdString(ImageToHex(FwImage)));
  }
  // The signing tool takes no key from the tree: a copy, or a key made now.
  QString Key = Dir.filePath(QStringLiteral("test.key"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(XEDO_SOURCE_DIR "/tests/data/signing/test-only.key"), Key));
  if (C.How == TSigned::ByOtherKey) {
    Key = Dir.filePath(QStringLiteral("other.key"));
    ASSERT_TRUE(RunTool(QStringLiteral("minisign"), {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                                                 Dir.filePath(QStringLiteral("other.pub")), QStringLiteral("-s"), Key}));
  }
  if (C.How != TSigned::No) {
    ASSERT_TRUE(RunTool(QStringLiteral(XEDO_SOURCE_DIR "/tools/sign-release.sh"),
                    {QStringLiteral("--key"), Key, QStringLiteral("--comment"), QStringLiteral("bench release"), Hex}));
  }
  if (C.How == TSigned::ChangedAfterSigning) {
    QFile F(Hex);
    ASSERT_TRUE(F.open(QIODevice::Append));
    F.write("\n");
  }
  // No port a station would open: a path that is not there.
  TStationProcess P(StationFile(Dir, {{"A1", Dir.filePath(QStringLiteral("no-such-port")).toStdString()}}, {},
                                "release.hex"),
                    {}, NoHistory(), TestKeysProgram);
  if (C.How == TSigned::ByTestKey) {
    ASSERT_TRUE(P.WaitState(QStringLiteral("A1"), QStringLiteral("port-problem"))) << P.Stderr();
    const QJsonObject Start = P.Events(QStringLiteral("station"))[0];
    EXPECT_TRUE(Start.value(QStringLiteral("signed")).toBool());
    EXPECT_EQ(Str(Start, "source"), Hex.toStdString());
    StopBetweenUnits(P);
    EXPECT_EQ(P.ExitCode(), 0) << P.Stderr();
    return;
  }
  ASSERT_TRUE(P.Finish());
  EXPECT_EQ(P.ExitCode(), 64);
  EXPECT_TRUE(P.Events().empty()) << "the station began although its release was refused";
  EXPECT_NE(P.Stderr().find(C.Says), std::string::npos) << P.Stderr();
  EXPECT_NE(P.Stderr().find("bench.station:5: error: the release named here is refused"), std::string::npos)
      << P.Stderr();
  EXPECT_NE(P.Stderr().find("the station does not start"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StationRelease,
    ::testing::Values(TReleaseCase{"SignedByAReleaseKey", TSigned::ByTestKey, ""},
                      TReleaseCase{"NotSigned", TSigned::No, "a station sends only releases signed by a release key"},
                      TReleaseCase{"OtherKey", TSigned::ByOtherKey, "release.hex.minisig: error"},
                      TReleaseCase{"ChangedAfterSigning", TSigned::ChangedAfterSigning, "release.hex.minisig: error"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Other stations that do not start: a bad station file says every bad line;
// a station whose every unit must be recorded does not start without a
// history it can write to.
struct TNoStartCase {
  const char *Name;
  std::function<QString(const QTemporaryDir &)> File;
  std::function<QProcessEnvironment(const QTemporaryDir &)> Env;
  std::vector<std::string> Says;
};

class StationNoStart : public ::testing::TestWithParam<TNoStartCase> {};

TEST_P(StationNoStart, SaysWhyAndOpensNothing) {
  QTemporaryDir Dir;
  TStationProcess P(GetParam().File(Dir), {}, GetParam().Env(Dir));
  ASSERT_TRUE(P.Finish());
  EXPECT_EQ(P.ExitCode(), 64);
  EXPECT_TRUE(P.Events().empty());
  for (const std::string &Said : GetParam().Says) {
    EXPECT_NE(P.Stderr().find(Said), std::string::npos) << "missing: " << Said << "\nin: " << P.Stderr();
  }
}

QString Write(const QTemporaryDir &Dir, const std::string &Text) {
  const QString Path = Dir.filePath(QStringLiteral("bad.station"));
  QFile F(Path);
  if (F.open(QIODevice::WriteOnly))
    F.write(QByteArray::fromStdString(Text));
  return Path;
}

INSTANTIATE_TEST_SUITE_P(
    Stations, StationNoStart,
    ::testing::Values(
        TNoStartCase{"BadLines",
                     [](const QTemporaryDir &D) { return Write(D, "[station]\nname = S\nspeed = 9600\n[ports]\nA1 /dev/x\n"); },
                     [](const QTemporaryDir &) { return NoHistory(); },
                     {"bad.station:3: error: unknown key \"speed\"", "bad.station:5: error: not \"key = value\""}},
        TNoStartCase{"MissingFile", [](const QTemporaryDir &D) { return D.filePath(QStringLiteral("none.station")); },
                     [](const QTemporaryDir &) { return NoHistory(); },
                     {"none.station: error: cannot read the file"}},
        TNoStartCase{"SamePortTwice",
                     [](const QTemporaryDir &D) {
                       return Write(D, "[station]\nname = S\n[ports]\nA1 = /dev/null\nA2 = /dev/../dev/null\n");
                     },
                     [](const QTemporaryDir &) { return NoHistory(); },
                     {"bad.station:5: error: port /dev/../dev/null leads to the same device as /dev/null"}},
        TNoStartCase{"EveryUnitRecordedButHistoryOff",
                     [](const QTemporaryDir &D) {
                       return Write(D, "[station]\nname = S\nrecord_every_unit = yes\n[ports]\nA1 = /dev/null\n");
                     },
                     [](const QTemporaryDir &) { return NoHistory(); },
                     {"every unit must be recorded, but XEDO_NO_HISTORY turns the history off"}},
        TNoStartCase{"EveryUnitRecordedButHistoryUnwritable",
                     [](const QTemporaryDir &D) {
                       // The history's folder would be inside a file.
                       QFile F(D.filePath(QStringLiteral("state")));
                       if (F.open(QIODevice::WriteOnly))
                         F.write("x");
                       return Write(D, "[station]\nname = S\nrecord_every_unit = yes\n[ports]\nA1 = /dev/null\n");
                     },
                     [](const QTemporaryDir &D) { return HistoryIn(D); },
                     {"every unit must be recorded, but the history cannot be written"}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The options a station takes from its file are refused beside --station.
TEST(StationCli, OptionsTheFileGivesAreUsageErrors) {
  for (const QStringList &Args : {QStringList{QStringLiteral("/dev/null")}, QStringList{QStringLiteral("--firmware"), QStringLiteral("x.hex")},
                                  QStringList{QStringLiteral("--require-signed")}, QStringList{QStringLiteral("--list")}}) {
    QTemporaryDir Dir;
    TStationProcess P(QStringLiteral("x.station"), Args, NoHistory());
    ASSERT_TRUE(P.Finish());
    EXPECT_EQ(P.ExitCode(), 64) << Args.join(' ').toStdString();
    EXPECT_NE(P.Stderr().find("with --station"), std::string::npos) << P.Stderr();
  }
}

} // namespace
