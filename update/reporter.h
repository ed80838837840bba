// What xedo-update prints while it works. Three styles:
//   Terminal  standard output is a terminal: one line per port, redrawn in
//             place (port, phase, bar, percent, blocks, time left);
//   Plain     anything else: plain lines, progress at most once a second a
//             port, then the outcome of each port;
//   Json      one JSON object a line (event "start", "phase", "progress",
//             "interrupt", "result" once per port, "done").
// Quiet leaves only the outcomes (in JSON only the "result" and "interrupt"
// events). The reasons of failures go to standard error in English words in
// every style.
#pragma once

#include "portjob.h"

#include <QElapsedTimer>
#include <QJsonObject>

#include <cstdio>
#include <string>
#include <vector>

class TReporter {
public:
  enum class TStyle { Terminal, Plain, Json };

  // Blocks: blocks of the firmware sent (each written, then verified).
  TReporter(TStyle Style, bool Quiet, int Blocks, std::FILE *Out = stdout, std::FILE *Err = stderr);

  void Begin(const std::vector<TPortJob *> &Jobs, const std::string &FirmwareTitle, const std::string &Source);
  void StepChanged(const TPortJob &Job);
  void Progressed(const TPortJob &Job);
  void Finished(const TPortJob &Job);
  // A warning or notice in English words on standard error; in JSON also an
  // "interrupt" event with Fields.
  void Notice(const std::string &Words, const QJsonObject &Fields);
  // Redraws the terminal lines when something changed (called a few times a
  // second by the run).
  void Tick();
  void End(int ExitCode);

  // "programming", "verifying", "connecting", "updated", ... for a job.
  std::string PhaseOf(const TPortJob &Job) const;

private:
  struct TLine {
    const TPortJob *Job = nullptr;
    std::string LastPhase;
    QElapsedTimer LastProgress; // when progress was last printed (Plain, Json)
  };

  TLine *LineOf(const TPortJob &Job);
  void Emit(const QJsonObject &Object);
  void Say(const std::string &Line);
  void Warn(const std::string &Words);
  std::string Label(const TPortJob &Job) const;
  std::string TerminalLine(const TPortJob &Job, std::size_t LabelWidth) const;
  std::string ProgressWords(const TPortJob &Job) const;
  int Done(const TPortJob &Job) const;
  int Percent(const TPortJob &Job) const;
  long SecondsLeft(const TPortJob &Job) const;
  void Draw();
  void Erase();

  TStyle Style;
  bool Quiet;
  int Blocks;
  std::FILE *Out;
  std::FILE *Err;
  std::vector<TLine> Lines;
  int Drawn = 0;     // terminal lines drawn below the cursor's start
  bool Dirty = false;
  std::vector<std::string> Deferred; // failure words held back while lines are live
};
