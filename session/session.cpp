// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The update session (session.h).
#include "session.h"

#include "escape.h"
#include "langtexts.h"
#include "reasontexts.h"
#include "slowtexts.h"
#include "updatequeue.h"
#include "viewtexts.h"

#include <algorithm>

namespace {

// A text of the language table as the view holds it: UTF-8, each carriage
// return a line break.
std::string TableText(const std::string &Cp1252) {
  std::string Text = Cp1252ToUtf8(Cp1252);
  std::replace(Text.begin(), Text.end(), '\r', '\n');
  return Text;
}

} // namespace

// One call of the session's from outside: the view is settled when the
// outermost one returns.
class TUpdateSession::TCall {
public:
  explicit TCall(TUpdateSession &Session) : Session(Session) { ++Session.Depth; }
  ~TCall() {
    if (--Session.Depth == 0)
      Session.Settle();
  }
  TCall(const TCall &) = delete;
  TCall &operator=(const TCall &) = delete;

private:
  TUpdateSession &Session;
};

TUpdateSession::TUpdateSession(const TFwImage &NewImage, TComPort &Port, TTicker &Ticker, const TClock &Clock,
                               TSessionEvents &Events)
    : Image(NewImage), Clock(Clock), Ticker(Ticker), Events(Events), Timed(Port, Clock),
      Lnk(S, Image, Timed, Ticker, *this) {
  S.Step = stConnectPrompt;
  Timed.SetOnRxChar([this] { Received(); });
  SetRelease(NewImage);
  // The view a front end paints first is the one it reads now.
  MakeView();
  Told = Shown;
}

TUpdateSession::~TUpdateSession() {
  Timed.SetOnRxChar(nullptr);
  Ticker.Stop();
  Timed.Close();
}

// ------------------------------------------------------------ set-up

void TUpdateSession::SetLanguage(std::uint8_t NewLang) {
  TCall Call(*this);
  LangIdx = NewLang;
}

void TUpdateSession::SetPortList(std::vector<std::string> Ports) { Lnk.SetPortList(std::move(Ports)); }

void TUpdateSession::SetRelease(const TFwImage &NewImage) {
  if (Active)
    return;
  if (&NewImage != &Image)
    Image = NewImage;
  const TUpdateQueue Queue = MakeUpdateQueue(Image);
  Blocks = Queue.Blocks;
  Exchanges = static_cast<long long>(Queue.CommandBytes);
}

std::string TUpdateSession::PortNow() const {
  if (!Lnk.PortChoice().Scan)
    return Lnk.PortChoice().Port;
  if (!Active && Last && Last->Kind == TOutcomeKind::NotFound)
    return {};
  if (S.PortIdx >= 0 && static_cast<std::size_t>(S.PortIdx) < S.PortList.size())
    return S.PortList[static_cast<std::size_t>(S.PortIdx)];
  return {};
}

// ------------------------------------------------------------ what happens

void TUpdateSession::Next() {
  TCall Call(*this);
  if (LanguagePage) {
    // The first Next only leaves the language page.
    LanguagePage = false;
    return;
  }
  // While connecting and programming the link alone moves the steps on.
  if (Active)
    return;
  // After a stop the link's step is where it stood: it goes on from the
  // page the session rests on.
  S.Step = ShownStep;
  if (S.Step == stConnecting || S.Step == stProgramming)
    return;
  PromptReason.clear();
  if (S.Step == stConnectPrompt)
    Begin(false);
  Lnk.NextStep();
}

void TUpdateSession::Start() {
  TCall Call(*this);
  Connect(false);
}

void TUpdateSession::CheckPresence() {
  TCall Call(*this);
  if (!Connect(true))
    return;
  // One pass over the ports chosen, not the two of an update's scan: the
  // finish of the last attempt of this pass shows "not found".
  S.ScanDone = true;
}

bool TUpdateSession::Connect(bool IsPresence) {
  if (Active)
    return false;
  LanguagePage = false;
  PromptReason.clear();
  Begin(IsPresence);
  Lnk.ConnectFromPrompt();
  return true;
}

void TUpdateSession::Begin(bool IsPresence) {
  Active = true;
  Presence = IsPresence;
  Programmed = false;
  HeardAny = false;
  StartedUs = Clock.NowUs();
  Slow.reset();
  Pos = 0;
  MsLeft = -1;
}

