// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Starting and stopping xedo-sim as a child process (see simprocess.h).
#include "simprocess.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#ifndef XEDO_SIM_PROGRAM
#error "XEDO_SIM_PROGRAM (the path of the built xedo-sim) is set by sim/CMakeLists.txt"
#endif

namespace {

std::int64_t NowMs() {
  timespec T;
  clock_gettime(CLOCK_MONOTONIC, &T);
  return static_cast<std::int64_t>(T.tv_sec) * 1000 + T.tv_nsec / 1'000'000;
}

int StatusCode(int Status) {
  if (WIFEXITED(Status))
    return WEXITSTATUS(Status);
  if (WIFSIGNALED(Status))
    return 128 + WTERMSIG(Status);
  return -1;
}

} // namespace

std::string TSimProcess::BuiltProgram() { return XEDO_SIM_PROGRAM; }

TSimProcess::~TSimProcess() {
  Stop();
  CloseFds();
}

void TSimProcess::CloseFds() {
  for (int *Fd : {&OutPipe, &ErrPipe, &InPipe}) {
    if (*Fd >= 0)
      ::close(*Fd);
    *Fd = -1;
  }
}

bool TSimProcess::Start(const std::vector<std::string> &Args, const TOptions &Opt) {
  if (Child > 0) {
    Message = "already started";
    return false;
  }
  CloseFds();
  DevicePath.clear();
  Message.clear();
  ExitStatus = -1;

  const std::string Program = Opt.Program.empty() ? BuiltProgram() : Opt.Program;
  if (::access(Program.c_str(), X_OK) != 0) {
    Message = Program + ": " + std::strerror(errno) + " (build the target xedo-sim)";
    return false;
  }
  // Everything the child needs is made before the fork: after it only
  // calls that are safe in a child of a threaded process.
  std::vector<std::string> Words{Program};
  Words.insert(Words.end(), Args.begin(), Args.end());
  std::vector<char *> Argv;
  for (std::string &W : Words)
    Argv.push_back(W.data());
  Argv.push_back(nullptr);
  static constexpr char ExecFailed[] = "xedo-sim could not be started\n";

  int Out[2], Err[2] = {-1, -1}, In[2] = {-1, -1};
  if (::pipe2(Out, O_CLOEXEC) != 0 || (Opt.CaptureErr && ::pipe2(Err, O_CLOEXEC) != 0) ||
      (Opt.Control && ::pipe2(In, O_CLOEXEC) != 0)) {
    Message = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  Child = ::fork();
  if (Child < 0) {
    Message = std::string("fork: ") + std::strerror(errno);
    for (int Fd : {Out[0], Out[1], Err[0], Err[1], In[0], In[1]})
      if (Fd >= 0)
        ::close(Fd);
    return false;
  }
  if (Child == 0) {
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (Opt.TimerSlackNs > 0)
      ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(Opt.TimerSlackNs));
#endif
    // In a process group of its own, Ctrl+C on the terminal reaches only the
    // program that started it, which then decides when the server may go.
    if (Opt.OwnGroup)
      ::setpgid(0, 0);
    ::dup2(Out[1], STDOUT_FILENO);
    if (In[0] >= 0)
      ::dup2(In[0], STDIN_FILENO);
    if (Err[1] >= 0)
      ::dup2(Err[1], STDERR_FILENO);
    ::execv(Argv[0], Argv.data());
    [[maybe_unused]] const ssize_t N = ::write(STDERR_FILENO, ExecFailed, sizeof ExecFailed - 1);
    ::_exit(127);
  }
  ::close(Out[1]);
  OutPipe = Out[0];
  if (In[0] >= 0) {
    ::close(In[0]);
    InPipe = In[1];
  }
  OutText.clear();
  if (Err[1] >= 0) {
    ::close(Err[1]);
    ErrPipe = Err[0];
  }

  // The first line it prints is the path.
  std::string Line;
  const std::int64_t Until = NowMs() + Opt.StartMs;
  for (;;) {
    const std::int64_t Left = Until - NowMs();
    pollfd P{OutPipe, POLLIN, 0};
    const int Ready = Left > 0 ? ::poll(&P, 1, static_cast<int>(Left)) : 0;
    if (Ready < 0 && errno == EINTR)
      continue;
    char C = 0;
    const ssize_t N = Ready > 0 ? ::read(OutPipe, &C, 1) : 0;
    if (N == 1 && C == '\n')
      break;
    if (N == 1) {
      Line.push_back(C);
      continue;
    }
    if (Ready > 0 && N < 0 && errno == EINTR)
      continue;
    // Silent for too long, or its output ended.
    Message = Program + (Ready > 0 ? " ended without printing a pseudo-terminal path"
                                   : " printed no pseudo-terminal path in time");
    if (Ready > 0) {
      const int Code = Wait(Opt.StartMs);
      if (Code >= 0)
        Message += " (exit code " + std::to_string(Code) + ")";
    }
    Kill();
    return false;
  }
  if (Line.empty()) {
    Message = Program + " printed an empty line instead of a path";
    Kill();
    return false;
  }
  DevicePath = Line;
  return true;
}

