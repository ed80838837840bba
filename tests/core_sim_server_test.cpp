// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The simulated server's own rules, where they can break: its checksum check
// against the worked values, its acknowledgements, its memory model and the
// comparison with an image, and the fault syntax of xedo-sim.
#include "protocol.h"
#include "simserver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Bytes(std::initializer_list<int> List) {
  std::string S;
  for (int B : List)
    S.push_back(static_cast<char>(B));
  return S;
}

// Feeds every byte of In and returns all the answers, one string per byte.
std::vector<std::string> Feed(TSimServer &Server, const std::string &In) {
  std::vector<std::string> Out;
  for (char C : In)
    Out.push_back(Server.Receive(static_cast<std::uint8_t>(C)));
  return Out;
}

// A server that has been reset and taken through synchronisation,
// identification and the start exchange.
TSimServer ReadyServer(TSimConfig Config = {}, const std::vector<TSimFault> &Faults = {}) {
  TSimServer Server(std::move(Config));
  for (const TSimFault &F : Faults)
    Server.AddFault(F);
  Server.Reset();
  Feed(Server, Bytes({0x00}) + std::string(Server.Config.SyncChars + 1, 'U') + Bytes({0x00, 0x80}) +
                   std::string(16, 'U') + Bytes({0x00, 0x00, 0x40}));
  return Server;
}

const std::string PrefixRecord = Bytes({0x0A, 0x01, 0x00, 0x34, 0x05, 0x34, 0x05, 0x34, 0x05, 0x34, 0x05});

} // namespace

TEST(SimServer, AnswersConnectionPhasesByTheRules) {
  TSimConfig Config;
  Config.SyncChars = 16;
  TSimServer Server(Config);
  Server.Reset();
  // Before the first 0x00 nothing is answered.
  EXPECT_EQ(Server.Receive('U'), "");
  EXPECT_EQ(Server.Receive(0x00), "U");
  for (int I = 0; I < 16; ++I) {
    const std::string A = Server.Receive('U');
    ASSERT_EQ(A.size(), 1u) << "sync answer " << I;
    const auto C = static_cast<std::uint8_t>(A[0]);
    EXPECT_TRUE((C >= '0' && C <= '9') || (C >= 0x41 && C <= 0x5C)) << "sync answer " << I;
  }
  EXPECT_EQ(Server.Receive('U'), "") << "the run ends in silence";
  EXPECT_EQ(Server.Receive(0x00), Bytes({0x00}));
  EXPECT_EQ(Server.Receive(0x80).size(), 1u);
  std::string Identity;
  for (int I = 0; I < 16; ++I)
    Identity += Server.Receive('U');
  EXPECT_EQ(Identity.substr(0, 8), "XEDOSERV");
  EXPECT_EQ(Identity.size(), 16u);
  EXPECT_EQ(Server.Receive(0x00), Bytes({0x00}));
  EXPECT_EQ(Server.Receive(0x00), Bytes({0x00}));
  EXPECT_EQ(Server.Receive(0x40).size(), 1u);
  // A reset starts over from the first 0x00.
  Server.Reset();
  EXPECT_EQ(Server.Receive(0x00), "U");
}

TEST(SimServer, AcknowledgesAndChecksCommandsAgainstTheWorkedValues) {
  TSimServer Server = ReadyServer();
  // PrefixRecord: 0x01, nine 0x02, 0x03; its checksum byte is 0x80.
  std::vector<std::string> Acks = Feed(Server, PrefixRecord);
  EXPECT_EQ(Acks.front(), Bytes({0x01}));
  for (std::size_t I = 1; I + 1 < Acks.size(); ++I)
    EXPECT_EQ(Acks[I], Bytes({0x02})) << "byte " << I;
  EXPECT_EQ(Acks.back(), Bytes({0x03}));
  EXPECT_EQ(Server.Receive(0x80), Bytes({ssOk}));
  for (unsigned A = 0x0100; A <= 0x0103; ++A)
    EXPECT_EQ(Server.Memory[A], 0x3405);

  // ACommand: checksum byte 0x84, then the data reply 0x41, 0x12 closed by 0x94.
  EXPECT_EQ(Feed(Server, Bytes({0x41, 0x00})), (std::vector<std::string>{Bytes({0x01}), Bytes({0x03})}));
  EXPECT_EQ(Server.Receive(0x84), Bytes({0x41}));
  EXPECT_EQ(Server.Receive(0xC2), Bytes({0x12}));
  EXPECT_FALSE(Server.UpdateDone());
  EXPECT_EQ(Server.Receive(0xC1), Bytes({0x94}));
  EXPECT_TRUE(Server.UpdateDone());
  EXPECT_EQ(Server.ChecksumErrors, 0u);
}

