// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The Telnet decoder of the device-server port, without a socket: the
// fuzzer's seeds in fuzz/telnet_corpus and every input kept in
// fuzz/telnet_regressions are decoded under the rules the fuzzer checks, in
// every build, with or without clang; and known server streams decode to
// known data and answers, however the reads cut them.
#include "fuzz_inputs.h"
#include "../fuzz/telnet_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace Telnet;

std::string ReadFile(const fs::path &File) {
  std::ifstream In(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

std::string B(std::initializer_list<int> Bytes) {
  std::string S;
  for (const int V : Bytes)
    S += static_cast<char>(V);
  return S;
}

TEST(TelnetFuzzInputs, EverySeedAndKeptInputKeepsTheRules) {
  const fs::path Fuzz = fs::path(XEDO_SOURCE_DIR) / "fuzz";
  std::vector<fs::path> Files = InputsIn(Fuzz / "telnet_corpus");
  ASSERT_FALSE(Files.empty()) << "no seeds in " << (Fuzz / "telnet_corpus");
  for (const fs::path &F : InputsIn(Fuzz / "telnet_regressions"))
    Files.push_back(F);
  bool Raw = false, Built = false;
  for (const fs::path &F : Files) {
    const std::string Input = ReadFile(F);
    EXPECT_EQ(BrokenTelnetRule(Input), "") << F.filename();
    if (Input.empty())
      continue;
    if (Input[0] & 2) {
      // A built seed builds a stream: the script layout has not drifted
      // away from it.
      Built = true;
      EXPECT_FALSE(TelnetRules::BuildStream(std::string_view(Input).substr(1)).empty()) << F.filename();
    } else {
      Raw = true;
    }
  }
  EXPECT_TRUE(Raw && Built) << "seeds of both kinds, raw streams and built ones";
}

// A built stream with every byte value as data gives back exactly those
// bytes, the doubled 0xFF as one.
TEST(TelnetFuzzInputs, EveryDataByteValuePassesABuiltStream) {
  const std::string Input = ReadFile(fs::path(XEDO_SOURCE_DIR) / "fuzz/telnet_corpus/built-every-data-byte");
  std::string Data;
  for (const TelnetRules::TPiece &P : TelnetRules::BuildStream(std::string_view(Input).substr(1)))
    Data += P.Data;
  for (int V = 0; V < 256; ++V)
    EXPECT_NE(Data.find(static_cast<char>(V)), std::string::npos) << "byte " << V;
}

struct TKnown {
  const char *Name;
  bool Offers;
  std::string Stream;
  std::string Data;
  std::vector<std::string> Answers;
  bool Agreed, Refused;
};

// Streams a device server sends, decoded whole and cut at every one and
// every two places: the same data, answers and agreement each time.
TEST(TelnetDecoder, DecodesServerStreamsHoweverTheReadsCutThem) {
  const std::string Agreement =
      B({IAC, DO, OptBinary, IAC, WILL, OptBinary, IAC, DO, OptSga, IAC, WILL, OptSga, IAC, DO, OptComPort});
  const TKnown Cases[] = {
      {"agreement, settings echoed, data", true,
       Agreement + B({IAC, SB, OptComPort, 101, 0, 0, 0x25, 0x80, IAC, SE, 'O', 'K'}), "OK", {}, true, false},
      {"0xFF doubled, NOP, CR NUL", true, Agreement + B({'A', IAC, IAC, 'B', IAC, NOP, 0x0D, 0x00}),
       B({'A', 0xFF, 'B', 0x0D, 0x00}), {}, true, false},
      {"0xFF doubled inside a subnegotiation", false, B({IAC, SB, OptComPort, 105, IAC, IAC, 1, IAC, SE, 'x'}), "x",
       {}, false, false},
      {"a command ends a subnegotiation and counts", false, B({IAC, SB, OptComPort, 107, IAC, DO, 24, 'y'}), "y",
       {B({IAC, WONT, 24})}, false, false},
      {"a subnegotiation longer than kept", false,
       B({IAC, SB, OptComPort}) + std::string(200, 'q') + B({IAC, SE, 'z'}), "z", {}, false, false},
      {"com-port refused", true, B({IAC, DO, OptBinary, IAC, WILL, OptBinary, IAC, DONT, OptComPort}), "", {}, false,
       true},
      {"binary refused by the server", true, B({IAC, DO, OptBinary, IAC, WONT, OptBinary, IAC, DO, OptComPort}), "",
       {}, false, true},
      {"asked first: agreed once, unused options refused each time", false,
       B({IAC, DO, OptBinary, IAC, DO, OptBinary, IAC, WILL, 1, IAC, WILL, 1, IAC, DONT, OptBinary, IAC, DONT,
          OptBinary}),
       "", {B({IAC, WILL, OptBinary}), B({IAC, DONT, 1}), B({IAC, DONT, 1}), B({IAC, WONT, OptBinary})}, false,
       false},
  };
  for (const TKnown &C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::size_t N = C.Stream.size();
    for (std::size_t Cut1 = 0; Cut1 <= N; ++Cut1)
      for (std::size_t Cut2 = Cut1; Cut2 <= N; ++Cut2) {
        std::vector<std::string> Answers;
        TTelnetParser P([&](const std::string &Bytes) { Answers.push_back(Bytes); });
        P.Reset();
        if (C.Offers) {
          for (const std::uint8_t O : {OptBinary, OptSga, OptComPort})
            P.Offer(O);
          for (const std::uint8_t O : {OptBinary, OptSga})
            P.Request(O);
          ASSERT_EQ(Answers, (std::vector<std::string>{B({IAC, WILL, OptBinary}), B({IAC, WILL, OptSga}),
                                                        B({IAC, WILL, OptComPort}), B({IAC, DO, OptBinary}),
                                                        B({IAC, DO, OptSga})}));
          Answers.clear();
        }
        std::string Data;
        P.Feed(C.Stream.data(), Cut1, Data);
        P.Feed(C.Stream.data() + Cut1, Cut2 - Cut1, Data);
        P.Feed(C.Stream.data() + Cut2, N - Cut2, Data);
        ASSERT_EQ(Data, C.Data) << "cut at " << Cut1 << " and " << Cut2;
        ASSERT_EQ(Answers, C.Answers) << "cut at " << Cut1 << " and " << Cut2;
        ASSERT_EQ(P.Agreed(), C.Agreed);
        ASSERT_EQ(P.AgreementRefused(), C.Refused);
        ASSERT_TRUE(P.Idle());
      }
  }
}

// A connection begins afresh: nothing half read or agreed on the last one
// is carried over.
TEST(TelnetDecoder, ResetForgetsTheLastConnection) {
  TTelnetParser P([](const std::string &) {});
  P.Offer(OptComPort);
  std::string Data;
  const std::string Half = B({IAC, DO, OptComPort, IAC, SB, OptComPort, 1});
  P.Feed(Half.data(), Half.size(), Data);
  ASSERT_TRUE(P.Us(OptComPort));
  ASSERT_FALSE(P.Idle());
  P.Reset();
  EXPECT_FALSE(P.Us(OptComPort));
  EXPECT_TRUE(P.Idle());
  P.Feed("ab", 2, Data);
  EXPECT_EQ(Data, "ab");
}

} // namespace
