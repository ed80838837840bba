// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Where an update stopped, as a person names it: for every point at which an
// attempt can fail, the phase the link reports. The phase goes to the window
// and xedo-update with the failure handed over (their history records and
// xedo-update's JSON write PhaseName() of it) and into the line trace's
// outcome line; this table checks both.
//
// Each row is a whole update against the simulated server on a virtual
// clock, with one failure set up that strikes in every attempt: a port
// operation that fails, a fault of the server, or a server that answers
// differently. Failures before the command exchange end the scan on "not
// found", later ones on the error page.
#include "protocol.h"
#include "simrig.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Two blocks of data, written and verified; none of their bytes is one of the
// command bytes a row fails the write of.
const TFwImage &SmallImage() {
  static const TFwImage Image = [] {
    TFwImage I = TFwImage::Blank();
    I[0x0200] = 0x1234;
    I[0x0801] = 0x0567;
    return I;
  }();
  return Image;
}

// The line between the simulated port and the engine. It fails the Nth port
// operation named FailOp of every attempt (counted from the open), and can
// turn one byte the server sends into another.
//   operations: "open", "dtr 1", "rts 0", "purge", "write xx" (two hex digits)
class TPhaseLine : public TSimLine {
public:
  using TSimLine::TSimLine;

  std::string FailOp; // empty: none fails
  int FailNth = 1;
  int GarbleFrom = -1; // a byte the server sends ...
  int GarbleTo = -1;   // ... and what the engine reads instead

  void SetDTR(bool Active) override {
    Strike(Active ? "dtr 1" : "dtr 0");
    Port.SetDTR(Active);
  }
  void SetRTS(bool Active) override {
    Strike(Active ? "rts 1" : "rts 0");
    Port.SetRTS(Active);
  }
  void Open() override {
    Counts.clear();
    Strike("open");
    Port.Open();
  }
  void PurgeInput() override {
    Strike("purge");
    Port.PurgeInput();
  }
  void WriteByte(std::uint8_t B) override {
    static const char Hex[] = "0123456789abcdef";
    Strike(std::string("write ") + Hex[B >> 4] + Hex[B & 15]);
    Port.WriteByte(B);
  }
  bool Broken() const override { return Port.Broken(); }
  std::string ReadAll() override {
    std::string Data = Port.ReadAll();
    if (GarbleFrom >= 0)
      for (char &C : Data)
        if (static_cast<std::uint8_t>(C) == GarbleFrom)
          C = static_cast<char>(GarbleTo);
    return Data;
  }

private:
  void Strike(const std::string &Op) {
    if (Op == FailOp && ++Counts[Op] == FailNth)
      throw EComError("the line failed at " + Op, 5, TPortFault::Gone);
  }
  std::map<std::string, int> Counts;
};

// The phase of every failure the trace is told of.
class TPhaseTrace : public TLinkTrace {
public:
  std::vector<TPhase> Phases;
  void Sent(std::uint8_t) override {}
  void Received(const std::string &, bool) override {}
  void StateChanged(std::uint8_t, std::uint8_t) override {}
  void PortEvent(const std::string &) override {}
  void Outcome(int Result, const TFailure &Failure, const std::string &) override {
    if (IsFailure(static_cast<TLinkResult>(Result)))
      Phases.push_back(Failure.Phase);
  }
};

struct TPhaseCase {
  const char *Name;
  // The failure point.
  const char *FailOp = ""; // a port operation of TPhaseLine that fails ...
  int FailNth = 1;         // ... the Nth time in an attempt
  const char *Fault = "";  // a fault of the server (xedo-sim syntax)
  int SyncChars = -1;      // the server's run of synchronisation characters; -1: as it comes
  const char *SyncText = nullptr; // the characters of that run
  const char *Identity = nullptr; // the sixteen identity bytes
  bool ZerosGarbled = false;      // every 0x00 of the server arrives as 0x01
  bool NoPorts = false;           // the port list is empty
  // What the link reports.
  TPhase Phase;
  TReason Reason;
};