TEST(SimServer, RefusesAWrongChecksumByteAndLeavesMemoryAlone) {
  TSimServer Server = ReadyServer();
  Feed(Server, PrefixRecord);
  EXPECT_EQ(Server.Receive(0x81), Bytes({ssBadChecksum}));
  EXPECT_EQ(Server.Memory[0x0100], FwEmptyWord);
  EXPECT_EQ(Server.ChecksumErrors, 1u);
  // A command of no further bytes is acknowledged 0x03 at once.
  EXPECT_EQ(Server.Receive(0x00), Bytes({0x03}));
}

TEST(SimServer, KRecordPassesOnlyWhenMemoryHoldsItsWords) {
  TSimServer Server = ReadyServer();
  auto Send = [&](const std::string &Cmd) {
    std::uint8_t Sum = 0;
    for (char C : Cmd)
      Sum = ChkStep(Sum, static_cast<std::uint8_t>(C));
    Feed(Server, Cmd);
    return Server.Receive(ChkByte(Sum));
  };
  // An empty word travels as 0x3F, 0xFF and is kept as 0x3FFF.
  const std::string Block = Bytes({0x12, 0x34, 0x3F, 0xFF, 0x01, 0x02, 0x3F, 0xFF, 0x20, 0x00});
  EXPECT_EQ(Send("\x0A" + Block), Bytes({ssOk}));
  EXPECT_EQ(Server.Memory[0x1235], 0x0102);
  EXPECT_EQ(Server.Memory[0x1234], 0x3FFF);
  EXPECT_EQ(Send(Bytes({0x4B, 0x00}) + Block), Bytes({ssOk}));
  std::string Other = Block;
  Other[9] = 0x01;
  EXPECT_EQ(Send(Bytes({0x4B, 0x00}) + Other), Bytes({ssMismatch}));
  EXPECT_EQ(Server.KRecords, 2u);
  EXPECT_EQ(Server.KMismatches, 1u);
  // Outside the program memory nothing is written.
  EXPECT_EQ(Send(Bytes({0x0A, 0x20, 0x00, 0, 1, 0, 2, 0, 3, 0, 4})), Bytes({ssBadAddress}));
}

TEST(SimServer, MemoryMatchesImageByTheWireRule) {
  TFwImage Image = TFwImage::Blank();
  Image[0x0102] = 0x1234; // one word: the block at 0x0100 goes out whole
  Image[0x1FFF] = 0x0042;
  TFwImage Memory = TFwImage::Blank();
  std::string Diff;
  EXPECT_FALSE(MemoryMatchesImage(Memory, Image, &Diff));
  EXPECT_NE(Diff.find("0x0100"), std::string::npos) << Diff;

  Memory[0x0100] = 0x3FFF;
  Memory[0x0101] = 0x3FFF;
  Memory[0x0102] = 0x1234;
  Memory[0x0103] = 0x3FFF;
  Memory[0x1FFC] = Memory[0x1FFD] = Memory[0x1FFE] = 0x3FFF;
  Memory[0x1FFF] = 0x0042;
  EXPECT_TRUE(MemoryMatchesImage(Memory, Image, &Diff)) << Diff;

  // An empty word left unwritten inside a sent block is a difference...
  Memory[0x1FFD] = 0xFFFF;
  EXPECT_FALSE(MemoryMatchesImage(Memory, Image, &Diff));
  EXPECT_NE(Diff.find("0x1FFD"), std::string::npos) << Diff;
  Memory[0x1FFD] = 0x3FFF;
  // ...and so is a word written outside every sent block.
  Memory[0x0800] = 0x0000;
  EXPECT_FALSE(MemoryMatchesImage(Memory, Image));
  Memory[0x0800] = 0xFFFF;

  // When the image leaves 0x0100..0x0103 empty, the prefix record's words stay there.
  Image[0x0102] = 0xFFFF;
  EXPECT_FALSE(MemoryMatchesImage(Memory, Image));
  for (unsigned A = 0x0100; A <= 0x0103; ++A)
    Memory[A] = 0x3405;
  EXPECT_TRUE(MemoryMatchesImage(Memory, Image, &Diff)) << Diff;
}

