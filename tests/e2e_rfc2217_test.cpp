// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Whole updates through a serial device server: ser2net (Debian's) on a
// loopback port in front of xedo-sim on a pseudo-terminal, reached by the
// link engine through the dispatching port with "rfc2217://127.0.0.1:PORT".
// ser2net runs with the modem-line library preloaded, so the reset that the
// host drives through DTR and RTS can be read off the device side. Skipped
// when ser2net is not installed (scripts/deps.sh installs it).
#include "release_blocks.h"
#include "net_rig.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

using namespace NetRig;

constexpr int UpdateLimitMs = 300000;
constexpr int FailLimitMs = 60000;

const QString ModemLines = QStringLiteral(XEDO_MODEMLINES);


// Counts the bytes 0xFF that cross the line each way.
class TFfCount : public TLinkTrace {
public:
  void Sent(std::uint8_t Byte) override { Out += Byte == 0xFF ? 1 : 0; }
  void Received(const std::string &Chunk, bool) override {
    In += static_cast<int>(std::count(Chunk.begin(), Chunk.end(), '\xFF'));
  }
  void StateChanged(std::uint8_t, std::uint8_t) override {}
  void PortEvent(const std::string &) override {}
  void Outcome(int, const TFailure &, const std::string &) override {}
  int Out = 0, In = 0;
};

// One change of a modem line as the preloaded library recorded it.
struct TLineChange {
  long long Ns;
  std::string Line; // DTR, RTS or FLUSH
  int Value;
};

std::vector<TLineChange> ReadLines(const QString &Path) {
  std::vector<TLineChange> Changes;
  std::ifstream In(Path.toStdString());
  std::string Text;
  while (std::getline(In, Text)) {
    std::istringstream Fields(Text);
    TLineChange C;
    if (Fields >> C.Ns >> C.Line >> C.Value)
      Changes.push_back(C);
  }
  return Changes;
}

class NetTest : public ::testing::Test {
protected:
  QTemporaryDir Dir;
  TSer2Net Ser2Net;

  void SetUp() override {
    if (TSer2Net::Program().isEmpty())
      GTEST_SKIP() << "ser2net is not installed (scripts/deps.sh installs it)";
    ASSERT_TRUE(Dir.isValid());
  }

  QString LinesLog() const { return Dir.filePath(QStringLiteral("lines.log")); }

  void StartSer2Net(const std::vector<std::string> &Devices) {
    for (const std::string &D : Devices)
      ASSERT_FALSE(D.empty()) << "xedo-sim did not start";
    QString Error;
    ASSERT_TRUE(Ser2Net.Start(Devices, ModemLines, LinesLog(), &Error)) << Error.toStdString();
  }
};

// The whole release through ser2net: the server ends up holding exactly the
// release, and bytes 0xFF crossed the line both ways (they are doubled as
// Telnet's IAC on the wire and must arrive as one byte).
TEST_F(NetTest, WholeUpdateThroughSer2netWritesTheRelease) {
  const QString HexFile = Dir.filePath(QStringLiteral("memory.hex"));
  TSimChild Sim({QStringLiteral("--write-hex"), HexFile, QStringLiteral("--quiet")});
  ASSERT_NO_FATAL_FAILURE(StartSer2Net({Sim.Path()}));
  TEngine E({Ser2Net.Name(0)});
  TFfCount Ff;
  E.Live.SetTrace(&Ff);
  E.Start();

  ASSERT_TRUE(RunUntil([&E] { return E.Idle(); }, UpdateLimitMs)) << "the update did not end";
  ASSERT_EQ(E.Step(), stSuccess) << "failed: " << ReasonName(E.View.Failure.Reason) << ", "
                                 << E.View.Failure.SysText << "\n" << Ser2Net.Output().toStdString();
  EXPECT_EQ(E.View.StepChanges(), (std::vector<std::uint8_t>{stConnecting, stProgramming, stSuccess}));
  EXPECT_EQ(E.View.MaxProgress, 2 * ReleaseBlocks());
  EXPECT_GT(Ff.Out, 0) << "the update sent no 0xFF: the release has no such byte";

  ASSERT_TRUE(Sim.Stop());
  EXPECT_EQ(CompareMemory(HexFile), "");
}

