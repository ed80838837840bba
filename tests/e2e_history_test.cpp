// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The server's identity and the history of updates end to end: xedo-update
// and the wizard (xedo-demo, offscreen) as programs against xedo-sim, each
// test with a history of its own (XDG_STATE_HOME). Every wait has a
// generous limit; nothing asserts how long anything took.
#include "fwimage.h"
#include "history.h"
#include "imagehash.h"
#include "qt_wait.h"
#include "sim_child.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int StartLimitMs = 10000;
constexpr int RunLimitMs = 300000;

const QString UpdateProgram = QStringLiteral(XEDO_BINARY_DIR "/update/xedo-update");
const QString DemoProgram = QStringLiteral(XEDO_BINARY_DIR "/demo/xedo-demo");

// An identity with every kind of byte: "XEDOSERV", then "1.1", a zero, 0xFF,
// a backslash, "aZ"; as xedo-sim takes it, and as the programs show it.
const QString OddIdentityArg = QStringLiteral("XEDOSERV1.1\\x00\\xff\\\\aZ");
const QString OddIdentityShown = QStringLiteral("1.1\\x00\\xff\\\\aZ");

// A program run to its end with its own environment; output collected.
class TProgram {
public:
  TProgram(const QString &Program, const QStringList &Args, const QProcessEnvironment &Env) {
    Proc.setProcessEnvironment(Env);
    Proc.setProgram(Program);
    Proc.setArguments(Args);
    Proc.start();
  }
  ~TProgram() {
    if (Proc.state() != QProcess::NotRunning) {
      Proc.kill();
      Proc.waitForFinished(StartLimitMs);
    }
  }
  bool Ended() const { return Proc.state() == QProcess::NotRunning; }
  bool Finish(int LimitMs = RunLimitMs) {
    const bool Done = RunUntil([this] { return Ended(); }, LimitMs, [this] { Collect(); });
    Collect();
    return Done;
  }
  int ExitCode() const { return Proc.exitStatus() == QProcess::NormalExit ? Proc.exitCode() : -1; }
  QStringList Lines() const { return Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
  const QString &Output() const { return Out; }
  const QString &Errors() const { return Err; }

private:
  void Collect() {
    Out += QString::fromUtf8(Proc.readAllStandardOutput());
    Err += QString::fromUtf8(Proc.readAllStandardError());
  }
  QProcess Proc;
  QString Out, Err;
};

// A history of the test's own: the environment that points the programs at it.
class THistoryDir {
public:
  QProcessEnvironment Env() const {
    QProcessEnvironment E = QProcessEnvironment::systemEnvironment();
    E.insert(QStringLiteral("XDG_STATE_HOME"), Dir.path());
    E.remove(QStringLiteral("XEDO_NO_HISTORY"));
    return E;
  }
  QString File() const { return Dir.filePath(QStringLiteral("korvanelle-update/history.jsonl")); }
  std::vector<QJsonObject> Records() const {
    std::vector<QJsonObject> R;
    QFile F(File());
    if (!F.open(QIODevice::ReadOnly))
      return R;
    for (const QByteArray &L : F.readAll().split('\n'))
      if (!L.isEmpty()) {
        const QJsonDocument D = QJsonDocument::fromJson(L);
        EXPECT_TRUE(D.isObject()) << "not a record: " << L.toStdString();
        R.push_back(D.object());
      }
    return R;
  }

private:
  QTemporaryDir Dir;
};

QString S(const QJsonObject &O, const char *Key) { return O.value(QLatin1String(Key)).toString(); }

std::vector<QJsonObject> Events(const TProgram &P, const QString &Kind) {
  std::vector<QJsonObject> E;
  for (const QString &L : P.Lines()) {
    const QJsonObject O = QJsonDocument::fromJson(L.toUtf8()).object();
    if (S(O, "event") == Kind)
      E.push_back(O);
  }
  return E;
}

// ------------------------------------------------------------ identity

struct TStyleCase {
  const char *Name;
  bool Json;
};

void PrintTo(const TStyleCase &C, std::ostream *Os) { *Os << C.Name; }

class HistoryIdentity : public ::testing::TestWithParam<TStyleCase> {};

// The eight bytes after "XEDOSERV" reach every report escaped, the same
// text everywhere: the line or the events, the history, --history.
TEST_P(HistoryIdentity, ReportedEverywhere) {
  THistoryDir History;
  TSimChild Sim({QStringLiteral("--quiet"), QStringLiteral("--exit-after-update"), QStringLiteral("--identity"),
                 OddIdentityArg});
  ASSERT_FALSE(Sim.Path().empty());
  const QString Port = QString::fromStdString(Sim.Path());
  QStringList Args{Port};
  if (GetParam().Json)
    Args.prepend(QStringLiteral("--json"));
  TProgram P(UpdateProgram, Args, History.Env());
  ASSERT_TRUE(P.Finish());
  ASSERT_EQ(P.ExitCode(), 0) << P.Errors().toStdString();

  if (GetParam().Json) {
    std::map<QString, QString> ByPhase;
    for (const QJsonObject &O : Events(P, QStringLiteral("phase")))
      ByPhase[S(O, "phase")] = O.contains(QStringLiteral("identity")) ? S(O, "identity") : QStringLiteral("(none)");
    EXPECT_EQ(ByPhase[QStringLiteral("connecting")], QStringLiteral("(none)"));
    EXPECT_EQ(ByPhase[QStringLiteral("programming")], OddIdentityShown);
    const auto Results = Events(P, QStringLiteral("result"));
    ASSERT_EQ(Results.size(), 1u);
    EXPECT_EQ(S(Results[0], "identity"), OddIdentityShown);
  } else {
    EXPECT_TRUE(P.Lines().contains(Port + QStringLiteral(": programming (found XEDOSERV ") + OddIdentityShown +
                                   QLatin1Char(')')))
        << P.Output().toStdString();
  }

  const auto Records = History.Records();
  ASSERT_EQ(Records.size(), 1u);
  const QJsonObject &R = Records[0];
  EXPECT_EQ(S(R, "identity"), OddIdentityShown);
  EXPECT_EQ(S(R, "program"), QStringLiteral("xedo-update"));
  EXPECT_EQ(S(R, "port"), Port);
  EXPECT_EQ(S(R, "outcome"), QStringLiteral("updated"));
  EXPECT_EQ(S(R, "reason"), QStringLiteral("none"));
  EXPECT_EQ(S(R, "source"), QStringLiteral("built-in"));
  EXPECT_EQ(S(R, "firmware"), QString::fromStdString(ImageTitle(FwImage)));
  EXPECT_EQ(S(R, "image_sha256"), QString::fromStdString(ImageSha256(FwImage)));
  EXPECT_TRUE(R.value(QStringLiteral("phase")).isNull());
  EXPECT_GT(R.value(QStringLiteral("duration_ms")).toDouble(), 0);
  const QDateTime When = QDateTime::fromString(S(R, "time"), Qt::ISODateWithMs);
  EXPECT_TRUE(When.isValid() && When.timeSpec() == Qt::UTC) << S(R, "time").toStdString();

  // --history: the same line with --json, a table row with the identity otherwise.
  TProgram Json(UpdateProgram, {QStringLiteral("--history"), QStringLiteral("--json")}, History.Env());
  ASSERT_TRUE(Json.Finish(StartLimitMs));
  EXPECT_EQ(Json.ExitCode(), 0);
  ASSERT_EQ(Json.Lines().size(), 1);
  EXPECT_EQ(QJsonDocument::fromJson(Json.Lines()[0].toUtf8()).object(), R);
  TProgram Table(UpdateProgram, {QStringLiteral("--history")}, History.Env());
  ASSERT_TRUE(Table.Finish(StartLimitMs));
  EXPECT_EQ(Table.ExitCode(), 0);
  ASSERT_EQ(Table.Lines().size(), 2) << Table.Output().toStdString();
  EXPECT_TRUE(Table.Lines()[0].startsWith(QStringLiteral("TIME (UTC)")));
  EXPECT_TRUE(Table.Lines()[1].contains(OddIdentityShown)) << Table.Lines()[1].toStdString();
  EXPECT_TRUE(Table.Lines()[1].contains(Port));
}

INSTANTIATE_TEST_SUITE_P(Styles, HistoryIdentity, ::testing::Values(TStyleCase{"Json", true}, TStyleCase{"Plain", false}),
                         [](const ::testing::TestParamInfo<TStyleCase> &Info) { return std::string(Info.param.Name); });

// ------------------------------------------------------------ at once

// Several xedo-update runs and the wizard update their servers at the same
// time and write to one history: one whole line each, none lost; a run with
// --no-history or XEDO_NO_HISTORY=1 writes none.
TEST(HistoryTogether, UpdatesAndWizardWriteOneLineEach) {
  ASSERT_TRUE(QFileInfo(DemoProgram).isExecutable()) << "build the target xedo-demo";
  THistoryDir History;
  constexpr int Runs = 5; // the last two write no history
  std::vector<std::unique_ptr<TSimChild>> Sims;
  std::vector<std::unique_ptr<TProgram>> Programs;
  for (int I = 0; I < Runs; ++I) {
    Sims.push_back(std::make_unique<TSimChild>(QStringList{QStringLiteral("--quiet"), QStringLiteral("--exit-after-update"),
                                                          QStringLiteral("--identity"),
                                                          QStringLiteral("XEDOSERVCLI-%1").arg(I, 4, 10, QLatin1Char('0'))}));
    ASSERT_FALSE(Sims.back()->Path().empty());
  }
  // The wizard's server: a device named on the demo's command line, as a
  // real one would be (the demo's own simulated server is kept out of the
  // history, below).
  TSimChild WizardSim({QStringLiteral("--quiet"), QStringLiteral("--exit-after-update"), QStringLiteral("--identity"),
                       QStringLiteral("XEDOSERVWIZARD01")});
  ASSERT_FALSE(WizardSim.Path().empty());
  for (int I = 0; I < Runs; ++I) {
    QProcessEnvironment Env = History.Env();
    QStringList Args{QStringLiteral("--json"), QString::fromStdString(Sims[I]->Path())};
    if (I == Runs - 2)
      Args << QStringLiteral("--no-history");
    if (I == Runs - 1)
      Env.insert(QStringLiteral("XEDO_NO_HISTORY"), QStringLiteral("1"));
    Programs.push_back(std::make_unique<TProgram>(UpdateProgram, Args, Env));
  }
  // The wizard on that device, pressing Next by itself.
  QProcessEnvironment DemoEnv = History.Env();
  DemoEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  TProgram Demo(DemoProgram, {QStringLiteral("--auto"), QString::fromStdString(WizardSim.Path())}, DemoEnv);
  // Six updates at once on a busy machine may fail now and then (an answer
  // later than its window): the history must say what each program said,
  // whatever that was.
  std::map<QString, QString> Said; // port -> outcome, from each run's own result
  for (auto &P : Programs) {
    ASSERT_TRUE(P->Finish());
    for (const QString &Line : P->Lines()) {
      const QJsonObject O = QJsonDocument::fromJson(Line.toUtf8()).object();
      if (S(O, "event") == QStringLiteral("result"))
        Said[S(O, "port")] = S(O, "outcome");
    }
  }
  ASSERT_TRUE(Demo.Finish());
  const QString DemoOutcome = Demo.ExitCode() == 0 ? QStringLiteral("updated") : QString();

  std::map<QString, int> Seen; // port (xedo-update) or program (the wizard) -> records
  for (const QJsonObject &R : History.Records()) {
    if (S(R, "program") == QStringLiteral("progXEDO")) {
      ++Seen[QStringLiteral("progXEDO")];
      if (!DemoOutcome.isEmpty()) {
        EXPECT_EQ(S(R, "outcome"), DemoOutcome);
      } else {
        EXPECT_NE(S(R, "outcome"), QStringLiteral("updated"));
      }
      if (S(R, "outcome") == QStringLiteral("updated")) {
        EXPECT_EQ(S(R, "identity"), QStringLiteral("WIZARD01"));
      }
      continue;
    }
    EXPECT_EQ(S(R, "program"), QStringLiteral("xedo-update"));
    const QString Port = S(R, "port");
    ++Seen[Port];
    ASSERT_TRUE(Said.count(Port)) << "a record for a port no run reported: " << Port.toStdString();
    EXPECT_EQ(S(R, "outcome"), Said[Port]) << Port.toStdString();
    if (S(R, "outcome") == QStringLiteral("updated")) {
      const int I = static_cast<int>(std::find_if(Sims.begin(), Sims.end(),
                                                  [&](const auto &Sim) { return QString::fromStdString(Sim->Path()) == Port; }) -
                                     Sims.begin());
      EXPECT_EQ(S(R, "identity"), QStringLiteral("CLI-%1").arg(I, 4, 10, QLatin1Char('0')));
    }
  }
  // One whole line each for the three runs that keep a history and the
  // wizard; none for the run with --no-history or XEDO_NO_HISTORY=1.
  std::map<QString, int> Expected{{QStringLiteral("progXEDO"), 1}};
  for (int I = 0; I < Runs - 2; ++I)
    Expected[QString::fromStdString(Sims[I]->Path())] = 1;
  EXPECT_EQ(Seen, Expected);
}

// The demo's own simulated server is no person's server: its update, a
// success or a failure, never enters the history.
TEST(HistoryDemo, ASimulatedUpdateIsNotKept) {
  ASSERT_TRUE(QFileInfo(DemoProgram).isExecutable()) << "build the target xedo-demo";
  THistoryDir History;
  QProcessEnvironment Env = History.Env();
  Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  TProgram Updated(DemoProgram, {QStringLiteral("--auto")}, Env);
  ASSERT_TRUE(Updated.Finish());
  EXPECT_EQ(Updated.ExitCode(), 0) << Updated.Errors().toStdString();
  EXPECT_TRUE(Updated.Output().contains(QStringLiteral("the update succeeded")));
  TProgram Failed(DemoProgram,
                  {QStringLiteral("--auto"), QStringLiteral("--sim-arg"), QStringLiteral("--fault"),
                   QStringLiteral("--sim-arg"), QStringLiteral("statusrange@status")},
                  Env);
  ASSERT_TRUE(Failed.Finish());
  EXPECT_NE(Failed.ExitCode(), 0);
  EXPECT_TRUE(History.Records().empty());
  EXPECT_FALSE(QFileInfo::exists(History.File())) << "nothing was even made";
}

// ------------------------------------------------------------ cannot write

// An ordinary user whose history folder cannot be made: the updates go on,
// and it is said once on standard error.
TEST(HistoryUnwritable, UpdateGoesOnAndSaysSoOnce) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to run xedo-update as another user";
  const QString Setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
  if (Setpriv.isEmpty())
    GTEST_SKIP() << "no setpriv";
  QTemporaryDir State; // root's, 0700: nobody can make anything in it
  std::vector<std::unique_ptr<TSimChild>> Sims;
  QStringList Args{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                   UpdateProgram, QStringLiteral("--json")};
  for (int I = 0; I < 2; ++I) {
    Sims.push_back(std::make_unique<TSimChild>(QStringList{QStringLiteral("--quiet"), QStringLiteral("--exit-after-update")}));
    ASSERT_FALSE(Sims.back()->Path().empty());
    // The user may open the line; only the history is out of reach.
    ASSERT_EQ(::chmod(Sims.back()->Path().c_str(), 0666), 0);
    Args << QString::fromStdString(Sims.back()->Path());
  }
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert(QStringLiteral("XDG_STATE_HOME"), State.path());
  Env.remove(QStringLiteral("XEDO_NO_HISTORY"));
  TProgram P(Setpriv, Args, Env);
  ASSERT_TRUE(P.Finish());
  EXPECT_EQ(P.ExitCode(), 0) << P.Errors().toStdString();
  EXPECT_EQ(Events(P, QStringLiteral("result")).size(), 2u);
  EXPECT_EQ(P.Errors().count(QStringLiteral("the history cannot be written")), 1) << P.Errors().toStdString();
  EXPECT_FALSE(QFileInfo::exists(State.filePath(QStringLiteral("korvanelle-update"))));
}

