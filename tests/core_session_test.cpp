// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The update session's rules, pinned once for every front end: what a
// person is shown (the page, the step text, the reason line or the notice,
// the progress with its percentage, stage and time left, the server found,
// the buttons, whether the update is protected) after each kind of event,
// how an update ends (its outcome), what of it enters the history, and the
// presence check an update station makes. The window, the web page and
// xedo-update only paint this view; their own tests cover the painting.
#include "escape.h"
#include "langtexts.h"
#include "reasontexts.h"
#include "record.h"
#include "session_rig.h"
#include "updatequeue.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// What a front end paints, in short.
struct TPainted {
  bool LanguagePage = false;
  std::uint8_t Step = stConnectPrompt;
  bool Reason = false;      // a reason line shows
  bool Progress = false;    // the bar shows
  bool Found = false;       // "Server found" shows
  bool Next = true;
  bool NextFocus = false;
  bool Exit = true;
  bool Protect = false;
  bool Ended = false;
  bool Closing = false;
};

TPainted Paint(const TSessionView &V) {
  return {V.LanguagePage, V.Step,        !V.Reason.empty(), V.Progress.Visible, !V.ServerFound.empty(), V.NextEnabled,
          V.NextFocus,    V.ExitEnabled, V.Protect,         V.Ended,            V.Closing};
}

void ExpectPainted(const TSessionView &V, const TPainted &E) {
  const TPainted P = Paint(V);
  EXPECT_EQ(P.LanguagePage, E.LanguagePage);
  EXPECT_EQ(int(P.Step), int(E.Step));
  EXPECT_EQ(P.Reason, E.Reason) << V.Reason;
  EXPECT_EQ(P.Progress, E.Progress);
  EXPECT_EQ(P.Found, E.Found) << V.ServerFound;
  EXPECT_EQ(P.Next, E.Next);
  EXPECT_EQ(P.NextFocus, E.NextFocus);
  EXPECT_EQ(P.Exit, E.Exit);
  EXPECT_EQ(P.Protect, E.Protect);
  EXPECT_EQ(P.Ended, E.Ended);
  EXPECT_EQ(P.Closing, E.Closing);
  // The step's own text of the language table, always.
  EXPECT_FALSE(V.Step != stClosing && V.StepText.empty());
}

// How the run of a case is set up, and the events carried in.
struct TSessionCase {
  const char *Name;
  std::vector<std::string> Faults = {}; // the simulated server's faults (xedo-sim syntax)
  std::string Fixed = {};               // the port chosen; empty: the auto-scan
  std::string ServerOn = "COM1";   // where the server is; empty: nowhere
  std::function<void(TSessionRig &)> Events = {};
  TPainted Expect = {};
  std::optional<TOutcomeKind> Outcome = std::nullopt; // none: no outcome at all
  bool Interrupted = false;
  bool Identified = false; // the outcome names the server SIM-0001
  bool Heard = true;
  TReason Reason = TReason::None;
};

const auto Twice = [](TSessionRig &R) {
  R.Session.Next();
  R.Session.Next();
};
const auto ToEnd = [](TSessionRig &R) {
  Twice(R);
  R.RunToEnd();
};
bool IsProgramming(const TSessionRig &R) { return R.Session.View().Step == stProgramming; }

