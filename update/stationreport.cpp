// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The lines and events of xedo-update --station (see stationreport.h).
#include "stationreport.h"

#include "escape.h"
#include "reasonwords.h"
#include "updatequeue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Turns what the station run signals into text lines or JSON objects, one to a line. Tile, Unit,
// Gone and HistoryFailed are connected to the run by the constructor, while Begin, StopRequested
// and End are called from outside. Text goes through Say to Out and through Warn to Err; events
// are filled in key by key and written by Emit. Seen holds what was last told of each port, which
// is how Tile tells a real change from a repeated one.
QString Q(const std::string &S) { return QString::fromStdString(S); }

// Names and texts from outside, on one line.
std::string Printable(const std::string &Text) { return EscapedBytes(Text, EscapeControls); }

// Compact form has no line breaks, and those inside strings are escaped, so an object stays on one
// line. The flush lets a program reading through a pipe see it at once.
void Emit(std::FILE *Out, const QJsonObject &O) {
  const QByteArray Text = QJsonDocument(O).toJson(QJsonDocument::Compact);
  std::fwrite(Text.constData(), 1, static_cast<std::size_t>(Text.size()), Out);
  std::fputc('\n', Out);
  std::fflush(Out);
}

// QJsonObject keeps its keys sorted, so the order of the inserts here and in the callers does not
// show in the output; readers must go by key.
QJsonObject Event(const char *Name, const TStationPosition &P) {
  QJsonObject O;
  O.insert(QStringLiteral("event"), QString::fromLatin1(Name));
  O.insert(QStringLiteral("position"), Q(P.Name));
  O.insert(QStringLiteral("port"), Q(P.Port));
  return O;
}

// Keeps the low 16 bits: 10 gives 0x000A. A negative number would come out as a plausible block
// (-1 as 0xFFFF), so the caller tests for it first.
std::string Hex4(int A) {
  char Buf[16];
  std::snprintf(Buf, sizeof Buf, "0x%04X", static_cast<unsigned>(A) & 0xFFFFu);
  return Buf;
}

// An interruption goes before the failure, whose reason is then not looked at.
std::string WordsOf(const TOutcome &O) {
  return O.Interrupted ? InterruptedWords(O.Programming) : FailureWords(O.Failure, O.Programming);
}

std::string Label(const TStationPosition &P) { return Printable(P.Name) + " " + Printable(P.Port); }

} // namespace

// Seen gets one entry per port here and is indexed with the run's own port index, so it relies on
// the port count staying the same.
TStationReport::TStationReport(TStationRun &StationRun, const TStationRelease &StationRelease, bool AsJson,
                               bool BeQuiet, std::FILE *OutFile, std::FILE *ErrFile)
    : Run(StationRun), Release(StationRelease), Json(AsJson), Quiet(BeQuiet), Out(OutFile), Err(ErrFile),
      Seen(Run.PortCount()) {
  connect(&Run, &TStationRun::TileChanged, this, &TStationReport::Tile);
  connect(&Run, &TStationRun::UnitEnded, this, &TStationReport::Unit);
  connect(&Run, &TStationRun::TakenAway, this, &TStationReport::Gone);
  connect(&Run, &TStationRun::HistoryFailed, this, &TStationReport::HistoryFailed);
}

// Writes the line as it is; callers must escape names and texts from outside first, as Label does.
void TStationReport::Say(const std::string &Line) {
  std::fputs(Line.c_str(), Out);
  std::fputc('\n', Out);
  std::fflush(Out);
}

// Out is flushed first so that the two streams keep their order when both end in the same terminal
// or file.
void TStationReport::Warn(const std::string &Words) {
  std::fflush(Out);
  std::fprintf(Err, "xedo-update: %s\n", Printable(Words).c_str());
  std::fflush(Err);
}

