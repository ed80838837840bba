// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The web page's front end (TWebFront) over a page of the tests' own: ports
// that behave as Web Serial's do (sessions, promises answered later, lines
// that break) with the simulated server behind them, a 50 ms ticker and the
// wake-ups on a virtual clock. What the server sees must be what the
// programs' engine sends; the scan, the failures and their reasons, the
// history record, the line trace and the release files are the page's.
#include "historyline.h"
#include "ihex.h"
#include "link.h"
#include "simrig.h"
#include "webfront.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string SigningDir = XEDO_SOURCE_DIR "/tests/data/signing/";

std::string ReadFile(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream S;
  S << In.rdbuf();
  return S.str();
}

// A serial port of the fake page: where it leads, and what happened on it.
struct TFakePort {
  int UsbVendor = -1;
  int UsbProduct = -1;
  bool Server = false;       // the simulated server is attached
  std::string OpenError;     // the browser refuses to open it
  std::unique_ptr<TSimServer> Sim = std::make_unique<TSimServer>();
  int Opens = 0;
  std::string Wire;          // every byte the host sent
  std::vector<std::string> Lines; // "DTR 1", "RTS 0", "open DTR 0 RTS 1", "close"
};

// The page: its ports with the simulated server behind them, its clocks,
// its ticker and its records. Answers arrive AnswerMs after the byte.
class TFakePage : public TWebHost {
public:
  double Now = 1000;
  double AnswerMs = 2.3;
  std::vector<TFakePort> Ports;
  std::vector<int> Allowed;   // handles getPorts() gives
  int ChooserPick = -1;       // the handle the chooser gives; -1: closed without one
  int ChooserAsked = 0;
  std::string View;
  std::string HistoryView;
  std::vector<std::string> Records;
  std::vector<std::string> Steps; // every step the view showed, once each time it changed

  // The ticker.
  bool Ticking = false;
  unsigned Gen = 0;
  double NextTick = 0;
  unsigned StaleTicks = 0; // ticks of an earlier start still delivered
  double WakeDue = -1;

  struct TSession {
    int Handle;
    bool Dtr, Rts;
    std::string Input;
    std::vector<std::pair<double, std::string>> InFlight;
    std::string Broken;
    bool Open = true;
  };
  std::map<int, TSession> Sessions;
  int NextSession = 1;

  double NowMs() override { return Now; }
  std::int64_t WallMs() override { return 1714566605250 + static_cast<std::int64_t>(Now); }
  void Render(const std::string &Json) override {
    View = Json;
    const std::string Step = Value("step");
    if (Steps.empty() || Steps.back() != Step)
      Steps.push_back(Step);
  }
  void RenderHistory(const std::string &Json) override { HistoryView = Json; }
  void TickerStart(unsigned NewGen) override {
    Ticking = true;
    Gen = NewGen;
    NextTick = Now + 50;
  }
  void TickerStop() override { Ticking = false; }
  void WakeAt(double AtMs) override { WakeDue = AtMs; }

