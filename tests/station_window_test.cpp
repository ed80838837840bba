// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The update station's window (offscreen) over a station at work: its ports
// served by xedo-sim --control on pseudo-terminals, units connected and
// taken away while it runs. The tiles paint what their ports show in the
// language chosen, the counts follow the units, the shift is saved, and
// closing while a unit is being reprogrammed asks first (the wizard's
// guard) and keeps the computer awake meanwhile; a signal waits for the
// unit, a second one does not. Every wait is for an event, with a generous
// limit.
#include "qt_wait.h"
#include "station_fixture.h"
#include "stationrun.h"
#include "stationsetup.h"
#include "stationtexts.h"
#include "stationwindow.h"
#include "tilewidget.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

namespace {

constexpr int UnitLimitMs = 120000;

// A station of the test's ports, its run and its window, shown.
class StationWindow : public ::testing::Test {
protected:
  void Open(const std::vector<std::pair<std::string, std::string>> &Ports, std::uint8_t Lang = 0) {
    Setup.Path = "bench.station";
    Setup.Name = "Bench 3";
    int Line = 0;
    for (const auto &[Position, Port] : Ports)
      Setup.Positions.push_back({Position, Port, ++Line});
    Run = std::make_unique<TStationRun>(Setup, Release.Image, StationTemplate("xedo-station", Setup, Release), Lang);
    Window = std::make_unique<TStation>(*Run, Release, Lang);
    Window->show();
    Run->Start();
  }
  void TearDown() override {
    Window.reset();
    Run.reset();
  }
  TTileWidget &Tile(std::size_t I) { return *Window->Tiles()[I]; }
  bool WaitState(std::size_t I, TPortState State, int LimitMs = UnitLimitMs) {
    return RunUntil([&] { return Tile(I).Shown().State == State; }, LimitMs);
  }
  QString Text(const char *Name) { return Window->findChild<QLabel *>(QString::fromLatin1(Name))->text(); }

