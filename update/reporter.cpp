// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Output of xedo-update: terminal lines redrawn in place, plain lines, or
// JSON lines, one reporter each; reasons in English on standard error.
#include "reporter.h"

#include "console.h"
#include "identity.h"
#include "reasonwords.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

// The bar of a terminal line: short enough that the line with a port name
// of a dozen characters, the stage, the blocks and the time left fits in 80
// columns.
constexpr int BarWidth = 16;
// The shortest time between two progress lines of one port in plain and JSON output. The terminal
// reporter does not use it, as it redraws on Tick.
constexpr qint64 ProgressEveryMs = 1000;

// A job without an outcome counts as not updated. Its negation therefore means "failed" only for a
// job that has ended.
bool Updated(const TPortJob &Job) { return Job.OutcomeNow() && Job.OutcomeNow()->Kind == TOutcomeKind::Updated; }

const char *OutcomeNameOf(const TPortJob &Job) {
  return Job.OutcomeNow() ? OutcomeName(Job.OutcomeNow()->Kind) : "running";
}

// Seconds are padded to two digits and minutes run on past an hour: 125 gives "2:05", 3700 gives
// "61:40".
std::string MinutesSeconds(long Seconds) {
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%ld:%02ld", Seconds / 60, Seconds % 60);
  return Buf;
}

// Same form as the block number in the failure words, so the JSON "address" can be matched with
// the message.
std::string Hex4(int A) {
  char Buf[16];
  std::snprintf(Buf, sizeof Buf, "0x%04X", static_cast<unsigned>(A) & 0xFFFFu);
  return Buf;
}

// Reads the bytes as UTF-8, as QString::fromStdString does.
QString Q(const std::string &S) { return QString::fromStdString(S); }

// The "port" of a JSON event: the device, or "auto-scan" for a scan that
// found nothing.
QString JsonPort(const TPortJob &Job) {
  const std::string Port = Job.PortLabel();
  return Port.empty() ? QString::fromLatin1(AutoScanLabel) : Q(Port);
}

// Device names come from the command line: shown without control characters.
std::string Printable(const std::string &Text) { return EscapedBytes(Text, EscapeControls); }

// The server a job reached, by the identity it sent: "found XEDOSERV ...";
// empty before one has identified itself.
std::string FoundWords(const TPortJob &Job) {
  return Job.Identity().empty() ? std::string() : "found XEDOSERV " + EscapedBytes(Job.Identity());
}

// The identity of the server reached, escaped, in JSON events that know it.
void InsertIdentity(QJsonObject &O, const TPortJob &Job) {
  if (!Job.Identity().empty())
    O.insert(QStringLiteral("identity"), QString::fromStdString(EscapedBytes(Job.Identity())));
}

// A job without an outcome gets the name of TReason::None, so the result is usable at any time.
std::string ReasonOf(const TPortJob &Job) {
  return Job.OutcomeNow() ? OutcomeReasonName(*Job.OutcomeNow()) : ReasonName(TReason::None);
}

// An interruption is asked for first: for a job that was stopped, the signal is the explanation
// and Failure is not consulted.
std::string WordsOf(const TPortJob &Job) {
  if (Job.Interrupted())
    return InterruptedWords(Job.EndedProgramming());
  return FailureWords(Job.Failure(), Job.EndedProgramming());
}

} // namespace

// The names appear in plain lines and as "phase" in JSON events, so rewording one changes what
// scripts read.
const char *JobPhaseName(TJobPhase Phase) {
  switch (Phase) {
  case TJobPhase::Connecting: return "connecting";
  case TJobPhase::Programming: return "programming";
  case TJobPhase::Verifying: return "verifying";
  case TJobPhase::Updated: return "updated";
  case TJobPhase::Failed: return "failed";
  case TJobPhase::NotUpdated: return "not updated";
  }
  return "connecting";
}

// At least one block, because the terminal bar divides by 2 * Blocks. Inside the initialisers,
// Blocks, Out and Err mean the parameters.
TReporter::TReporter(int Blocks, std::FILE *Out, std::FILE *Err)
    : Blocks(std::max(Blocks, 1)), Out(Out), Err(Err) {}

