// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The fault matrix: every phase of the link against every kind of fault.
// Each cell is a whole update: the real link engine (TLink, its DoTmr and
// DoRXD) against the simulated server on a virtual clock, with one fault
// set up. The fault strikes on every attempt (a faulty server or line stays
// faulty), so a fault before the command exchange sends the scan on until it
// shows "not found", and a fault after it shows the error page. A few cells
// end in success because the protocol does not look at what went wrong;
// each says why, and there the server's memory must equal the image.
//
// In every cell: the outcome the protocol gives, the port closed, the ticker
// stopped, no hang, success never reported unless the server's memory equals
// the image, and the fault visible on the line (so no cell passes because its
// fault never struck).
#include "protocol.h"
#include "simrig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------ the matrix

// Where the fault strikes. The server answers each byte the host sends; a
// phase names the byte whose answer goes wrong (or, for the port and the
// reset, the moment).
enum class TPhase : std::uint8_t {
  Open,          // the port opens (nothing is sent yet)
  Reset,         // DTR active, RTS inactive: the server resets
  Sync,          // the answer to the first "U" of the synchronisation
  Identify,      // the answer to the fourth "U" of the identification ("O" of "XEDOSERV")
  StartZero,     // the answer to the second 0x00 of the start exchange (exactly 0x00)
  StartAt,       // the answer to "@" (any byte)
  PrefixStatus,  // the status of the PrefixRecord, which no marker checks
  CommandByte,   // a DataRecord's command byte (answer 0x01)
  MiddleByte,    // a middle byte of that DataRecord (0x02)
  LastByte,      // its last byte (0x03)
  Status,        // its checksum byte, answered by the status (7)
  VerifyStatus,  // the status of the last KRecord of the verify pass
  AStatus,       // the status of the final ACommand (0x41: one data byte follows)
  DataByte,      // the ACommand's data byte (answer to 0xC2)
  ReplyChecksum, // the checksum of its data reply (answer to 0xC1)
};
constexpr std::size_t PhaseCount = 15;

constexpr const char *PhaseNames[PhaseCount] = {
    "Open",       "Reset",    "Sync",   "Identify",     "StartZero", "StartAt",  "PrefixStatus",  "CommandByte",
    "MiddleByte", "LastByte", "Status", "VerifyStatus", "AStatus",   "DataByte", "ReplyChecksum",
};

// What goes wrong there.
enum class TKind : std::uint8_t {
  Silence,   // the server stops answering (until its next reset)
  WrongByte, // the answer is replaced by a wrong byte: one that is right
             // elsewhere in the protocol or just outside the accepted range
  TwoBytes,  // the answer and a copy of it come as one chunk
  SplitLate, // the same two bytes, the copy as a separate chunk half a round trip later
  Noise,     // 0xFF 0xFE before the answer, in the same chunk
  Corrupt,   // a byte sent to the server arrives corrupted: the server
             // detects it and reports a bad checksum (status 9)
  Vanish,    // the server and its line go away for good
};
constexpr std::size_t KindCount = 7;

constexpr const char *KindNames[KindCount] = {"Silence", "WrongByte", "TwoBytes", "SplitLate",
                                              "Noise",   "Corrupt",   "Vanish"};

enum class TOutcome : std::uint8_t {
  NotApplicable, // the kind of fault has no meaning in this phase
  NotFound,      // still connecting: every attempt fails, the scan ends on stNotFound
  Error,         // programming: the update fails on stError
  Tolerated,     // the protocol does not see the fault: stSuccess, memory equal to the image
};

struct TExpect {
  TOutcome Outcome;
  const char *Why = ""; // for a tolerated or inapplicable cell
};

constexpr TExpect NF{TOutcome::NotFound};
constexpr TExpect Er{TOutcome::Error};

constexpr TExpect NotApplicable(const char *Why) { return {TOutcome::NotApplicable, Why}; }
constexpr TExpect Tolerated(const char *Why) { return {TOutcome::Tolerated, Why}; }

