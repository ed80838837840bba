// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// xedo-sim as a separate process on a pseudo-terminal: it prints the path,
// answers a short exchange there (unpaced and paced), starts over when the
// host closes the line, goes away when told to, and writes the memory it
// received as Intel HEX on its way out.
#include "ihex.h"
#include "protocol.h"
#include "simprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ReplyMs = 3000; // generous: other work may share the machine

std::string Bytes(std::initializer_list<int> List) {
  std::string S;
  for (int B : List)
    S.push_back(static_cast<char>(B));
  return S;
}

// Reads what is there within Ms milliseconds, up to Count bytes.
std::string ReadFd(int Fd, std::size_t Count, int Ms) {
  std::string Got;
  while (Got.size() < Count) {
    pollfd P{Fd, POLLIN, 0};
    if (poll(&P, 1, Ms) <= 0 || !(P.revents & POLLIN))
      break;
    char Buf[256];
    const ssize_t N = read(Fd, Buf, std::min(sizeof Buf, Count - Got.size()));
    if (N <= 0)
      break;
    Got.append(Buf, static_cast<std::size_t>(N));
  }
  return Got;
}

class SimPty : public testing::Test {
protected:
  void TearDown() override {
    if (Line >= 0)
      close(Line);
    Sim.Kill();
    if (!HexFile.empty())
      std::remove(HexFile.c_str());
  }

  // Starts xedo-sim with Args, its messages kept for WaitForLog, and reads
  // the path it prints.
  void Start(const std::vector<std::string> &Args) {
    TSimProcess::TOptions Opt;
    Opt.CaptureErr = true;
    ASSERT_TRUE(Sim.Start(Args, Opt)) << Sim.Error();
    Path = Sim.Path();
    ASSERT_EQ(Path.rfind("/dev/pts/", 0), 0u) << Path;
  }

