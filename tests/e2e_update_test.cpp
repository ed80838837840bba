// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Whole updates end to end: the real window (offscreen), the real serial
// layer and the simulated server xedo-sim as a process of its own on a
// pseudo-terminal. The window is driven by its buttons and by its own 50 ms
// timer; every wait runs the event loop up to a generous limit, and the tests
// assert what happened, never how long it took.
#include "release_blocks.h"
#include "serial_pty.h"
#include "fwimage.h"
#include "ihex.h"
#include "mainstate.h"
#include "prgXEDO.h"
#include "qt_wait.h"
#include "qtcomport.h"
#include "simprocess.h"
#include "simserver.h"
#include "window_controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// Limits for the waits, far above what the runs need (a whole update takes
// some seconds unpaced; an attempt on a silent port about a second), so that
// slow builds (sanitizers) pass while a hang still ends the test.
constexpr int StartLimitMs = 10000;
constexpr int UpdateLimitMs = 300000;
constexpr int FailLimitMs = 60000;

// A pseudo-terminal that nobody serves. The test holds its master side and
// keeps collecting whatever the wizard sends to it.
class TIdlePty {
public:
  TIdlePty() {
    Master = OpenRawMaster(SlavePath);
    if (Master < 0)
      return;
    QObject::connect(&Drain, &QTimer::timeout, [this] { Collect(); });
    Drain.start(2);
  }
  ~TIdlePty() {
    if (Master >= 0)
      ::close(Master);
  }
  TIdlePty(const TIdlePty &) = delete;
  TIdlePty &operator=(const TIdlePty &) = delete;

  const std::string &Path() const { return SlavePath; }
  // Everything sent to this port so far.
  const std::string &Received() {
    Collect();
    return Got;
  }

private:
  void Collect() {
    char Buf[256];
    ssize_t N;
    // EIO while nobody holds the slave side, EAGAIN when nothing waits.
    while ((N = ::read(Master, Buf, sizeof Buf)) > 0)
      Got.append(Buf, static_cast<std::size_t>(N));
  }

  int Master = -1;
  std::string SlavePath;
  std::string Got;
  QTimer Drain;
};


class E2eTest : public ::testing::Test, protected TControlAccess {
protected:
  const QObject *Window() const override { return Main.get(); }

  std::unique_ptr<TMain> Main;
  TQtComPort *Port = nullptr; // owned by the window

  // What the window went through while the tests waited.
  std::vector<std::uint8_t> Steps;   // each step, once per change
  std::vector<std::string> Opened;   // the device of each open seen
  int MaxProgress = 0;
  bool WasOpen = false;

  void TearDown() override { Main.reset(); }

  // The window, shown, on the real serial layer with Ports as its port list.
  void Open(const std::vector<std::string> &Ports) {
    for (const std::string &P : Ports)
      ASSERT_FALSE(P.empty()) << "a pseudo-terminal is missing";
    auto P = std::make_unique<TQtComPort>();
    Port = P.get();
    Main = std::make_unique<TMain>(std::move(P), PortNamesOnly([Ports] { return Ports; }));
    Main->setObjectName(QStringLiteral("Main"));
    // Every position the bar takes, not only those seen between waits: the
    // last one stands for a few round trips only.
    QObject::connect(Main.get(), &TMain::ProgressChanged,
                     [this](int Pos, int) { MaxProgress = std::max(MaxProgress, Pos); });
    Main->show();
    Main->activateWindow();
    ASSERT_TRUE(RunUntil([this] { return LangCombo()->count() > 0; }, StartLimitMs)) << "start-up did not run";
    ASSERT_EQ(PortCombo()->count(), static_cast<int>(Ports.size()) + 1);
  }

  std::uint8_t Step() const { return Main->State().Step; }

  void Next() {
    ASSERT_TRUE(NextBut()->isEnabled());
    QTest::mouseClick(NextBut(), Qt::LeftButton);
  }

  // The language page, the connection prompt, then connecting.
  void StartUpdate() {
    ASSERT_NO_FATAL_FAILURE(Next());
    ASSERT_TRUE(LangGrp()->isHidden());
    ASSERT_EQ(Step(), stConnectPrompt);
    ASSERT_NO_FATAL_FAILURE(Next());
    ASSERT_EQ(Step(), stConnecting);
    Steps.assign(1, stConnecting);
  }

  void Watch() {
    if (Steps.empty() || Steps.back() != Step())
      Steps.push_back(Step());
    // The tick that closes one port opens the next: a new name is a new open.
    const bool IsOpen = Port->IsOpen();
    if (IsOpen && (!WasOpen || Opened.empty() || Opened.back() != Port->DeviceName()))
      Opened.push_back(Port->DeviceName());
    WasOpen = IsOpen;
  }