constexpr const char *NothingAwaited = "nothing is awaited from the server here, so no answer can go wrong";
constexpr const char *NoChecksum = "no checksummed data goes to the server in this phase";
constexpr const char *DataToHost =
    "the reply's data flows to the host: a corrupted byte here is the WrongByte cell, caught by the reply checksum";

// Columns: Silence, WrongByte, TwoBytes, SplitLate, Noise, Corrupt, Vanish.
constexpr TExpect Matrix[PhaseCount][KindCount] = {
    // Open: a silent line and a missing device are tried twice.
    {NF, NotApplicable(NothingAwaited), NotApplicable(NothingAwaited), NotApplicable(NothingAwaited),
     Tolerated("any chunk in the window after opening only brings the reset forward: state 2 ignores it"),
     NotApplicable(NothingAwaited), NF},
    // Reset.
    {NotApplicable("nothing is awaited at the reset; a server that never answers after it is Sync/Silence"),
     NotApplicable(NothingAwaited), NotApplicable(NothingAwaited), NotApplicable(NothingAwaited),
     Tolerated("the first event after the reset purges the input, whatever its chunk"), NotApplicable(NothingAwaited),
     NF},
    // Sync.
    {NF, NF, NF,
     Tolerated("a run of at most 16 valid characters ended by silence synchronises; the late copy makes it 9"), NF,
     NotApplicable(NoChecksum), NF},
    // Identify.
    {NF, NF, NF, NF, NF, NotApplicable(NoChecksum), NF},
    // StartZero: the late copy passes as the answer to "@", the command
    // exchange starts one answer behind and fails in stProgramming.
    {NF, NF, NF, Er, NF, NotApplicable(NoChecksum), NF},
    // StartAt: the late copy is taken as the answer to the first command byte.
    {NF, Tolerated("the answer to \"@\" may be any byte"),
     Tolerated("the answer to \"@\" may be any chunk of at least one byte"), Er,
     Tolerated("the answer to \"@\" may be any chunk of at least one byte"), NotApplicable(NoChecksum), NF},
    // PrefixStatus.
    {Er, Er, Er, Er, Er,
     Tolerated("no marker follows the PrefixRecord, so any status from 0x06 to 0x40 passes; the DataRecord of "
               "the block at 0x0100 writes that address again"),
     Er},
    // CommandByte, MiddleByte, LastByte, Status, VerifyStatus, AStatus.
    {Er, Er, Er, Er, Er, Er, Er},
    {Er, Er, Er, Er, Er, Er, Er},
    {Er, Er, Er, Er, Er, Er, Er},
    {Er, Er, Er, Er, Er, Er, Er},
    {Er, Er, Er, Er, Er, Er, Er},
    {Er, Er, Er, Er, Er, Er, Er},
    // DataByte.
    {Er, Er, Er, Er, Er, NotApplicable(DataToHost), Er},
    // ReplyChecksum.
    {Er, Er, Er, Tolerated("the late copy arrives after qmFinish has decided the outcome and is thrown away"), Er,
     NotApplicable(DataToHost), Er},
};

constexpr const TExpect &Expected(TPhase P, TKind K) {
  return Matrix[static_cast<std::size_t>(P)][static_cast<std::size_t>(K)];
}

constexpr std::size_t CellsWith(TOutcome O) {
  std::size_t N = 0;
  for (const auto &Row : Matrix)
    for (const TExpect &E : Row)
      N += E.Outcome == O ? 1 : 0;
  return N;
}
constexpr std::size_t CellsRun = PhaseCount * KindCount - CellsWith(TOutcome::NotApplicable);

// The instantiation below carries the matrix's size in its name.
static_assert(PhaseCount == 15 && KindCount == 7 && CellsRun == 90, "rename Matrix15x7Run90 to the new size");

// ------------------------------------------------------------ the images