// NotePhase runs before ShowStep is entered, so ShowStep finds the new phase already in LastPhase.
// ShowStep is also called when the phase is unchanged, which the terminal needs for its redraw.
// Jobs without a line are ignored.
void TReporter::StepChanged(const TPortJob &Job) {
  if (TLine *L = LineOf(Job))
    ShowStep(*L, Job, NotePhase(*L, Job));
}

// A phase change is reported before the progress that belongs to it, so a reader never sees
// figures of a phase not yet announced.
void TReporter::Progressed(const TPortJob &Job) {
  TLine *L = LineOf(Job);
  if (!L)
    return;
  // Writing turns into verifying half way.
  if (PhaseOf(Job) != L->LastPhase)
    StepChanged(Job);
  ShowProgress(*L, Job);
}

// Keeps plain pointers to the jobs, which must stay alive as long as the lines are drawn or
// counted. A new line has no phase and no progress time yet.
void TReporter::AddLines(const std::vector<TPortJob *> &Jobs) {
  for (TPortJob *J : Jobs)
    Lines.push_back(TLine{J, {}, {}});
}

// Finds a job by its address, not by its port name. The pointer leads into Lines and does not
// survive a later AddLines that makes the vector grow.
TReporter::TLine *TReporter::LineOf(const TPortJob &Job) {
  for (TLine &L : Lines)
    if (L.Job == &Job)
      return &L;
  return nullptr;
}

// Stores the phase as well as comparing it, so a second call for the same phase returns false. An
// empty LastPhase differs from every phase, which makes the first call return true.
bool TReporter::NotePhase(TLine &Line, const TPortJob &Job) const {
  const TJobPhase Phase = PhaseOf(Job);
  const bool NewPhase = Phase != Line.LastPhase;
  Line.LastPhase = Phase;
  return NewPhase;
}

// A true answer restarts the timer, so ask only when the line will really be printed. Each port
// has its own timer. With calls at 0, 400 and 1000 ms, the first and the third are due.
bool TReporter::ProgressDue(TLine &Line) const {
  if (Line.LastProgress.isValid() && Line.LastProgress.elapsed() < ProgressEveryMs)
    return false;
  Line.LastProgress.start();
  return true;
}

// Flushed line by line, since output to a pipe is otherwise held back until a buffer fills and a
// reading script would see progress late.
void TReporter::Say(const std::string &Line) {
  std::fputs(Line.c_str(), Out);
  std::fputc('\n', Out);
  std::fflush(Out);
}

// Out is flushed first so that, where both streams go to the same terminal, earlier lines appear
// before the message.
void TReporter::Warn(const std::string &Words) {
  std::fflush(Out);
  // Port names and the system's texts never move the cursor of a terminal.
  std::fprintf(Err, "xedo-update: %s\n", Printable(Words).c_str());
  std::fflush(Err);
}

// A running scan that is still connecting shows the scan label and the port being tried; later the
// port stands alone. The label can therefore change its length during a run, which is why Draw
// measures it anew.
std::string TReporter::Label(const TPortJob &Job) const {
  const std::string Port = Printable(Job.PortLabel());
  if (Job.IsScan() && Job.Running() && Job.Step() == stConnecting)
    return Port.empty() ? std::string(AutoScanLabel) : std::string(AutoScanLabel) + " " + Port;
  if (Port.empty())
    return AutoScanLabel;
  return Port;
}

// Counts on a scale of 2 * Blocks, as each block is written and then verified: 100 blocks make
// 200. The clamp also keeps the bar's two parts from going negative in TerminalLine.
int TReporter::Done(const TPortJob &Job) const {
  if (Updated(Job))
    return 2 * Blocks;
  return std::clamp(Job.View().Progress.Pos, 0, 2 * Blocks);
}

int TReporter::Percent(const TPortJob &Job) const { return Updated(Job) ? 100 : Job.View().Progress.Percent; }

// -1 means unknown. The sign is tested before the division because -500 / 1000 is 0, which would
// read as no time left.
long TReporter::SecondsLeft(const TPortJob &Job) const {
  const long long Ms = Job.View().Progress.MsLeft;
  return Ms < 0 ? -1 : static_cast<long>(Ms / 1000);
}