  std::vector<TWebPortInfo> ListPorts(TPortAsk Ask) override {
    std::vector<TWebPortInfo> Out;
    if (Ask != TPortAsk::Always)
      for (int H : Allowed)
        Out.push_back(Info(H));
    if (Ask == TPortAsk::Always || (Ask == TPortAsk::IfNone && Out.empty())) {
      ++ChooserAsked;
      Out.clear();
      if (ChooserPick >= 0) {
        Out.push_back(Info(ChooserPick));
        if (std::find(Allowed.begin(), Allowed.end(), ChooserPick) == Allowed.end())
          Allowed.push_back(ChooserPick);
      }
    }
    return Out;
  }
  int PortOpen(int Handle, bool Dtr, bool Rts, std::string &Error) override {
    TFakePort &P = Ports.at(static_cast<std::size_t>(Handle));
    ++P.Opens;
    if (!P.OpenError.empty()) {
      Error = P.OpenError;
      return 0;
    }
    P.Lines.push_back("open DTR " + std::to_string(Dtr) + " RTS " + std::to_string(Rts));
    if (Dtr && P.Server)
      P.Sim->Reset();
    Sessions[NextSession] = TSession{Handle, Dtr, Rts, {}, {}, {}, true};
    return NextSession++;
  }
  void PortClose(int Session) override {
    auto It = Sessions.find(Session);
    ASSERT_NE(It, Sessions.end());
    ASSERT_TRUE(It->second.Open) << "closed twice";
    It->second.Open = false;
    Ports[static_cast<std::size_t>(It->second.Handle)].Lines.push_back("close");
  }
  void PortSignal(int Session, bool IsDtr, bool Active) override {
    TSession &S = Live(Session);
    TFakePort &P = Ports[static_cast<std::size_t>(S.Handle)];
    P.Lines.push_back(std::string(IsDtr ? "DTR " : "RTS ") + (Active ? "1" : "0"));
    if (IsDtr && Active && !S.Dtr && P.Server)
      P.Sim->Reset();
    (IsDtr ? S.Dtr : S.Rts) = Active;
  }
  void PortWrite(int Session, std::uint8_t Byte) override {
    TSession &S = Live(Session);
    TFakePort &P = Ports[static_cast<std::size_t>(S.Handle)];
    P.Wire.push_back(static_cast<char>(Byte));
    if (!P.Server)
      return;
    const std::string Answer = P.Sim->Receive(Byte);
    if (P.Sim->Vanished())
      Unplug(S.Handle);
    else if (!Answer.empty())
      S.InFlight.emplace_back(Now + AnswerMs, Answer);
  }
  std::string PortTake(int Session) override { return std::exchange(Live(Session).Input, {}); }
  void PortPurge(int Session) override { Live(Session).Input.clear(); }
  std::string PortBroken(int Session) override { return Live(Session).Broken; }
  void KeepRecord(const std::string &Line) override { Records.push_back(Line); }

  // The adapter of port Handle pulled out: its open session breaks.
  void Unplug(int Handle) {
    for (auto &[Id, S] : Sessions)
      if (S.Open && S.Handle == Handle && S.Broken.empty()) {
        S.Broken = "NetworkError: The device has been lost.";
        Pending.push_back(Id);
      }
  }

  // A string value of the view's JSON (the view's keys are unique enough
  // for the keys asked for here).
  std::string Value(const std::string &Key) const { return ValueIn(View, Key); }
  static std::string ValueIn(const std::string &Json, const std::string &Key) {
    const std::string Needle = "\"" + Key + "\":\"";
    const auto At = Json.find(Needle);
    if (At == std::string::npos)
      return {};
    std::string Out;
    for (std::size_t I = At + Needle.size(); I < Json.size() && Json[I] != '"'; ++I) {
      if (Json[I] == '\\' && I + 1 < Json.size())
        ++I;
      Out += Json[I];
    }
    return Out;
  }
  bool Flag(const std::string &Path) const { return View.find(Path) != std::string::npos; }

  // Runs the page's events in time order until Stop() or the limit: the
  // ticks, the answers arriving, the wake-ups. False at the limit.
  template <class F> bool Run(TWebFront &Front, F Stop, double LimitMs = 600'000) {
    const double End = Now + LimitMs;
    while (!Stop()) {
      for (int Id : std::exchange(Pending, {}))
        Front.Arrived(Id);
      double Next = std::numeric_limits<double>::max();
      if (Ticking)
        Next = NextTick;
      if (WakeDue >= 0)
        Next = std::min(Next, WakeDue);
      for (auto &[Id, S] : Sessions)
        if (S.Open && !S.InFlight.empty())
          Next = std::min(Next, S.InFlight.front().first);
      if (Next == std::numeric_limits<double>::max() || Next > End)
        return Stop();
      Now = std::max(Now, Next);
      bool Arrived = false;
      for (auto &[Id, S] : Sessions)
        while (S.Open && !S.InFlight.empty() && S.InFlight.front().first <= Now) {
          S.Input += S.InFlight.front().second;
          S.InFlight.erase(S.InFlight.begin());
          Front.Arrived(Id);
          Arrived = true;
        }
      if (Arrived)
        continue;
      if (WakeDue >= 0 && WakeDue <= Now) {
        WakeDue = -1;
        Front.Wake();
      } else if (Ticking && NextTick <= Now) {
        NextTick += 50;
        Front.Tick(Gen);
      }
    }
    return true;
  }

