// Output of xedo-update: terminal lines redrawn in place, plain lines, or
// JSON lines, one reporter each; reasons in English on standard error.
#include "reporter.h"

#include "console.h"
#include "reasonwords.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

constexpr int BarWidth = 24;
constexpr qint64 ProgressEveryMs = 1000;

const char *OutcomeName(TJobOutcome O) {
  switch (O) {
  case TJobOutcome::Updated: return "updated";
  case TJobOutcome::Error: return "error";
  case TJobOutcome::NotFound: return "not-found";
  case TJobOutcome::Running: break;
  }
  return "running";
}

std::string Clock(long Seconds) {
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%ld:%02ld", Seconds / 60, Seconds % 60);
  return Buf;
}

std::string Hex4(int A) {
  char Buf[16];
  std::snprintf(Buf, sizeof Buf, "0x%04X", static_cast<unsigned>(A) & 0xFFFFu);
  return Buf;
}

QString Q(const std::string &S) { return QString::fromStdString(S); }

// The "port" of a JSON event: the device, or "auto-scan" for a scan that
// found nothing.
QString JsonPort(const TPortJob &Job) {
  const std::string Port = Job.PortLabel();
  return Port.empty() ? QString::fromLatin1(AutoScanLabel) : Q(Port);
}

// Device names come from the command line: shown without control characters.
std::string Printable(const std::string &Text) {
  std::string Out;
  for (const char C : Text)
    Out.push_back(static_cast<unsigned char>(C) < 0x20 || C == 0x7F ? '?' : C);
  return Out;
}

std::string ReasonOf(const TPortJob &Job) {
  if (Job.OutcomeNow() == TJobOutcome::Updated)
    return ReasonName(TReason::None);
  return Job.Interrupted() ? InterruptedReasonName : ReasonName(Job.Failure().Reason);
}

std::string WordsOf(const TPortJob &Job) {
  if (Job.Interrupted())
    return InterruptedWords(Job.EndedProgramming());
  return FailureWords(Job.Failure(), Job.EndedProgramming());
}

} // namespace

TReporter::TReporter(bool Quiet, int Blocks, std::FILE *Out, std::FILE *Err)
    : Quiet(Quiet), Blocks(std::max(Blocks, 1)), Out(Out), Err(Err) {}

void TReporter::AddLines(const std::vector<TPortJob *> &Jobs) {
  for (TPortJob *J : Jobs)
    Lines.push_back(TLine{J, {}, {}});
}

TReporter::TLine *TReporter::LineOf(const TPortJob &Job) {
  for (TLine &L : Lines)
    if (L.Job == &Job)
      return &L;
  return nullptr;
}

bool TReporter::NotePhase(TLine &Line, const TPortJob &Job) const {
  const std::string Phase = PhaseOf(Job);
  const bool NewPhase = Phase != Line.LastPhase;
  Line.LastPhase = Phase;
  return NewPhase;
}

bool TReporter::ProgressDue(TLine &Line) const {
  if (Quiet || (Line.LastProgress.isValid() && Line.LastProgress.elapsed() < ProgressEveryMs))
    return false;
  Line.LastProgress.start();
  return true;
}

void TReporter::Say(const std::string &Line) {
  std::fputs(Line.c_str(), Out);
  std::fputc('\n', Out);
  std::fflush(Out);
}

void TReporter::Warn(const std::string &Words) {
  std::fflush(Out);
  // Port names and the system's texts never move the cursor of a terminal.
  std::fprintf(Err, "xedo-update: %s\n", Printable(Words).c_str());
  std::fflush(Err);
}

std::string TReporter::Label(const TPortJob &Job) const {
  const std::string Port = Printable(Job.PortLabel());
  if (Job.IsScan() && Job.OutcomeNow() == TJobOutcome::Running && Job.Step() == stConnecting)
    return Port.empty() ? std::string(AutoScanLabel) : std::string(AutoScanLabel) + " " + Port;
  if (Port.empty())
    return AutoScanLabel;
  return Port;
}

int TReporter::Done(const TPortJob &Job) const {
  if (Job.OutcomeNow() == TJobOutcome::Updated)
    return 2 * Blocks;
  return std::clamp(Job.ProgressPos(), 0, 2 * Blocks);
}

int TReporter::Percent(const TPortJob &Job) const { return Done(Job) * 100 / (2 * Blocks); }

long TReporter::SecondsLeft(const TPortJob &Job) const {
  const int D = Done(Job);
  const qint64 Ms = Job.ProgrammingMs();
  if (D <= 0 || Ms < 0)
    return -1;
  return static_cast<long>(Ms * (2 * Blocks - D) / D / 1000);
}