int TReporter::UpdatedCount() const {
  int Count = 0;
  for (const TLine &L : Lines)
    Count += Updated(*L.Job) ? 1 : 0;
  return Count;
}

// The outcome comes first, since a finished job still has a step and a stage from its last work.
// NotFound and Present both show as not updated; the reason tells them apart.
TJobPhase TReporter::PhaseOf(const TPortJob &Job) const {
  if (const std::optional<TOutcome> &Outcome = Job.OutcomeNow()) {
    switch (Outcome->Kind) {
    case TOutcomeKind::Updated: return TJobPhase::Updated;
    case TOutcomeKind::Failed: return TJobPhase::Failed;
    case TOutcomeKind::NotFound:
    case TOutcomeKind::Present: return TJobPhase::NotUpdated;
    }
  }
  // Once programming has begun the step stays past connecting, also while
  // an outcome is decided and the port not yet closed.
  if (Job.Step() == stConnecting || Job.Step() == stConnectPrompt || Job.Step() == stNotFound)
    return TJobPhase::Connecting;
  // The stage counts only from here on, once the step shows that connecting is over.
  return Job.View().Progress.Stage == TStage::Verifying ? TJobPhase::Verifying : TJobPhase::Programming;
}

// Counts within the current stage alone, where Done runs over both. An updated job shows the full
// count, whatever its view last held.
std::string TReporter::StageWords(const TPortJob &Job) const {
  if (Updated(Job))
    return std::to_string(Blocks) + "/" + std::to_string(Blocks) + " blocks";
  const TProgressView &P = Job.View().Progress;
  return std::to_string(std::clamp(P.StageDone, 0, Blocks)) + "/" + std::to_string(Blocks) + " blocks";
}

// Empty when the time is unknown or the job has ended. Zero seconds of a running job still show,
// as "0:00 left".
std::string TReporter::LeftWords(const TPortJob &Job) const {
  const long Left = SecondsLeft(Job);
  return Left >= 0 && Job.Running() ? MinutesSeconds(Left) + " left" : std::string();
}

// For example "70%  verifying 40/100 blocks  0:25 left". An updated job has left the verifying
// phase, so it is named in the test as well.
std::string TReporter::ProgressWords(const TPortJob &Job) const {
  // The share of the whole update, then the stage by name with its own
  // count (the blocks are written, then each is verified), then the time
  // left.
  std::string S = std::to_string(Percent(Job)) + "%  " +
                  (PhaseOf(Job) == TJobPhase::Verifying || Updated(Job) ? "verifying " : "writing ") +
                  StageWords(Job);
  const std::string Left = LeftWords(Job);
  if (!Left.empty())
    S += "  " + Left;
  return S;
}

// Only a single job that scans is worded as "the first server found"; otherwise the jobs are
// counted. Signature is read here and is left out when not set, so it has to be in place before
// Begin.
std::string TReporter::Opening(const std::vector<TPortJob *> &Jobs, const std::string &FirmwareTitle,
                               const std::string &Source) const {
  const std::string Signed = Signature ? ", " + SignatureWords(*Signature) : std::string();
  return "Sending " + Printable(FirmwareTitle) + " (" + Printable(Source) + Signed + ", " + std::to_string(Blocks) +
         " blocks) to " +
         (Jobs.size() == 1 && Jobs.front()->IsScan() ? std::string("the first server found")
                                                     : std::to_string(Jobs.size()) + (Jobs.size() == 1 ? " port" : " ports")) +
         ".";
}

// Empty for an updated job. Otherwise it starts with the port alone, without the scan label that
// Label puts before it. The words after the port are escaped when Warn prints them.
std::string TReporter::FailureLine(const TPortJob &Job) const {
  if (Updated(Job))
    return {};
  return Printable(Job.PortLabel().empty() ? std::string(AutoScanLabel) : Job.PortLabel()) + ": " + WordsOf(Job);
}