  TWebPortInfo Info(int Handle) const {
    const TFakePort &P = Ports.at(static_cast<std::size_t>(Handle));
    return {Handle, P.UsbVendor, P.UsbProduct};
  }

private:
  TSession &Live(int Session) {
    auto It = Sessions.find(Session);
    if (It == Sessions.end() || !It->second.Open)
      throw std::logic_error("an operation on a closed session");
    return It->second;
  }
  std::vector<int> Pending;
};

// The update has ended: on its last page, the port closed, nothing ticking.
bool AtEnd(const TWebFront &F, const TFakePage &Page) {
  const std::uint8_t Step = F.State().Step;
  return !F.OnLanguagePage() && (Step == stSuccess || Step == stError || Step == stNotFound) && !Page.Ticking &&
         std::none_of(Page.Sessions.begin(), Page.Sessions.end(), [](auto &S) { return S.second.Open; });
}

class WebFront : public testing::Test {
protected:
  TFakePage Page;
  std::unique_ptr<TWebFront> Front;

  // Ports of the page: Count ports, the server on port Server (-1: none).
  void MakePorts(int Count, int ServerAt) {
    Page.Ports.clear();
    for (int I = 0; I < Count; ++I) {
      TFakePort P;
      P.UsbVendor = 0x0403;
      P.UsbProduct = 0x6001 + I;
      P.Server = I == ServerAt;
      Page.Ports.push_back(std::move(P));
      Page.Allowed.push_back(I);
    }
  }
  void Open(std::vector<std::string> Tags = {"en-US"}, bool WebSerial = true) {
    Front = std::make_unique<TWebFront>(Page);
    Front->Start(Tags, "Chromium 126", WebSerial, true);
  }
  // From the language page through the prompt into the scan, and on to its end.
  bool Update() {
    Front->Next();
    Front->Next();
    return Page.Run(*Front, [&] { return AtEnd(*Front, Page); });
  }
  THistoryRecord LastRecord() {
    THistoryRecord F;
    std::string Error;
    EXPECT_FALSE(Page.Records.empty());
    if (!Page.Records.empty()) {
      EXPECT_TRUE(ReadHistoryLine(Page.Records.back(), F, Error)) << Error;
    }
    return F;
  }
};

// ------------------------------------------------------------ whole updates

// The page's update sends the server exactly what the programs' engine
// sends (the rig runs it the way the window does), with the reset the
// window drives, and records it with the programs' fields.
TEST_F(WebFront, WholeUpdateSendsWhatTheEngineSends) {
  MakePorts(1, 0);
  Open();
  ASSERT_TRUE(Update());
  EXPECT_EQ(Front->State().Step, stSuccess);
  EXPECT_EQ(Page.Steps, (std::vector<std::string>{"language", "stConnectPrompt", "stConnecting", "stProgramming",
                                                  "stSuccess"}));
  std::string Diff;
  EXPECT_TRUE(Page.Ports[0].Sim->MemoryMatches(FwImage, &Diff)) << Diff;

  TSimRig Rig(FwImage);
  Rig.SetPorts({"COM1"});
  Rig.Port.AnswerDelayUs = 2300;
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);
  EXPECT_TRUE(Page.Ports[0].Wire == Rig.Port.HostBytes()) << "the page sent other bytes than the engine";
  // Opened with DTR off and RTS on; the reset: DTR on, then RTS off; closed.
  EXPECT_EQ(Page.Ports[0].Lines, (std::vector<std::string>{"open DTR 0 RTS 1", "DTR 1", "RTS 0", "close"}));

  const THistoryRecord R = LastRecord();
  EXPECT_EQ(R.Program, "progXEDO-web");
  EXPECT_EQ(R.Host, "Chromium 126");
  EXPECT_EQ(R.Port, "USB 0403:6001");
  EXPECT_EQ(R.Outcome, "updated");
  EXPECT_EQ(R.Reason, "none");
  EXPECT_EQ(R.Identity, "SIM-0001");
  EXPECT_EQ(R.Source, "built-in");
  EXPECT_EQ(R.Firmware, ImageTitle(FwImage));
  EXPECT_EQ(R.ImageSha256.size(), 64u);
  EXPECT_GT(R.DurationMs, 0);
  EXPECT_EQ(R.Block, -1);
  EXPECT_FALSE(R.Signed.has_value());
  // The view: the identity found, and the history lists the update.
  EXPECT_EQ(Page.Value("identity"), "Server found: XEDOSERV SIM-0001");
  EXPECT_NE(Page.HistoryView.find("updated · USB 0403:6001"), std::string::npos) << Page.HistoryView;
  EXPECT_TRUE(Page.Flag("\"next\":{\"text\":\"Next =>\",\"key\":\"n\",\"enabled\":true,\"focus\":true}"))
      << Page.View;
}