void TStationReport::Begin() {
  const TStationSetup &S = Run.Setup();
  const std::string Title = ImageTitle(Release.Image);
  if (!Json) {
    if (!Quiet)
      Say("Station " + Printable(S.Name) + ": " + std::to_string(S.Positions.size()) + " ports, sending " +
          Printable(Title) + " (" + Printable(Release.Source) +
          (Release.Signature ? ", " + SignatureWords(*Release.Signature) : std::string()) +
          "). Connect the servers; Ctrl+C stops between units.");
    return;
  }
  if (Quiet)
    return;
  QJsonObject O;
  O.insert(QStringLiteral("event"), QStringLiteral("station"));
  O.insert(QStringLiteral("name"), Q(S.Name));
  QJsonArray Ports;
  for (const TStationPosition &P : S.Positions) {
    QJsonObject Entry;
    Entry.insert(QStringLiteral("position"), Q(P.Name));
    Entry.insert(QStringLiteral("port"), Q(P.Port));
    Ports.append(Entry);
  }
  O.insert(QStringLiteral("ports"), Ports);
  O.insert(QStringLiteral("record_every_unit"), S.RecordEveryUnit);
  O.insert(QStringLiteral("firmware"), Q(Title));
  O.insert(QStringLiteral("source"), Q(Release.Source));
  O.insert(QStringLiteral("blocks"), MakeUpdateQueue(Release.Image).Blocks);
  // Without a signature check both keys are left out, which a reader can tell from "signed" being
  // false.
  if (Release.Signature) {
    O.insert(QStringLiteral("signed"), Release.Signature->Signed());
    O.insert(QStringLiteral("signer"), Q(Release.Signature->KeyId));
  }
  Emit(Out, O);
}

// Serves two outputs: a port problem goes to standard error in text and JSON alike, while state
// and progress exist only as events. What was seen is noted before any return, so it stays current
// in every mode.
void TStationReport::Tile(int Index) {
  const TStationJob &J = Run.Port(static_cast<std::size_t>(Index));
  const TTileShown &T = J.Tile();
  TPortSeen &Was = Seen[static_cast<std::size_t>(Index)];
  // Must be worked out before Was is overwritten. Told makes the first call count even when the
  // port is Waiting, the same as the default. AtRest is compared on its own because a port can
  // come to rest with its state unchanged: Updated, then Updated at rest, gives two events.
  const bool NewState = !Was.Told || T.State != Was.State || T.AtRest != Was.AtRest;
  Was.State = T.State;
  Was.AtRest = T.AtRest;
  Was.Told = true;

  // A port that cannot be used: said once, and again only when the reason
  // changes or after it could be used again.
  if (T.State == TPortState::PortProblem) {
    const std::string Why = FailureWords(T.Failure, false);
    // The same reason twice in a row is said once; reason A, then B, is said both times.
    if (Why != Was.Problem && !Quiet)
      Warn(Label(J.Position()) + ": the port cannot be used: " + Why);
    Was.Problem = Why;
  } else if (T.State != TPortState::Stopped) {
    // Stopped does not count as being usable again, so the reason noted survives it. After any
    // other state the same problem is said anew.
    Was.Problem.clear();
  }
  if (!Json || Quiet)
    return;
  if (NewState) {
    QJsonObject O = Event("port", J.Position());
    O.insert(QStringLiteral("state"), QString::fromLatin1(PortStateName(T.State)));
    if (!T.Identity.empty())
      O.insert(QStringLiteral("identity"), Q(EscapedBytes(T.Identity)));
    if (T.State == TPortState::PortProblem || T.State == TPortState::Failed) {
      O.insert(QStringLiteral("reason"), T.Interrupted ? QString::fromLatin1(InterruptedReasonName)
                                                       : QString::fromLatin1(ReasonName(T.Failure.Reason)));
      O.insert(QStringLiteral("message"), Q(Printable(T.Interrupted ? InterruptedWords(T.Programmed)
                                                                    : FailureWords(T.Failure, T.Programmed))));
    }
    if (T.AtRest)
      O.insert(QStringLiteral("stopped"), true);
    // insert() replaces a value under the same key, so on a failed port this message takes the
    // place of the failure's words, while "reason" still names the failure.
    if (T.AtRest && !T.StopWhy.empty())
      O.insert(QStringLiteral("message"), Q("the history cannot be written: " + Printable(T.StopWhy)));
    Emit(Out, O);
    // Lets the first progress after a change of state out at once, even in this same call, instead
    // of holding it to the second begun before.
    Was.LastProgress.invalidate();
  }
  // isValid() is asked first because elapsed() means nothing on a timer not started. Changes at 0,
  // 400 and 1000 ms give events at 0 and 1000; the one between is dropped, not sent later.
  if (T.State == TPortState::Updating && !T.Progress.empty() &&
      (!Was.LastProgress.isValid() || Was.LastProgress.elapsed() >= 1000)) {
    Was.LastProgress.start();
    QJsonObject O = Event("progress", J.Position());
    O.insert(QStringLiteral("percent"), T.Percent);
    // A negative time means it is not known, and the key is left out. The division drops the
    // fraction: 12900 ms gives 12.
    if (T.MsLeft >= 0)
      O.insert(QStringLiteral("seconds_left"), static_cast<qint64>(T.MsLeft / 1000));
    Emit(Out, O);
  }
}