// Prepares one notice in two forms, words and JSON fields, and leaves it to Notice which of them
// is shown.
void TReporter::SlowLine(const TPortJob &Job, const TSlowLine &N) {
  QJsonObject Fields;
  Fields.insert(QStringLiteral("port"), JsonPort(Job));
  Fields.insert(QStringLiteral("notice"), QStringLiteral("slow-line"));
  // The integer division rounds to tenths of a millisecond: 15'960 us gives 16'010 / 100 = 160,
  // then 16.0.
  Fields.insert(QStringLiteral("answer_ms"), (N.AnswerUs + 50) / 100 / 10.0);
  Fields.insert(QStringLiteral("wire_ms"), (N.WireUs + 50) / 100 / 10.0);
  // Cut to whole seconds, while the words round: 64'600 ms is 64 here and "65 s" in the message.
  Fields.insert(QStringLiteral("update_seconds"), static_cast<qint64>(N.UpdateMs / 1000));
  Fields.insert(QStringLiteral("wire_update_seconds"), static_cast<qint64>(N.WireUpdateMs / 1000));
  Fields.insert(QStringLiteral("fix"), QString::fromLatin1(HoldFixName(N.Hold.Fix)));
  // A negative value means unknown, and the key is then absent, so that scripts never read -1 as a
  // time.
  if (N.Hold.TimerMs >= 0)
    Fields.insert(QStringLiteral("latency_timer_ms"), N.Hold.TimerMs);
  if (FifoHolds(N.Hold) && N.Hold.FifoBytes >= 0)
    Fields.insert(QStringLiteral("fifo_trigger_bytes"), N.Hold.FifoBytes);
  const std::string Words = Label(Job) + ": " + SlowLineWords(N);
  Fields.insert(QStringLiteral("message"), Q(Printable(Words)));
  Notice(Words, Fields);
}

namespace {

// ------------------------------------------------------------ plain lines

class TPlainReporter : public TReporter {
public:
  TPlainReporter(int Blocks, std::FILE *Out, std::FILE *Err) : TReporter(Blocks, Out, Err) {}

  void Begin(const std::vector<TPortJob *> &Jobs, const std::string &FirmwareTitle,
             const std::string &Source) override {
    // The jobs need their lines before the first event: StepChanged and Progressed drop a job that
    // has none.
    AddLines(Jobs);
    Say(Opening(Jobs, FirmwareTitle, Source));
  }

  // Takes the phase from the job itself and needs no line, which the quiet reporter relies on.
  // Standard output gets the short reason name, standard error the full sentence.
  void Finished(const TPortJob &Job) override {
    const bool Failed = !Updated(Job);
    Say(Label(Job) + ": " + JobPhaseName(PhaseOf(Job)) + (Failed ? " (" + ReasonOf(Job) + ")" : std::string()));
    if (Failed)
      Warn(FailureLine(Job));
  }

  void End(int) override {
    // With a single port, its own result line already says everything.
    if (Lines.size() > 1)
      Say(std::to_string(UpdatedCount()) + " of " + std::to_string(Lines.size()) + " servers updated.");
  }

protected:
  void ShowStep(TLine &Line, const TPortJob &Job, bool NewPhase) override {
    // Several steps can fall within one phase; without this test its line would be repeated for
    // each of them.
    if (!NewPhase)
      return;
    // Connecting turns into programming once a server has identified itself.
    const std::string Found = Line.LastPhase == TJobPhase::Programming ? FoundWords(Job) : std::string();
    Say(Label(Job) + ": " + JobPhaseName(*Line.LastPhase) + (Found.empty() ? std::string() : " (" + Found + ")"));
  }

  void ShowProgress(TLine &Line, const TPortJob &Job) override {
    // Progress that is not due is dropped, not stored. The next line shows the figures of its own
    // moment.
    if (ProgressDue(Line))
      Say(Label(Job) + ": " + ProgressWords(Job));
  }
};

// ------------------------------------------------- terminal, redrawn lines

// Never quiet: a quiet terminal gets the plain reporter.
class TTerminalReporter : public TPlainReporter {
public:
  TTerminalReporter(int Blocks, std::FILE *Out, std::FILE *Err) : TPlainReporter(Blocks, Out, Err) {}