TEST(SimServer, FaultStrikesOncePerPowerCycleUnlessOnce) {
  for (bool Once : {false, true}) {
    TSimServer Server;
    TSimFault Fault;
    Fault.Kind = TSimFaultKind::WrongByte;
    Fault.Trigger.Phase = TSimPhase::Sync;
    Fault.Once = Once;
    Server.AddFault(Fault);
    Server.Reset();
    EXPECT_EQ(Server.Receive(0x00), Bytes({static_cast<std::uint8_t>(~'U')})) << "Once " << Once;
    Server.Reset();
    EXPECT_EQ(Server.Receive(0x00), Once ? "U" : Bytes({static_cast<std::uint8_t>(~'U')})) << "Once " << Once;
  }
}

TEST(SimServer, FaultWaitsForAnAnswerItAppliesTo) {
  // Set off during identification, a bad status waits for the first status:
  // the acknowledgements before it come out right.
  TSimFault Fault;
  ASSERT_TRUE(ParseSimFault("statusrange@ident,n=2", Fault));
  TSimServer Server = ReadyServer({}, {Fault});
  const std::vector<std::string> Acks = Feed(Server, PrefixRecord);
  EXPECT_EQ(Acks.front(), Bytes({0x01}));
  EXPECT_EQ(Acks.back(), Bytes({0x03}));
  EXPECT_EQ(Server.Receive(0x80), Bytes({0x80}));
  // It struck once: the next command is answered normally.
  Feed(Server, PrefixRecord);
  EXPECT_EQ(Server.Receive(0x80), Bytes({ssOk}));
}

struct TParseCase {
  const char *Text;
  bool Ok;
  TSimFaultKind Kind;
  TSimPhase Phase;
  std::uint32_t Nth;
  int CommandByte;
  int Position;
  int Value;
};

class SimFaultParse : public testing::TestWithParam<TParseCase> {};

TEST_P(SimFaultParse, ReadsTheOptionSyntax) {
  const TParseCase &C = GetParam();
  TSimFault Fault;
  std::string Error;
  ASSERT_EQ(ParseSimFault(C.Text, Fault, &Error), C.Ok) << Error;
  if (!C.Ok) {
    EXPECT_FALSE(Error.empty());
    return;
  }
  EXPECT_EQ(Fault.Kind, C.Kind);
  EXPECT_EQ(Fault.Trigger.Phase, C.Phase);
  EXPECT_EQ(Fault.Trigger.Nth, C.Nth);
  EXPECT_EQ(Fault.Trigger.CommandByte, C.CommandByte);
  EXPECT_EQ(Fault.Trigger.Position, C.Position);
  EXPECT_EQ(Fault.Value, C.Value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimFaultParse,
    testing::Values(TParseCase{"silence@5000", true, TSimFaultKind::Silence, TSimPhase::Any, 5000, -1, -1, -1},
                    TParseCase{"wrongbyte@command,cmd=K,pos=11,n=3", true, TSimFaultKind::WrongByte,
                               TSimPhase::Command, 3, 0x4B, 11, -1},
                    TParseCase{"statusrange@status,cmd=0x0A,value=0x05", true, TSimFaultKind::StatusOutOfRange,
                               TSimPhase::Status, 1, 0x0A, -1, 5},
                    TParseCase{"datareply@status,cmd=D", true, TSimFaultKind::StatusDataReply, TSimPhase::Status,
                               1, 0x0A, -1, -1},
                    TParseCase{"silence", false, {}, {}, 0, 0, 0, 0},
                    TParseCase{"shout@sync", false, {}, {}, 0, 0, 0, 0},
                    TParseCase{"silence@later", false, {}, {}, 0, 0, 0, 0},
                    TParseCase{"silence@0", false, {}, {}, 0, 0, 0, 0},
                    TParseCase{"wrongbyte@sync,value=256", false, {}, {}, 0, 0, 0, 0},
                    TParseCase{"noise@sync,extra=F", false, {}, {}, 0, 0, 0, 0}));