// Next on the success page goes back to the first page, where the window's
// program ends; the port is closed and nothing ticks.
TEST_F(WebFront, NextOnSuccessReturnsToTheFirstPage) {
  MakePorts(1, 0);
  Open();
  ASSERT_TRUE(Update());
  Front->Next();
  EXPECT_TRUE(Front->OnLanguagePage());
  EXPECT_EQ(Page.Value("step"), "language");
  EXPECT_EQ(Page.Value("note"), "The server has been updated. This tab may be closed now.");
  EXPECT_FALSE(Page.Ticking);
  EXPECT_TRUE(std::none_of(Page.Sessions.begin(), Page.Sessions.end(), [](auto &S) { return S.second.Open; }));
}

TEST_F(WebFront, TryWithoutAServerRunsTheSimulatedServer) {
  MakePorts(1, -1);
  Open();
  Front->TryDemo();
  ASSERT_TRUE(Page.Run(*Front, [&] { return AtEnd(*Front, Page); }));
  EXPECT_EQ(Front->State().Step, stSuccess);
  EXPECT_EQ(Page.Ports[0].Opens, 0);
  EXPECT_TRUE(Front->SimServer().MemoryMatches(FwImage));
  // A try is no update of a person's server: the page keeps no record of it.
  EXPECT_TRUE(Page.Records.empty());
  EXPECT_EQ(Page.HistoryView.find("simulated server"), std::string::npos) << Page.HistoryView;
  EXPECT_NE(Page.Value("demoNote"), "");
  Front->Next();
  EXPECT_EQ(Page.Value("note"), "That was a try without a server: nothing was sent to a serial port.");
  EXPECT_EQ(Page.Value("demoNote"), "");
}

// ------------------------------------------------------------ the scan

struct TScanCase {
  const char *Name;
  int Ports;
  int PortItem;        // 0 auto-scan, 1 the chooser, 2.. a port allowed before
  int ChooserPick;     // what the chooser gives (-1: closed)
  bool NoneAllowed;    // getPorts() gives none
  std::vector<int> Opened; // the ports opened, in order
  const char *Reason;  // the reason line
  int ChooserAsked;
};

void PrintTo(const TScanCase &C, std::ostream *Os) { *Os << C.Name; }

class WebScan : public WebFront, public testing::WithParamInterface<TScanCase> {};