  void Begin(const std::vector<TPortJob *> &Jobs, const std::string &FirmwareTitle,
             const std::string &Source) override {
    AddLines(Jobs);
    // The opening line is printed before the first Draw, so it stays above the area that Erase
    // clears.
    Say(Opening(Jobs, FirmwareTitle, Source));
    Draw();
  }

  void Finished(const TPortJob &Job) override {
    // The line itself shows the outcome; the words follow the lines at the end.
    Draw();
    // Printing the words now would move the cursor, and the next Erase would start from the wrong
    // row.
    if (!Updated(Job))
      Deferred.push_back(FailureLine(Job));
  }

  // Any number of changes between two ticks costs one redraw. Without regular ticks the lines
  // stand still until a job finishes or the run ends.
  void Tick() override {
    if (Dirty)
      Draw();
  }

  void End(int ExitCode) override {
    // The last state is drawn before the words. Once they are printed, the cursor is no longer
    // where Erase expects it, so no Draw may follow.
    Draw();
    for (const std::string &W : Deferred)
      Warn(W);
    Deferred.clear();
    TPlainReporter::End(ExitCode);
  }

protected:
  // The lines show every change at the next tick.
  void ShowStep(TLine &, const TPortJob &, bool) override { Dirty = true; }
  // The words go below the lines, which are drawn again after them.
  void ShowWords(const std::string &Words) override {
    // Erase sets Drawn back to 0, so the Draw below starts under the words and does not wipe them
    // out.
    Erase();
    std::fflush(Out);
    Warn(Words);
    Draw();
  }
  void ShowProgress(TLine &, const TPortJob &) override { Dirty = true; }

private:
  std::string TerminalLine(const TPortJob &Job, std::size_t LabelWidth) const {
    std::string Line = Label(Job);
    // Pads the label so that the columns line up. The maximum keeps a label longer than LabelWidth
    // from being cut.
    Line.resize(std::max(LabelWidth, Line.size()), ' ');
    // While programming the column names the stage: the blocks are
    // written, then verified.
    const TJobPhase Now = PhaseOf(Job);
    std::string Phase = Now == TJobPhase::Programming ? "writing" : JobPhaseName(Now);
    // 11 is the length of "not updated", the longest phase name shown here.
    Phase.resize(std::max<std::size_t>(11, Phase.size()), ' ');
    Line += "  " + Phase + "  ";
    if (Job.Running() && Now == TJobPhase::Connecting)
      return Line + "...";
    // A job that ended without an update shows its reason in place of the bar; an updated one goes
    // on and shows a full bar.
    if (Job.OutcomeNow() && !Updated(Job))
      return Line + ReasonOf(Job);
    // With 100 blocks, Done = 150 gives 150 * 16 / 200 = 12 filled cells and 4 empty ones. The
    // division rounds down, so the bar is full only when everything is done.
    const int Filled = Done(Job) * BarWidth / (2 * Blocks);
    Line += '[';
    Line.append(static_cast<std::size_t>(Filled), '#');
    Line.append(static_cast<std::size_t>(BarWidth - Filled), '-');
    Line += "]  ";
    Line += std::to_string(Percent(Job)) + "%  " + StageWords(Job);
    // The time left before the server's name: a narrow terminal cuts the end.
    const std::string Left = LeftWords(Job);
    if (!Left.empty())
      Line += "  " + Left;
    const std::string Found = Job.Identity().empty() ? std::string() : "XEDOSERV " + EscapedBytes(Job.Identity());
    return Found.empty() ? Line : Line + "  " + Found;
  }

  // Moves up over the drawn lines, to the first column, and clears to the end of the screen. This
  // holds only if each line took one row and nothing was printed since. The test for 0 matters
  // because terminals take a count of 0 as 1.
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
    // One column is left free and longer lines are cut: a line that wrapped would take two rows,
    // and Erase would move up too few.
    const auto Cols = static_cast<std::size_t>(TerminalWidth(Out) - 1);
    Erase();
    for (const TLine &L : Lines) {
      std::string Text = TerminalLine(*L.Job, Width);
      if (Text.size() > Cols)
        Text.resize(Cols);
      std::fprintf(Out, "%s\n", Text.c_str());
    }
    // Remembers how far the next Erase has to go up.
    Drawn = static_cast<int>(Lines.size());
    std::fflush(Out);
    Dirty = false;
  }

