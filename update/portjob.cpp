// One port's update for xedo-update: the wizard's link engine with a view
// that reports to the run instead of drawing a window.
#include "portjob.h"

#include "anyport.h"
#include "linktrace.h"

TPortJob::TPortJob(std::string FixedPort, std::vector<std::string> ScanList, const TFwImage &Image,
                   TListener Events)
    : Fixed(std::move(FixedPort)), Listener(std::move(Events)), Ticker([this] { Link.DoTmr(); }),
      Port(MakePort()), Link(State, Image, *Port, Ticker, *this) {
  State.Step = stConnectPrompt;
  State.PortList = Fixed.empty() ? std::move(ScanList) : std::vector<std::string>{Fixed};
  Port->OnRxChar = [this] { Link.DoRXD(); };
  // The line trace, only when asked for (QT_LOGGING_RULES="xedo.link.debug=true"),
  // with the port in every line: several links may run at once.
  if (TQtLinkTrace::Enabled()) {
    Trace = std::make_unique<TQtLinkTrace>(QString::fromStdString(Fixed.empty() ? "scan" : Fixed));
    Link.SetTrace(Trace.get());
  }
}

TPortJob::~TPortJob() {
  Port->OnRxChar = nullptr;
  Ticker.Stop();
  Port->Close();
}

void TPortJob::Start() { Link.NextStep(); }

std::string TPortJob::PortLabel() const {
  if (!Fixed.empty())
    return Fixed;
  // A scan that found nothing has no port of its own.
  if (Outcome == TJobOutcome::NotFound)
    return {};
  if (State.PortIdx >= 0 && static_cast<std::size_t>(State.PortIdx) < State.PortList.size())
    return State.PortList[static_cast<std::size_t>(State.PortIdx)];
  return {};
}

void TPortJob::Interrupt() {
  if (Outcome != TJobOutcome::Running)
    return;
  const bool WasProgramming = State.Step == stProgramming;
  Ticker.Stop();
  Port->Close();
  State.LnkState = lsIdle;
  State.TmrCnt = 0;
  State.TxQueue.Clear();
  Fail = WasProgramming ? Link.AttemptFailure() : Link.ScanFailure();
  Fail.Port = PortLabel();
  WasInterrupted = true;
  EndedInProgramming = WasProgramming;
  End(WasProgramming ? TJobOutcome::Error : TJobOutcome::NotFound);
}

void TPortJob::RenderStep() {
  // The link shows a final step on the tick that closed the port: the job
  // has ended with the port closed and the timer stopped.
  const std::uint8_t Now = State.Step;
  if (Now == stProgramming && !ProgClock.isValid())
    ProgClock.start();
  if (Now == stSuccess || Now == stError || Now == stNotFound) {
    EndedInProgramming = Now != stNotFound;
    if (Now == stSuccess)
      Pos = Max;
    End(Now == stSuccess ? TJobOutcome::Updated : Now == stError ? TJobOutcome::Error : TJobOutcome::NotFound);
    return;
  }
  if (Now != ShownStep || Now == stConnecting) {
    ShownStep = Now;
    if (Listener.StepChanged)
      Listener.StepChanged(*this);
  }
}

void TPortJob::SetProgressPos(int NewPos) {
  Pos = NewPos;
  if (Listener.Progressed)
    Listener.Progressed(*this);
}

void TPortJob::End(TJobOutcome NewOutcome) {
  if (Outcome != TJobOutcome::Running)
    return;
  Outcome = NewOutcome;
  if (Listener.Finished)
    Listener.Finished(*this);
}