// The image's writes, in order: 0x00 (the first probe), "U" after the
// server's "U" and after each of its eight characters, 0x00 (the zero
// phase), 0x80, sixteen "U"s, 0x00 and 0x00 (the start), "@"; then the
// prefix record (0x0A ... and its checksum byte 0x80), the data records,
// the K records (0x4B ...), the closing command 0x41 and the request 0xC2.
const TPhaseCase Cases[] = {
    // Opening the port.
    {.Name = "OpenFails", .FailOp = "open", .Phase = TPhase::Opening, .Reason = TReason::PortFailed},
    {.Name = "NoPortToScan", .NoPorts = true, .Phase = TPhase::Opening, .Reason = TReason::PortFailed},
    // The reset through the modem lines.
    {.Name = "DtrFails", .FailOp = "dtr 1", .Phase = TPhase::Reset, .Reason = TReason::PortFailed},
    {.Name = "RtsFails", .FailOp = "rts 0", .Phase = TPhase::Reset, .Reason = TReason::PortFailed},
    // Synchronising: the purge, every byte it sends, every way it fails.
    {.Name = "PurgeFails", .FailOp = "purge", .Phase = TPhase::Sync, .Reason = TReason::PortFailed},
    {.Name = "ProbeWriteFails", .FailOp = "write 00", .Phase = TPhase::Sync, .Reason = TReason::PortFailed},
    {.Name = "SyncUWriteFails", .FailOp = "write 55", .FailNth = 3, .Phase = TPhase::Sync,
     .Reason = TReason::PortFailed},
    {.Name = "ZeroWriteFails", .FailOp = "write 00", .FailNth = 2, .Phase = TPhase::Sync,
     .Reason = TReason::PortFailed},
    {.Name = "SyncRunTooLong", .SyncChars = 17, .Phase = TPhase::Sync, .Reason = TReason::WrongDevice},
    {.Name = "SyncCharInvalid", .SyncText = "X]", .Phase = TPhase::Sync, .Reason = TReason::WrongDevice},
    {.Name = "ZeroPhaseRunsOut", .ZerosGarbled = true, .Phase = TPhase::Sync, .Reason = TReason::WrongDevice},
    // Identifying the server.
    {.Name = "IdentRequestWriteFails", .FailOp = "write 80", .Phase = TPhase::Identify,
     .Reason = TReason::PortFailed},
    {.Name = "IdentRequestUnanswered", .Fault = "silence@ident", .Phase = TPhase::Identify,
     .Reason = TReason::WrongDevice},
    {.Name = "IdentUWriteFails", .FailOp = "write 55", .FailNth = 9 + 3, .Phase = TPhase::Identify,
     .Reason = TReason::PortFailed},
    {.Name = "IdentByteMissing", .Fault = "silence@ident,n=5", .Phase = TPhase::Identify,
     .Reason = TReason::WrongDevice},
    {.Name = "IdentityWrong", .Identity = "XEDOSERWSIM-0001", .Phase = TPhase::Identify,
     .Reason = TReason::WrongDevice},
    // The start exchange.
    {.Name = "StartZeroWriteFails", .FailOp = "write 00", .FailNth = 3, .Phase = TPhase::Start,
     .Reason = TReason::PortFailed},
    {.Name = "StartZeroWrong", .Fault = "wrongbyte@start", .Phase = TPhase::Start, .Reason = TReason::WrongDevice},
    {.Name = "StartZeroRepeatWriteFails", .FailOp = "write 00", .FailNth = 4, .Fault = "silence@start",
     .Phase = TPhase::Start, .Reason = TReason::PortFailed},
    {.Name = "StartZeroSilentTooLong", .Fault = "silence@start", .Phase = TPhase::Start,
     .Reason = TReason::WrongDevice},
    {.Name = "SecondZeroWriteFails", .FailOp = "write 00", .FailNth = 4, .Phase = TPhase::Start,
     .Reason = TReason::PortFailed},
    {.Name = "SecondZeroWrong", .Fault = "wrongbyte@start,n=2", .Phase = TPhase::Start,
     .Reason = TReason::WrongDevice},
    {.Name = "AtWriteFails", .FailOp = "write 40", .Phase = TPhase::Start, .Reason = TReason::PortFailed},
    {.Name = "AtUnanswered", .Fault = "silence@start,n=3", .Phase = TPhase::Start, .Reason = TReason::WrongDevice},
    // Writing the blocks.
    {.Name = "FirstCommandWriteFails", .FailOp = "write 0a", .Phase = TPhase::Programming,
     .Reason = TReason::LineLost},
    {.Name = "ChecksumByteWriteFails", .FailOp = "write 80", .FailNth = 2, .Phase = TPhase::Programming,
     .Reason = TReason::LineLost},
    {.Name = "AckWrong", .Fault = "wrongbyte@command,cmd=D,index=1,pos=3", .Phase = TPhase::Programming,
     .Reason = TReason::WrongAnswer},
    {.Name = "StatusMissing", .Fault = "silence@status,index=0", .Phase = TPhase::Programming,
     .Reason = TReason::ServerSilent},
    {.Name = "BlockRefused", .Fault = "wrongbyte@status,cmd=D,index=1,value=8", .Phase = TPhase::Programming,
     .Reason = TReason::BlockRefused},
    {.Name = "LineLost", .Fault = "vanish@command,cmd=D,index=1", .Phase = TPhase::Programming,
     .Reason = TReason::LineLost},
    // Verifying them.
    {.Name = "VerifyWriteFails", .FailOp = "write 4b", .Phase = TPhase::Verifying, .Reason = TReason::LineLost},
    {.Name = "VerifyFailed", .Fault = "wrongbyte@status,cmd=K,value=8", .Phase = TPhase::Verifying,
     .Reason = TReason::VerifyFailed},
    // The closing command.
    {.Name = "ClosingWriteFails", .FailOp = "write 41", .Phase = TPhase::Finishing, .Reason = TReason::LineLost},
    {.Name = "RequestWriteFails", .FailOp = "write c2", .Phase = TPhase::Finishing, .Reason = TReason::LineLost},
    {.Name = "ClosingPlainStatus", .Fault = "wrongbyte@status,cmd=A,value=7", .Phase = TPhase::Finishing,
     .Reason = TReason::WrongAnswer},
    {.Name = "ReplyChecksumWrong", .Fault = "badchecksum@data", .Phase = TPhase::Finishing,
     .Reason = TReason::WrongAnswer},
};