// Works from the outcome passed in, not from the port's tile. Any kind other than Updated is
// reported as failed.
void TStationReport::Unit(int Index, const TOutcome &O) {
  const TStationPosition &P = Run.Port(static_cast<std::size_t>(Index)).Position();
  const bool Ok = O.Kind == TOutcomeKind::Updated;
  const std::string Id = O.Identity.empty() ? std::string("(no identity)") : EscapedBytes(O.Identity);
  if (!Json) {
    if (Ok)
      Say(Label(P) + ": updated " + Id + " in " + ClockDuration(O.DurationMs));
    else
      Say(Label(P) + ": failed " + Id + " (" + OutcomeReasonName(O) + ")");
    if (!Ok)
      Warn(Label(P) + ": " + WordsOf(O));
    return;
  }
  QJsonObject E = Event("unit", P);
  if (!O.Identity.empty())
    E.insert(QStringLiteral("identity"), Q(EscapedBytes(O.Identity)));
  E.insert(QStringLiteral("outcome"), QString::fromLatin1(OutcomeName(O.Kind)));
  E.insert(QStringLiteral("reason"), QString::fromLatin1(OutcomeReasonName(O)));
  // A null name means there is no phase to tell, so the key is left out.
  if (const char *Phase = OutcomePhaseName(O))
    E.insert(QStringLiteral("phase"), QString::fromLatin1(Phase));
  // Block 0 is a real block and is told as 0x0000; only a negative number means none.
  if (!Ok && O.Block() >= 0)
    E.insert(QStringLiteral("block"), Q(Hex4(O.Block())));
  if (O.DurationMs >= 0)
    E.insert(QStringLiteral("duration_ms"), static_cast<qint64>(O.DurationMs));
  if (!Ok)
    E.insert(QStringLiteral("message"), Q(Printable(WordsOf(O))));
  Emit(Out, E);
}

// Only events tell of a unit taken away; the text form prints nothing for it.
void TStationReport::Gone(int Index, const std::string &Identity) {
  if (!Json || Quiet)
    return;
  QJsonObject E = Event("taken-away", Run.Port(static_cast<std::size_t>(Index)).Position());
  if (!Identity.empty())
    E.insert(QStringLiteral("identity"), Q(EscapedBytes(Identity)));
  Emit(Out, E);
}