constexpr unsigned ReleaseBlocks = 1115;

// Three blocks: the top of memory (one word), the middle (an empty word
// inside), and 0x0100, like the release, so the PrefixRecord's address is
// written again by the image's own record.
const TFwImage &SmallImage() {
  static const TFwImage Image = [] {
    TFwImage I = TFwImage::Blank();
    I.SetTitle("Fault matrix");
    const std::uint16_t Low[] = {0x2EFD, 0x2EF9, 0x1F8B, 0x26FD};
    for (unsigned K = 0; K < 4; ++K)
      I[FwProgFirst + K] = Low[K];
    I[0x0800] = 0x0123;
    I[0x0801] = 0x3FFF;
    I[0x0802] = 0x0000;
    I[FwProgLast] = 0x1234;
    return I;
  }();
  return Image;
}
constexpr unsigned SmallBlocks = 3;

// ------------------------------------------------------------ the line

constexpr std::uint64_t RoundTripUs = 2292; // two 11-bit characters at 9600 baud
constexpr std::uint64_t SplitGapUs = RoundTripUs / 2;
const std::string NoiseBytes = "\xFF\xFE";

// The line between the simulated port and the engine. It hands every
// operation on; with Split set, a read of more than one byte gives the
// engine its first byte only, and the rest arrives SplitGapUs later as a
// chunk of its own (by then the engine has sent its next byte, and the late
// byte looks like the answer to it).
class TFaultLine : public TSimLine {
public:
  using TSimLine::TSimLine;

  void Open() override {
    Port.Open();
    Late.clear();
  }
  void Close() override {
    Port.Close();
    Late.clear();
  }
  void PurgeInput() override {
    Port.PurgeInput();
    Late.clear();
  }

  std::string ReadAll() override {
    std::string Data = Port.ReadAll();
    if (Split && Data.size() > 1) {
      Late.push_back({Clock.NowUs + SplitGapUs, Data.substr(1)});
      Data.resize(1);
    }
    std::string Due;
    while (!Late.empty() && Late.front().AtUs <= Clock.NowUs) {
      Due += Late.front().Bytes;
      Late.pop_front();
    }
    return Due + Data;
  }

  std::uint64_t NextArrivalUs() const override {
    return Late.empty() ? std::numeric_limits<std::uint64_t>::max() : Late.front().AtUs;
  }

  bool Split = false;

private:
  struct TLate {
    std::uint64_t AtUs;
    std::string Bytes;
  };
  std::deque<TLate> Late;
};

// ------------------------------------------------------------ the rig

// The in-process rig with the fault line between its port and the engine.
// One port, "COM1", with the server on it, answering a round trip after
// each byte; auto-scan.
struct TMatrixRig : TSimRig {
  explicit TMatrixRig(const TFwImage &Image)
      : TSimRig(Image, {},
                [](TSimPort &Port, TVirtualClock &Clock) { return std::make_unique<TFaultLine>(Port, Clock); }),
        Fault(static_cast<TFaultLine &>(*Line)) {
    Port.AnswerDelayUs = RoundTripUs;
  }

  // Runs the update to rest. Between events, and once before the first,
  // Between() may act on the line.
  void Run(const std::function<void()> &Between) {
    RunUntil([&Between] {
      if (Between)
        Between();
      return false;
    });
  }

  TFaultLine &Fault;
};

// What the server sends in a fault-free update of Image: the cells compare
// against it to see that their fault did strike.
const std::string &FaultFreeAnswers(const TFwImage &Image) {
  static std::map<const TFwImage *, std::string> Answers;
  auto It = Answers.find(&Image);
  if (It == Answers.end()) {
    TMatrixRig Rig(Image);
    Rig.StartUpdate();
    Rig.Run(nullptr);
    It = Answers.emplace(&Image, Rig.Port.ServerBytes()).first;
  }
  return It->second;
}

// ------------------------------------------------------------ the cells

