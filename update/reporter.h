// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What xedo-update prints while it works, one reporter per style, chosen
// once when the run begins (TReporter::Make):
//   Terminal  standard output is a terminal: one line per port, redrawn in
//             place (port, phase or stage, bar, percent, blocks of the stage,
//             time left, the server found);
//   Plain     anything else: plain lines, progress at most once a second a
//             port, then the outcome of each port;
//   Json      one JSON object a line (event "start", "phase", "progress",
//             "notice", "interrupt", "result" once per port, "done").
// Quiet is a filter in front of the style's reporter that lets only the
// outcomes and the notices through (in JSON only the "result" and
// "interrupt" events); a quiet terminal gets the plain lines, which then are
// the same.
// The reasons of failures go to standard error in English words in every
// style. A reporter runs on the main thread.
#pragma once

#include "minisig.h"
#include "portjob.h"

#include <QElapsedTimer>
#include <QJsonObject>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// How a scan that found no port of its own is named: as the port of its
// lines and events, and as the prefix of the port it tries.
inline constexpr const char *AutoScanLabel = "auto-scan";

// Where a job stands, as its lines and the JSON "phase" events name it.
enum class TJobPhase : std::uint8_t { Connecting, Programming, Verifying, Updated, Failed, NotUpdated };
// "connecting", "programming", "verifying", "updated", "failed",
// "not updated".
const char *JobPhaseName(TJobPhase Phase);

class TReporter {
public:
  enum class TStyle { Terminal, Plain, Json };

  // Blocks: blocks of the firmware sent (each written, then verified).
  static std::unique_ptr<TReporter> Make(TStyle Style, bool Quiet, int Blocks, std::FILE *Out = stdout,
                                         std::FILE *Err = stderr);
  virtual ~TReporter() = default;

  virtual void Begin(const std::vector<TPortJob *> &Jobs, const std::string &FirmwareTitle,
                     const std::string &Source) = 0;
  // Notes the phase of Job's line and shows the change (ShowStep).
  virtual void StepChanged(const TPortJob &Job);
  // Shows a change of phase first (writing turns into verifying half way),
  // then the progress (ShowProgress).
  virtual void Progressed(const TPortJob &Job);
  virtual void Finished(const TPortJob &Job) = 0;
  // A request to stop, in English words on standard error; in JSON also an
  // "interrupt" event with Fields (quiet too).
  virtual void Interrupt(const std::string &Words, const QJsonObject & /*Fields*/) { ShowWords(Words); }
  // The server's answers on Job's port are far slower than the line needs:
  // once, on standard error in every style, and in JSON (unless quiet) as a
  // "notice" event with the figures.
  void SlowLine(const TPortJob &Job, const TSlowLine &Slow);
  // Redraws what changed (called a few times a second by the run).
  virtual void Tick() {}
  virtual void End(int ExitCode) = 0;

  // The signature check of a firmware file, shown when the run begins (in
  // the opening line, in the JSON "start" event). Not set for the built-in
  // firmware.
  void SetSignature(const TSignatureCheck &Check) { Signature = Check; }

  TJobPhase PhaseOf(const TPortJob &Job) const;

protected:
  // A notice in English words on standard error; in JSON also a "notice"
  // event with Fields.
  virtual void Notice(const std::string &Words, const QJsonObject & /*Fields*/) { ShowWords(Words); }
  // Words on standard error, where a style's own lines let them go.
  virtual void ShowWords(const std::string &Words) { Warn(Words); }

  struct TLine {
    const TPortJob *Job = nullptr;
    std::optional<TJobPhase> LastPhase; // none before the first step shown
    QElapsedTimer LastProgress; // when progress was last printed (Plain, Json)
  };

  TReporter(int Blocks, std::FILE *Out, std::FILE *Err);

  // What a style shows of a new step of Job (NewPhase: its phase is a new
  // one, noted on Line) and of its progress.
  virtual void ShowStep(TLine &, const TPortJob &, bool /*NewPhase*/) {}
  virtual void ShowProgress(TLine &, const TPortJob &) {}

  void AddLines(const std::vector<TPortJob *> &Jobs);
  TLine *LineOf(const TPortJob &Job);
  // Notes the phase of Job on its line; true when it is a new one.
  bool NotePhase(TLine &Line, const TPortJob &Job) const;
  // True when progress may be printed for Line now (at most once a second).
  bool ProgressDue(TLine &Line) const;
  void Say(const std::string &Line);
  void Warn(const std::string &Words);
  std::string Label(const TPortJob &Job) const;
  // "37%  writing 3/4 blocks  0:12 left": the share of the whole update,
  // the stage with its own count, the time left.
  std::string ProgressWords(const TPortJob &Job) const;
  // "3/4 blocks": the current stage's count; "0:12 left" (empty when not known).
  std::string StageWords(const TPortJob &Job) const;
  std::string LeftWords(const TPortJob &Job) const;
  // "Sending ... to N ports." when the run begins.
  std::string Opening(const std::vector<TPortJob *> &Jobs, const std::string &FirmwareTitle,
                      const std::string &Source) const;
  // The words of a failed job, prefixed with its port; empty when updated.
  std::string FailureLine(const TPortJob &Job) const;
  int Done(const TPortJob &Job) const;
  int Percent(const TPortJob &Job) const;
  long SecondsLeft(const TPortJob &Job) const;
  int UpdatedCount() const;

  int Blocks;
  std::FILE *Out;
  std::FILE *Err;
  std::vector<TLine> Lines;
  std::optional<TSignatureCheck> Signature;
};