  TStationSetup Setup;
  TStationRelease Release;
  std::unique_ptr<TStationRun> Run;
  std::unique_ptr<TStation> Window;
  QTemporaryDir Dir;
};

// Each tile paints its port: waiting, a port that is not there, a unit
// updated with its identity; the counts and the release above and below;
// the words follow the language chosen.
TEST_F(StationWindow, TilesAndCountsPaintWhatThePortsShow) {
  TStationFixture A;
  ASSERT_FALSE(A.Path().empty());
  Open({{"A1", A.Path()}, {"A2", Dir.filePath(QStringLiteral("no-such-port")).toStdString()}});
  EXPECT_EQ(Window->windowTitle(), QStringLiteral("Update station: Bench 3"));
  EXPECT_TRUE(Text("ReleaseTxt").startsWith(QStringLiteral("Release: Update Korvanelle server")));
  EXPECT_TRUE(Text("ReleaseTxt").endsWith(QStringLiteral("(built-in)")));
  ASSERT_TRUE(WaitState(1, TPortState::PortProblem));
  EXPECT_EQ(Tile(1).Words().Headline, "Port not usable");
  EXPECT_NE(Tile(1).Words().Detail.find("no-such-port"), std::string::npos);
  EXPECT_EQ(Tile(0).Words().Headline, "Waiting for a server");

  ASSERT_TRUE(A.Arrive("UNIT-001"));
  ASSERT_TRUE(WaitState(0, TPortState::Updated));
  EXPECT_EQ(Tile(0).Words().Detail, "Server UNIT-001");
  EXPECT_EQ(Tile(0).accessibleName(), QStringLiteral("A1 Updated"));
  EXPECT_TRUE(Text("CountsTxt").startsWith(QStringLiteral("Updated: 1     Failed: 0\nTime per unit: 0:0")))
      << Text("CountsTxt").toStdString();

  Window->SetLanguage(2);
  EXPECT_EQ(Window->windowTitle(), QStringLiteral("Update-Station: Bench 3"));
  EXPECT_EQ(Tile(0).Words().Headline, "Aktualisiert");
  EXPECT_EQ(Tile(1).Words().Headline, "Port nicht nutzbar");
  EXPECT_TRUE(Text("CountsTxt").startsWith(QStringLiteral("Aktualisiert: 1")));

  // Taken away: waiting again; the count stays.
  A.Leave();
  ASSERT_TRUE(WaitState(0, TPortState::Waiting));
  EXPECT_EQ(Tile(0).Words().Headline, "Wartet auf einen Server");
  EXPECT_EQ(Run->Counts().Updated(), 1);
}

// The shift saved as JSON lines and as CSV: every unit's record, with the
// station's name and its position.
TEST_F(StationWindow, SavesTheShift) {
  TStationFixture A;
  Open({{"A1", A.Path()}});
  ASSERT_TRUE(A.Arrive("UNIT-001"));
  ASSERT_TRUE(WaitState(0, TPortState::Updated));
  QString Error;
  const QString Json = Dir.filePath(QStringLiteral("shift.jsonl")), Csv = Dir.filePath(QStringLiteral("shift.csv"));
  ASSERT_TRUE(Window->SaveShiftTo(Json, Error)) << Error.toStdString();
  ASSERT_TRUE(Window->SaveShiftTo(Csv, Error)) << Error.toStdString();
  EXPECT_EQ(Text("SavedTxt"), QStringLiteral("Shift saved to ") + Csv);
  QFile J(Json), C(Csv);
  ASSERT_TRUE(J.open(QIODevice::ReadOnly) && C.open(QIODevice::ReadOnly));
  const QList<QByteArray> Lines = J.readAll().split('\n');
  ASSERT_EQ(Lines.size(), 2); // one record and the end of the last line
  EXPECT_TRUE(Lines[0].contains("\"position\":\"A1\"")) << Lines[0].toStdString();
  EXPECT_TRUE(Lines[0].contains("\"station\":\"Bench 3\""));
  EXPECT_TRUE(Lines[0].contains("\"outcome\":\"updated\""));
  const QList<QByteArray> Rows = C.readAll().split('\n');
  ASSERT_EQ(Rows.size(), 3);
  EXPECT_TRUE(Rows[1].contains(",Bench 3,A1,")) << Rows[1].toStdString();
  // A folder that is not there: said, nothing saved.
  EXPECT_FALSE(Window->SaveShiftTo(Dir.filePath(QStringLiteral("no/such/folder/shift.csv")), Error));
  EXPECT_TRUE(Text("SavedTxt").contains(QStringLiteral("could not be saved"))) << Text("SavedTxt").toStdString();
}

// Closing while a unit is being reprogrammed: the question, in the
// window's language, "No" by default; the unit goes on meanwhile (the
// computer kept awake), and the question goes once it has ended; closing
// then stops the ports and the window closes.
TEST_F(StationWindow, CloseWhileReprogrammingAsksFirst) {
  TStationFixture A({"--turnaround-us", "500"});
  Open({{"A1", A.Path()}}, 1);
  ASSERT_TRUE(A.Arrive("UNIT-001"));
  ASSERT_TRUE(WaitState(0, TPortState::Updating));
  ASSERT_TRUE(RunUntil([&] { return Window->Guard().SleepLock().Wanted(); }, UnitLimitMs));
  EXPECT_FALSE(Window->close());
  ASSERT_NE(Window->Question(), nullptr);
  EXPECT_TRUE(Window->Question()->text().startsWith(QStringLiteral("De server wordt nu geprogrammeerd.")))
      << Window->Question()->text().toStdString();
  EXPECT_EQ(static_cast<QAbstractButton *>(Window->Question()->defaultButton()), Window->Question()->button(QMessageBox::No));
  EXPECT_TRUE(Window->isVisible());
  // The unit is finished underneath; the question goes.
  ASSERT_TRUE(WaitState(0, TPortState::Updated));
  ASSERT_TRUE(RunUntil([&] { return Window->Question() == nullptr; }, UnitLimitMs));
  EXPECT_FALSE(Window->Guard().SleepLock().Wanted());
  EXPECT_EQ(Run->Counts().Updated(), 1);
  // Nothing is being reprogrammed: closing stops the station and closes.
  Window->close();
  ASSERT_TRUE(RunUntil([&] { return !Window->isVisible(); }, UnitLimitMs));
  EXPECT_TRUE(Run->AllStopped());
}

// "Yes" stops the unit being reprogrammed: its update ends as interrupted,
// counted as a failure, and the window closes.
TEST_F(StationWindow, YesStopsTheUnitAndCloses) {
  TStationFixture A({"--turnaround-us", "500"});
  Open({{"A1", A.Path()}});
  ASSERT_TRUE(A.Arrive("UNIT-001"));
  ASSERT_TRUE(WaitState(0, TPortState::Updating));
  EXPECT_FALSE(Window->close());
  ASSERT_NE(Window->Question(), nullptr);
  Window->Question()->button(QMessageBox::Yes)->click();
  ASSERT_TRUE(RunUntil([&] { return !Window->isVisible(); }, UnitLimitMs));
  EXPECT_EQ(Run->Counts().Failed(), 1);
  ASSERT_EQ(Run->Shift().size(), 1u);
  EXPECT_EQ(Run->Shift()[0].Reason, "interrupted");
  EXPECT_EQ(Run->Shift()[0].Position, "A1");
}

// A request to end (SIGTERM) while a unit is being reprogrammed: no more
// units, the unit finished, then the window closes; nothing is cut.
TEST_F(StationWindow, SignalWaitsForTheUnitBeingReprogrammed) {
  TStationFixture A({"--turnaround-us", "300"}), B;
  Open({{"A1", A.Path()}, {"A2", B.Path()}});
  ASSERT_TRUE(A.Arrive("UNIT-001"));
  ASSERT_TRUE(WaitState(0, TPortState::Updating));
  Window->EndRequested(SIGTERM);
  EXPECT_TRUE(Window->Guard().EndPending());
  ASSERT_TRUE(WaitState(1, TPortState::Stopped));
  EXPECT_TRUE(Window->isVisible());
  ASSERT_TRUE(RunUntil([&] { return !Window->isVisible(); }, UnitLimitMs));
  EXPECT_EQ(Run->Counts().Updated(), 1);
  EXPECT_EQ(Run->Counts().Failed(), 0);
}

} // namespace