int TReporter::UpdatedCount() const {
  int Updated = 0;
  for (const TLine &L : Lines)
    Updated += L.Job->OutcomeNow() == TJobOutcome::Updated ? 1 : 0;
  return Updated;
}

std::string TReporter::PhaseOf(const TPortJob &Job) const {
  switch (Job.OutcomeNow()) {
  case TJobOutcome::Updated: return "updated";
  case TJobOutcome::Error: return "failed";
  case TJobOutcome::NotFound: return "not updated";
  case TJobOutcome::Running: break;
  }
  // Once programming has begun the step stays past connecting, also while
  // an outcome is decided and the port not yet closed.
  if (Job.Step() == stConnecting || Job.Step() == stConnectPrompt || Job.Step() == stNotFound)
    return "connecting";
  return Job.ProgressPos() < Blocks ? "programming" : "verifying";
}

std::string TReporter::ProgressWords(const TPortJob &Job) const {
  const int D = Done(Job);
  const bool Writing = D < Blocks;
  std::string S = std::to_string(Percent(Job)) + "%  " + std::to_string(Writing ? D : D - Blocks) + "/" +
                  std::to_string(Blocks) + (Writing ? " blocks written" : " blocks verified");
  const long Left = SecondsLeft(Job);
  if (Left >= 0 && Job.OutcomeNow() == TJobOutcome::Running)
    S += "  " + Clock(Left) + " left";
  return S;
}

std::string TReporter::Opening(const std::vector<TPortJob *> &Jobs, const std::string &FirmwareTitle,
                               const std::string &Source) const {
  return "Sending " + Printable(FirmwareTitle) + " (" + Printable(Source) + ", " + std::to_string(Blocks) +
         " blocks) to " +
         (Jobs.size() == 1 && Jobs.front()->IsScan() ? std::string("the first server found")
                                                     : std::to_string(Jobs.size()) + (Jobs.size() == 1 ? " port" : " ports")) +
         ".";
}

std::string TReporter::FailureLine(const TPortJob &Job) const {
  if (Job.OutcomeNow() == TJobOutcome::Updated)
    return {};
  return Printable(Job.PortLabel().empty() ? std::string(AutoScanLabel) : Job.PortLabel()) + ": " + WordsOf(Job);
}

void TReporter::SlowLine(const TPortJob &Job, const TSlowLine &N) {
  QJsonObject Fields;
  Fields.insert(QStringLiteral("port"), JsonPort(Job));
  Fields.insert(QStringLiteral("notice"), QStringLiteral("slow-line"));
  Fields.insert(QStringLiteral("answer_ms"), (N.AnswerUs + 50) / 100 / 10.0);
  Fields.insert(QStringLiteral("wire_ms"), (N.WireUs + 50) / 100 / 10.0);
  Fields.insert(QStringLiteral("update_seconds"), static_cast<qint64>(N.UpdateMs / 1000));
  Fields.insert(QStringLiteral("wire_update_seconds"), static_cast<qint64>(N.WireUpdateMs / 1000));
  Fields.insert(QStringLiteral("fix"), QString::fromLatin1(HoldFixName(N.Hold.Fix)));
  if (N.Hold.TimerMs >= 0)
    Fields.insert(QStringLiteral("latency_timer_ms"), N.Hold.TimerMs);
  const std::string Words = Label(Job) + ": " + SlowLineWords(N);
  Fields.insert(QStringLiteral("message"), Q(Printable(Words)));
  Tell(Words, Fields);
}

namespace {

// ------------------------------------------------------------ plain lines

class TPlainReporter : public TReporter {
public:
  TPlainReporter(bool Quiet, int Blocks, std::FILE *Out, std::FILE *Err) : TReporter(Quiet, Blocks, Out, Err) {}

  void Begin(const std::vector<TPortJob *> &Jobs, const std::string &FirmwareTitle,
             const std::string &Source) override {
    AddLines(Jobs);
    if (!Quiet)
      Say(Opening(Jobs, FirmwareTitle, Source));
  }

  void StepChanged(const TPortJob &Job) override {
    TLine *L = LineOf(Job);
    if (!L)
      return;
    if (NotePhase(*L, Job) && !Quiet)
      Say(Label(Job) + ": " + L->LastPhase);
  }

  void Progressed(const TPortJob &Job) override {
    TLine *L = LineOf(Job);
    if (!L)
      return;
    // Writing turns into verifying half way.
    if (PhaseOf(Job) != L->LastPhase)
      StepChanged(Job);
    if (ProgressDue(*L))
      Say(Label(Job) + ": " + ProgressWords(Job));
  }

  void Finished(const TPortJob &Job) override {
    const bool Failed = Job.OutcomeNow() != TJobOutcome::Updated;
    Say(Label(Job) + ": " + PhaseOf(Job) + (Failed ? " (" + ReasonOf(Job) + ")" : std::string()));
    if (Failed)
      Warn(FailureLine(Job));
  }