const TSessionCase SessionCases[] = {
    {.Name = "LanguagePageAtStart", .Events = [](TSessionRig &) {}, .Expect = {.LanguagePage = true}},
    {.Name = "FirstNextLeavesTheLanguagePage",
     .Events = [](TSessionRig &R) { R.Session.Next(); },
     .Expect = {.Step = stConnectPrompt}},
    {.Name = "SecondNextConnects",
     .Events = Twice,
     .Expect = {.Step = stConnecting, .Next = false}},
    {.Name = "ServerFoundWhileConnecting",
     .Events =
         [](TSessionRig &R) {
           Twice(R);
           R.RunUntil([&R] { return !R.Session.View().Identity.empty(); });
         },
     .Expect = {.Step = stConnecting, .Found = true, .Next = false}},
    {.Name = "ProgrammingIsProtected",
     .Events =
         [](TSessionRig &R) {
           Twice(R);
           R.RunUntil([&R] { return IsProgramming(R) && R.Session.View().Progress.Pos > 3; });
         },
     .Expect = {.Step = stProgramming, .Progress = true, .Found = true, .Next = false, .Exit = false, .Protect = true}},
    {.Name = "Updated",
     .Events = ToEnd,
     .Expect = {.Step = stSuccess, .Found = true, .NextFocus = true, .Ended = true},
     .Outcome = TOutcomeKind::Updated,
     .Identified = true},
    {.Name = "NextAfterSuccessCloses",
     .Events =
         [](TSessionRig &R) {
           ToEnd(R);
           R.Session.Next();
         },
     .Expect = {.Step = stClosing, .Found = true, .NextFocus = true, .Closing = true},
     .Outcome = TOutcomeKind::Updated,
     .Identified = true},
    {.Name = "NoServerOnTheScan",
     .ServerOn = "",
     .Events = ToEnd,
     .Expect = {.Step = stNotFound, .Reason = true, .NextFocus = true, .Ended = true},
     .Outcome = TOutcomeKind::NotFound,
     .Heard = false,
     .Reason = TReason::NoAnswer},
    {.Name = "NextAfterNotFoundBackToThePrompt",
     .ServerOn = "",
     .Events =
         [](TSessionRig &R) {
           ToEnd(R);
           R.Session.Next();
         },
     .Expect = {.Step = stConnectPrompt},
     .Outcome = TOutcomeKind::NotFound,
     .Heard = false,
     .Reason = TReason::NoAnswer},
    {.Name = "WrongIdentityIsNoServer",
     .Faults = {"wrongidentity@ident"},
     .Events = ToEnd,
     .Expect = {.Step = stNotFound, .Reason = true, .NextFocus = true, .Ended = true},
     .Outcome = TOutcomeKind::NotFound,
     .Reason = TReason::WrongDevice},
    {.Name = "SilentWhileProgramming",
     .Faults = {"silence@status,index=3"},
     .Events = ToEnd,
     .Expect = {.Step = stError, .Reason = true, .Found = true, .Ended = true},
     .Outcome = TOutcomeKind::Failed,
     .Identified = true,
     .Reason = TReason::ServerSilent},
    {.Name = "InterruptedWhileProgramming",
     .Events =
         [](TSessionRig &R) {
           Twice(R);
           R.RunUntil([&R] { return IsProgramming(R); });
           R.Session.Interrupt();
         },
     .Expect = {.Step = stConnectPrompt},
     .Outcome = TOutcomeKind::Failed,
     .Interrupted = true,
     .Identified = true},
    {.Name = "InterruptedWhileConnecting",
     .Events =
         [](TSessionRig &R) {
           Twice(R);
           R.Session.Interrupt();
         },
     .Expect = {.Step = stConnectPrompt},
     .Outcome = TOutcomeKind::NotFound,
     .Interrupted = true,
     .Heard = false},
    {.Name = "ClosedWhileProgrammingEndsInterrupted",
     .Events =
         [](TSessionRig &R) {
           Twice(R);
           R.RunUntil([&R] { return IsProgramming(R); });
           R.Session.Close();
         },
     .Expect = {.Step = stConnectPrompt},
     .Outcome = TOutcomeKind::Failed,
     .Interrupted = true,
     .Identified = true},
    {.Name = "ClosedWhileConnectingEndsNothing",
     .Events =
         [](TSessionRig &R) {
           Twice(R);
           R.Session.Close();
         },
     .Expect = {.Step = stConnecting, .Next = false}},
    {.Name = "NextIgnoredWhileProgramming",
     .Events =
         [](TSessionRig &R) {
           Twice(R);
           R.RunUntil([&R] { return IsProgramming(R); });
           R.Session.Next();
           R.Session.Start();
         },
     .Expect = {.Step = stProgramming, .Progress = true, .Found = true, .Next = false, .Exit = false, .Protect = true}},
    {.Name = "FixedPortNotThere",
     .Fixed = "COM7",
     .Events = ToEnd,
     .Expect = {.Step = stNotFound, .Reason = true, .NextFocus = true, .Ended = true},
     .Outcome = TOutcomeKind::NotFound,
     .Heard = false,
     .Reason = TReason::NoAnswer},
    {.Name = "StartFromAFinalPage",
     .ServerOn = "",
     .Events =
         [](TSessionRig &R) {
           ToEnd(R);
           R.Session.Start();
         },
     .Expect = {.Step = stConnecting, .Next = false},
     .Outcome = TOutcomeKind::NotFound,
     .Heard = false,
     .Reason = TReason::NoAnswer},
    {.Name = "RefusedPromptShowsItsReason",
     .Events =
         [](TSessionRig &R) {
           R.Session.Next();
           R.Session.RefusePrompt("no port chosen");
         },
     .Expect = {.Step = stConnectPrompt, .Reason = true}},
    {.Name = "RestBackToTheLanguagePage",
     .Events =
         [](TSessionRig &R) {
           ToEnd(R);
           R.Session.Rest(true);
         },
     .Expect = {.LanguagePage = true},
     .Outcome = TOutcomeKind::Updated,
     .Identified = true},
};