// The wizard says it in the line trace (a warning, shown without asking
// for the trace), once, and the update ends on success.
TEST(HistoryUnwritable, WizardSaysSoInTheLineTrace) {
  QTemporaryDir Dir;
  QFile Blocker(Dir.filePath(QStringLiteral("state")));
  ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly)); // a file where the folder would go
  Blocker.close();
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert(QStringLiteral("XDG_STATE_HOME"), Blocker.fileName());
  Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  Env.remove(QStringLiteral("XEDO_NO_HISTORY"));
  // A device named, as a real server's port (the demo's own simulated
  // server writes no history at all).
  TSimChild Sim({QStringLiteral("--quiet"), QStringLiteral("--exit-after-update")});
  ASSERT_FALSE(Sim.Path().empty());
  TProgram Demo(DemoProgram, {QStringLiteral("--auto"), QString::fromStdString(Sim.Path())}, Env);
  ASSERT_TRUE(Demo.Finish());
  EXPECT_EQ(Demo.ExitCode(), 0) << Demo.Errors().toStdString();
  EXPECT_EQ(Demo.Errors().count(QStringLiteral("history: cannot be written")), 1) << Demo.Errors().toStdString();
}

// ------------------------------------------------------------ --history

// The records from --since on, oldest first; lines that are not records are
// left out and counted.
TEST(HistoryPrint, SinceFiltersAndBadLinesAreCounted) {
  THistoryDir History;
  THistory File(History.File());
  THistoryRecord R = NewHistoryRecord("xedo-update");
  R.Outcome = "updated";
  R.Reason = "none";
  QString Error;
  for (const char *When : {"2024-04-30T23:59:59.999Z", "2024-05-01T00:00:00.000Z", "2024-05-02T08:00:00.000Z"}) {
    R.Time = When;
    R.Port = When;
    ASSERT_TRUE(File.Append(R, Error)) << Error.toStdString();
  }
  ASSERT_TRUE(File.AppendLine("{\"time\":\"2024-05-0", Error)); // cut short
  ASSERT_TRUE(File.AppendLine("not json", Error));

  TProgram Json(UpdateProgram, {QStringLiteral("--history"), QStringLiteral("--json"), QStringLiteral("--since"),
                                QStringLiteral("2024-05-01")},
                History.Env());
  ASSERT_TRUE(Json.Finish(StartLimitMs));
  EXPECT_EQ(Json.ExitCode(), 0);
  ASSERT_EQ(Json.Lines().size(), 2) << Json.Output().toStdString();
  EXPECT_TRUE(Json.Lines()[0].contains(QStringLiteral("\"port\":\"2024-05-01T00:00:00.000Z\"")));
  EXPECT_TRUE(Json.Lines()[1].contains(QStringLiteral("\"port\":\"2024-05-02T08:00:00.000Z\"")));
  EXPECT_TRUE(Json.Errors().contains(QStringLiteral("2 lines of the history are not a record"))) << Json.Errors().toStdString();

  // A zone given: 10:00 at +02:00 is 08:00 UTC, so the last one is in.
  TProgram Table(UpdateProgram, {QStringLiteral("--history"), QStringLiteral("--since=2024-05-02T10:00+02:00")},
                 History.Env());
  ASSERT_TRUE(Table.Finish(StartLimitMs));
  EXPECT_EQ(Table.ExitCode(), 0);
  ASSERT_EQ(Table.Lines().size(), 2) << Table.Output().toStdString();
  EXPECT_TRUE(Table.Lines()[1].startsWith(QStringLiteral("2024-05-02 08:00:00")));
}

} // namespace