  void Notice(const std::string &Words, const QJsonObject &) override { Warn(Words); }

  void End(int) override {
    if (!Quiet && Lines.size() > 1)
      Say(std::to_string(UpdatedCount()) + " of " + std::to_string(Lines.size()) + " servers updated.");
  }
};

// ------------------------------------------------- terminal, redrawn lines

// Never quiet: a quiet terminal gets the plain reporter.
class TTerminalReporter : public TPlainReporter {
public:
  TTerminalReporter(std::FILE *Out, std::FILE *Err, int Blocks) : TPlainReporter(false, Blocks, Out, Err) {}

  void Begin(const std::vector<TPortJob *> &Jobs, const std::string &FirmwareTitle,
             const std::string &Source) override {
    AddLines(Jobs);
    Say(Opening(Jobs, FirmwareTitle, Source));
    Draw();
  }

  void StepChanged(const TPortJob &Job) override {
    if (TLine *L = LineOf(Job)) {
      NotePhase(*L, Job);
      Dirty = true;
    }
  }

  void Progressed(const TPortJob &Job) override {
    if (TLine *L = LineOf(Job)) {
      if (PhaseOf(Job) != L->LastPhase)
        StepChanged(Job);
      Dirty = true;
    }
  }

  void Finished(const TPortJob &Job) override {
    // The line itself shows the outcome; the words follow the lines at the end.
    Draw();
    if (Job.OutcomeNow() != TJobOutcome::Updated)
      Deferred.push_back(FailureLine(Job));
  }

  void Notice(const std::string &Words, const QJsonObject &) override {
    Erase();
    std::fflush(Out);
    Warn(Words);
    Draw();
  }

  void Tick() override {
    if (Dirty)
      Draw();
  }

  void End(int ExitCode) override {
    Draw();
    for (const std::string &W : Deferred)
      Warn(W);
    Deferred.clear();
    TPlainReporter::End(ExitCode);
  }

private:
  std::string TerminalLine(const TPortJob &Job, std::size_t LabelWidth) const {
    std::string Line = Label(Job);
    Line.resize(std::max(LabelWidth, Line.size()), ' ');
    std::string Phase = PhaseOf(Job);
    Phase.resize(std::max<std::size_t>(11, Phase.size()), ' ');
    Line += "  " + Phase + "  ";
    if (Job.OutcomeNow() == TJobOutcome::Running && PhaseOf(Job) == "connecting")
      return Line + "...";
    if (Job.OutcomeNow() == TJobOutcome::Error || Job.OutcomeNow() == TJobOutcome::NotFound)
      return Line + ReasonOf(Job);
    const int Filled = Done(Job) * BarWidth / (2 * Blocks);
    Line += '[';
    Line.append(static_cast<std::size_t>(Filled), '#');
    Line.append(static_cast<std::size_t>(BarWidth - Filled), '-');
    Line += "]  ";
    return Line + ProgressWords(Job);
  }

  void Erase() {
    if (Drawn > 0) {
      std::fprintf(Out, "\x1b[%dA\r\x1b[J", Drawn);
      Drawn = 0;
    }
  }

  void Draw() {
    std::size_t Width = 0;
    for (const TLine &L : Lines)
      Width = std::max(Width, Label(*L.Job).size());
    const auto Cols = static_cast<std::size_t>(TerminalWidth(Out) - 1);
    Erase();
    for (const TLine &L : Lines) {
      std::string Text = TerminalLine(*L.Job, Width);
      if (Text.size() > Cols)
        Text.resize(Cols);
      std::fprintf(Out, "%s\n", Text.c_str());
    }
    Drawn = static_cast<int>(Lines.size());
    std::fflush(Out);
    Dirty = false;
  }

  int Drawn = 0;     // terminal lines drawn below the cursor's start
  bool Dirty = false;
  std::vector<std::string> Deferred; // failure words held back while lines are live
};

// ------------------------------------------------------------- JSON lines

class TJsonReporter : public TReporter {
public:
  TJsonReporter(bool Quiet, int Blocks, std::FILE *Out, std::FILE *Err) : TReporter(Quiet, Blocks, Out, Err) {}

  void Begin(const std::vector<TPortJob *> &Jobs, const std::string &FirmwareTitle,
             const std::string &Source) override {
    AddLines(Jobs);
    if (Quiet)
      return;
    QJsonObject O;
    O.insert(QStringLiteral("event"), QStringLiteral("start"));
    O.insert(QStringLiteral("firmware"), Q(FirmwareTitle));
    O.insert(QStringLiteral("source"), Q(Source));
    O.insert(QStringLiteral("blocks"), Blocks);
    QJsonArray Ports;
    for (TPortJob *J : Jobs)
      if (!J->IsScan())
        Ports.append(Q(J->PortLabel()));
    O.insert(QStringLiteral("ports"), Ports);
    O.insert(QStringLiteral("scan"), Jobs.size() == 1 && Jobs.front()->IsScan());
    Emit(O);
  }