class SessionEvents : public testing::TestWithParam<TSessionCase> {};

TEST_P(SessionEvents, PaintAndOutcome) {
  const TSessionCase &C = GetParam();
  TSessionRig R;
  R.Port.ServerDevice = C.ServerOn;
  for (const std::string &F : C.Faults) {
    TSimFault Fault;
    std::string Error;
    ASSERT_TRUE(ParseSimFault(F, Fault, &Error)) << Error;
    R.Server.AddFault(Fault);
  }
  R.Session.SetPortChoice(C.Fixed.empty() ? TPortChoice::AutoScan() : TPortChoice::Fixed(C.Fixed));
  C.Events(R);
  ExpectPainted(R.View(), C.Expect);
  // The view told last is the view as it stands.
  if (!R.Log.Views.empty()) {
    EXPECT_TRUE(R.Log.Views.back() == R.View());
  }

  if (!C.Outcome) {
    EXPECT_TRUE(R.Log.Outcomes.empty());
    EXPECT_FALSE(R.Session.LastOutcome());
    return;
  }
  ASSERT_EQ(R.Log.Outcomes.size(), 1u);
  const TOutcome &O = R.Log.Outcomes.front();
  EXPECT_EQ(int(O.Kind), int(*C.Outcome));
  EXPECT_EQ(O.Interrupted, C.Interrupted);
  EXPECT_EQ(O.Identity, C.Identified ? "SIM-0001" : "");
  EXPECT_EQ(O.Heard, C.Heard);
  if (!C.Interrupted) {
    EXPECT_EQ(int(O.Failure.Reason), int(C.Reason)) << ReasonName(O.Failure.Reason);
  }
  EXPECT_GE(O.DurationMs, 0);
  // The port: the attempt's once a server was reached; for "not found" the
  // one chosen, none for a scan.
  EXPECT_EQ(O.Port, O.Kind == TOutcomeKind::NotFound ? C.Fixed : "COM1");
  EXPECT_EQ(O.Programming, O.Kind == TOutcomeKind::Updated || O.Kind == TOutcomeKind::Failed);
  // Every update ends with the port closed and the ticker stopped.
  EXPECT_FALSE(R.Port.IsOpen() && !R.Session.Running());
}

INSTANTIATE_TEST_SUITE_P(Table, SessionEvents, testing::ValuesIn(SessionCases),
                         [](const testing::TestParamInfo<TSessionCase> &I) { return std::string(I.param.Name); });

// ------------------------------------------------------------ progress