void TUpdateSession::Interrupt() {
  TCall Call(*this);
  if (!Active)
    return;
  // Stopped while programming, the update failed where it stood; before,
  // no server was updated, for the scan's reason so far.
  TFailure Failure = Programmed ? Lnk.AttemptFailure() : Lnk.ScanFailure();
  if (!Programmed)
    Failure.Port = PortNow();
  TOutcome Outcome = MakeOutcome(Programmed ? TOutcomeKind::Failed : TOutcomeKind::NotFound, Failure);
  Outcome.Interrupted = true;
  // The link stops where it stands (its step stays, as the link's Stop
  // leaves it); the view rests on the connection prompt.
  Lnk.Stop();
  ShownStep = stConnectPrompt;
  Pos = 0;
  Finish(std::move(Outcome));
}

void TUpdateSession::Close() {
  TCall Call(*this);
  if (Active && Programmed && ShownStep == stProgramming)
    Interrupt();
  Stop();
}

void TUpdateSession::Stop() {
  TCall Call(*this);
  Lnk.Stop();
  Active = false;
  Presence = false;
}

void TUpdateSession::Rest(bool OnLanguagePage) {
  TCall Call(*this);
  Lnk.Stop();
  Active = false;
  Presence = false;
  S.Step = stConnectPrompt;
  ShownStep = stConnectPrompt;
  LanguagePage = OnLanguagePage;
  PromptReason.clear();
  Reason.reset();
  Slow.reset();
  Pos = 0;
  MsLeft = -1;
}

void TUpdateSession::RefusePrompt(std::string Why) {
  TCall Call(*this);
  PromptReason = std::move(Why);
}

void TUpdateSession::Tick() {
  TCall Call(*this);
  Lnk.DoTmr();
}

void TUpdateSession::Arrived() {
  TCall Call(*this);
  Timed.Arrived();
}

void TUpdateSession::Received() {
  TCall Call(*this);
  Lnk.DoRXD();
}

// ------------------------------------------------------------ what the link shows

void TUpdateSession::OnStep(std::uint8_t Step) {
  ShownStep = Step;
  // The server's answers are timed while it is being programmed.
  if (Step != stProgramming) {
    Timed.EndTiming();
    Slow.reset();
    MsLeft = -1;
  } else if (!Timed.IsTiming()) {
    // What holds the answers is asked of the port as timing begins, so that
    // a port known to hold every answer (a UART's receive FIFO) is judged
    // against its hold, and nothing is looked up while the server waits.
    Hold = LineHold ? LineHold(Timed.Beneath()) : TLineHold{THoldFix::Unknown, Lnk.AttemptFailure().Port, -1};
    Timed.BeginTiming(Exchanges, FifoHolds(Hold));
    ProgrammingUs = Clock.NowUs();
    Programmed = true;
  }
  // Every step shown starts the bar from nothing.
  Pos = 0;
  if (Step != stError && Step != stNotFound)
    Reason.reset();
  if (Active && (Step == stSuccess || Step == stError || Step == stNotFound)) {
    if (Step == stSuccess) {
      Finish(MakeOutcome(TOutcomeKind::Updated, TFailure{}));
    } else {
      Reason = Handed;
      Finish(MakeOutcome(Step == stError ? TOutcomeKind::Failed : TOutcomeKind::NotFound, Handed));
    }
  }
  MakeView();
  Events.StepShown(Step);
}

void TUpdateSession::OnProgressMax(int NewMax) {
  Max = NewMax;
  Events.ProgressMaxSet(NewMax);
}

void TUpdateSession::OnProgress(int NewPos) {
  Pos = NewPos;
  // The time left at the pace since programming began, over the work of
  // the update: every block written, then verified.
  const int Work = 2 * Blocks;
  const int Done = std::clamp(Pos, 0, Work);
  if (Programmed && Done > 0 && Done < Work)
    MsLeft = SinceMs(ProgrammingUs) * (Work - Done) / Done;
  MakeView();
  Events.Progressed(NewPos, Max);
}

// ------------------------------------------------------------ the end and the view

TOutcome TUpdateSession::MakeOutcome(TOutcomeKind Kind, const TFailure &Failure) const {
  TOutcome O;
  O.Kind = Kind;
  O.Failure = Kind == TOutcomeKind::Updated || Kind == TOutcomeKind::Present ? TFailure{} : Failure;
  O.Heard = HeardAny || Lnk.AttemptHeard();
  O.Programming = Programmed;
  O.DurationMs = SinceMs(StartedUs);
  O.Simulated = Simulated;
  O.PresenceCheck = Presence;
  if (Kind == TOutcomeKind::NotFound) {
    // No server: the port only when one was chosen rather than scanned, and
    // the server the scan's reason comes from, if it identified itself.
    O.Port = Lnk.PortChoice().Scan ? std::string() : Lnk.PortChoice().Port;
    O.Identity = Lnk.ScanIdentity();
  } else {
    O.Port = Lnk.AttemptFailure().Port;
    O.Identity = Lnk.AttemptIdentity();
  }
  return O;
}