// Each port is tried twice as the wizard's scan does; the chooser is asked
// only when the person chose it or nothing was allowed before.
TEST_P(WebScan, TriesThePortsAsTheWizardDoes) {
  const TScanCase &C = GetParam();
  MakePorts(C.Ports, -1);
  if (C.NoneAllowed)
    Page.Allowed.clear();
  Page.ChooserPick = C.ChooserPick;
  Open();
  if (C.PortItem) {
    Front->SetAdvanced(true);
    Front->ChoosePortItem(C.PortItem);
  }
  Update();
  std::vector<int> Opened;
  for (const auto &[Id, S] : Page.Sessions)
    Opened.push_back(S.Handle);
  EXPECT_EQ(Opened, C.Opened);
  EXPECT_EQ(Page.Value("reason"), C.Reason);
  EXPECT_EQ(Page.ChooserAsked, C.ChooserAsked);
  if (Opened.empty())
    EXPECT_EQ(Page.Value("step"), "stConnectPrompt");
  else
    EXPECT_EQ(Page.Value("step"), "stNotFound");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebScan,
    testing::Values(
        TScanCase{"AutoScanThreePorts", 3, 0, -1, false, {0, 1, 2, 0, 1, 2},
                  "No answer on USB 0403:6001, USB 0403:6002, ... +1", 0},
        TScanCase{"AutoScanNoneAllowedAsksTheChooser", 3, 0, 2, true, {2, 2}, "No answer on USB 0403:6003", 1},
        TScanCase{"ChooserClosed", 2, 1, -1, false, {}, "No serial port was chosen", 1},
        TScanCase{"ChooserPicksOne", 3, 1, 1, false, {1, 1}, "No answer on USB 0403:6002", 1},
        TScanCase{"PortAllowedBefore", 3, 3, -1, false, {1, 1}, "No answer on USB 0403:6002", 0}),
    [](const testing::TestParamInfo<TScanCase> &I) { return std::string(I.param.Name); });

// Two adapters of one kind are told apart; a port without USB ids is named
// by its number, in the language chosen.
TEST_F(WebFront, PortNames) {
  MakePorts(3, -1);
  Page.Ports[1].UsbProduct = Page.Ports[0].UsbProduct;
  Page.Ports[2].UsbVendor = Page.Ports[2].UsbProduct = -1;
  Open({"nl"});
  EXPECT_TRUE(Page.Flag("\"ports\":[\"Automatisch\",\"Kiezen in de browser…\",\"USB 0403:6001\","
                        "\"USB 0403:6001 (2)\",\"seriële poort 3\"]"))
      << Page.View;
  Front->SetAdvanced(true);
  Front->ChoosePortItem(4);
  Update();
  EXPECT_EQ(Page.Value("reason"), "Geen antwoord op seriële poort 3");
}

// ------------------------------------------------------------ failures

struct TFailCase {
  const char *Name;
  const char *Fault;   // the simulated server's (xedo-sim --fault)
  bool Unplug;         // the adapter pulled out part way
  const char *Step;
  const char *Reason;  // the record's reason
  const char *Words;   // in the reason line
};

void PrintTo(const TFailCase &C, std::ostream *Os) { *Os << C.Name; }

class WebFail : public WebFront, public testing::WithParamInterface<TFailCase> {};

TEST_P(WebFail, EndsWithTheWizardsReason) {
  const TFailCase &C = GetParam();
  MakePorts(1, 0);
  if (*C.Fault) {
    TSimFault Fault;
    ASSERT_TRUE(ParseSimFault(C.Fault, Fault));
    Page.Ports[0].Sim->AddFault(Fault);
  }
  Open();
  Front->Next();
  Front->Next();
  if (C.Unplug) {
    ASSERT_TRUE(Page.Run(*Front, [&] { return Page.Ports[0].Wire.size() > 3000; }));
    Page.Unplug(0);
  }
  ASSERT_TRUE(Page.Run(*Front, [&] { return AtEnd(*Front, Page); }));
  EXPECT_EQ(Page.Value("step"), C.Step);
  EXPECT_NE(Page.Value("reason").find(C.Words), std::string::npos) << Page.Value("reason");
  const THistoryRecord R = LastRecord();
  EXPECT_EQ(R.Reason, C.Reason);
  // After a failure the trace can be saved, and it says why.
  EXPECT_TRUE(Page.Flag("\"trace\":{\"text\":\"Save the line trace\",\"enabled\":true}")) << Page.View;
  EXPECT_NE(Front->TraceText().find(std::string("reason ") + C.Reason), std::string::npos);
  EXPECT_FALSE(Page.Ticking);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebFail,
    testing::Values(
        TFailCase{"WrongDevice", "wrongidentity@ident", false, "stNotFound", "wrong-device",
                  "USB 0403:6001 answered, but it is not this kind of server"},
        TFailCase{"SilentWhileWriting", "silence@command,cmd=D,index=5", false, "stError", "server-silent",
                  "USB 0403:6001: the server stopped answering (block 0x"},
        TFailCase{"BlockRefused", "wrongbyte@status,cmd=D,index=3,value=8", false, "stError", "block-refused",
                  "the server refused a block (block 0x"},
        TFailCase{"VerifyFailed", "wrongbyte@status,cmd=K,n=3,value=8", false, "stError", "verify-failed",
                  "a block failed verification (block 0x"},
        TFailCase{"Unplugged", "", true, "stError", "line-lost", "the line to the server was lost (block 0x"}),
    [](const testing::TestParamInfo<TFailCase> &I) { return std::string(I.param.Name); });