  void OpenLine() {
    Line = open(Path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(Line, 0) << Path << ": " << std::strerror(errno);
    termios T;
    ASSERT_EQ(tcgetattr(Line, &T), 0);
    cfmakeraw(&T);
    ASSERT_EQ(tcsetattr(Line, TCSANOW, &T), 0);
  }

  // Sends one byte and reads an answer of Count bytes.
  std::string Ask(std::uint8_t B, std::size_t Count = 1) {
    EXPECT_EQ(write(Line, &B, 1), 1);
    return ReadFd(Line, Count, ReplyMs);
  }

  // Waits until xedo-sim has said Text on stderr.
  bool WaitForLog(const std::string &Text) {
    while (Log.find(Text) == std::string::npos) {
      pollfd P{Sim.ErrFd(), POLLIN, 0};
      char Buf[512];
      const ssize_t N = poll(&P, 1, 10000) == 1 ? read(Sim.ErrFd(), Buf, sizeof Buf) : 0;
      if (N <= 0)
        return false;
      Log.append(Buf, static_cast<std::size_t>(N));
    }
    return true;
  }

  int WaitExit() { return Sim.Wait(10000); }

  // Synchronisation, identification and the start exchange, without
  // silences: each answer is asked for at once.
  void Connect(unsigned SyncChars, const std::string &Identity) {
    EXPECT_EQ(Ask(0x00), "U");
    for (unsigned I = 0; I < SyncChars; ++I) {
      const std::string C = Ask('U');
      ASSERT_EQ(C.size(), 1u) << "sync character " << I;
      EXPECT_TRUE((C[0] >= '0' && C[0] <= '9') || (C[0] >= 0x41 && C[0] <= 0x5C)) << "sync character " << I;
    }
    EXPECT_EQ(Ask(0x00), Bytes({0x00}));
    EXPECT_EQ(Ask(0x80).size(), 1u);
    std::string Got;
    for (int I = 0; I < 16; ++I)
      Got += Ask('U');
    EXPECT_EQ(Got, Identity);
    EXPECT_EQ(Ask(0x00), Bytes({0x00}));
    EXPECT_EQ(Ask(0x00), Bytes({0x00}));
    EXPECT_EQ(Ask(0x40).size(), 1u);
  }

  // One command, acknowledged byte by byte; returns the status.
  std::string Command(const std::string &Cmd) {
    std::uint8_t Sum = 0;
    for (std::size_t I = 0; I < Cmd.size(); ++I) {
      const auto B = static_cast<std::uint8_t>(Cmd[I]);
      Sum = ChkStep(Sum, B);
      const int Ack = I + 1 == Cmd.size() ? pbAckLast : I == 0 ? pbAckFirst : pbAckNext;
      EXPECT_EQ(Ask(B), Bytes({Ack})) << "command byte " << I;
    }
    return Ask(ChkByte(Sum));
  }

  TSimProcess Sim;
  int Line = -1;
  std::string Path, Log, HexFile;
};

struct TPtyCase {
  const char *Name;
  std::vector<std::string> Args;
};

class SimPtyExchange : public SimPty, public testing::WithParamInterface<TPtyCase> {};

TEST_P(SimPtyExchange, AnswersSyncIdentityAndACommand) {
  std::vector<std::string> Args = GetParam().Args;
  Args.insert(Args.end(), {"--sync-chars", "3", "--identity", "XEDOSERV-TEST-01"});
  ASSERT_NO_FATAL_FAILURE(Start(Args));
  ASSERT_NO_FATAL_FAILURE(OpenLine());
  ASSERT_NO_FATAL_FAILURE(Connect(3, "XEDOSERV-TEST-01"));
  // ACommand: checksum byte 0x84, data reply 0x41, 0x12, closed by 0x94.
  EXPECT_EQ(Command(Bytes({0x41, 0x00})), Bytes({0x41}));
  EXPECT_EQ(Ask(0xC2), Bytes({0x12}));
  EXPECT_EQ(Ask(0xC1), Bytes({0x94}));
}

INSTANTIATE_TEST_SUITE_P(Table, SimPtyExchange,
                         testing::Values(TPtyCase{"Unpaced", {"--quiet"}},
                                         TPtyCase{"Paced", {"--quiet", "--pace", "--turnaround-us", "300"}}),
                         [](const testing::TestParamInfo<TPtyCase> &I) { return std::string(I.param.Name); });

TEST_F(SimPty, StartsOverWhenTheHostClosesTheLine) {
  ASSERT_NO_FATAL_FAILURE(Start({}));
  ASSERT_NO_FATAL_FAILURE(OpenLine());
  EXPECT_EQ(Ask(0x00), "U");
  EXPECT_EQ(Ask('U').size(), 1u);
  // Mid-synchronisation a 0x00 ends the run...
  EXPECT_EQ(Ask(0x00), Bytes({0x00}));
  close(Line);
  Line = -1;
  ASSERT_TRUE(WaitForLog("the host closed the line")) << Log;
  // ...but after the close the first 0x00 is answered "U" again.
  ASSERT_NO_FATAL_FAILURE(OpenLine());
  EXPECT_EQ(Ask(0x00), "U");
}

// A 0x00 after a silent line stands for the reset a pty cannot carry: in
// the middle of a command it starts the server over ("U", the answer to a
// first 0x00), unless --no-silence-reset leaves that to the host's close,
// and the 0x00 is the command's next byte.
struct TSilenceCase {
  const char *Name;
  std::vector<std::string> Args;
  std::string Answer;
};

class SimPtySilence : public SimPty, public testing::WithParamInterface<TSilenceCase> {};

TEST_P(SimPtySilence, ZeroByteAfterSilenceInACommand) {
  std::vector<std::string> Args = GetParam().Args;
  Args.insert(Args.end(), {"--quiet", "--sync-chars", "0"});
  ASSERT_NO_FATAL_FAILURE(Start(Args));
  ASSERT_NO_FATAL_FAILURE(OpenLine());
  ASSERT_NO_FATAL_FAILURE(Connect(0, "XEDOSERVSIM-0001"));
  // A DataRecord's command byte and address, then its first data byte 0x00
  // after more than 225 ms of silence.
  EXPECT_EQ(Ask(0x0A), Bytes({pbAckFirst}));
  EXPECT_EQ(Ask(0x12), Bytes({pbAckNext}));
  EXPECT_EQ(Ask(0x34), Bytes({pbAckNext}));
  usleep(300 * 1000);
  EXPECT_EQ(Ask(0x00), GetParam().Answer);
}

INSTANTIATE_TEST_SUITE_P(Table, SimPtySilence,
                         testing::Values(TSilenceCase{"StartsOver", {}, "U"},
                                         TSilenceCase{"NoSilenceReset", {"--no-silence-reset"}, Bytes({pbAckNext})}),
                         [](const testing::TestParamInfo<TSilenceCase> &I) { return std::string(I.param.Name); });

TEST_F(SimPty, VanishesAfterTheGivenNumberOfBytes) {
  ASSERT_NO_FATAL_FAILURE(Start({"--quiet", "--vanish-after", "3"}));
  ASSERT_NO_FATAL_FAILURE(OpenLine());
  EXPECT_EQ(Ask(0x00), "U");
  EXPECT_EQ(Ask('U').size(), 1u);
  const std::uint8_t U = 'U';
  ASSERT_EQ(write(Line, &U, 1), 1);
  // The line hangs up, and the program ends by itself.
  pollfd P{Line, POLLIN, 0};
  ASSERT_EQ(poll(&P, 1, 10000), 1);
  EXPECT_TRUE(P.revents & POLLHUP);
  EXPECT_EQ(WaitExit(), 0);
}

TEST_F(SimPty, ExitsAfterTheUpdateWritingMemoryAsHex) {
  HexFile = testing::TempDir() + "xedo_simpty_memory.hex";
  std::remove(HexFile.c_str());
  ASSERT_NO_FATAL_FAILURE(Start({"--quiet", "--sync-chars", "0", "--exit-after-update", "--write-hex", HexFile}));
  ASSERT_NO_FATAL_FAILURE(OpenLine());
  ASSERT_NO_FATAL_FAILURE(Connect(0, "XEDOSERVSIM-0001"));
  // One DataRecord at 0x1234, one word of it empty.
  EXPECT_EQ(Command(Bytes({0x0A, 0x12, 0x34, 0x01, 0x02, 0x3F, 0xFF, 0x20, 0x00, 0x00, 0x7F})), Bytes({pbStatusOk}));
  EXPECT_EQ(Command(Bytes({0x41, 0x00})), Bytes({0x41}));
  EXPECT_EQ(Ask(0xC2).size(), 1u);
  EXPECT_EQ(Ask(0xC1).size(), 1u);
  close(Line);
  Line = -1;
  ASSERT_EQ(WaitExit(), 0);

  std::FILE *F = std::fopen(HexFile.c_str(), "rb");
  ASSERT_NE(F, nullptr) << HexFile;
  std::string Text;
  for (int C; (C = std::fgetc(F)) != EOF;)
    Text.push_back(static_cast<char>(C));
  std::fclose(F);
  TFwImage Memory = TFwImage::Blank();
  THexError Error;
  ASSERT_TRUE(ParseImageHex(Text, HexFile, Memory, Error)) << Error.What();
  EXPECT_EQ(Memory[0x1233], FwEmptyWord);
  EXPECT_EQ(Memory[0x1234], 0x0102);
  EXPECT_EQ(Memory[0x1235], 0x3FFF);
  EXPECT_EQ(Memory[0x1236], 0x2000);
  EXPECT_EQ(Memory[0x1237], 0x007F);
  EXPECT_EQ(Memory[0x1238], FwEmptyWord);
}

// The benchmarks' measure of the host (--timing): the host's gaps after the
// server's answers, in the command exchange and in every phase, and when
// the first byte came. A host that waits 200 ms once before a command byte
// shows up as that gap and no other.
TEST_F(SimPty, TimingFileHoldsTheHostsGaps) {
  const std::string File = testing::TempDir() + "xedo_simpty_timing.txt";
  std::remove(File.c_str());
  ASSERT_NO_FATAL_FAILURE(Start({"--quiet", "--sync-chars", "0", "--timing", File}));
  ASSERT_NO_FATAL_FAILURE(OpenLine());
  timespec Before;
  clock_gettime(CLOCK_REALTIME, &Before);
  ASSERT_NO_FATAL_FAILURE(Connect(0, "XEDOSERVSIM-0001"));
  // An ACommand, with the host's wait before its checksum byte (not a 0x00,
  // which after 225 ms of silence would start the server over).
  EXPECT_EQ(Ask(0x41), Bytes({pbAckFirst}));
  EXPECT_EQ(Ask(0x00), Bytes({pbAckLast}));
  usleep(200 * 1000);
  EXPECT_EQ(Ask(ChkByte(ChkStep(ChkStep(0, 0x41), 0x00))), Bytes({0x41}));
  ASSERT_EQ(Sim.Stop(), 0);

  std::FILE *F = std::fopen(File.c_str(), "r");
  ASSERT_NE(F, nullptr) << File;
  std::string Text;
  for (int C; (C = std::fgetc(F)) != EOF;)
    Text.push_back(static_cast<char>(C));
  std::fclose(F);
  std::remove(File.c_str());
  auto Field = [&Text](const std::string &Key) {
    const std::size_t At = Text.find(Key + "=");
    return At == std::string::npos ? -1.0 : std::atof(Text.c_str() + At + Key.size() + 1);
  };
  // In the exchange: the answer to "@" opens it, so two gaps follow (before
  // the second command byte and before the checksum), and three answers.
  EXPECT_EQ(Field("host_gap_n"), 2) << Text;
  EXPECT_GE(Field("host_gap_max_us"), 200000) << Text;
  EXPECT_LT(Field("host_gap_p50_us"), Field("host_gap_max_us")) << Text;
  EXPECT_EQ(Field("late_n"), 3) << Text;
  // Every phase: each of the 24 bytes after the first follows an answer.
  EXPECT_EQ(Field("any_gap_n"), 24) << Text;
  EXPECT_GE(Field("any_gap_max_us"), 200000) << Text;
  const double First = Field("first_byte_epoch");
  EXPECT_GE(First, static_cast<double>(Before.tv_sec));
  EXPECT_LT(First, static_cast<double>(Before.tv_sec) + 60);
}

// --record: every byte received, in order, written as it comes (a test
// reads the file while the server runs), across a reset by the host's close;
// 0xFF and 0x00 are bytes like any other.
TEST_F(SimPty, RecordsEveryByteReceivedAsItComes) {
  const std::string File = testing::TempDir() + "xedo_simpty_record.bin";
  std::remove(File.c_str());
  ASSERT_NO_FATAL_FAILURE(Start({"--record", File}));
  auto Recorded = [&File](std::size_t Want) {
    std::string Got;
    for (int Try = 0; Try < 500 && Got.size() < Want; ++Try) {
      Got.clear();
      if (std::FILE *F = std::fopen(File.c_str(), "rb")) {
        for (int C; (C = std::fgetc(F)) != EOF;)
          Got.push_back(static_cast<char>(C));
        std::fclose(F);
      }
      if (Got.size() < Want)
        usleep(20 * 1000);
    }
    return Got;
  };
  ASSERT_NO_FATAL_FAILURE(OpenLine());
  EXPECT_EQ(Ask(0x00), "U");
  EXPECT_EQ(Ask('U').size(), 1u);
  EXPECT_EQ(Recorded(2), Bytes({0x00, 'U'}));
  close(Line);
  Line = -1;
  ASSERT_TRUE(WaitForLog("the host closed the line")) << Log;
  ASSERT_NO_FATAL_FAILURE(OpenLine());
  EXPECT_EQ(Ask(0x00), "U");
  const std::uint8_t Ff = 0xFF;
  ASSERT_EQ(write(Line, &Ff, 1), 1);
  EXPECT_EQ(Recorded(4), Bytes({0x00, 'U', 0x00, 0xFF}));
  ASSERT_EQ(Sim.Stop(), 0);
  // The server has ended: the file is whole (Recorded reads all of it).
  EXPECT_EQ(Recorded(4), Bytes({0x00, 'U', 0x00, 0xFF})) << "nothing more, nothing less";
  std::remove(File.c_str());
}

// With --device it serves a line it is given, here the slave side of a pty
// whose master the test holds; when that line goes, so does the server.
TEST_F(SimPty, ServesAGivenDeviceUntilItGoes) {
  const int Master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(Master, 0);
  // Not inherited by xedo-sim, or the line would outlive the close below.
  ASSERT_EQ(fcntl(Master, F_SETFD, FD_CLOEXEC), 0);
  ASSERT_EQ(grantpt(Master), 0);
  ASSERT_EQ(unlockpt(Master), 0);
  termios T;
  ASSERT_EQ(tcgetattr(Master, &T), 0);
  cfmakeraw(&T);
  ASSERT_EQ(tcsetattr(Master, TCSANOW, &T), 0);
  const std::string Device = ptsname(Master);
  ASSERT_NO_FATAL_FAILURE(Start({"--quiet", "--device", Device}));
  EXPECT_EQ(Path, Device);
  Line = Master;
  EXPECT_EQ(Ask(0x00), "U");
  EXPECT_EQ(Ask('U').size(), 1u);
  close(Line);
  Line = -1;
  EXPECT_EQ(WaitExit(), 1);
}

TEST_F(SimPty, TerminationSignalEndsItCleanly) {
  HexFile = testing::TempDir() + "xedo_simpty_blank.hex";
  std::remove(HexFile.c_str());
  ASSERT_NO_FATAL_FAILURE(Start({"--quiet", "--write-hex", HexFile}));
  ASSERT_NO_FATAL_FAILURE(OpenLine());
  EXPECT_EQ(Ask(0x00), "U");
  ASSERT_EQ(kill(Sim.Pid(), SIGTERM), 0);
  EXPECT_EQ(WaitExit(), 0);
  EXPECT_EQ(access(HexFile.c_str(), R_OK), 0) << "no memory file after SIGTERM";
}

// --control: a unit arrives on a line that stays open, answers as a server
// does, and leaves again; the line goes quiet, and the next unit is a new
// one with the identity it was given. Each command is acknowledged.
TEST_F(SimPty, UnitsArriveAndLeaveOnCommand) {
  TSimProcess::TOptions Opt;
  Opt.CaptureErr = true;
  Opt.Control = true;
  ASSERT_TRUE(Sim.Start({"--quiet", "--control", "--absent", "--sync-chars", "2"}, Opt)) << Sim.Error();
  Path = Sim.Path();
  ASSERT_NO_FATAL_FAILURE(OpenLine());
  std::string Said;
  // No unit yet: the first 0x00 goes unanswered (an answer would come at
  // once; a short wait shows its absence).
  const std::uint8_t Zero = 0x00, U = 'U';
  ASSERT_EQ(write(Line, &Zero, 1), 1);
  EXPECT_EQ(ReadFd(Line, 1, 300).size(), 0u);

  ASSERT_TRUE(Sim.Send("arrive UNIT-001"));
  ASSERT_TRUE(Sim.WaitLine("arrived", Said, 10000));
  EXPECT_EQ(Said, "arrived UNIT-001");
  ASSERT_NO_FATAL_FAILURE(Connect(2, "XEDOSERVUNIT-001"));
  // Its first answer was told, once.
  ASSERT_TRUE(Sim.ReadLine(Said, 10000));
  EXPECT_EQ(Said, "answered UNIT-001");

  ASSERT_TRUE(Sim.Send("leave"));
  ASSERT_TRUE(Sim.WaitLine("left", Said, 10000));
  EXPECT_EQ(Said, "left UNIT-001 updates=0 data_records=0 resets=0");
  // Taken away: nothing answers, wherever the exchange stood.
  ASSERT_EQ(write(Line, &U, 1), 1);
  EXPECT_EQ(ReadFd(Line, 1, 300).size(), 0u);

  // The next unit starts from its power-on, whatever the line did before.
  ASSERT_TRUE(Sim.Send("arrive \\x01\\x02"));
  ASSERT_TRUE(Sim.WaitLine("arrived", Said, 10000));
  EXPECT_EQ(Said, "arrived \\x01\\x02      ");
  ASSERT_NO_FATAL_FAILURE(Connect(2, "XEDOSERV\x01\x02      "));
  // An unknown command changes nothing.
  ASSERT_TRUE(Sim.Send("explode"));
  EXPECT_EQ(Ask(0x41), Bytes({0x01}));
}

TEST(SimPtyOptions, AbsentGoesWithControl) {
  TSimProcess Sim;
  TSimProcess::TOptions Opt;
  Opt.CaptureErr = true;
  EXPECT_FALSE(Sim.Start({"--absent"}, Opt));
  EXPECT_EQ(Sim.Wait(10000), 2);
}

} // namespace

