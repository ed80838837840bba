// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The slow-line notice: which paces of the server's answers are noticed,
// that the notice comes once and only from programming on, and the figures
// it gives. A line is played on a clock of the test's own: each byte sent,
// its answer after the line's own time (plus what the line adds), the next
// byte a moment after the answer, as the link sends it.
#include "answerpace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>

namespace {

constexpr std::int64_t HostGapUs = 80; // answer read to next byte written (measured: 55-80 us)

// A line: when the answer to a byte ready at ReadyUs reaches the host.
using TLine = std::function<std::int64_t(std::int64_t ReadyUs, int Exchange)>;

// An adapter whose latency timer ticks on by itself every TimerMs: an answer
// reaches the host at the first tick after it came (as xedo-sim --latency).
TLine Adapter(int TimerMs) {
  return [TimerMs](std::int64_t ReadyUs, int) {
    const std::int64_t Tick = TimerMs * 1000LL;
    return (ReadyUs + Tick - 1) / Tick * Tick;
  };
}

// A line that adds AddUs to every answer, with a spread of SpreadUs
// (every third answer a little later, every seventh a little sooner).
TLine Adds(int AddUs, int SpreadUs = 0) {
  return [AddUs, SpreadUs](std::int64_t ReadyUs, int N) {
    const int Spread = N % 3 == 0 ? SpreadUs : N % 7 == 0 ? -SpreadUs / 2 : 0;
    return ReadyUs + AddUs + Spread;
  };
}

struct TPaceCase {
  const char *Name;
  TLine Line;
  bool Noticed;
  int MinAnswerUs, MaxAnswerUs; // the answer time noticed (when noticed)
};

std::ostream &operator<<(std::ostream &Out, const TPaceCase &C) { return Out << C.Name; }

// Plays Count exchanges from StartUs; returns how often Arrived said "now".
int Play(TAnswerPace &Pace, const TLine &Line, int Count, std::int64_t &Now) {
  int Said = 0;
  for (int N = 0; N < Count; ++N) {
    Pace.Sent(Now);
    const std::int64_t At = Line(Now + TAnswerPace::WireUs, N);
    Said += Pace.Arrived(At) ? 1 : 0;
    Now = At + HostGapUs;
  }
  return Said;
}

class AnswerPaceTest : public ::testing::TestWithParam<TPaceCase> {};

TEST_P(AnswerPaceTest, NoticesOnlyLinesFarSlowerThanTheWire) {
  const TPaceCase &C = GetParam();
  TAnswerPace Pace(27'900);
  Pace.Begin();
  std::int64_t Now = 1'000'000;
  // Ten runs: a slow line is noticed within the first, a quick one never.
  const int Said = Play(Pace, C.Line, 10 * TAnswerPace::RunLength, Now);
  EXPECT_EQ(Said, C.Noticed ? 1 : 0);
  EXPECT_EQ(Pace.Noticed(), C.Noticed);
  if (C.Noticed) {
    EXPECT_GE(Pace.Notice().AnswerUs, C.MinAnswerUs);
    EXPECT_LE(Pace.Notice().AnswerUs, C.MaxAnswerUs);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, AnswerPaceTest,
    ::testing::Values(
        // the wire's own pace: a local port, a paced simulated server
        TPaceCase{"wire", Adds(60, 40), false, 0, 0},
        // 9600 baud through ser2net on a LAN: the network's round trip and
        // ser2net's own work on each byte, without and with its character
        // delay (two characters' time), with a spread
        TPaceCase{"ser2net_lan", Adds(700, 1500), false, 0, 0},
        TPaceCase{"ser2net_lan_chardelay", Adds(3900, 1500), false, 0, 0},
        // an adapter that passes bytes on within a millisecond
        TPaceCase{"latency_1ms", Adapter(1), false, 0, 0},
        TPaceCase{"latency_2ms", Adapter(2), false, 0, 0},
        // adapters holding each answer 8 ms or more: caught
        TPaceCase{"latency_8ms", Adapter(8), true, 7800, 8000},
        TPaceCase{"latency_16ms", Adapter(16), true, 15800, 16000},
        TPaceCase{"latency_32ms", Adapter(32), true, 31800, 32000},
        // a distant device server: 10 ms of round trip on every byte
        TPaceCase{"network_10ms", Adds(10'000, 2000), true, 12'000, 14'500}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(AnswerPace, IsQuietBeforeProgrammingAndAfterItEnds) {
  TAnswerPace Pace(27'900);
  std::int64_t Now = 0;
  // Connecting: the synchronisation and identity answers are not timed.
  EXPECT_EQ(Play(Pace, Adapter(16), 5 * TAnswerPace::RunLength, Now), 0);
  EXPECT_FALSE(Pace.Noticed());
  // Programming: one run is enough.
  Pace.Begin();
  EXPECT_EQ(Play(Pace, Adapter(16), TAnswerPace::RunLength, Now), 1);
  // Ended: nothing more is timed, and nothing is said again.
  Pace.End();
  EXPECT_EQ(Play(Pace, Adapter(16), 3 * TAnswerPace::RunLength, Now), 0);
  EXPECT_TRUE(Pace.Noticed());
}

TEST(AnswerPace, SaysItOnceAnUpdateAndAnewForTheNext) {
  TAnswerPace Pace(27'900);
  std::int64_t Now = 0;
  Pace.Begin();
  EXPECT_EQ(Play(Pace, Adapter(16), 20 * TAnswerPace::RunLength, Now), 1);
  // The user runs the update again on the same engine.
  Pace.Begin();
  EXPECT_FALSE(Pace.Noticed());
  EXPECT_EQ(Play(Pace, Adapter(16), 20 * TAnswerPace::RunLength, Now), 1);
}

TEST(AnswerPace, AFewLateAnswersDoNotMakeAQuickLineSlow) {
  TAnswerPace Pace(27'900);
  std::int64_t Now = 0;
  Pace.Begin();
  // A busy machine: every fourth answer read 30 ms late.
  const TLine Busy = [](std::int64_t ReadyUs, int N) { return ReadyUs + 100 + (N % 4 == 0 ? 30'000 : 0); };
  EXPECT_EQ(Play(Pace, Busy, 20 * TAnswerPace::RunLength, Now), 0);
}

// A UART's receive FIFO adds its timeout (four character times) to every
// one-byte answer: under the general bound, so it is judged against its own
// hold where the port is known to have one, and only there.
TEST(AnswerPace, AFifoHeldLineIsJudgedAgainstTheFifosTimeout) {
  struct TFifoCase {
    bool FifoHeld;
    TLine Line;
    bool Noticed;
  };
  const TFifoCase Cases[] = {
      {true, Adds(TAnswerPace::FifoTimeoutUs, 300), true},  // a 16550 at trigger level 8
      {true, Adds(2700), true},                             // a virtual machine's, 5 ms each
      {true, Adds(150, 100), false},                        // at trigger level 1
      {false, Adds(TAnswerPace::FifoTimeoutUs, 300), false}, // the same pace on a port not known to hold
  };
  for (const TFifoCase &C : Cases) {
    TAnswerPace Pace(27'900);
    Pace.Begin(C.FifoHeld);
    std::int64_t Now = 0;
    EXPECT_EQ(Play(Pace, C.Line, 10 * TAnswerPace::RunLength, Now), C.Noticed ? 1 : 0);
    if (C.Noticed) {
      EXPECT_GT(Pace.Notice().AnswerUs, TAnswerPace::FifoSlowUs);
    }
    // The next update on the same engine starts from the general bound.
    Pace.Begin();
    EXPECT_EQ(Play(Pace, C.Line, 10 * TAnswerPace::RunLength, Now), 0);
  }
}

TEST(AnswerPace, CountsOnlyAnswersToBytesSent) {
  TAnswerPace Pace(27'900);
  Pace.Begin();
  // Bytes arriving with nothing awaited (noise, a late echo) time nothing.
  for (int N = 0; N < 4 * TAnswerPace::RunLength; ++N)
    EXPECT_FALSE(Pace.Arrived(1'000'000LL * N));
  // A byte sent again on silence replaces the one unanswered: timed from
  // the second send.
  std::int64_t Now = 0;
  for (int N = 0; N < TAnswerPace::RunLength; ++N) {
    Pace.Sent(Now);
    Pace.Sent(Now + 400'000);
    Pace.Arrived(Now + 400'000 + 2'500);
    Now += 500'000;
  }
  EXPECT_FALSE(Pace.Noticed());
}

TEST(AnswerPace, GivesTheTimeOfTheWholeUpdateAtThisPace) {
  // The figures: 27,900 exchanges, 2.3 ms on the wire, 16 ms held.
  TAnswerPace Pace(27'900);
  std::int64_t Now = 0;
  Pace.Begin();
  ASSERT_EQ(Play(Pace, Adapter(16), TAnswerPace::RunLength, Now), 1);
  const TPaceFigures &N = Pace.Notice();
  EXPECT_EQ(N.WireUs, TAnswerPace::WireUs);
  EXPECT_EQ(N.WireUpdateMs, 27'900LL * 2292 / 1000); // about 64 s
  EXPECT_EQ(N.UpdateMs, 27'900LL * N.AnswerUs / 1000);
  EXPECT_GT(N.UpdateMs, 7 * 60 * 1000); // about 7.5 minutes
  EXPECT_LT(N.UpdateMs, 8 * 60 * 1000);
}

} // namespace