TEST_F(WebFront, APortTheBrowserCannotOpenIsNamedWithItsError) {
  MakePorts(1, -1);
  Page.Ports[0].OpenError = "NetworkError: Failed to open serial port.";
  Open();
  ASSERT_TRUE(Update());
  EXPECT_EQ(Page.Ports[0].Opens, 2);
  EXPECT_EQ(Page.Value("reason"), "USB 0403:6001 could not be opened: NetworkError: Failed to open serial port.");
  EXPECT_EQ(LastRecord().Reason, "port-failed");
}

// ------------------------------------------------------------ the page's rules

// A tick of an earlier start of the ticker, still on its way, is not taken:
// it would shorten an answer window.
TEST_F(WebFront, StaleTicksAreNotTaken) {
  MakePorts(1, -1);
  Open();
  Front->Next();
  Front->Next();
  ASSERT_TRUE(Page.Ticking);
  const auto Before = Page.Ports[0].Wire.size();
  const unsigned Gen = Page.Gen;
  for (int I = 0; I < 40; ++I)
    Front->Tick(Gen + 7);
  EXPECT_EQ(Page.Ports[0].Wire.size(), Before);
  EXPECT_EQ(Front->State().Step, stConnecting);
}

// Next and Exit as the window has them; Exit on a page but programming
// ends the wizard on the first page.
TEST_F(WebFront, ButtonsFollowTheSteps) {
  MakePorts(1, 0);
  Open();
  EXPECT_TRUE(Page.Flag("\"exit\":{\"text\":\"Exit\",\"key\":\"\",\"enabled\":true"));
  Front->Next();
  Front->Next();
  ASSERT_TRUE(Page.Run(*Front, [&] { return Front->State().Step == stProgramming; }));
  EXPECT_TRUE(Page.Flag("\"next\":{\"text\":\"Next =>\",\"key\":\"n\",\"enabled\":false"));
  EXPECT_TRUE(Page.Flag("\"exit\":{\"text\":\"Exit\",\"key\":\"\",\"enabled\":false"));
  EXPECT_TRUE(Page.Flag("\"protect\":true"));
  Front->Exit(); // disabled: nothing happens
  EXPECT_EQ(Front->State().Step, stProgramming);
  ASSERT_TRUE(Page.Run(*Front, [&] { return AtEnd(*Front, Page); }));
  EXPECT_TRUE(Page.Flag("\"protect\":false"));
}

TEST_F(WebFront, ExitWhileConnectingEndsTheWizard) {
  MakePorts(1, -1);
  Open();
  Front->Next();
  Front->Next();
  Page.Run(*Front, [&] { return Page.Now > 1400; });
  Front->Exit();
  EXPECT_TRUE(Front->OnLanguagePage());
  EXPECT_EQ(Page.Value("note"), "The wizard has ended. This tab may be closed now.");
  EXPECT_FALSE(Page.Ticking);
  EXPECT_TRUE(Page.Records.empty()) << "only an update that ends is recorded";
}

// The page closed while the server is being reprogrammed: recorded as
// interrupted, as the window does.
TEST_F(WebFront, PageGoneWhileProgrammingIsRecordedAsInterrupted) {
  MakePorts(1, 0);
  Open();
  Front->Next();
  Front->Next();
  ASSERT_TRUE(Page.Run(*Front, [&] { return Front->State().Step == stProgramming; }));
  Front->PageGone();
  const THistoryRecord R = LastRecord();
  EXPECT_EQ(R.Outcome, "error");
  EXPECT_EQ(R.Reason, "interrupted");
}

struct TLangCase {
  std::vector<std::string> Tags;
  const char *Next;
};