// The reset as the server's lines see it: the port opens with DTR off and
// RTS on, about 150 ms later DTR goes on and RTS off, and only after that is
// the server's receive buffer purged.
TEST_F(NetTest, ResetSequenceReachesTheLines) {
  TSimChild Sim({QStringLiteral("--quiet")});
  ASSERT_NO_FATAL_FAILURE(StartSer2Net({Sim.Path()}));
  TEngine E({Ser2Net.Name(0)});
  E.Start();
  ASSERT_TRUE(RunUntil([&E] { return E.Step() != stConnecting || E.View.Progress > 0; }, FailLimitMs));
  ASSERT_EQ(E.Step(), stProgramming);

  const std::vector<TLineChange> Changes = ReadLines(LinesLog());
  QFile Log(LinesLog());
  const std::string LogText = Log.open(QIODevice::ReadOnly) ? Log.readAll().toStdString() : std::string();
  SCOPED_TRACE("line changes:\n" + LogText);
  ASSERT_FALSE(Changes.empty()) << "ser2net changed no line (is the library loaded?)";
  // Replays the changes: when did the lines first stand at the open state,
  // then at the reset state; when was the receive buffer purged after that.
  // The library starts every port with neither line driven.
  int Dtr = 0, Rts = 0;
  long long OpenNs = -1, ResetNs = -1, PurgeNs = -1;
  for (const TLineChange &C : Changes) {
    if (C.Line == "DTR")
      Dtr = C.Value;
    else if (C.Line == "RTS")
      Rts = C.Value;
    else if (C.Line == "FLUSH" && ResetNs >= 0 && PurgeNs < 0 && C.Value == 0)
      PurgeNs = C.Ns;
    if (OpenNs < 0 && Dtr == 0 && Rts == 1)
      OpenNs = C.Ns;
    else if (OpenNs >= 0 && ResetNs < 0 && Dtr == 1 && Rts == 0)
      ResetNs = C.Ns;
  }
  ASSERT_GE(OpenNs, 0) << "the lines never stood at DTR off, RTS on";
  ASSERT_GE(ResetNs, 0) << "the lines never went to DTR on, RTS off after the open";
  const double PulseMs = static_cast<double>(ResetNs - OpenNs) / 1e6;
  // One timeout: 100 to 150 ms by the host's timer (150 ms on a first
  // attempt). The server applies the lines of the open once its device is
  // open, some milliseconds after the connection, so the pulse it drives may
  // come out a little shorter than the host's.
  EXPECT_GE(PulseMs, 90.0);
  EXPECT_LT(PulseMs, 1000.0);
  ASSERT_GE(PurgeNs, 0) << "no purge of the receive buffer after the reset";
  EXPECT_GT(PurgeNs, ResetNs);
  // Nothing more on the lines during the update.
  const auto AfterReset = std::count_if(Changes.begin(), Changes.end(), [ResetNs](const TLineChange &C) {
    return C.Ns > ResetNs && C.Line != "FLUSH";
  });
  EXPECT_EQ(AfterReset, 0);
}