  int Drawn = 0;     // terminal lines drawn below the cursor's start
  // Set by ShowStep and ShowProgress, cleared by Draw, and asked for by Tick.
  bool Dirty = false;
  std::vector<std::string> Deferred; // failure words held back while lines are live
};

// ------------------------------------------------------------- JSON lines

class TJsonReporter : public TReporter {
public:
  TJsonReporter(int Blocks, std::FILE *Out, std::FILE *Err) : TReporter(Blocks, Out, Err) {}

  void Begin(const std::vector<TPortJob *> &Jobs, const std::string &FirmwareTitle,
             const std::string &Source) override {
    AddLines(Jobs);
    // QJsonObject keeps its keys sorted, so the order of the inserts does not show in the output.
    QJsonObject O;
    O.insert(QStringLiteral("event"), QStringLiteral("start"));
    O.insert(QStringLiteral("firmware"), Q(FirmwareTitle));
    O.insert(QStringLiteral("source"), Q(Source));
    O.insert(QStringLiteral("blocks"), Blocks);
    // A scan has no port of its own yet and is left out: a run that only scans gives an empty list
    // and "scan" true.
    QJsonArray Ports;
    for (TPortJob *J : Jobs)
      if (!J->IsScan())
        Ports.append(Q(J->PortLabel()));
    O.insert(QStringLiteral("ports"), Ports);
    O.insert(QStringLiteral("scan"), Jobs.size() == 1 && Jobs.front()->IsScan());
    // Without signature information the keys are absent altogether, which differs from "signed"
    // being false.
    if (Signature) {
      O.insert(QStringLiteral("signed"), Signature->Signed());
      O.insert(QStringLiteral("signature"), QString::fromLatin1(SignatureStateName(Signature->State)));
      // The signer's details appear only for a verified signature; in any other state the event
      // carries just "signed" and "signature".
      if (Signature->State == TSignatureState::Verified) {
        O.insert(QStringLiteral("signer"), Q(Signature->KeyId));
        O.insert(QStringLiteral("signer_name"), Q(EscapedText(Signature->Signer)));
        O.insert(QStringLiteral("trusted_comment"), Q(EscapedText(Signature->TrustedComment)));
      }
    }
    Emit(O);
  }

