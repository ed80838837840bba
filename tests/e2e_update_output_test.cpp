// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What xedo-update prints, byte for byte, in each style (plain, terminal,
// JSON, each also quiet): the reporter is driven with jobs in given states,
// without engines, and its standard output and standard error are compared
// whole. Each job makes at most one progress report, so that the once a
// second limit of the progress lines never comes into play.
#include "fwimage.h"
#include "portjob.h"
#include "reasonwords.h"
#include "reporter.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The expected texts below are built on this value: "4 blocks" in the start line, "total":8 in
// JSON (each block is written and then verified) and percentages in eighths. Changing it means
// working out those texts again.
constexpr int Blocks = 4;

// A job that shows the states the test gives it.
class TShownJob : public TPortJob {
public:
  // A job for a named port passes it as Fixed with an empty ScanList; a scanning job passes an
  // empty Fixed and the ports to try.
  TShownJob(const std::string &Fixed, std::vector<std::string> ScanList)
      : TPortJob(Fixed, std::move(ScanList), Image()) {}
  // Makes the base's Show callable from the tests. The functions below always call it before the
  // reporter call that is to print the new state, as the reporter is handed the job and not the
  // state.
  void Set(const TJobState &State) { Show(State); }

private:
  // The base class is constructed before any member of this class, so the image it is given cannot
  // be a member. A static local is built on first use, is shared by all the jobs and outlives
  // them.
  static const TFwImage &Image() {
    static const TFwImage Blank = TFwImage::Blank();
    return Blank;
  }
};

// A stream of the test's own, read back whole.
class TCapture {
public:
  // tmpfile opens the file for both writing and reading and has it deleted when it is closed, so a
  // run leaves nothing behind and tests cannot mix their output.
  TCapture() : File(std::tmpfile()) {}
  ~TCapture() {
    // tmpfile returns null when it cannot create a file, and fclose must not be given null.
    if (File)
      std::fclose(File);
  }
  // Two copies would hold the same FILE and both destructors would close it.
  TCapture(const TCapture &) = delete;
  TCapture &operator=(const TCapture &) = delete;
  std::FILE *Get() const { return File; }
  // Can be const because only the file behind the pointer changes. Each call starts again from the
  // beginning, so a second call returns the whole text again, and afterwards the position is at
  // the end.
  std::string Text() const {
    // What the reporter wrote may still be in the stream's buffer. C also requires a flush or a
    // repositioning between writing to a stream and reading from it.
    std::fflush(File);
    std::rewind(File);
    std::string All;
    char Buf[512];
    std::size_t N = 0;
    // The last read is usually shorter than the buffer, so N and not a terminating zero gives the
    // length; this keeps every byte as it was written, escape sequences included. A result of 0
    // means end of file or a read error, and both end the loop.
    while ((N = std::fread(Buf, 1, sizeof Buf, File)) > 0)
      All.append(Buf, N);
    return All;
  }

private:
  std::FILE *File;
};

// A job's state as its session would show it: the step, and while
// programming the bar at Pos with its stage (the blocks written, then
// verified) and the time left when known.
TJobState State(const std::string &Port, std::uint8_t Step, int Pos = 0, long long MsLeft = -1) {
  // Outcome stays unset here: a state from this function is that of a job still running, until the
  // caller adds an outcome to it.
  TJobState S;
  S.Port = Port;
  S.View.Step = Step;
  S.View.Protect = Step == stProgramming;
  TProgressView &P = S.View.Progress;
  // The progress fields below are filled in for every step, but the bar is marked visible only
  // while programming, so a connecting state carries figures that are not meant to be shown.
  P.Visible = Step == stProgramming;
  P.Pos = Pos;
  // With 4 blocks Max is 10, two more than the 8 steps that the percentage and the JSON "total"
  // count. The two must not be taken for the same number.
  P.Max = 2 + 2 * Blocks;
  // Integer division drops the fraction: Pos 3 gives 300 / 8 = 37, Pos 5 gives 62, Pos 6 gives 75
  // and Pos 8 gives 100. Pos is expected to lie between 0 and 2 * Blocks.
  P.Percent = Pos * 100 / (2 * Blocks);
  // Pos 0 to 3 is writing and 4 to 8 is verifying, so Pos 4, with all blocks written, already
  // counts as verifying with none done.
  P.Stage = Pos < Blocks ? TStage::Writing : TStage::Verifying;
  // Counts within the stage and not over the whole run: Pos 3 is 3/4 written, Pos 5 is 1/4
  // verified and Pos 8 is 4/4 verified.
  P.StageDone = Pos < Blocks ? Pos : Pos - Blocks;
  P.StageTotal = Blocks;
  // The default of -1 stands for a time not known; the expected lines made from it show no time
  // left.
  P.MsLeft = MsLeft;
  return S;
}