// Three servers behind three ports of one ser2net, three engines at once in
// one program: every server ends up with the release.
TEST_F(NetTest, ThreeServersAtOnce) {
  constexpr int Count = 3;
  std::vector<std::unique_ptr<TSimChild>> Sims;
  std::vector<QString> Hex;
  std::vector<std::string> Devices;
  for (int I = 0; I < Count; ++I) {
    Hex.push_back(Dir.filePath(QStringLiteral("memory-%1.hex").arg(I)));
    Sims.push_back(std::make_unique<TSimChild>(
                                                 QStringList{QStringLiteral("--write-hex"), Hex.back(), QStringLiteral("--quiet")}));
    Devices.push_back(Sims.back()->Path());
  }
  ASSERT_NO_FATAL_FAILURE(StartSer2Net(Devices));
  std::vector<std::unique_ptr<TEngine>> Engines;
  for (int I = 0; I < Count; ++I)
    Engines.push_back(std::make_unique<TEngine>(std::vector<std::string>{Ser2Net.Name(static_cast<std::size_t>(I))}));
  for (auto &E : Engines)
    E->Start();

  ASSERT_TRUE(RunUntil(
      [&Engines] { return std::all_of(Engines.begin(), Engines.end(), [](const auto &E) { return E->Idle(); }); },
      UpdateLimitMs));
  for (int I = 0; I < Count; ++I) {
    SCOPED_TRACE("server " + std::to_string(I));
    EXPECT_EQ(Engines[static_cast<std::size_t>(I)]->Step(), stSuccess);
    ASSERT_TRUE(Sims[static_cast<std::size_t>(I)]->Stop());
    EXPECT_EQ(CompareMemory(Hex[static_cast<std::size_t>(I)]), "");
  }
}

// Nothing listens on the address: every attempt is refused, the scan ends
// with "server not found" for a port failure the device server refused.
TEST_F(NetTest, RefusedConnectionEndsTheScan) {
  const std::string Name = "rfc2217://127.0.0.1:" + std::to_string(FreePort());
  TEngine E({Name});
  E.Start();
  ASSERT_TRUE(RunUntil([&E] { return E.Idle(); }, FailLimitMs));
  EXPECT_EQ(E.Step(), stNotFound);
  EXPECT_EQ(E.View.Failure.Reason, TReason::PortFailed);
  EXPECT_EQ(E.View.Failure.Fault, TPortFault::Refused);
  EXPECT_EQ(E.View.Failure.Port, Name);
  EXPECT_EQ(E.View.Failure.PortsTried, std::vector<std::string>{Name});
}

// A list that mixes a refused device server and a local device: the scan
// moves on to the device, where the server is, through the same port object.
TEST_F(NetTest, MixedListGoesOnFromRefusedServerToDevice) {
  const QString HexFile = Dir.filePath(QStringLiteral("memory.hex"));
  TSimChild Sim({QStringLiteral("--write-hex"), HexFile, QStringLiteral("--quiet")});
  ASSERT_FALSE(Sim.Path().empty());
  const std::string Refused = "rfc2217://127.0.0.1:" + std::to_string(FreePort());
  TEngine E({Refused, Sim.Path()});
  E.Start();
  ASSERT_TRUE(RunUntil([&E] { return E.Idle(); }, UpdateLimitMs));
  EXPECT_EQ(E.Step(), stSuccess);
  EXPECT_EQ(E.Port.Chosen(), &E.Port.Device());
  ASSERT_TRUE(Sim.Stop());
  EXPECT_EQ(CompareMemory(HexFile), "");
}

// The device server goes away in the middle of the update: the line is
// reported lost and the wizard's error step is shown, with the port closed.
TEST_F(NetTest, DeviceServerKilledMidUpdateIsALostLine) {
  TSimChild Sim({QStringLiteral("--quiet")});
  ASSERT_NO_FATAL_FAILURE(StartSer2Net({Sim.Path()}));
  TEngine E({Ser2Net.Name(0)});
  E.Start();
  ASSERT_TRUE(RunUntil([&E] { return E.View.Progress >= 200 || E.Ended(); }, UpdateLimitMs));
  ASSERT_EQ(E.Step(), stProgramming);
  Ser2Net.Kill();

  ASSERT_TRUE(RunUntil([&E] { return E.Idle(); }, FailLimitMs)) << "the engine did not settle";
  EXPECT_EQ(E.Step(), stError);
  EXPECT_EQ(E.View.Failure.Reason, TReason::LineLost);
  EXPECT_EQ(E.View.Failure.Port, Ser2Net.Name(0));
  EXPECT_GE(E.View.Failure.Address, 0) << "no block address for a failure in mid-update";
  EXPECT_LT(E.View.MaxProgress, 2 * ReleaseBlocks());
  EXPECT_FALSE(E.Port.IsOpen());
}

} // namespace