TEST(SessionProgress, PercentStageAndTimeLeftFollowTheBlocks) {
  TSessionRig R;
  R.Port.AnswerDelayUs = 2300; // the line's own pace
  const int Blocks = MakeUpdateQueue(FwImage).Blocks;
  Twice(R);
  // Half the blocks written: a quarter of the work.
  ASSERT_TRUE(R.RunUntil([&] { return IsProgramming(R) && R.View().Progress.Pos == Blocks / 2; }));
  const TProgressView Writing = R.View().Progress;
  EXPECT_EQ(Writing.Stage, TStage::Writing);
  EXPECT_EQ(Writing.StageDone, Blocks / 2);
  EXPECT_EQ(Writing.StageTotal, Blocks);
  EXPECT_EQ(Writing.Percent, (Blocks / 2) * 100 / (2 * Blocks));
  EXPECT_GT(Writing.MsLeft, 0);
  EXPECT_NE(Writing.TimeLeft.find("left"), std::string::npos) << Writing.TimeLeft;
  EXPECT_EQ(Writing.Line.rfind(std::to_string(Writing.Percent) + "%", 0), 0u) << Writing.Line;
  EXPECT_NE(Writing.Line.find(Writing.TimeLeft), std::string::npos);
  // The bar itself stands where the link put it.
  EXPECT_EQ(Writing.Pos, Blocks / 2);
  EXPECT_EQ(Writing.Max, MakeUpdateQueue(FwImage).ProgressSteps);

  // Every block written, a few verified: verifying, counted from its start.
  ASSERT_TRUE(R.RunUntil([&] { return R.View().Progress.Pos == Blocks + 3; }));
  const TProgressView Verifying = R.View().Progress;
  EXPECT_EQ(Verifying.Stage, TStage::Verifying);
  EXPECT_EQ(Verifying.StageDone, 3);
  EXPECT_GE(Verifying.Percent, 50);
  EXPECT_GT(Verifying.Percent, Writing.Percent);
  EXPECT_LT(Verifying.MsLeft, Writing.MsLeft);

  ASSERT_TRUE(R.RunToEnd());
  EXPECT_FALSE(R.View().Progress.Visible);
  EXPECT_TRUE(R.View().Progress.Line.empty());
}

TEST(SessionProgress, EveryStepShownStartsTheBarAgain) {
  TSessionRig R;
  Twice(R);
  ASSERT_TRUE(R.RunUntil([&] { return R.View().Progress.Pos > 5; }));
  R.Session.Interrupt();
  // The prompt shows no bar...
  EXPECT_EQ(R.View().Progress.Pos, 0);
  EXPECT_FALSE(R.View().Progress.Visible);
  Twice(R); // ... and the next update starts from nothing
  ASSERT_TRUE(R.RunUntil([&] { return IsProgramming(R); }));
  EXPECT_EQ(R.View().Progress.Pos, 0);
  EXPECT_EQ(R.View().Progress.MsLeft, -1);
  EXPECT_TRUE(R.View().Progress.TimeLeft.empty());
}

// ------------------------------------------------------------ words

TEST(SessionWords, TheViewSpeaksTheChosenLanguage) {
  for (std::uint8_t L = 0; L < 3; ++L) {
    SCOPED_TRACE(int(L));
    TSessionRig R;
    R.Port.ServerDevice.clear();
    R.Session.SetLanguage(L);
    ToEnd(R);
    const TSessionView &V = R.View();
    EXPECT_EQ(V.Reason, ReasonText(R.Session.LastOutcome()->Failure, L));
    // With what to do about it, in the same language.
    EXPECT_EQ(V.Fix, ReasonFixText(TReason::NoAnswer, false, L));
    EXPECT_FALSE(V.Fix.empty());
    std::string Table = Cp1252ToUtf8(LangText(L, StepText(stNotFound)));
    std::replace(Table.begin(), Table.end(), '\r', '\n');
    EXPECT_EQ(V.StepText, Table);
  }
  // The server found and the time left, in each language.
  const char *Found[] = {"Server found: XEDOSERV SIM-0001", "Server gevonden: XEDOSERV SIM-0001",
                         "Server gefunden: XEDOSERV SIM-0001"};
  const char *Left[] = {"About ", "Nog ongeveer ", "Noch etwa "};
  for (std::uint8_t L = 0; L < 3; ++L) {
    TSessionRig R;
    R.Session.SetLanguage(L);
    Twice(R);
    ASSERT_TRUE(R.RunUntil([&] { return R.View().Progress.Pos == 10; }));
    EXPECT_EQ(R.View().ServerFound, Found[L]);
    EXPECT_EQ(R.View().Progress.TimeLeft.rfind(Left[L], 0), 0u) << R.View().Progress.TimeLeft;
    EXPECT_NE(R.View().Progress.Line.find(L == 2 ? " %" : "%"), std::string::npos);
  }
}