// An outcome of Kind, with the programming it had.
TOutcome Ended(TOutcomeKind Kind, bool Programming) {
  // Leaves Failure and Interrupted as TOutcome sets them; callers that need a reason fill it in
  // afterwards.
  TOutcome O;
  O.Kind = Kind;
  O.Programming = Programming;
  return O;
}

// Two ports: the first is updated, the second fails while verifying (it
// turns from connecting straight to verifying on its only progress).
void TwoPorts(TReporter &R) {
  // Both jobs are locals whose addresses go to the reporter, so the run has to reach End before
  // this function returns.
  TShownJob A("/dev/ttyA", {}), B("/dev/ttyB", {});
  // In the terminal style this already draws a "connecting" row for each job, before any state is
  // set. The StepChanged calls that follow add no output there, while plain and JSON print a line
  // for each of them.
  R.Begin({&A, &B}, "XEDO 2.10", "built-in");
  A.Set(State("/dev/ttyA", stConnecting));
  R.StepChanged(A);
  B.Set(State("/dev/ttyB", stConnecting));
  R.StepChanged(B);
  A.Set(State("/dev/ttyA", stProgramming));
  R.StepChanged(A);
  // Pos 3 is expected as 37%, 3/4 blocks written and, in the terminal, 6 of the 16 cells of the
  // bar.
  A.Set(State("/dev/ttyA", stProgramming, 3));
  R.Progressed(A);
  // The terminal style redraws here and not in Progressed. The five redraws expected for this run
  // come from the two ticks, the two Finished calls and End, which is why the last picture appears
  // twice.
  R.Tick();
  // There is no StepChanged for B before this, so "programming" is never printed for it. Its stage
  // is announced as "verifying" by the progress report itself, just before the line with 62% and
  // 1/4 blocks.
  B.Set(State("/dev/ttyB", stProgramming, 5));
  R.Progressed(B);
  R.Tick();
  // Keeps the position of the last report, as a job that breaks off would, and adds the outcome on
  // top.
  TJobState Failed = State("/dev/ttyB", stProgramming, 5);
  // Programming is true because blocks had already been written; the expected message then says
  // that the server cannot be used until it is updated. In JSON this kind is spelled "error", in
  // the other styles "failed".
  Failed.Outcome = Ended(TOutcomeKind::Failed, true);
  Failed.Outcome->Failure.Reason = TReason::LineLost;
  Failed.Outcome->Failure.Phase = TPhase::Verifying;
  Failed.Outcome->Failure.Port = "/dev/ttyB";
  // Expected in hexadecimal with capital digits, as "block 0x1A40" in the message and as the
  // string "0x1A40" in JSON, where it is not a number.
  Failed.Outcome->Failure.Address = 0x1A40;
  Failed.Outcome->Failure.SysText = "Input/output error";
  B.Set(Failed);
  R.Finished(B);
  // Pos 8 is the last step: 100% and 4/4 blocks. The updated row of the terminal keeps showing
  // this full bar.
  TJobState Updated = State("/dev/ttyA", stProgramming, 2 * Blocks);
  Updated.Outcome = Ended(TOutcomeKind::Updated, true);
  A.Set(Updated);
  // A finishes after B although it was given first. Result lines follow the order of these calls,
  // while the terminal rows keep the order given to Begin.
  R.Finished(A);
  // The argument is the exit code, which JSON repeats in its "done" event. The count in "1 of 2
  // servers updated." is not passed in; the reporter has it from the outcomes.
  R.End(1);
}