struct TCell {
  TPhase Phase;
  TKind Kind;
  bool Release = false; // the release image instead of the small one

  const TFwImage &Image() const { return Release ? FwImage : SmallImage(); }
  unsigned Blocks() const { return Release ? ReleaseBlocks : SmallBlocks; }
  const TExpect &Expect() const { return Expected(Phase, Kind); }
};

std::string CellName(const TCell &C) {
  return std::string(PhaseNames[static_cast<std::size_t>(C.Phase)]) + "_" + KindNames[static_cast<std::size_t>(C.Kind)];
}

void PrintTo(const TCell &C, std::ostream *Os) { *Os << CellName(C) << (C.Release ? " (release image)" : ""); }

// A trigger: the Nth received byte of a phase, optionally only in one command.
TSimTrigger At(TSimPhase Phase, std::uint32_t Nth, int Index = -1, int Position = -1, int CommandByte = -1) {
  TSimTrigger T;
  T.Phase = Phase;
  T.Nth = Nth;
  T.CommandIndex = Index;
  T.Position = Position;
  T.CommandByte = CommandByte;
  return T;
}

// The received byte whose answer goes wrong. Commands count from the
// PrefixRecord (index 0): DataRecords 1..Blocks, KRecords Blocks+1..2 Blocks,
// then the ACommand.
TSimTrigger TriggerOf(TPhase P, unsigned Blocks) {
  const int MidData = static_cast<int>(1 + Blocks / 2);
  const int LastK = static_cast<int>(2 * Blocks);
  switch (P) {
  case TPhase::Sync: return At(TSimPhase::Sync, 2);         // the first 0x00 is byte 1
  case TPhase::Identify: return At(TSimPhase::Identify, 5); // 0x80 is byte 1
  case TPhase::StartZero: return At(TSimPhase::Start, 2);
  case TPhase::StartAt: return At(TSimPhase::Start, 3);
  case TPhase::PrefixStatus: return At(TSimPhase::Status, 1, 0);
  case TPhase::CommandByte: return At(TSimPhase::Command, 1, MidData, 0);
  case TPhase::MiddleByte: return At(TSimPhase::Command, 1, MidData, 5);
  case TPhase::LastByte: return At(TSimPhase::Command, 1, MidData, 10);
  case TPhase::Status: return At(TSimPhase::Status, 1, MidData);
  case TPhase::VerifyStatus: return At(TSimPhase::Status, 1, LastK);
  case TPhase::AStatus: return At(TSimPhase::Status, 1, -1, -1, cmdA);
  case TPhase::DataByte: return At(TSimPhase::DataReply, 1);
  case TPhase::ReplyChecksum: return At(TSimPhase::DataReply, 2);
  case TPhase::Open:
  case TPhase::Reset: break;
  }
  return {};
}

// The byte that replaces the right answer in a WrongByte cell; -1: its
// complement.
int WrongAnswer(TPhase P) {
  switch (P) {
  case TPhase::Sync: return 0x5D;             // just above the synchronisation characters 0x41..0x5C
  case TPhase::Identify: return 'o';          // "XEDoSERV"
  case TPhase::CommandByte: return pbAckNext; // the answer to a middle byte
  case TPhase::MiddleByte: return pbAckFirst; // the answer to a command byte
  case TPhase::LastByte: return pbAckNext;
  case TPhase::PrefixStatus:
  case TPhase::Status: return pbStatusMin - 1; // 0x05, just below the status range
  case TPhase::VerifyStatus: return 0x08;      // in range: the server's "memory differs"
  case TPhase::AStatus: return pbStatusPlain;  // a plain status where a data reply is due
  default: return -1;
  }
}