void TUpdateSession::Finish(TOutcome Outcome) {
  Active = false;
  Presence = false;
  Last = std::move(Outcome);
  // The view of the page it ended on, for whoever reads it at the end.
  MakeView();
  Events.Ended(*Last);
}

long long TUpdateSession::SinceMs(std::int64_t FromUs) const { return (Clock.NowUs() - FromUs) / 1000; }

void TUpdateSession::Settle() {
  // Calls made by the front end from the events below settle here, in the
  // next round, not inside this one.
  ++Depth;
  for (int Round = 0; Round < 8; ++Round) {
    if (Active)
      HeardAny = HeardAny || Lnk.AttemptHeard();
    // A presence check ends as soon as the server has identified itself.
    if (Active && Presence && !Lnk.AttemptIdentity().empty()) {
      TOutcome Outcome = MakeOutcome(TOutcomeKind::Present, TFailure{});
      Lnk.Stop();
      ShownStep = stConnectPrompt;
      Finish(std::move(Outcome));
    }
    // The answer that completed a slow run has been handled: the notice.
    if (Timed.TakeSlow() && ShownStep == stProgramming && !Slow) {
      Slow = TSlowLine{Timed.Pace().Notice(), Hold};
      MakeView();
      Events.SlowLine(*Slow);
    }
    MakeView();
    if (Shown == Told)
      break;
    Told = Shown;
    Events.ViewChanged(Shown);
  }
  --Depth;
}

void TUpdateSession::MakeView() {
  TSessionView V;
  const std::uint8_t Step = ShownStep < StepCount ? ShownStep : static_cast<std::uint8_t>(stError);
  V.LanguagePage = LanguagePage;
  V.Step = Step;
  V.StepText = TableText(LangText(LangIdx, StepText(Step)));

  if (Step == stConnectPrompt && !PromptReason.empty())
    V.Reason = PromptReason;
  else if ((Step == stError || Step == stNotFound) && Reason) {
    V.Reason = ReasonText(*Reason, LangIdx);
    V.Fix = ReasonFixText(Reason->Reason, Step == stError, LangIdx);
  }
  if (Step == stProgramming && Slow)
    V.Notice = SlowLineText(*Slow, LangIdx);

  TProgressView &P = V.Progress;
  P.Visible = !LanguagePage && Step == stProgramming;
  P.Pos = Pos;
  P.Max = Max > 0 ? Max : 100;
  const int Work = 2 * Blocks;
  const int Done = std::clamp(Pos, 0, Work);
  P.Percent = Work > 0 ? Done * 100 / Work : 0;
  P.StageTotal = Blocks;
  if (P.Visible) {
    P.Stage = Done < Blocks ? TStage::Writing : TStage::Verifying;
    P.StageDone = Done < Blocks ? Done : Done - Blocks;
    P.MsLeft = MsLeft;
    if (MsLeft >= 0)
      P.TimeLeft = ViewText(TViewText::TimeLeft, LangIdx, {{'T', SlowDuration(MsLeft)}});
    P.Line = ViewText(TViewText::Percent, LangIdx, {{'N', std::to_string(P.Percent)}});
    if (!P.TimeLeft.empty())
      P.Line += " \u00b7 " + P.TimeLeft;
  }

  // The server found, from its identification until the next update: the
  // current attempt's while one runs, the outcome's once it has ended.
  const std::string &Identity = Active ? Lnk.AttemptIdentity() : Last ? Last->Identity : Lnk.AttemptIdentity();
  if (!LanguagePage && Step != stConnectPrompt && !Identity.empty()) {
    V.Identity = Identity;
    V.ServerFound = ViewText(TViewText::ServerFound, LangIdx, {{'I', EscapedBytes(Identity)}});
  }

  // The buttons as the wizard's steps give them.
  V.NextEnabled = LanguagePage || Step < stConnecting || Step > stProgramming;
  V.NextFocus = !LanguagePage && Step > stConnectPrompt && V.NextEnabled;
  V.ExitEnabled = LanguagePage || Step != stProgramming;
  V.Protect = !LanguagePage && Step == stProgramming;
  V.Closing = !LanguagePage && Step == stClosing;
  V.Ended = !LanguagePage && (Step == stSuccess || Step == stError || Step == stNotFound);
  Shown = std::move(V);
}