TEST(SessionWords, AnIdentityOfAnyBytesIsShownEscaped) {
  TSimConfig Config;
  Config.Identity = "XEDOSERV\x01\"\n\xff" "abcd"s;
  TSessionRig R(Config);
  Twice(R);
  ASSERT_TRUE(R.RunUntil([&] { return !R.View().Identity.empty(); }));
  EXPECT_EQ(R.View().Identity, "\x01\"\n\xff" "abcd"s);
  EXPECT_EQ(R.View().ServerFound, "Server found: XEDOSERV " + EscapedBytes(R.View().Identity));
  EXPECT_EQ(R.View().ServerFound.find('\n'), std::string::npos);
}

// The reason line belongs to the page it came with; the prompt's reason
// goes with the next Next.
TEST(SessionWords, AReasonLeavesWithItsPage) {
  TSessionRig R;
  R.Port.ServerDevice.clear();
  ToEnd(R);
  ASSERT_FALSE(R.View().Reason.empty());
  ASSERT_FALSE(R.View().Fix.empty());
  R.Session.Next();
  EXPECT_TRUE(R.View().Reason.empty());
  EXPECT_TRUE(R.View().Fix.empty());
  R.Session.RefusePrompt("why not");
  EXPECT_EQ(R.View().Reason, "why not");
  R.Session.Next();
  EXPECT_TRUE(R.View().Reason.empty());
}

// ------------------------------------------------------------ the slow line

// A line that holds every answer for 9 ms: the notice, once, on the
// programming page only, with what holds the answers as the front end says.
TEST(SessionSlowLine, NoticeWhileProgrammingThenGone) {
  TSessionRig R;
  R.Port.AnswerDelayUs = 9000;
  R.Session.SetLineHold([](const TComPort &) { return TLineHold{THoldFix::LatencyTimer, "COM1", 16}; });
  Twice(R);
  ASSERT_TRUE(R.RunUntil([&] { return !R.View().Notice.empty(); }));
  EXPECT_EQ(R.View().Step, stProgramming);
  ASSERT_EQ(R.Log.Notices.size(), 1u);
  EXPECT_EQ(R.Log.Notices[0].Hold.Fix, THoldFix::LatencyTimer);
  EXPECT_GT(R.Log.Notices[0].AnswerUs, TAnswerPace::SlowUs);
  EXPECT_TRUE(R.View().Reason.empty());
  ASSERT_TRUE(R.RunToEnd());
  EXPECT_EQ(R.Log.Notices.size(), 1u);
  EXPECT_TRUE(R.View().Notice.empty());
  EXPECT_EQ(R.View().Step, stSuccess);
}

TEST(SessionSlowLine, AQuickLineGetsNone) {
  TSessionRig R;
  R.Port.AnswerDelayUs = 2300;
  ToEnd(R);
  EXPECT_EQ(R.View().Step, stSuccess);
  EXPECT_TRUE(R.Log.Notices.empty());
}

// ------------------------------------------------------------ the record

THistoryRecord Template() {
  THistoryRecord T;
  T.Time = "2024-05-01T12:30:05.250Z";
  T.Program = "progXEDO";
  T.Firmware = "v1";
  T.Source = "built-in";
  return T;
}

TEST(SessionRecord, AnUpdateFillsItsRecord) {
  TSessionRig R;
  R.Server.AddFault([] {
    TSimFault F;
    ParseSimFault("silence@status,index=3", F);
    return F;
  }());
  ToEnd(R);
  const std::optional<THistoryRecord> Rec = HistoryRecordOf(*R.Session.LastOutcome(), Template());
  ASSERT_TRUE(Rec);
  EXPECT_EQ(Rec->Outcome, "error");
  EXPECT_EQ(Rec->Reason, "server-silent");
  EXPECT_EQ(Rec->Phase, "programming");
  EXPECT_EQ(Rec->Port, "COM1");
  EXPECT_EQ(Rec->Identity, "SIM-0001");
  EXPECT_GE(Rec->Block, 0);
  EXPECT_GE(Rec->DurationMs, 0);
  EXPECT_EQ(Rec->Program, "progXEDO");
  EXPECT_EQ(Rec->Time, "2024-05-01T12:30:05.250Z");
}

struct TRecordCase {
  const char *Name;
  TOutcome Outcome;
  bool Kept;
  const char *Outcome_, *Reason, *Phase;
  int Block;
};