TSimFaultKind ServerKindOf(TKind K) {
  switch (K) {
  case TKind::Silence: return TSimFaultKind::Silence;
  case TKind::WrongByte: return TSimFaultKind::WrongByte;
  case TKind::TwoBytes:
  case TKind::SplitLate: return TSimFaultKind::TwoBytes;
  case TKind::Noise: return TSimFaultKind::Noise;
  case TKind::Corrupt: return TSimFaultKind::BadChecksum;
  case TKind::Vanish: return TSimFaultKind::Vanish;
  }
  return TSimFaultKind::Silence;
}

// Sets the cell's fault up. Faults at a byte are the server's own; the port
// and the reset are struck by the returned action, which the rig runs
// between events. Once: the fault strikes on the first attempt only.
std::function<void()> Arrange(TMatrixRig &Rig, const TCell &C, bool Once) {
  Rig.Fault.Split = C.Kind == TKind::SplitLate;
  if (C.Phase == TPhase::Open) {
    switch (C.Kind) {
    case TKind::Silence: Rig.Port.ServerDevice = "COM2"; return nullptr; // nobody on COM1
    case TKind::Vanish: Rig.Port.DeviceGone = true; return nullptr;      // the device is gone
    case TKind::Noise:
      // Bytes on the line just after it opens.
      return [&Rig, Done = false]() mutable {
        if (!Done && Rig.Port.IsOpen()) {
          Rig.Port.Inject(NoiseBytes, Rig.Clock.NowUs + 10'000);
          Done = true;
        }
      };
    default: return nullptr;
    }
  }
  if (C.Phase == TPhase::Reset) {
    switch (C.Kind) {
    case TKind::Vanish:
      // The device goes away between opening and the reset.
      return [&Rig, Done = false]() mutable {
        if (!Done && Rig.Port.IsOpen()) {
          Rig.Port.DeviceGone = true;
          Done = true;
        }
      };
    case TKind::Noise:
      // Bytes on the line just after DTR has reset the server.
      return [&Rig, Done = false]() mutable {
        if (!Done && Rig.Port.IsOpen() && Rig.Port.Dtr) {
          Rig.Port.Inject(NoiseBytes, Rig.Clock.NowUs + 10'000);
          Done = true;
        }
      };
    default: return nullptr;
    }
  }
  TSimFault F;
  F.Kind = ServerKindOf(C.Kind);
  F.Trigger = TriggerOf(C.Phase, C.Blocks());
  if (C.Kind == TKind::WrongByte)
    F.Value = WrongAnswer(C.Phase);
  F.Once = Once;
  Rig.Server.AddFault(F);
  return nullptr;
}

using TSteps = std::vector<std::uint8_t>;

// The progress bar when the update fails: one step for every record whose
// status 7 has passed its qmCount, so it shows the fault was caught at the
// record it struck. A late copy of a status 7 lets that record pass and
// fails the next command.
int ProgressAtError(const TCell &C) {
  const int B = static_cast<int>(C.Blocks());
  const int Late = C.Kind == TKind::SplitLate ? 1 : 0;
  switch (C.Phase) {
  case TPhase::CommandByte:
  case TPhase::MiddleByte:
  case TPhase::LastByte: return B / 2;
  case TPhase::Status: return B / 2 + Late;
  case TPhase::VerifyStatus: return 2 * B - 1 + Late;
  case TPhase::AStatus:
  case TPhase::DataByte:
  case TPhase::ReplyChecksum: return 2 * B;
  default: return 0;
  }
}

void ExpectAtRest(const TMatrixRig &Rig) {
  EXPECT_FALSE(Rig.Hung) << "the run never came to rest";
  EXPECT_FALSE(Rig.Port.IsOpen()) << "port left open";
  EXPECT_FALSE(Rig.Ticker.Running()) << "ticker left running";
  EXPECT_EQ(Rig.State.LnkState, TLinkState::Idle);
  // Every port that opened was closed once; one that never opened was not closed.
  EXPECT_EQ(Rig.Port.Closes, Rig.Port.OpenedNames.size());
}

// Success is reported only for a server whose memory equals the image.
void ExpectMemoryRule(const TMatrixRig &Rig) {
  const auto &Steps = Rig.View.Steps;
  if (Rig.State.Step == stSuccess || std::count(Steps.begin(), Steps.end(), stSuccess) > 0) {
    std::string Diff;
    EXPECT_TRUE(Rig.Server.MemoryMatches(Rig.Image, &Diff)) << "success reported, yet " << Diff;
  }
}

class FaultMatrix : public testing::TestWithParam<TCell> {};

TEST_P(FaultMatrix, EndsAsTheProtocolSays) {
  const TCell &C = GetParam();
  const TExpect &E = C.Expect();
  ASSERT_NE(E.Outcome, TOutcome::NotApplicable);
  SCOPED_TRACE(E.Outcome == TOutcome::Tolerated ? std::string("tolerated: ") + E.Why : std::string());

  TMatrixRig Rig(C.Image());
  const auto Between = Arrange(Rig, C, false);
  Rig.StartUpdate();
  Rig.Run(Between);

  ExpectAtRest(Rig);
  ExpectMemoryRule(Rig);
  EXPECT_NE(Rig.Port.ServerBytes(), FaultFreeAnswers(C.Image())) << "the fault never showed on the line";
  switch (E.Outcome) {
  case TOutcome::NotFound:
    // Both attempts fail before the command exchange.
    EXPECT_EQ(Rig.View.Steps, (TSteps{stConnecting, stConnecting, stNotFound}));
    EXPECT_EQ(Rig.Port.OpenAttempts.size(), 2u);
    break;
  case TOutcome::Error:
    EXPECT_EQ(Rig.View.Steps, (TSteps{stConnecting, stProgramming, stError}));
    EXPECT_EQ(Rig.Port.OpenAttempts.size(), 1u);
    EXPECT_EQ(Rig.View.ProgressPos, ProgressAtError(C));
    break;
  case TOutcome::Tolerated: {
    EXPECT_EQ(Rig.View.Steps, (TSteps{stConnecting, stProgramming, stSuccess}));
    EXPECT_EQ(Rig.Port.OpenAttempts.size(), 1u);
    std::string Diff;
    EXPECT_TRUE(Rig.Server.MemoryMatches(Rig.Image, &Diff)) << Diff;
    EXPECT_EQ(Rig.View.ProgressPos, static_cast<int>(2 * C.Blocks()));
    break;
  }
  case TOutcome::NotApplicable: break;
  }
}

std::vector<TCell> ApplicableCells() {
  std::vector<TCell> Cells;
  for (std::size_t P = 0; P < PhaseCount; ++P)
    for (std::size_t K = 0; K < KindCount; ++K)
      if (Matrix[P][K].Outcome != TOutcome::NotApplicable)
        Cells.push_back({static_cast<TPhase>(P), static_cast<TKind>(K)});
  return Cells;
}

std::string NameOf(const testing::TestParamInfo<TCell> &I) { return CellName(I.param); }

INSTANTIATE_TEST_SUITE_P(Matrix15x7Run90, FaultMatrix, testing::ValuesIn(ApplicableCells()), NameOf);

// A few cells again with the release image: a record deep in the first
// pass, the last record of the verify pass, and the two tolerated cells of
// the command exchange.
INSTANTIATE_TEST_SUITE_P(Release, FaultMatrix,
                         testing::Values(TCell{TPhase::Status, TKind::Corrupt, true},
                                         TCell{TPhase::MiddleByte, TKind::SplitLate, true},
                                         TCell{TPhase::VerifyStatus, TKind::WrongByte, true},
                                         TCell{TPhase::PrefixStatus, TKind::Corrupt, true},
                                         TCell{TPhase::ReplyChecksum, TKind::SplitLate, true}),
                         NameOf);

// ------------------------------------------------ faults that strike once

// The "not found" cells whose fault the server commits once only: the first
// attempt fails as in the matrix, the scan tries the port again after a
// reset, and the second attempt programs the server.
class FaultOnce : public testing::TestWithParam<TCell> {};

TEST_P(FaultOnce, SecondAttemptSucceeds) {
  const TCell &C = GetParam();
  TMatrixRig Rig(C.Image());
  const auto Between = Arrange(Rig, C, true);
  Rig.StartUpdate();
  Rig.Run(Between);

  ExpectAtRest(Rig);
  EXPECT_EQ(Rig.View.Steps, (TSteps{stConnecting, stConnecting, stProgramming, stSuccess}));
  EXPECT_EQ(Rig.Port.OpenAttempts.size(), 2u);
  EXPECT_EQ(Rig.Server.Resets, 2u);
  std::string Diff;
  EXPECT_TRUE(Rig.Server.MemoryMatches(Rig.Image, &Diff)) << Diff;
}

std::vector<TCell> OnceCells() {
  std::vector<TCell> Cells;
  for (const TCell &C : ApplicableCells())
    if (C.Expect().Outcome == TOutcome::NotFound && C.Phase != TPhase::Open && C.Phase != TPhase::Reset &&
        C.Kind != TKind::Vanish) // a vanished line stays gone
      Cells.push_back(C);
  return Cells;
}

INSTANTIATE_TEST_SUITE_P(Matrix, FaultOnce, testing::ValuesIn(OnceCells()), NameOf);

// ------------------------------------------------------------ the table

// The updates the cells compare against succeed without a fault; the
// matrix with its outcomes is printed here.
TEST(FaultMatrixTable, FaultFreeUpdatesSucceed) {
  for (const TFwImage *Image : {&SmallImage(), &FwImage}) {
    TMatrixRig Rig(*Image);
    Rig.StartUpdate();
    Rig.Run(nullptr);
    ExpectAtRest(Rig);
    EXPECT_EQ(Rig.View.Steps, (TSteps{stConnecting, stProgramming, stSuccess}));
    std::string Diff;
    EXPECT_TRUE(Rig.Server.MemoryMatches(*Image, &Diff)) << Diff;
    const unsigned Blocks = Image == &FwImage ? ReleaseBlocks : SmallBlocks;
    EXPECT_EQ(Rig.Server.DataRecords, Blocks + 1) << "the blocks and the prefix record";
    EXPECT_EQ(Rig.Server.KRecords, Blocks);
    EXPECT_EQ(Rig.Server.ACommands, 1u);
    EXPECT_EQ(Rig.Port.ServerBytes(), FaultFreeAnswers(*Image));
  }

  std::printf("fault matrix: %zu phases x %zu kinds = %zu cells, %zu run (%zu tolerated), %zu not applicable\n",
              PhaseCount, KindCount, PhaseCount * KindCount, CellsRun, CellsWith(TOutcome::Tolerated),
              CellsWith(TOutcome::NotApplicable));
  std::printf("%-14s", "");
  for (const char *K : KindNames)
    std::printf(" %-10s", K);
  std::printf("\n");
  for (std::size_t P = 0; P < PhaseCount; ++P) {
    std::printf("%-14s", PhaseNames[P]);
    for (std::size_t K = 0; K < KindCount; ++K) {
      static const char *const Short[] = {"n/a", "NotFound", "Error", "Success*"};
      std::printf(" %-10s", Short[static_cast<std::size_t>(Matrix[P][K].Outcome)]);
    }
    std::printf("\n");
  }
  std::printf("* tolerated; n/a not applicable:\n");
  for (std::size_t P = 0; P < PhaseCount; ++P)
    for (std::size_t K = 0; K < KindCount; ++K)
      if (Matrix[P][K].Outcome == TOutcome::Tolerated || Matrix[P][K].Outcome == TOutcome::NotApplicable)
        std::printf("  %s_%s: %s\n", PhaseNames[P], KindNames[K], Matrix[P][K].Why);
}

} // namespace