  // Expects a job that has its outcome: the failure branch dereferences OutcomeNow without a test.
  void Finished(const TPortJob &Job) override {
    const bool Failed = !Updated(Job);
    QJsonObject O;
    O.insert(QStringLiteral("event"), QStringLiteral("result"));
    O.insert(QStringLiteral("port"), JsonPort(Job));
    O.insert(QStringLiteral("outcome"), QString::fromLatin1(OutcomeNameOf(Job)));
    O.insert(QStringLiteral("reason"), Q(ReasonOf(Job)));
    InsertIdentity(O, Job);
    if (Failed) {
      const TFailure &F = Job.Failure();
      O.insert(QStringLiteral("message"), Q(WordsOf(Job)));
      // A null name means that the outcome has no phase to report, and the key is left out.
      if (const char *Phase = OutcomePhaseName(*Job.OutcomeNow()))
        O.insert(QStringLiteral("phase"), QString::fromLatin1(Phase));
      if (F.Address >= 0)
        O.insert(QStringLiteral("address"), Q(Hex4(F.Address)));
      if (!F.SysText.empty())
        O.insert(QStringLiteral("system_error"), Q(F.SysText));
      // For a scan, "tried" is present even when the list is empty; for a named port it is absent.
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

  void Interrupt(const std::string &Words, const QJsonObject &Fields) override {
    EmitWords(QStringLiteral("interrupt"), Words, Fields);
  }

  // Sent for a single port too, so a script can wait for it as the last event. "ports" is the
  // number of jobs here, a scan included, whereas the start event lists port names.
  void End(int ExitCode) override {
    QJsonObject O;
    O.insert(QStringLiteral("event"), QStringLiteral("done"));
    O.insert(QStringLiteral("updated"), UpdatedCount());
    O.insert(QStringLiteral("ports"), static_cast<int>(Lines.size()));
    O.insert(QStringLiteral("exit_code"), ExitCode);
    Emit(O);
  }

protected:
  void Notice(const std::string &Words, const QJsonObject &Fields) override {
    EmitWords(QStringLiteral("notice"), Words, Fields);
  }

  // The identity is added as soon as the job knows it, so events from before that have no
  // "identity" key.
  void ShowStep(TLine &Line, const TPortJob &Job, bool NewPhase) override {
    if (!NewPhase)
      return;
    QJsonObject O;
    O.insert(QStringLiteral("event"), QStringLiteral("phase"));
    O.insert(QStringLiteral("port"), JsonPort(Job));
    O.insert(QStringLiteral("phase"), QString::fromLatin1(JobPhaseName(*Line.LastPhase)));
    InsertIdentity(O, Job);
    Emit(O);
  }

  // "done" runs up to "total", which counts each block twice: 200 for 100 blocks. "seconds_left"
  // is missing while the time is unknown.
  void ShowProgress(TLine &Line, const TPortJob &Job) override {
    if (!ProgressDue(Line))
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

private:
  // The event Event with Fields, and Words on standard error.
  void EmitWords(const QString &Event, const std::string &Words, const QJsonObject &Fields) {
    // Works on a copy, as the caller's fields are constant. An "event" already among them would be
    // replaced by the one given.
    QJsonObject O = Fields;
    O.insert(QStringLiteral("event"), Event);
    Emit(O);
    Warn(Words);
  }

  // The compact form holds no line breaks, and those inside strings are escaped, so one object is
  // exactly one line. The flush hands it to a reading script at once.
  void Emit(const QJsonObject &Object) {
    const QByteArray Text = QJsonDocument(Object).toJson(QJsonDocument::Compact);
    std::fwrite(Text.constData(), 1, static_cast<std::size_t>(Text.size()), Out);
    std::fputc('\n', Out);
    std::fflush(Out);
  }
};

// ------------------------------------------------------------------ quiet

// What a quiet run shows: only the outcomes and the notices reach the
// style's reporter.
class TQuietReporter : public TReporter {
public:
  // Owns the reporter it wraps. The base gets the streams as well, because notices are printed by
  // this object and not by the wrapped one.
  TQuietReporter(std::unique_ptr<TReporter> Shown, int Blocks, std::FILE *Out, std::FILE *Err)
      : TReporter(Blocks, Out, Err), Shown(std::move(Shown)) {}

  void Begin(const std::vector<TPortJob *> &, const std::string &, const std::string &) override {}
  void StepChanged(const TPortJob &) override {}
  void Progressed(const TPortJob &) override {}
  // The wrapped reporter never had its Begin called and has no lines. Its Finished must therefore
  // work from the job alone, without LineOf or LastPhase.
  void Finished(const TPortJob &Job) override { Shown->Finished(Job); }
  // A request to stop is shown in full; a notice only in words on standard
  // error (its JSON event is left out), as TReporter::Notice does.
  void Interrupt(const std::string &Words, const QJsonObject &Fields) override { Shown->Interrupt(Words, Fields); }
  void Tick() override {}
  // Not passed on: without lines, the wrapped reporter would count 0 ports.
  void End(int) override {}

private:
  std::unique_ptr<TReporter> Shown;
};

} // namespace

std::unique_ptr<TReporter> TReporter::Make(TStyle Style, bool Quiet, int Blocks, std::FILE *Out, std::FILE *Err) {
  if (Quiet) {
    // Only outcomes remain: a terminal has nothing to redraw and gets the
    // plain lines.
    const TStyle Shown = Style == TStyle::Json ? TStyle::Json : TStyle::Plain;
    // The inner call passes false for Quiet, so the recursion ends after one level.
    return std::make_unique<TQuietReporter>(Make(Shown, false, Blocks, Out, Err), Blocks, Out, Err);
  }
  switch (Style) {
  case TStyle::Json: return std::make_unique<TJsonReporter>(Blocks, Out, Err);
  case TStyle::Terminal: return std::make_unique<TTerminalReporter>(Blocks, Out, Err);
  case TStyle::Plain: break;
  }
  return std::make_unique<TPlainReporter>(Blocks, Out, Err);
}