TOutcome Make(TOutcomeKind Kind, TReason Reason, bool Interrupted, bool Simulated = false) {
  TOutcome O;
  O.Kind = Kind;
  O.Failure.Reason = Reason;
  O.Failure.Phase = TPhase::Verifying;
  O.Failure.Address = Kind == TOutcomeKind::Updated ? -1 : 0x1A0;
  O.Interrupted = Interrupted;
  O.Simulated = Simulated;
  O.Port = "COM3";
  return O;
}

TOutcome Checked(TOutcome O) {
  O.PresenceCheck = true;
  return O;
}

const TRecordCase RecordCases[] = {
    {"Updated", Make(TOutcomeKind::Updated, TReason::None, false), true, "updated", "none", "", -1},
    {"Failed", Make(TOutcomeKind::Failed, TReason::VerifyFailed, false), true, "error", "verify-failed", "verifying",
     0x1A0},
    {"NotFound", Make(TOutcomeKind::NotFound, TReason::NoAnswer, false), true, "not-found", "no-answer", "verifying",
     0x1A0},
    {"Interrupted", Make(TOutcomeKind::Failed, TReason::None, true), true, "error", "interrupted", "", 0x1A0},
    {"InterruptedWithAReasonSoFar", Make(TOutcomeKind::NotFound, TReason::NoAnswer, true), true, "not-found",
     "interrupted", "", 0x1A0},
    {"PresenceIsNeverKept", Checked(Make(TOutcomeKind::Present, TReason::None, false)), false, "", "", "", -1},
    {"PresenceFindingNoneIsNeverKept", Checked(Make(TOutcomeKind::NotFound, TReason::NoAnswer, false)), false, "", "",
     "", -1},
    {"SimulatedIsNeverKept", Make(TOutcomeKind::Updated, TReason::None, false, true), false, "", "", "", -1},
    {"SimulatedFailureIsNeverKept", Make(TOutcomeKind::Failed, TReason::ServerSilent, false, true), false, "", "", "",
     -1},
};

class SessionRecords : public testing::TestWithParam<TRecordCase> {};

TEST_P(SessionRecords, OutcomeToFields) {
  const TRecordCase &C = GetParam();
  const std::optional<THistoryRecord> Rec = HistoryRecordOf(C.Outcome, Template());
  ASSERT_EQ(Rec.has_value(), C.Kept);
  if (!Rec)
    return;
  EXPECT_EQ(Rec->Outcome, C.Outcome_);
  EXPECT_EQ(Rec->Reason, C.Reason);
  EXPECT_EQ(Rec->Phase, C.Phase);
  EXPECT_EQ(Rec->Block, C.Block);
  EXPECT_EQ(Rec->Port, "COM3");
}

INSTANTIATE_TEST_SUITE_P(Table, SessionRecords, testing::ValuesIn(RecordCases),
                         [](const testing::TestParamInfo<TRecordCase> &I) { return std::string(I.param.Name); });

// A session set to a simulated server says so in every outcome.
TEST(SessionRecord, ASimulatedSessionsUpdateIsNotKept) {
  TSessionRig R;
  R.Session.SetSimulated(true);
  ToEnd(R);
  ASSERT_TRUE(R.Session.LastOutcome());
  EXPECT_EQ(R.Session.LastOutcome()->Kind, TOutcomeKind::Updated);
  EXPECT_TRUE(R.Session.LastOutcome()->Simulated);
  EXPECT_FALSE(HistoryRecordOf(*R.Session.LastOutcome(), Template()));
}

// ------------------------------------------------------------ the presence check

// The bytes of a whole update, for comparison.
std::string UpdateBytes() {
  TSessionRig R;
  R.Session.SetPortChoice(TPortChoice::Fixed("COM1"));
  R.Session.Start();
  R.RunToEnd();
  return R.Port.HostBytes();
}