class WebLanguage : public WebFront, public testing::WithParamInterface<TLangCase> {};

// The browser's language first, when it is one of the table's.
TEST_P(WebLanguage, BrowsersLanguageFirst) {
  MakePorts(1, -1);
  Open(GetParam().Tags);
  EXPECT_TRUE(Page.Flag(std::string("\"next\":{\"text\":\"") + GetParam().Next + "\"")) << Page.View;
}

INSTANTIATE_TEST_SUITE_P(Cases, WebLanguage,
                         testing::Values(TLangCase{{"nl-BE", "en"}, "Verder =>"}, TLangCase{{"fr-FR", "de-AT"}, "Weiter =>"},
                                         TLangCase{{"fr", "ja"}, "Next =>"}, TLangCase{{}, "Next =>"}));

TEST_F(WebFront, WithoutWebSerialThePageSaysWhatWorks) {
  Open({"de"}, false);
  EXPECT_TRUE(Page.Flag("\"wizard\":false"));
  // What works instead, and the link to the programs ([...]: the page makes
  // it a link).
  for (const char *Name : {"Chrome und Edge", "\"programs\":\"Unter Windows und Linux funktionieren auch "
                                              "[die Update-Programme].\""})
    EXPECT_NE(Page.View.find(Name), std::string::npos) << Page.View;
  Front->Next();
  Front->Next();
  EXPECT_TRUE(Page.Sessions.empty());
  EXPECT_EQ(Page.ChooserAsked, 0);
}

// ------------------------------------------------------------ release files

// A release of its own, signed now by the test key (its secret half is in
// tests/data/signing, and the tests' key list trusts only it) and by a key
// made for the run; nothing when minisign is not there.
class TSignedFiles {
public:
  TSignedFiles() {
    char Template[] = "/tmp/xedo-web-release.XXXXXX";
    if (!mkdtemp(Template))
      return;
    Dir = Template;
    Image = TFwImage::Blank();
    Image.SetTitle("Korvanelle server test build 9.9.9");
    for (unsigned A = 0x0760; A < 0x0768; ++A)
      Image[A] = static_cast<std::uint16_t>(0x1234 + A);
    Hex = ImageToHex(Image);
    std::ofstream(Dir + "/release.hex", std::ios::binary) << Hex;
    const std::string Quiet = " >/dev/null 2>&1";
    Ready = std::system(("command -v minisign" + Quiet).c_str()) == 0 &&
            std::system(("minisign -S -s " + SigningDir + "test-only.key -m " + Dir + "/release.hex -t 'test build'" +
                         Quiet).c_str()) == 0 &&
            std::system(("minisign -G -W -p " + Dir + "/other.pub -s " + Dir + "/other.key" + Quiet).c_str()) == 0 &&
            std::system(("minisign -S -s " + Dir + "/other.key -m " + Dir + "/release.hex -x " + Dir +
                         "/release.hex.other" + Quiet).c_str()) == 0;
    Signature = ReadFile(Dir + "/release.hex.minisig");
    Other = ReadFile(Dir + "/release.hex.other");
  }
  ~TSignedFiles() {
    if (!Dir.empty())
      std::system(("rm -rf " + Dir).c_str());
  }
  std::string Dir;
  bool Ready = false;
  TFwImage Image = TFwImage::Blank();
  std::string Hex, Signature, Other;
};

struct TReleaseCase {
  const char *Name;
  // Makes the files chosen from the signed release and its two signatures.
  std::function<void(const TSignedFiles &F, std::string &Hex, std::optional<std::string> &Sig)> Make;
  bool Accepted;
  const char *Words; // in firmware-status
};

void PrintTo(const TReleaseCase &C, std::ostream *Os) { *Os << C.Name; }

class WebRelease : public WebFront, public testing::WithParamInterface<TReleaseCase> {
protected:
  static void SetUpTestSuite() { Files = std::make_unique<TSignedFiles>(); }
  static void TearDownTestSuite() { Files.reset(); }
  static std::unique_ptr<TSignedFiles> Files;
};
std::unique_ptr<TSignedFiles> WebRelease::Files;