// The words are built once so that standard error and the event agree. In JSON they still go to
// Err as well, which leaves Out with nothing but objects.
void TStationReport::HistoryFailed(const QString &Error, bool Halting) {
  const std::string Words = "the history cannot be written (" + Error.toStdString() + ")" +
                            (Halting ? ": every unit must be recorded, so no more units are updated"
                                     : "; the station goes on without it");
  Warn(Words);
  if (!Json)
    return;
  QJsonObject E;
  E.insert(QStringLiteral("event"), QStringLiteral("history"));
  E.insert(QStringLiteral("message"), Q(Printable(Words)));
  E.insert(QStringLiteral("halting"), Halting);
  Emit(Out, E);
}

// Only reports: the run has already decided, and Answer is its decision. The names appear in the
// words for Waiting alone, but the event lists them whatever the answer.
void TStationReport::StopRequested(const std::string &Signal, TStationRun::TStopAnswer Answer,
                                   const std::vector<std::string> &Programming) {
  std::string Names;
  QJsonArray List;
  for (const std::string &P : Programming) {
    // The list for people is escaped and joined, so positions A and B give "A, B"; the JSON array
    // takes the names unescaped, as the JSON writer does its own escaping.
    Names += (Names.empty() ? "" : ", ") + Printable(P);
    List.append(Q(P));
  }
  std::string Words;
  // Stands for the Stopping answer; the other two cases replace it.
  const char *Action = "stopping";
  switch (Answer) {
  case TStationRun::TStopAnswer::Stopping: Words = Signal + ": stopping; no server is being reprogrammed."; break;
  case TStationRun::TStopAnswer::Waiting:
    Action = "waiting";
    Words = Signal + ": still reprogramming " + Names +
            ": the station stops once " + (Programming.size() > 1 ? "those servers are" : "that server is") +
            " done. To stop at once, press Ctrl+C again (or send the signal again) within five seconds; " +
            (Programming.size() > 1 ? "those servers" : "that server") +
            " will then be unusable until updated again.";
    break;
  case TStationRun::TStopAnswer::Now:
    Action = "stopped";
    Words = Signal + ": stopping now.";
    break;
  }
  Warn(Words);
  if (!Json)
    return;
  QJsonObject E;
  E.insert(QStringLiteral("event"), QStringLiteral("interrupt"));
  E.insert(QStringLiteral("signal"), Q(Signal));
  E.insert(QStringLiteral("action"), QString::fromLatin1(Action));
  E.insert(QStringLiteral("programming"), List);
  E.insert(QStringLiteral("message"), Q(Printable(Words)));
  Emit(Out, E);
}

// The exit code appears only in the event. A negative mean stands for no mean to give, and both
// forms then leave it out.
void TStationReport::End(int ExitCode) {
  const TShiftCounts &C = Run.Counts();
  if (!Json) {
    std::string Line = "Station stopped: " + std::to_string(C.Updated()) + " updated, " +
                       std::to_string(C.Failed()) + " failed";
    std::string By;
    // Joins the counts by reason: reasons A twice and B once end the line with "(A 2, B 1)". With
    // no failures the brackets are left out.
    for (const auto &[Reason, N] : C.FailedByReason())
      By += (By.empty() ? "" : ", ") + Reason + " " + std::to_string(N);
    if (!By.empty())
      Line += " (" + By + ")";
    if (C.MeanUnitMs() >= 0)
      Line += ", " + ClockDuration(C.MeanUnitMs()) + " per unit updated";
    Say(Line + ".");
    return;
  }
  QJsonObject E;
  E.insert(QStringLiteral("event"), QStringLiteral("done"));
  E.insert(QStringLiteral("updated"), C.Updated());
  E.insert(QStringLiteral("failed"), C.Failed());
  QJsonObject By;
  for (const auto &[Reason, N] : C.FailedByReason())
    By.insert(Q(Reason), N);
  // Inserted even when empty, so a reader finds this object in every "done" event.
  E.insert(QStringLiteral("failed_by_reason"), By);
  if (C.MeanUnitMs() >= 0)
    E.insert(QStringLiteral("unit_ms"), static_cast<qint64>(C.MeanUnitMs()));
  E.insert(QStringLiteral("exit_code"), ExitCode);
  Emit(Out, E);
}