TEST(SessionPresence, AServerIsFoundByItsIdentityAndNothingMoreIsSent) {
  TSessionRig R;
  R.Session.SetPortChoice(TPortChoice::Fixed("COM1"));
  R.Session.CheckPresence();
  EXPECT_TRUE(R.Session.Running());
  ASSERT_TRUE(R.RunToEnd());
  ASSERT_EQ(R.Log.Outcomes.size(), 1u);
  const TOutcome &O = R.Log.Outcomes[0];
  EXPECT_EQ(O.Kind, TOutcomeKind::Present);
  EXPECT_EQ(O.Identity, "SIM-0001");
  EXPECT_TRUE(O.Heard);
  EXPECT_FALSE(O.Interrupted);
  EXPECT_FALSE(O.Programming);
  EXPECT_EQ(O.Port, "COM1");
  EXPECT_EQ(O.Failure.Reason, TReason::None);
  // Ended as a stopped update ends: port closed, ticker stopped, link idle.
  EXPECT_FALSE(R.Port.IsOpen());
  EXPECT_FALSE(R.Ticker.Running());
  EXPECT_TRUE(R.Session.Idle());
  EXPECT_EQ(R.Session.State().LnkState, TLinkState::Idle);
  EXPECT_EQ(R.Port.OpenAttempts.size(), 1u);
  // What the server saw: exactly the beginning of an update, up to the
  // first start 0x00 that follows the identity's last answer.
  const std::string Sent = R.Port.HostBytes();
  const std::string Whole = UpdateBytes();
  ASSERT_LT(Sent.size(), Whole.size());
  EXPECT_EQ(Whole.substr(0, Sent.size()), Sent);
  EXPECT_EQ(Sent.substr(Sent.size() - 17), "UUUUUUUUUUUUUUUU"s + '\0');
  // Nothing for the history, and the session rests on the prompt.
  EXPECT_FALSE(HistoryRecordOf(O, Template()));
  EXPECT_EQ(R.View().Step, stConnectPrompt);
  // Nothing more happens on the line.
  const std::size_t Bytes = R.Port.Wire.size();
  R.Clock.NowUs += 10'000'000;
  EXPECT_FALSE(R.RunOne());
  EXPECT_EQ(R.Port.Wire.size(), Bytes);
}

struct TPresenceCase {
  const char *Name;
  std::string ServerOn;
  std::vector<std::string> Faults;
  bool Heard;
  TReason Reason;
};

const TPresenceCase PresenceCases[] = {
    {"NothingThere", "", {}, false, TReason::NoAnswer},
    {"SomethingElseAnswers", "COM1", {"wrongidentity@ident"}, true, TReason::WrongDevice},
    {"SilentAfterTheSync", "COM1", {"silence@ident"}, true, TReason::WrongDevice},
};

class SessionPresenceNone : public testing::TestWithParam<TPresenceCase> {};

// No server: one attempt, no second pass; whether anything answered at all.
TEST_P(SessionPresenceNone, OneAttemptAndWhetherAnythingAnswered) {
  const TPresenceCase &C = GetParam();
  TSessionRig R;
  R.Port.ServerDevice = C.ServerOn;
  for (const std::string &F : C.Faults) {
    TSimFault Fault;
    ASSERT_TRUE(ParseSimFault(F, Fault));
    R.Server.AddFault(Fault);
  }
  R.Session.SetPortChoice(TPortChoice::Fixed("COM1"));
  R.Session.CheckPresence();
  ASSERT_TRUE(R.RunToEnd());
  ASSERT_EQ(R.Log.Outcomes.size(), 1u);
  const TOutcome &O = R.Log.Outcomes[0];
  EXPECT_EQ(O.Kind, TOutcomeKind::NotFound);
  EXPECT_EQ(O.Heard, C.Heard);
  EXPECT_EQ(O.Failure.Reason, C.Reason) << ReasonName(O.Failure.Reason);
  EXPECT_TRUE(O.Identity.empty());
  EXPECT_EQ(R.Port.OpenAttempts.size(), 1u);
  EXPECT_TRUE(R.Session.Idle());
  EXPECT_FALSE(HistoryRecordOf(O, Template()));
}

INSTANTIATE_TEST_SUITE_P(Table, SessionPresenceNone, testing::ValuesIn(PresenceCases),
                         [](const testing::TestParamInfo<TPresenceCase> &I) { return std::string(I.param.Name); });