// A scan stopped by a signal while it tries its second port.
void ScanStopped(TReporter &R) {
  // With no fixed port the start line says "to the first server found", and the JSON start event
  // has "scan":true and an empty "ports" list.
  TShownJob Scan("", {"/dev/ttyUSB0", "/dev/ttyUSB1"});
  R.Begin({&Scan}, "XEDO 2.10", "xedo.hex");
  Scan.Set(State("/dev/ttyUSB0", stConnecting));
  R.StepChanged(Scan);
  // The port changes but the step does not, so plain and JSON print nothing for the second port.
  // Only the terminal, which draws its row anew, shows /dev/ttyUSB1.
  Scan.Set(State("/dev/ttyUSB1", stConnecting));
  R.StepChanged(Scan);
  R.Tick();
  // These fields become the JSON "interrupt" event, which a quiet run prints too. QJsonObject
  // keeps its keys sorted, so the order of the inserts has no effect on the expected bytes.
  QJsonObject Fields;
  Fields.insert(QStringLiteral("signal"), QStringLiteral("SIGINT"));
  Fields.insert(QStringLiteral("programming"), QJsonArray());
  Fields.insert(QStringLiteral("action"), QStringLiteral("stopped"));
  // The text goes to standard error in every style, after the "xedo-update: " prefix. The terminal
  // redraws its row as well, which is why the row of /dev/ttyUSB1 is expected twice: once for the
  // tick and once for this call.
  R.Interrupt("SIGINT: stopping now.", Fields);
  // An empty port, as the scan settled on none: the result is expected under "auto-scan" alone,
  // without a device name.
  TJobState Stopped = State("", stConnecting);
  Stopped.Outcome = Ended(TOutcomeKind::NotFound, false);
  // Takes precedence over the reason set below: the results are expected to say "interrupted" and
  // not to give a reason for a missing answer, while the JSON outcome stays "not-found".
  Stopped.Outcome->Interrupted = true;
  Stopped.Outcome->Failure.Reason = TReason::NoAnswer;
  Stopped.Outcome->Failure.Phase = TPhase::Sync;
  // Expected as the "tried" list of the JSON result, in this order.
  Stopped.Outcome->Failure.PortsTried = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
  Scan.Set(Stopped);
  R.Finished(Scan);
  // JSON expects "ports":1 in the "done" event, because it counts jobs and not the ports that the
  // scan tried. With a single job, plain and terminal print no closing count.
  R.End(2);
}

// One port whose answers come slowly: the notice, once, while programming
// (a JSON "notice" event, but for a quiet run; the words in every style).
// What holds the answers (Hold) names the port.
void SlowAnswersHeld(TReporter &R, const TLineHold &Hold, int AnswerUs, long long UpdateMs) {
  // Refers into Hold, which the callers build as a temporary; it lives until the call they make
  // here has ended, so the reference stays valid throughout.
  const std::string &Port = Hold.Port;
  TShownJob A(Port, {});
  R.Begin({&A}, "XEDO 2.10", "built-in");
  // The first state set is already programming, so plain and JSON have no "connecting" line; the
  // terminal still has one, drawn by Begin.
  A.Set(State(Port, stProgramming));
  R.StepChanged(A);
  R.Tick();
  TSlowLine Slow;
  // In microseconds, printed in milliseconds to one decimal: 16040 gives "16.0 ms" in the words
  // and 16 in JSON, and 6880 gives 6.9.
  Slow.AnswerUs = AnswerUs;
  Slow.WireUs = 2292;
  // In milliseconds. 447000 is 7.45 minutes and reads "about 7 min", while JSON gives the whole
  // 447 seconds.
  Slow.UpdateMs = UpdateMs;
  // Shows that the two forms round differently: 63.9 seconds is "64 s" in the words but 63 in the
  // JSON "wire_update_seconds", where the fraction is dropped.
  Slow.WireUpdateMs = 63'900;
  Slow.Hold = Hold;
  R.SlowLine(A, Slow);
  TJobState Updated = State(Port, stProgramming, 2 * Blocks);
  Updated.Outcome = Ended(TOutcomeKind::Updated, true);
  A.Set(Updated);
  R.Finished(A);
  R.End(0);
}

// The 16 in the hold is the latency timer's present value in milliseconds, expected as "now 16 ms"
// and as "latency_timer_ms". The trigger level is left out of the initialiser, and no
// "fifo_trigger_bytes" is expected.
void SlowAnswers(TReporter &R) {
  SlowAnswersHeld(R, {THoldFix::LowLatencyOff, "/dev/ttyUSB0", 16, "/sys/class/tty/ttyUSB0/device/latency_timer"},
                  16'040, 447'000);
}