bool TSimProcess::Send(const std::string &Line) {
  if (InPipe < 0)
    return false;
  const std::string Text = Line + "\n";
  // A program that has ended would make the write raise SIGPIPE: it is held
  // back for this thread and taken away again, and the write fails instead.
  sigset_t Pipe, Old;
  sigemptyset(&Pipe);
  sigaddset(&Pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &Pipe, &Old);
  std::size_t Done = 0;
  bool Ok = true;
  while (Done < Text.size()) {
    const ssize_t N = ::write(InPipe, Text.data() + Done, Text.size() - Done);
    if (N < 0 && errno == EINTR)
      continue;
    if (N <= 0) {
      Ok = false;
      break;
    }
    Done += static_cast<std::size_t>(N);
  }
  if (!Ok) {
    const timespec Zero{0, 0};
    while (sigtimedwait(&Pipe, nullptr, &Zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &Old, nullptr);
  return Ok;
}

bool TSimProcess::ReadLine(std::string &Line, int Ms) {
  const std::int64_t Until = NowMs() + Ms;
  for (;;) {
    const std::size_t Nl = OutText.find('\n');
    if (Nl != std::string::npos) {
      Line = OutText.substr(0, Nl);
      OutText.erase(0, Nl + 1);
      return true;
    }
    const std::int64_t Left = Until - NowMs();
    if (OutPipe < 0 || Left <= 0)
      return false;
    pollfd P{OutPipe, POLLIN, 0};
    const int Ready = ::poll(&P, 1, static_cast<int>(Left));
    if (Ready < 0 && errno == EINTR)
      continue;
    if (Ready <= 0)
      return false;
    char Buf[512];
    const ssize_t N = ::read(OutPipe, Buf, sizeof Buf);
    if (N < 0 && errno == EINTR)
      continue;
    if (N <= 0)
      return false;
    OutText.append(Buf, static_cast<std::size_t>(N));
  }
}

bool TSimProcess::WaitLine(const std::string &Prefix, std::string &Line, int Ms) {
  const std::int64_t Until = NowMs() + Ms;
  while (ReadLine(Line, static_cast<int>(std::max<std::int64_t>(0, Until - NowMs()))))
    if (Line.rfind(Prefix, 0) == 0)
      return true;
  return false;
}

bool TSimProcess::Running() {
  if (Child > 0)
    Wait(0);
  return Child > 0;
}

int TSimProcess::Wait(int Ms) {
  if (Child <= 0)
    return ExitStatus;
  const std::int64_t Until = NowMs() + Ms;
  for (;;) {
    int Status = 0;
    const pid_t R = ::waitpid(Child, &Status, WNOHANG);
    if (R == Child) {
      Child = -1;
      ExitStatus = StatusCode(Status);
      return ExitStatus;
    }
    if (R < 0 && errno != EINTR) {
      // Not our child any more (reaped elsewhere): nothing left to wait for.
      Child = -1;
      return ExitStatus;
    }
    if (NowMs() >= Until)
      return -1;
    ::usleep(5000);
  }
}

int TSimProcess::Stop(int GraceMs) {
  if (Child <= 0)
    return ExitStatus;
  if (GraceMs > 0 && Wait(GraceMs) >= 0)
    return ExitStatus;
  ::kill(Child, SIGTERM);
  if (Wait(3000) >= 0)
    return ExitStatus;
  return Kill();
}

int TSimProcess::Kill() {
  if (Child <= 0)
    return ExitStatus;
  ::kill(Child, SIGKILL);
  return Wait(10000);
}