// A row shows as its name.
void PrintTo(const TPhaseCase &C, std::ostream *Out) { *Out << C.Name; }

class FailurePhase : public ::testing::TestWithParam<TPhaseCase> {};

TEST_P(FailurePhase, NamesTheStepThatFailed) {
  const TPhaseCase &C = GetParam();
  TSimConfig Config;
  if (C.SyncChars >= 0)
    Config.SyncChars = static_cast<unsigned>(C.SyncChars);
  if (C.SyncText)
    Config.SyncText = C.SyncText;
  if (C.Identity)
    Config.Identity = C.Identity;
  TSimRig Rig(SmallImage(), Config,
              [](TSimPort &Port, TVirtualClock &Clock) { return std::make_unique<TPhaseLine>(Port, Clock); });
  auto &Line = static_cast<TPhaseLine &>(*Rig.Line);
  Line.FailOp = C.FailOp;
  Line.FailNth = C.FailNth;
  if (C.ZerosGarbled) {
    Line.GarbleFrom = 0x00;
    Line.GarbleTo = 0x01;
  }
  if (*C.Fault) {
    TSimFault Fault;
    ASSERT_TRUE(ParseSimFault(C.Fault, Fault)) << C.Fault;
    Rig.Server.AddFault(Fault);
  }
  if (C.NoPorts)
    Rig.SetPorts({});
  TPhaseTrace Trace;
  Rig.Link.SetTrace(&Trace);

  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);

  // Before the command exchange every attempt fails alike and the scan ends
  // on "not found"; from the first command on, the update ends on the error page.
  const bool Programming = C.Phase >= TPhase::Programming;
  EXPECT_EQ(+Rig.FinalStep(), +(Programming ? stError : stNotFound));
  ASSERT_EQ(Rig.View.Failures.size(), 1u);
  const TFailure &F = Rig.View.Failures.front();
  EXPECT_EQ(std::string(PhaseName(F.Phase)), PhaseName(C.Phase));
  EXPECT_EQ(std::string(ReasonName(F.Reason)), ReasonName(C.Reason));
  ASSERT_EQ(Trace.Phases.size(), Programming ? 1u : 2u);
  for (TPhase P : Trace.Phases)
    EXPECT_EQ(std::string(PhaseName(P)), PhaseName(C.Phase)) << "in the trace";
}

INSTANTIATE_TEST_SUITE_P(EveryFailurePoint, FailurePhase, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TPhaseCase> &I) { return std::string(I.param.Name); });

} // namespace
