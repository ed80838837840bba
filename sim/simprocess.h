// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The simulated server as a child process: starts xedo-sim with the given
// arguments, reads the path of the pseudo-terminal it serves from the first
// line it prints, and stops it. The demo, the tests and the benchmark all
// start it through this class, and it alone knows where the build put the
// program. POSIX (fork and exec), no Qt.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class TSimProcess {
public:
  struct TOptions {
    std::string Program;       // empty: the xedo-sim of this build (BuiltProgram())
    bool CaptureErr = false;   // its stderr to a pipe (ErrFd) instead of ours
    long TimerSlackNs = 0;     // Linux: its timer slack (0: the system's default)
    int StartMs = 10000;       // how long to wait for the path
    bool OwnGroup = false;     // in a process group of its own (terminal signals pass it by)
    bool Control = false;      // its stdin a pipe of ours (Send), for xedo-sim --control
  };

  TSimProcess() = default;
  // Stops it if it still runs (SIGTERM, then SIGKILL).
  ~TSimProcess();
  TSimProcess(const TSimProcess &) = delete;
  TSimProcess &operator=(const TSimProcess &) = delete;

  // Starts it and waits for the path. False, with Error() saying why, when it
  // cannot be started or ends or stays silent without printing a path. On
  // Linux it is sent SIGTERM should this process die first.
  bool Start(const std::vector<std::string> &Args, const TOptions &Opt);
  bool Start(const std::vector<std::string> &Args) { return Start(Args, TOptions{}); }

  // The device it serves (the pseudo-terminal's slave side, or --device).
  const std::string &Path() const { return DevicePath; }
  const std::string &Error() const { return Message; }
  pid_t Pid() const { return Child; }
  // Its stderr, when captured; -1 otherwise.
  int ErrFd() const { return ErrPipe; }

  // With Control: writes Line and a line break to its standard input (for
  // xedo-sim --control, "arrive ..." or "leave"). False when it cannot.
  bool Send(const std::string &Line);
  // The next line it prints on standard output after the path (xedo-sim
  // --control's acknowledgements), waiting up to Ms for it. False when none
  // came in time or its output ended.
  bool ReadLine(std::string &Line, int Ms);
  // Reads lines until one begins with Prefix (skipping the others), up to
  // Ms in all; that line in Line.
  bool WaitLine(const std::string &Prefix, std::string &Line, int Ms);

  // Whether it has been started and has not ended yet.
  bool Running();
  // Waits up to Ms for it to end. Returns its exit code, 128 + the signal
  // that ended it, or -1 when it has not ended (or was never started).
  int Wait(int Ms);
  // Asks it to end (SIGTERM; xedo-sim then writes its memory file), waiting
  // up to GraceMs first for it to end by itself; SIGKILL if it has not ended
  // 3 s after the SIGTERM. Returns what Wait returns.
  int Stop(int GraceMs = 0);
  // Ends it the hard way (SIGKILL): the kernel closes its pseudo-terminal.
  int Kill();

  // The xedo-sim built with this tree.
  static std::string BuiltProgram();

private:
  void CloseFds();

  pid_t Child = -1;
  int ExitStatus = -1; // once reaped
  int OutPipe = -1;
  int ErrPipe = -1;
  int InPipe = -1;     // its stdin, with Control
  std::string OutText; // read from its stdout, not yet a line
  std::string DevicePath;
  std::string Message;
};