namespace {

// Starting the server fails with a message, never a hang, when the program
// is missing, ends without a path, or prints an empty line.
struct TBadStart {
  const char *Name;
  const char *Program;
  std::vector<std::string> Args;
  const char *Says;
};

class SimStartFails : public testing::TestWithParam<TBadStart> {};

TEST_P(SimStartFails, WithAMessage) {
  TSimProcess Sim;
  TSimProcess::TOptions Opt;
  Opt.Program = GetParam().Program;
  Opt.StartMs = 5000;
  EXPECT_FALSE(Sim.Start(GetParam().Args, Opt));
  EXPECT_NE(Sim.Error().find(GetParam().Says), std::string::npos) << Sim.Error();
  EXPECT_TRUE(Sim.Path().empty());
  EXPECT_FALSE(Sim.Running());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimStartFails,
    testing::Values(TBadStart{"Missing", "/nonexistent/xedo-sim", {}, "No such file"},
                    TBadStart{"EndsSilently", "/bin/sh", {"-c", "exit 3"}, "ended without printing a pseudo-terminal path (exit code 3)"},
                    TBadStart{"RecordNotWritable", "", {"--record", "/nonexistent/xedo/record.bin"}, "exit code 1"},
                    TBadStart{"EmptyLine", "/bin/sh", {"-c", "echo; exec sleep 10"}, "printed an empty line"},
                    // xedo-sim itself, refusing its command line.
                    TBadStart{"BadOption", "", {"--no-such-option"}, "exit code 2"}),
    [](const testing::TestParamInfo<TBadStart> &I) { return std::string(I.param.Name); });

} // namespace