// Checked as xedo-update --firmware checks it, as soon as it is chosen; a
// file refused sends nothing, and no port is asked for.
TEST_P(WebRelease, OnlySignedFilesAreSent) {
  if (!Files->Ready)
    GTEST_SKIP() << "minisign is not installed";
  const TReleaseCase &C = GetParam();
  MakePorts(1, 0);
  Open();
  std::string Hex = Files->Hex;
  std::optional<std::string> Sig = Files->Signature;
  C.Make(*Files, Hex, Sig);
  Front->FilesBegin();
  Front->FileAdd("release.hex", Hex, false, false);
  if (Sig)
    Front->FileAdd("release.hex.minisig", *Sig, false, false);
  Front->FilesEnd();
  const std::string Status = Page.Value("status");
  EXPECT_NE(Status.find(C.Words), std::string::npos) << Status;
  Front->Next();
  Front->Next();
  if (!C.Accepted) {
    EXPECT_TRUE(Page.Flag("\"refused\":true"));
    EXPECT_TRUE(Page.Sessions.empty());
    EXPECT_EQ(Page.ChooserAsked, 0);
    EXPECT_EQ(Page.Value("reason"), "The release file chosen was refused: nothing is sent");
    EXPECT_EQ(Page.Value("title"), ImageTitle(FwImage));
    // The built-in release again: the update goes on with it.
    Front->UseBuiltIn();
    Front->Next();
    EXPECT_FALSE(Page.Sessions.empty());
    return;
  }
  EXPECT_EQ(Page.Value("title"), "Korvanelle server test build 9.9.9");
  ASSERT_TRUE(Page.Run(*Front, [&] { return AtEnd(*Front, Page); }));
  EXPECT_EQ(Front->State().Step, stSuccess);
  EXPECT_TRUE(Page.Ports[0].Sim->MemoryMatches(Files->Image));
  const THistoryRecord R = LastRecord();
  EXPECT_EQ(R.Source, "release.hex");
  EXPECT_EQ(R.Firmware, "Korvanelle server test build 9.9.9");
  EXPECT_EQ(R.Signed, std::optional<bool>(true));
  EXPECT_EQ(R.Signer, "E3CF4477DFE9A572") << "the test key's id (tests/data/signing/test-only.pub)";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebRelease,
    testing::Values(
        TReleaseCase{"Signed", [](auto &, auto &, auto &) {}, true,
                     "release.hex: Korvanelle server test build 9.9.9, signed by Test key (tests only) (key "},
        TReleaseCase{"NotSigned", [](auto &, auto &, auto &Sig) { Sig.reset(); }, false,
                     "release.hex is refused: it is not signed (no release.hex.minisig came with it)"},
        TReleaseCase{"UnknownKey", [](auto &F, auto &, auto &Sig) { Sig = F.Other; }, false,
                     ", which is not a release key of this page"},
        TReleaseCase{"ChangedAfterSigning", [](auto &, auto &Hex, auto &) { Hex += "\n"; }, false,
                     "release.hex is refused: it does not match its signature"},
        TReleaseCase{"MalformedSignature", [](auto &, auto &, auto &Sig) { Sig = "untrusted comment: x\nnot base64\n"; },
                     false, "release.hex is refused: release.hex.minisig is not a valid signature"},
        TReleaseCase{"NotAReleaseFile", [](auto &, auto &Hex, auto &) { Hex = ReadFile(SigningDir + "sample.hex"); },
                     false, "release.hex is refused: it is not a valid release file (line 2"}),
    [](const testing::TestParamInfo<TReleaseCase> &I) { return std::string(I.param.Name); });

TEST_F(WebFront, AFileTooLargeOrASignatureAloneIsRefused) {
  Open();
  Front->FilesBegin();
  Front->FileAdd("huge.hex", {}, true, false);
  Front->FilesEnd();
  EXPECT_NE(Page.Value("status").find("huge.hex is refused: it is too large"), std::string::npos);
  Front->FilesBegin();
  Front->FileAdd("a.hex.minisig", "x", false, false);
  Front->FilesEnd();
  EXPECT_NE(Page.Value("status").find("a.hex.minisig is a signature"), std::string::npos);
}

} // namespace