// A 16550 whose receive FIFO holds each answer: the trigger level in JSON.
void SlowFifoAnswers(TReporter &R) {
  // Here -1 says that there is no latency timer, so JSON has no "latency_timer_ms", and the last
  // value, 8, is the trigger level in bytes.
  SlowAnswersHeld(R, {THoldFix::FifoTrigger, "/dev/ttyS1", -1, "/sys/class/tty/ttyS1/rx_trig_bytes", 8}, 6'880,
                  192'000);
}

// One run and all it must print. Name becomes part of the test's name, so it must be unique in the
// suite and made of letters and digits. Out and Err are the complete texts of the two streams, so
// whatever else is printed fails the case.
struct TOutputCase {
  const char *Name;
  std::function<void(TReporter &)> Run;
  TReporter::TStyle Style;
  bool Quiet;
  const char *Out;
  const char *Err;
};

// Holds nothing of its own: each case gets fresh streams and a fresh reporter in the test body.
class UpdateOutput : public ::testing::TestWithParam<TOutputCase> {};

TEST_P(UpdateOutput, IsPrintedByteForByte) {
  const TOutputCase &C = GetParam();
  // Declared outside the inner block so that the streams outlive the reporter writing to them.
  TCapture Out, Err;
  {
    // The reporter is destroyed at the end of this block, before the streams are read, so that
    // anything it might still write on its way out is part of the comparison.
    const std::unique_ptr<TReporter> R = TReporter::Make(C.Style, C.Quiet, Blocks, Out.Get(), Err.Get());
    C.Run(*R);
  }
  // Both streams are compared even if the first differs, since EXPECT does not end the test.
  EXPECT_EQ(Out.Text(), C.Out);
  EXPECT_EQ(Err.Text(), C.Err);
}

using TStyle = TReporter::TStyle;

// Standard error, the same in every style.
const char *const LineLostWords =
    "xedo-update: /dev/ttyB: The line to the server failed while verifying the blocks (block 0x1A40) (the system "
    "says: Input/output error): was the cable or the adapter unplugged? The server cannot be used until it has been "
    "updated: run the update again.\n";
// Two messages, in the order of the calls: the first is the text given to Interrupt, the second
// comes from the outcome given to Finished.
const char *const StoppedWords =
    "xedo-update: SIGINT: stopping now.\n"
    "xedo-update: auto-scan: Stopped by a signal before the server was found; the server was not changed.\n";

// The figures follow from those in SlowAnswers: 16040 us, 2292 us, 447000 ms and 63900 ms. A
// change there has to be made here and in the JSON "message", which repeats these words after the
// port.
const char *const SlowWords =
    "xedo-update: /dev/ttyUSB0: The server's answers take 16.0 ms each where the line needs 2.3 ms: at this pace "
    "the update takes about 7 min instead of 64 s (the update goes on). The driver of /dev/ttyUSB0 did not take the "
    "request for low latency. To fix it, run \"setserial /dev/ttyUSB0 low_latency\", or write 1 to "
    "/sys/class/tty/ttyUSB0/device/latency_timer (now 16 ms).\n";

// In the terminal texts "\x1B[2A" moves the cursor up two lines, "\r" goes to the first column and
// "\x1B[J" erases to the end of the screen; the number is that of the rows, so runs with one job
// have 1. JSON keys stand in alphabetical order. A quiet run keeps the results, and in JSON the
// interrupt event, but drops start, phase, progress, notice and done. Standard error is the same,
// quiet or not.
INSTANTIATE_TEST_SUITE_P(
    Styles, UpdateOutput,
    ::testing::Values(
        TOutputCase{"TwoPortsPlain", TwoPorts, TStyle::Plain, false,
                    "Sending XEDO 2.10 (built-in, 4 blocks) to 2 ports.\n"
                    "/dev/ttyA: connecting\n"
                    "/dev/ttyB: connecting\n"
                    "/dev/ttyA: programming\n"
                    "/dev/ttyA: 37%  writing 3/4 blocks\n"
                    "/dev/ttyB: verifying\n"
                    "/dev/ttyB: 62%  verifying 1/4 blocks\n"
                    "/dev/ttyB: failed (line-lost)\n"
                    "/dev/ttyA: updated\n"
                    "1 of 2 servers updated.\n",
                    LineLostWords},
        TOutputCase{"TwoPortsPlainQuiet", TwoPorts, TStyle::Plain, true,
                    "/dev/ttyB: failed (line-lost)\n"
                    "/dev/ttyA: updated\n",
                    LineLostWords},
        TOutputCase{"TwoPortsTerminal", TwoPorts, TStyle::Terminal, false,
                    "Sending XEDO 2.10 (built-in, 4 blocks) to 2 ports.\n"
                    "/dev/ttyA  connecting   ...\n"
                    "/dev/ttyB  connecting   ...\n"
                    "\x1B[2A\r\x1B[J/dev/ttyA  writing      [######----------]  37%  3/4 blocks\n"
                    "/dev/ttyB  connecting   ...\n"
                    "\x1B[2A\r\x1B[J/dev/ttyA  writing      [######----------]  37%  3/4 blocks\n"
                    "/dev/ttyB  verifying    [##########------]  62%  1/4 blocks\n"
                    "\x1B[2A\r\x1B[J/dev/ttyA  writing      [######----------]  37%  3/4 blocks\n"
                    "/dev/ttyB  failed       line-lost\n"
                    "\x1B[2A\r\x1B[J/dev/ttyA  updated      [################]  100%  4/4 blocks\n"
                    "/dev/ttyB  failed       line-lost\n"
                    "\x1B[2A\r\x1B[J/dev/ttyA  updated      [################]  100%  4/4 blocks\n"
                    "/dev/ttyB  failed       line-lost\n"
                    "1 of 2 servers updated.\n",
                    LineLostWords},
        TOutputCase{"TwoPortsTerminalQuiet", TwoPorts, TStyle::Terminal, true,
                    "/dev/ttyB: failed (line-lost)\n"
                    "/dev/ttyA: updated\n",
                    LineLostWords},
        TOutputCase{"TwoPortsJson", TwoPorts, TStyle::Json, false,
                    "{\"blocks\":4,\"event\":\"start\",\"firmware\":\"XEDO 2.10\",\"ports\":[\"/dev/ttyA\",\"/dev/ttyB\"],\"scan\":false,\"source\":\"built-in\"}\n"
                    "{\"event\":\"phase\",\"phase\":\"connecting\",\"port\":\"/dev/ttyA\"}\n"
                    "{\"event\":\"phase\",\"phase\":\"connecting\",\"port\":\"/dev/ttyB\"}\n"
                    "{\"event\":\"phase\",\"phase\":\"programming\",\"port\":\"/dev/ttyA\"}\n"
                    "{\"done\":3,\"event\":\"progress\",\"percent\":37,\"port\":\"/dev/ttyA\",\"total\":8}\n"
                    "{\"event\":\"phase\",\"phase\":\"verifying\",\"port\":\"/dev/ttyB\"}\n"
                    "{\"done\":5,\"event\":\"progress\",\"percent\":62,\"port\":\"/dev/ttyB\",\"total\":8}\n"
                    "{\"address\":\"0x1A40\",\"event\":\"result\",\"message\":\"The line to the server failed while verifying the blocks (block 0x1A40) (the system says: Input/output error): was the cable or the adapter unplugged? The server cannot be used until it has been updated: run the update again.\",\"outcome\":\"error\",\"phase\":\"verifying\",\"port\":\"/dev/ttyB\",\"reason\":\"line-lost\",\"system_error\":\"Input/output error\"}\n"
                    "{\"event\":\"result\",\"outcome\":\"updated\",\"port\":\"/dev/ttyA\",\"reason\":\"none\"}\n"
                    "{\"event\":\"done\",\"exit_code\":1,\"ports\":2,\"updated\":1}\n",
                    LineLostWords},
        TOutputCase{"TwoPortsJsonQuiet", TwoPorts, TStyle::Json, true,
                    "{\"address\":\"0x1A40\",\"event\":\"result\",\"message\":\"The line to the server failed while verifying the blocks (block 0x1A40) (the system says: Input/output error): was the cable or the adapter unplugged? The server cannot be used until it has been updated: run the update again.\",\"outcome\":\"error\",\"phase\":\"verifying\",\"port\":\"/dev/ttyB\",\"reason\":\"line-lost\",\"system_error\":\"Input/output error\"}\n"
                    "{\"event\":\"result\",\"outcome\":\"updated\",\"port\":\"/dev/ttyA\",\"reason\":\"none\"}\n",
                    LineLostWords},
        TOutputCase{"ScanPlain", ScanStopped, TStyle::Plain, false,
                    "Sending XEDO 2.10 (xedo.hex, 4 blocks) to the first server found.\n"
                    "auto-scan /dev/ttyUSB0: connecting\n"
                    "auto-scan: not updated (interrupted)\n",
                    StoppedWords},
        TOutputCase{"ScanPlainQuiet", ScanStopped, TStyle::Plain, true,
                    "auto-scan: not updated (interrupted)\n",
                    StoppedWords},
        TOutputCase{"ScanTerminal", ScanStopped, TStyle::Terminal, false,
                    "Sending XEDO 2.10 (xedo.hex, 4 blocks) to the first server found.\n"
                    "/dev/ttyUSB0  connecting   ...\n"
                    "\x1B[1A\r\x1B[Jauto-scan /dev/ttyUSB1  connecting   ...\n"
                    "\x1B[1A\r\x1B[Jauto-scan /dev/ttyUSB1  connecting   ...\n"
                    "\x1B[1A\r\x1B[Jauto-scan  not updated  interrupted\n"
                    "\x1B[1A\r\x1B[Jauto-scan  not updated  interrupted\n",
                    StoppedWords},
        TOutputCase{"ScanTerminalQuiet", ScanStopped, TStyle::Terminal, true,
                    "auto-scan: not updated (interrupted)\n",
                    StoppedWords},
        TOutputCase{"ScanJson", ScanStopped, TStyle::Json, false,
                    "{\"blocks\":4,\"event\":\"start\",\"firmware\":\"XEDO 2.10\",\"ports\":[],\"scan\":true,\"source\":\"xedo.hex\"}\n"
                    "{\"event\":\"phase\",\"phase\":\"connecting\",\"port\":\"/dev/ttyUSB0\"}\n"
                    "{\"action\":\"stopped\",\"event\":\"interrupt\",\"programming\":[],\"signal\":\"SIGINT\"}\n"
                    "{\"event\":\"result\",\"message\":\"Stopped by a signal before the server was found; the server was not changed.\",\"outcome\":\"not-found\",\"port\":\"auto-scan\",\"reason\":\"interrupted\",\"tried\":[\"/dev/ttyUSB0\",\"/dev/ttyUSB1\"]}\n"
                    "{\"event\":\"done\",\"exit_code\":2,\"ports\":1,\"updated\":0}\n",
                    StoppedWords},
        TOutputCase{"ScanJsonQuiet", ScanStopped, TStyle::Json, true,
                    "{\"action\":\"stopped\",\"event\":\"interrupt\",\"programming\":[],\"signal\":\"SIGINT\"}\n"
                    "{\"event\":\"result\",\"message\":\"Stopped by a signal before the server was found; the server was not changed.\",\"outcome\":\"not-found\",\"port\":\"auto-scan\",\"reason\":\"interrupted\",\"tried\":[\"/dev/ttyUSB0\",\"/dev/ttyUSB1\"]}\n",
                    StoppedWords},
        TOutputCase{"SlowPlain", SlowAnswers, TStyle::Plain, false,
                    "Sending XEDO 2.10 (built-in, 4 blocks) to 1 port.\n"
                    "/dev/ttyUSB0: programming\n"
                    "/dev/ttyUSB0: updated\n",
                    SlowWords},
        TOutputCase{"SlowPlainQuiet", SlowAnswers, TStyle::Plain, true,
                    "/dev/ttyUSB0: updated\n",
                    SlowWords},
        TOutputCase{"SlowTerminal", SlowAnswers, TStyle::Terminal, false,
                    "Sending XEDO 2.10 (built-in, 4 blocks) to 1 port.\n"
                    "/dev/ttyUSB0  connecting   ...\n"
                    "\x1B[1A\r\x1B[J/dev/ttyUSB0  writing      [----------------]  0%  0/4 blocks\n"
                    "\x1B[1A\r\x1B[J/dev/ttyUSB0  writing      [----------------]  0%  0/4 blocks\n"
                    "\x1B[1A\r\x1B[J/dev/ttyUSB0  updated      [################]  100%  4/4 blocks\n"
                    "\x1B[1A\r\x1B[J/dev/ttyUSB0  updated      [################]  100%  4/4 blocks\n",
                    SlowWords},
        TOutputCase{"SlowTerminalQuiet", SlowAnswers, TStyle::Terminal, true,
                    "/dev/ttyUSB0: updated\n",
                    SlowWords},
        TOutputCase{"SlowJson", SlowAnswers, TStyle::Json, false,
                    "{\"blocks\":4,\"event\":\"start\",\"firmware\":\"XEDO 2.10\",\"ports\":[\"/dev/ttyUSB0\"],\"scan\":false,\"source\":\"built-in\"}\n"
                    "{\"event\":\"phase\",\"phase\":\"programming\",\"port\":\"/dev/ttyUSB0\"}\n"
                    "{\"answer_ms\":16,\"event\":\"notice\",\"fix\":\"low-latency-off\",\"latency_timer_ms\":16,\"message\":\"/dev/ttyUSB0: The server's answers take 16.0 ms each where the line needs 2.3 ms: at this pace the update takes about 7 min instead of 64 s (the update goes on). The driver of /dev/ttyUSB0 did not take the request for low latency. To fix it, run \\\"setserial /dev/ttyUSB0 low_latency\\\", or write 1 to /sys/class/tty/ttyUSB0/device/latency_timer (now 16 ms).\",\"notice\":\"slow-line\",\"port\":\"/dev/ttyUSB0\",\"update_seconds\":447,\"wire_ms\":2.3,\"wire_update_seconds\":63}\n"
                    "{\"event\":\"result\",\"outcome\":\"updated\",\"port\":\"/dev/ttyUSB0\",\"reason\":\"none\"}\n"
                    "{\"event\":\"done\",\"exit_code\":0,\"ports\":1,\"updated\":1}\n",
                    SlowWords},
        TOutputCase{"SlowFifoJson", SlowFifoAnswers, TStyle::Json, false,
                    "{\"blocks\":4,\"event\":\"start\",\"firmware\":\"XEDO 2.10\",\"ports\":[\"/dev/ttyS1\"],\"scan\":false,\"source\":\"built-in\"}\n"
                    "{\"event\":\"phase\",\"phase\":\"programming\",\"port\":\"/dev/ttyS1\"}\n"
                    "{\"answer_ms\":6.9,\"event\":\"notice\",\"fifo_trigger_bytes\":8,\"fix\":\"fifo-trigger\",\"message\":\"/dev/ttyS1: The server's answers take 6.9 ms each where the line needs 2.3 ms: at this pace the update takes about 3 min instead of 64 s (the update goes on). The UART of /dev/ttyS1 holds each answer in its receive FIFO until the FIFO's timeout (its trigger level is 8 bytes). To fix it, write 1 to /sys/class/tty/ttyS1/rx_trig_bytes.\",\"notice\":\"slow-line\",\"port\":\"/dev/ttyS1\",\"update_seconds\":192,\"wire_ms\":2.3,\"wire_update_seconds\":63}\n"
                    "{\"event\":\"result\",\"outcome\":\"updated\",\"port\":\"/dev/ttyS1\",\"reason\":\"none\"}\n"
                    "{\"event\":\"done\",\"exit_code\":0,\"ports\":1,\"updated\":1}\n",
                    "xedo-update: /dev/ttyS1: The server's answers take 6.9 ms each where the line needs 2.3 ms: at "
                    "this pace the update takes about 3 min instead of 64 s (the update goes on). The UART of "
                    "/dev/ttyS1 holds each answer in its receive FIFO until the FIFO's timeout (its trigger level is "
                    "8 bytes). To fix it, write 1 to /sys/class/tty/ttyS1/rx_trig_bytes.\n"},
        TOutputCase{"SlowJsonQuiet", SlowAnswers, TStyle::Json, true,
                    "{\"event\":\"result\",\"outcome\":\"updated\",\"port\":\"/dev/ttyUSB0\",\"reason\":\"none\"}\n",
                    SlowWords}),
    [](const ::testing::TestParamInfo<TOutputCase> &I) { return std::string(I.param.Name); });

// At 80 columns the line of a port with a long name keeps the stage, the
// stage's own count and the time left; only the server's name at the end
// may be cut.
TEST(UpdateOutputTerminal, EightyColumnsKeepTheStageAndTheTimeLeft) {
  TCapture Out, Err;
  // The reporter stays alive while the text is read, and End is not called, so the last row in the
  // stream is the one drawn by Tick.
  const std::unique_ptr<TReporter> R = TReporter::Make(TStyle::Terminal, false, Blocks, Out.Get(), Err.Get());
  TShownJob A("/dev/ttyUSB10", {});
  R->Begin({&A}, "XEDO 2.10", "built-in");
  // Pos 6 is 75%, 2/4 blocks verified and 12 of 16 cells; 83000 ms is 1:23.
  TJobState Verifying = State("/dev/ttyUSB10", stProgramming, Blocks + 2, 83'000);
  // The expected part of the row takes 74 columns, so these eight characters cannot all fit within
  // 79 and the cut is really put to the test.
  Verifying.View.Identity = "SIM-0001";
  A.Set(Verifying);
  R->Progressed(A);
  R->Tick();
  const std::string Text = Out.Text();
  // The last occurrence is wanted because Begin has drawn a row for the same port earlier. If the
  // name is missing altogether, substr throws and the test fails.
  const std::string Line = Text.substr(Text.rfind("/dev/ttyUSB10"));
  // Searching backwards from position 0 can match only at the very start, so this checks a prefix
  // and leaves what follows, the server's name, open.
  EXPECT_EQ(Line.rfind("/dev/ttyUSB10  verifying    [############----]  75%  2/4 blocks  1:23 left", 0), 0u) << Line;
  // size counts bytes, which equal columns as long as the row is plain ASCII.
  EXPECT_LE(Line.size(), 80u) << Line; // 79 columns and the line's end
}


// The fix of each kind of port in xedo-update's words: the setting and the
// file or dialog of that port, the file of the device a link leads to, and
// no file at all where the device shows none.
struct TFixWordsCase {
  // Unlike TOutputCase this checks fragments and not whole texts: each entry of Says must occur in
  // the words and no entry of Never may.
  const char *Name;
  TLineHold Hold;
  const char *FixName;
  std::vector<const char *> Says;
  std::vector<const char *> Never;
};

class SlowLineWordsTest : public ::testing::TestWithParam<TFixWordsCase> {};

// Calls SlowLineWords directly, without a reporter. The timings are the same for every case, so
// only the hold decides how the words differ.
TEST_P(SlowLineWordsTest, NameTheFixOfThatPort) {
  const TFixWordsCase &C = GetParam();
  TSlowLine N;
  N.AnswerUs = 6'880;
  N.WireUs = 2292;
  N.UpdateMs = 192'000;
  N.WireUpdateMs = 63'900;
  N.Hold = C.Hold;
  const std::string Words = SlowLineWords(N);
  // Compares the characters and not the pointers. This name is the one JSON gives as "fix".
  EXPECT_STREQ(HoldFixName(C.Hold.Fix), C.FixName);
  EXPECT_NE(Words.find("6.9 ms each"), std::string::npos) << Words;
  for (const char *W : C.Says)
    EXPECT_NE(Words.find(W), std::string::npos) << "\"" << W << "\" in: " << Words;
  // Guards against advice meant for another kind of port, such as a latency timer for a UART, and
  // against values that stand for "none" being printed, such as "now -1".
  for (const char *W : C.Never)
    EXPECT_EQ(Words.find(W), std::string::npos) << "no \"" << W << "\" in: " << Words;
}

// An empty or omitted path means that the device shows no file, and then no "/sys/" may appear.
// LinkedAdapter has a link as its port but the real device's path, so a path made from the link's
// name would fail it. TakenTimerAtOne has the timer at 1 already, so its present value must not be
// mentioned. Members left out at the end of a hold keep their defaults.
INSTANTIATE_TEST_SUITE_P(
    Fixes, SlowLineWordsTest,
    ::testing::Values(
        TFixWordsCase{"LinuxFifo",
                      {THoldFix::FifoTrigger, "/dev/ttyS1", -1, "/sys/class/tty/ttyS1/rx_trig_bytes", 8},
                      "fifo-trigger",
                      {"The UART of /dev/ttyS1 holds each answer in its receive FIFO", "trigger level is 8 bytes",
                       "write 1 to /sys/class/tty/ttyS1/rx_trig_bytes."},
                      {"latency", "USB"}},
        TFixWordsCase{"WindowsFifo",
                      {THoldFix::FifoBuffer, "COM1", -1, "", 14},
                      "fifo-buffer",
                      {"The UART of COM1", "trigger level is 14 bytes",
                       "Device Manager -> COM1 -> Port Settings -> Advanced -> Receive Buffer to Low (1)."},
                      {"latency", "USB", "/sys/"}},
        TFixWordsCase{"LinkedAdapter",
                      {THoldFix::LowLatencyOn, "/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0", 16,
                       "/sys/class/tty/ttyUSB3/device/latency_timer"},
                      "low-latency-on",
                      {"The driver of /dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0 is on low latency",
                       "write 1 to /sys/class/tty/ttyUSB3/device/latency_timer (now 16 ms)."},
                      {"/sys/class/tty/usb-FTDI"}},
        TFixWordsCase{"TakenTimerAtOne",
                      {THoldFix::LowLatencyOn, "/dev/ttyUSB0", 1, "/sys/class/tty/ttyUSB0/device/latency_timer"},
                      "low-latency-on",
                      {"write 1 to /sys/class/tty/ttyUSB0/device/latency_timer."},
                      {"now 1 ms"}},
        TFixWordsCase{"RefusedWithoutTimer",
                      {THoldFix::LowLatencyOff, "/dev/pts/4", -1},
                      "low-latency-off",
                      {"run \"setserial /dev/pts/4 low_latency\"."},
                      {"/sys/", "now -1"}},
        TFixWordsCase{"TakenWithoutTimer",
                      {THoldFix::LowLatencyOn, "/dev/ttyACM0", -1},
                      "low-latency-on",
                      {"The driver of /dev/ttyACM0 is on low latency", "1 ms"},
                      {"/sys/", "write 1"}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