  bool RunUntil(const std::function<bool()> &Done, int LimitMs) {
    return ::RunUntil(Done, LimitMs, [this] { Watch(); });
  }

  // Waits for the wizard to come to rest on a page that Next leaves.
  bool RunToEnd(int LimitMs) {
    return RunUntil(
        [this] { return Step() == stSuccess || Step() == stError || Step() == stNotFound; }, LimitMs);
  }

  // The link has finished: the port closed and the timer stopped.
  bool RunUntilIdle() {
    return RunUntil([this] { return !Port->IsOpen() && !SerTmr()->isActive(); }, FailLimitMs);
  }
};

// The whole release through the window and a real pseudo-terminal: the
// wizard ends on success, the server holds exactly the release, and Next
// ends the program.
TEST_F(E2eTest, WholeUpdateWritesTheReleaseAndNextEndsTheProgram) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString HexFile = Dir.filePath(QStringLiteral("memory.hex"));
  TSimProcess Sim;
  ASSERT_TRUE(Sim.Start({"--write-hex", HexFile.toStdString()})) << Sim.Error();
  ASSERT_NO_FATAL_FAILURE(Open({Sim.Path()}));
  ASSERT_NO_FATAL_FAILURE(StartUpdate());

  ASSERT_TRUE(RunToEnd(UpdateLimitMs)) << "the update did not end";
  ASSERT_EQ(Step(), stSuccess);
  EXPECT_EQ(Steps, (std::vector<std::uint8_t>{stConnecting, stProgramming, stSuccess}));
  // Two steps of the bar per block; it stops two short of its maximum.
  const int Blocks = ReleaseBlocks();
  EXPECT_EQ(PrcBar()->maximum(), 2 + 2 * Blocks);
  EXPECT_EQ(MaxProgress, 2 * Blocks);
  EXPECT_EQ(Opened, std::vector<std::string>{Sim.Path()});
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(NextBut()->isEnabled());
  EXPECT_TRUE(Main->isVisible());

  ASSERT_NO_FATAL_FAILURE(Next());
  EXPECT_EQ(Step(), stClosing);
  EXPECT_FALSE(Main->isVisible()) << "Next on success must close the window";
  EXPECT_FALSE(Port->IsOpen());

  ASSERT_EQ(Sim.Stop(), 0) << "xedo-sim did not end cleanly when asked to";
  QFile File(HexFile);
  ASSERT_TRUE(File.open(QIODevice::ReadOnly)) << "xedo-sim wrote no memory file";
  const QByteArray Text = File.readAll();
  TFwImage Memory = TFwImage::Blank();
  THexError Error;
  ASSERT_TRUE(ParseImageHex(std::string_view(Text.constData(), static_cast<std::size_t>(Text.size())),
                            HexFile.toStdString(), Memory, Error))
      << Error.What();
  std::string Diff;
  EXPECT_TRUE(MemoryMatchesImage(Memory, FwImage, &Diff)) << Diff;
}

// Two ports with nobody behind them: each is tried twice, in list order,
// and the wizard shows "server not found" with the port closed.
TEST_F(E2eTest, NoServerOnTwoPortsMakesFourAttemptsThenNotFound) {
  TIdlePty A, B;
  ASSERT_NO_FATAL_FAILURE(Open({A.Path(), B.Path()}));
  ASSERT_NO_FATAL_FAILURE(StartUpdate());

  ASSERT_TRUE(RunToEnd(FailLimitMs)) << "the scan did not end";
  EXPECT_EQ(Step(), stNotFound);
  EXPECT_EQ(Steps, (std::vector<std::uint8_t>{stConnecting, stNotFound}));
  EXPECT_EQ(Opened, (std::vector<std::string>{A.Path(), B.Path(), A.Path(), B.Path()}));
  ASSERT_TRUE(RunUntilIdle());
  // Every attempt got as far as the identification request (0x80), which
  // went unanswered.
  const std::string SentA = A.Received(), SentB = B.Received();
  EXPECT_EQ(std::count(SentA.begin(), SentA.end(), '\x80'), 2);
  EXPECT_EQ(std::count(SentB.begin(), SentB.end(), '\x80'), 2);
  EXPECT_TRUE(NextBut()->isEnabled());

  // Next leads back to the connection prompt, ready for a new try.
  ASSERT_NO_FATAL_FAILURE(Next());
  EXPECT_EQ(Step(), stConnectPrompt);
}

// A server that fails in the middle of the update.
struct TMidUpdateFailure {
  const char *Name;
  std::vector<std::string> SimArgs;
  bool KillAtProgress; // the test kills xedo-sim once the bar has moved
};

void PrintTo(const TMidUpdateFailure &F, std::ostream *Os) { *Os << F.Name; }