  void StepChanged(const TPortJob &Job) override {
    TLine *L = LineOf(Job);
    if (!L || !NotePhase(*L, Job) || Quiet)
      return;
    QJsonObject O;
    O.insert(QStringLiteral("event"), QStringLiteral("phase"));
    O.insert(QStringLiteral("port"), JsonPort(Job));
    O.insert(QStringLiteral("phase"), Q(L->LastPhase));
    Emit(O);
  }

  void Progressed(const TPortJob &Job) override {
    TLine *L = LineOf(Job);
    if (!L)
      return;
    // Writing turns into verifying half way.
    if (PhaseOf(Job) != L->LastPhase)
      StepChanged(Job);
    if (!ProgressDue(*L))
      return;
    QJsonObject O;
    O.insert(QStringLiteral("event"), QStringLiteral("progress"));
    O.insert(QStringLiteral("port"), JsonPort(Job));
    O.insert(QStringLiteral("done"), Done(Job));
    O.insert(QStringLiteral("total"), 2 * Blocks);
    O.insert(QStringLiteral("percent"), Percent(Job));
    const long Left = SecondsLeft(Job);
    if (Left >= 0)
      O.insert(QStringLiteral("seconds_left"), static_cast<qint64>(Left));
    Emit(O);
  }

  void Finished(const TPortJob &Job) override {
    const bool Failed = Job.OutcomeNow() != TJobOutcome::Updated;
    QJsonObject O;
    O.insert(QStringLiteral("event"), QStringLiteral("result"));
    O.insert(QStringLiteral("port"), JsonPort(Job));
    O.insert(QStringLiteral("outcome"), QString::fromLatin1(OutcomeName(Job.OutcomeNow())));
    O.insert(QStringLiteral("reason"), Q(ReasonOf(Job)));
    if (Failed) {
      const TFailure &F = Job.Failure();
      O.insert(QStringLiteral("message"), Q(WordsOf(Job)));
      if (!Job.Interrupted() && F.Reason != TReason::None)
        O.insert(QStringLiteral("phase"), QString::fromLatin1(PhaseName(F.Phase)));
      if (F.Address >= 0)
        O.insert(QStringLiteral("address"), Q(Hex4(F.Address)));
      if (!F.SysText.empty())
        O.insert(QStringLiteral("system_error"), Q(F.SysText));
      if (Job.IsScan()) {
        QJsonArray Tried;
        for (const std::string &P : F.PortsTried)
          Tried.append(Q(P));
        O.insert(QStringLiteral("tried"), Tried);
      }
    }
    Emit(O);
    if (Failed)
      Warn(FailureLine(Job));
  }

  void Notice(const std::string &Words, const QJsonObject &Fields) override {
    QJsonObject O = Fields;
    O.insert(QStringLiteral("event"), QStringLiteral("interrupt"));
    Emit(O);
    Warn(Words);
  }

  void Tell(const std::string &Words, const QJsonObject &Fields) override {
    if (!Quiet) {
      QJsonObject O = Fields;
      O.insert(QStringLiteral("event"), QStringLiteral("notice"));
      Emit(O);
    }
    Warn(Words);
  }

  void End(int ExitCode) override {
    if (Quiet)
      return;
    QJsonObject O;
    O.insert(QStringLiteral("event"), QStringLiteral("done"));
    O.insert(QStringLiteral("updated"), UpdatedCount());
    O.insert(QStringLiteral("ports"), static_cast<int>(Lines.size()));
    O.insert(QStringLiteral("exit_code"), ExitCode);
    Emit(O);
  }

private:
  void Emit(const QJsonObject &Object) {
    const QByteArray Text = QJsonDocument(Object).toJson(QJsonDocument::Compact);
    std::fwrite(Text.constData(), 1, static_cast<std::size_t>(Text.size()), Out);
    std::fputc('\n', Out);
    std::fflush(Out);
  }
};

} // namespace

std::unique_ptr<TReporter> TReporter::Make(TStyle Style, bool Quiet, int Blocks, std::FILE *Out, std::FILE *Err) {
  switch (Style) {
  case TStyle::Json:
    return std::make_unique<TJsonReporter>(Quiet, Blocks, Out, Err);
  case TStyle::Terminal:
    if (!Quiet)
      return std::make_unique<TTerminalReporter>(Out, Err, Blocks);
    break;
  case TStyle::Plain:
    break;
  }
  return std::make_unique<TPlainReporter>(Quiet, Blocks, Out, Err);
}
