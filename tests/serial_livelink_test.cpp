// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The live engine's signals, driven tick by tick over a recording port: the
// order the window relies on (the reason before its page), the port choice
// reaching the link, and a stop that leaves nothing running.
#include "core_fakes.h"
#include "livelink.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Every signal of an engine as one line, in order.
class TSignalLog {
public:
  explicit TSignalLog(TLiveLink &Live) {
    QObject::connect(&Live, &TLiveLink::StepChanged, &Context,
                     [this](int Step) { Lines.push_back("step " + std::to_string(Step)); });
    QObject::connect(&Live, &TLiveLink::ProgressMaxSet, &Context,
                     [this](int Max) { Lines.push_back("max " + std::to_string(Max)); });
    QObject::connect(&Live, &TLiveLink::Progressed, &Context, [this](int Pos, int Max) {
      Lines.push_back("pos " + std::to_string(Pos) + "/" + std::to_string(Max));
    });
    QObject::connect(&Live, &TLiveLink::Finished, &Context, [this](const TOutcome &Outcome) {
      Lines.push_back(std::string("finished ") + OutcomeName(Outcome.Kind) + " " + ReasonName(Outcome.Failure.Reason));
      Failure = Outcome.Failure;
    });
  }

  std::vector<std::string> Lines;
  TFailure Failure;

private:
  QObject Context;
};

struct TChoiceCase {
  const char *Name;
  TPortChoice Choice;
  std::vector<std::string> Attempts; // the port of every attempt, in order
};

class LiveLinkChoice : public ::testing::TestWithParam<TChoiceCase> {};

// No server answers: every attempt shows "connecting" and builds its queue;
// at the end the reason comes before the "not found" page, with the port
// closed and the ticker stopped.
TEST_P(LiveLinkChoice, SilentPortsEndNotFoundWithTheReasonBeforeThePage) {
  const TChoiceCase &C = GetParam();
  auto Owned = std::make_unique<TFakePort>();
  TFakePort &Port = *Owned;
  TLiveLink Live(FwImage, std::move(Owned));
  Live.SetPortList({"P0", "P1"});
  Live.SetPortChoice(C.Choice);
  TSignalLog Log(Live);

  Live.Start();
  for (int Tick = 0; Tick < 1000 && !Live.Ended(); ++Tick)
    Live.Tick();

  EXPECT_EQ(Port.OpenAttempts, C.Attempts);
  std::vector<std::string> Expected;
  for (std::size_t I = 0; I < C.Attempts.size(); ++I) {
    Expected.push_back("step 2");
    Expected.push_back("max 2232");
  }
  Expected.push_back(std::string("finished not-found ") + ReasonName(TReason::NoAnswer));
  Expected.push_back("step 6");
  EXPECT_EQ(Log.Lines, Expected);
  EXPECT_EQ(Log.Failure.PortsTried, (std::vector<std::string>(C.Attempts.begin(), C.Attempts.begin() + (C.Choice.Scan ? 2 : 1))));
  EXPECT_TRUE(Live.Idle());
  EXPECT_FALSE(Port.IsOpen());
  EXPECT_FALSE(Live.TickerRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Choices, LiveLinkChoice,
    ::testing::Values(TChoiceCase{"AutoScan", TPortChoice::AutoScan(), {"P0", "P1", "P0", "P1"}},
                      // A port chosen by hand is tried twice, even one not in the list.
                      TChoiceCase{"FixedInList", TPortChoice::Fixed("P1"), {"P1", "P1"}},
                      TChoiceCase{"FixedElsewhere", TPortChoice::Fixed("rfc2217://rack:4001"),
                                  {"rfc2217://rack:4001", "rfc2217://rack:4001"}}),
    [](const ::testing::TestParamInfo<TChoiceCase> &I) { return std::string(I.param.Name); });

// Stop in mid-attempt: the port closed, the ticker stopped, nothing more
// shown; a tick still due changes nothing.
TEST(LiveLinkStop, EndsTheAttemptWithoutAnOutcome) {
  auto Owned = std::make_unique<TFakePort>();
  TFakePort &Port = *Owned;
  TLiveLink Live(FwImage, std::move(Owned));
  Live.SetPortList({"P0"});
  TSignalLog Log(Live);
  Live.Start();
  ASSERT_TRUE(Port.IsOpen());
  ASSERT_TRUE(Live.TickerRunning());
  const std::size_t Shown = Log.Lines.size();

  Live.Stop();
  Live.Tick();
  EXPECT_FALSE(Port.IsOpen());
  EXPECT_FALSE(Live.TickerRunning());
  EXPECT_EQ(Live.State().LnkState, TLinkState::Idle);
  EXPECT_TRUE(Live.State().TxQueue.Empty());
  EXPECT_EQ(Live.State().Step, stConnecting);
  EXPECT_FALSE(Live.Ended());
  EXPECT_EQ(Log.Lines.size(), Shown);
  EXPECT_EQ(Port.OpenAttempts, std::vector<std::string>{"P0"});
}

} // namespace