class E2eFailureTest : public E2eTest, public ::testing::WithParamInterface<TMidUpdateFailure> {};

// Whatever way the server goes, the wizard ends on the error page with the
// port closed, and stays usable.
TEST_P(E2eFailureTest, EndsOnErrorWithThePortClosed) {
  const TMidUpdateFailure &F = GetParam();
  TSimProcess Sim;
  ASSERT_TRUE(Sim.Start(F.SimArgs)) << Sim.Error();
  ASSERT_NO_FATAL_FAILURE(Open({Sim.Path()}));
  ASSERT_NO_FATAL_FAILURE(StartUpdate());

  if (F.KillAtProgress) {
    ASSERT_TRUE(RunUntil([this] { return PrcBar()->value() >= 200 || (Step() != stConnecting && Step() != stProgramming); },
                         UpdateLimitMs));
    ASSERT_EQ(Step(), stProgramming);
    Sim.Kill();
  }

  ASSERT_TRUE(RunToEnd(UpdateLimitMs)) << "the update did not end";
  EXPECT_EQ(Step(), stError);
  EXPECT_EQ(Steps, (std::vector<std::uint8_t>{stConnecting, stProgramming, stError}));
  EXPECT_GT(MaxProgress, 0) << "the failure came before the transfer";
  EXPECT_LT(MaxProgress, 2 * ReleaseBlocks());
  ASSERT_TRUE(RunUntilIdle()) << "the port was not closed";
  EXPECT_EQ(Opened.size(), 1u);
  EXPECT_TRUE(NextBut()->isEnabled());
  EXPECT_TRUE(EndBut()->isEnabled());

  ASSERT_NO_FATAL_FAILURE(Next());
  EXPECT_EQ(Step(), stConnectPrompt);
}

INSTANTIATE_TEST_SUITE_P(
    Server, E2eFailureTest,
    ::testing::Values(
        // Falls silent after some hundred commands.
        TMidUpdateFailure{"StopsAnswering", {"--fault", "silence@command,n=3000"}, false},
        // Closes its side of the line after some thousand bytes.
        TMidUpdateFailure{"Vanishes", {"--vanish-after", "4000"}, false},
        // Its process is killed: the kernel closes the pseudo-terminal.
        TMidUpdateFailure{"IsKilled", {}, true}),
    [](const ::testing::TestParamInfo<TMidUpdateFailure> &Info) { return std::string(Info.param.Name); });

// A port that another program holds cannot be opened; the scan goes on to the
// next port, where the server is, without touching the held one.
TEST_F(E2eTest, PortHeldByAnotherProgramIsSkippedForTheNext) {
  TIdlePty Held;
  QSerialPort Holder(QString::fromStdString(Held.Path()));
  ASSERT_TRUE(Holder.open(QIODevice::ReadWrite)) << Holder.errorString().toStdString();
  TSimProcess Sim;
  ASSERT_TRUE(Sim.Start({})) << Sim.Error();
  ASSERT_NO_FATAL_FAILURE(Open({Held.Path(), Sim.Path()}));
  ASSERT_NO_FATAL_FAILURE(StartUpdate());

  ASSERT_TRUE(RunUntil([this] { return PrcBar()->value() > 0 || (Step() != stConnecting && Step() != stProgramming); },
                       UpdateLimitMs));
  EXPECT_EQ(Step(), stProgramming);
  EXPECT_EQ(Opened, std::vector<std::string>{Sim.Path()});
  EXPECT_TRUE(Port->IsOpen());
  EXPECT_EQ(Port->DeviceName(), Sim.Path());
  EXPECT_EQ(Held.Received(), "") << "the wizard wrote to a port it could not open";
  // The holder's session is untouched by the failed open.
  ASSERT_TRUE(Holder.isOpen());
  ASSERT_EQ(Holder.write("Z", 1), 1);
  ASSERT_TRUE(Holder.waitForBytesWritten(StartLimitMs));
  EXPECT_TRUE(::RunUntil([&Held] { return !Held.Received().empty(); }, StartLimitMs));
  EXPECT_EQ(Held.Received(), "Z");

  // The close box in the middle of the update asks first; "Yes" ends the
  // program, the port closed with it.
  Main->close();
  auto *Question = Main->findChild<QMessageBox *>(QStringLiteral("StopQuestion"));
  ASSERT_NE(Question, nullptr);
  EXPECT_TRUE(Main->isVisible());
  QTest::mouseClick(Question->button(QMessageBox::Yes), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([this] { return !Main->isVisible(); }, StartLimitMs));
  EXPECT_FALSE(Port->IsOpen());
  EXPECT_FALSE(SerTmr()->isActive());
}

} // namespace