// After a presence check the same session updates the server as ever.
TEST(SessionPresence, AnUpdateFollows) {
  TSessionRig R;
  R.Session.SetPortChoice(TPortChoice::Fixed("COM1"));
  R.Session.CheckPresence();
  ASSERT_TRUE(R.RunToEnd());
  R.Session.Start();
  ASSERT_TRUE(R.RunToEnd());
  ASSERT_EQ(R.Log.Outcomes.size(), 2u);
  EXPECT_EQ(R.Log.Outcomes[1].Kind, TOutcomeKind::Updated);
  EXPECT_TRUE(R.Server.MemoryMatches(FwImage));
}

// ------------------------------------------------------------ the telling

TEST(SessionTelling, AViewIsToldOnceWhenItChanges) {
  TSessionRig R;
  const std::size_t AtStart = R.Log.Views.size();
  R.Session.SetLanguage(0); // nothing changes
  EXPECT_EQ(R.Log.Views.size(), AtStart);
  R.Session.Next();
  EXPECT_EQ(R.Log.Views.size(), AtStart + 1);
  R.Session.Next();
  const std::size_t Connecting = R.Log.Views.size();
  // A scan's every attempt shows stConnecting again: told as a step, not as
  // a new view.
  R.Port.ServerDevice.clear();
  R.Session.SetPortList({"COM1", "COM2"});
  R.RunToEnd();
  EXPECT_GT(std::count(R.Log.Steps.begin(), R.Log.Steps.end(), stConnecting), 2);
  for (std::size_t I = 1; I < R.Log.Views.size(); ++I)
    EXPECT_FALSE(R.Log.Views[I] == R.Log.Views[I - 1]) << I;
  EXPECT_GT(R.Log.Views.size(), Connecting);
}

// At the end the view is already the page the update ended on.
TEST(SessionTelling, TheViewAtTheEndIsItsPage) {
  struct TAtEnd : TSessionLog {
    TUpdateSession *Session = nullptr;
    std::vector<TSessionView> AtEnd;
    void Ended(const TOutcome &O) override {
      TSessionLog::Ended(O);
      AtEnd.push_back(Session->View());
    }
  };
  for (const bool Server : {true, false}) {
    TAtEnd Log;
    TSessionRig R(&Log);
    Log.Session = &R.Session;
    if (!Server)
      R.Port.ServerDevice.clear();
    R.Session.Start();
    ASSERT_TRUE(R.RunToEnd());
    ASSERT_EQ(Log.AtEnd.size(), 1u);
    EXPECT_EQ(Log.AtEnd[0].Step, Server ? stSuccess : stNotFound);
    EXPECT_TRUE(Log.AtEnd[0].Ended);
    EXPECT_FALSE(Log.AtEnd[0].Protect);
    EXPECT_EQ(Log.AtEnd[0].Reason.empty(), Server);
  }
}

// A session has no thread of its own and none it must run on: two run at
// once, each on a thread its caller made, each updating its own server.
TEST(SessionThreads, RunsOnTheThreadItIsGiven) {
  std::vector<TOutcome> Outcomes(2);
  std::vector<std::thread> Threads;
  for (std::size_t I = 0; I < Outcomes.size(); ++I)
    Threads.emplace_back([&Outcomes, I] {
      TSessionRig R;
      R.Session.SetPortChoice(TPortChoice::Fixed("COM1"));
      R.Session.Start();
      if (R.RunToEnd() && R.Session.LastOutcome())
        Outcomes[I] = *R.Session.LastOutcome();
    });
  for (std::thread &T : Threads)
    T.join();
  for (const TOutcome &O : Outcomes) {
    EXPECT_EQ(O.Kind, TOutcomeKind::Updated);
    EXPECT_EQ(O.Identity, "SIM-0001");
  }
}

// The outcome is told before the page it ended on.
TEST(SessionTelling, EndedComesBeforeItsPage) {
  struct TOrder : TSessionEvents {
    std::vector<std::string> Said;
    void StepShown(std::uint8_t Step) override { Said.push_back("step " + std::to_string(Step)); }
    void Ended(const TOutcome &) override { Said.push_back("ended"); }
  };
  TOrder Order;
  TSessionRig R(&Order);
  R.Session.Start();
  ASSERT_TRUE(R.RunToEnd());
  ASSERT_GE(Order.Said.size(), 2u);
  EXPECT_EQ(Order.Said[Order.Said.size() - 2], "ended");
  EXPECT_EQ(Order.Said.back(), "step 4");
}

} // namespace
