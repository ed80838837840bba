// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Whole updates through a serial device server against the same directly
// on the pseudo-terminal: the link engine on the dispatching port, xedo-sim
// on a pseudo-terminal, and for the network runs ser2net on a loopback port
// in front of it (telnet(rfc2217), chardelay off). Each pair of runs is
// interleaved (direct, then through ser2net, each against a fresh server),
// unpaced and with xedo-sim paced at 9600 baud 8N2; the time counted is from
// the start of the scan to the success step. Prints each run, the medians
// and the ratio network / direct.
//
//   xedo_bench_rfc2217 [--runs N] [--paced-runs N] [--chardelay]
//     --runs N         unpaced pairs (3)
//     --paced-runs N   paced pairs, about a minute each run (1; 0: none)
//     --chardelay      leave ser2net's character delay at its default
//
// Not part of the tests; scripts/bench.sh --rfc2217 runs it.
#include "net_rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace NetRig;

constexpr int UpdateLimitMs = 600000;

struct TOptions {
  int Runs = 3;
  int PacedRuns = 1;
  bool CharDelay = false;
};

// One whole update; returns its seconds, or a negative number on failure.
double RunOnce(bool ThroughServer, bool Paced, const TOptions &Opt) {
  QStringList Args{QStringLiteral("--quiet")};
  if (Paced)
    Args << QStringLiteral("--pace");
  TSimChild Sim(Args);
  if (Sim.Path().empty()) {
    std::fprintf(stderr, "xedo-sim did not start\n");
    return -1;
  }
  TSer2Net Server;
  std::string Name = Sim.Path();
  if (ThroughServer) {
    QString Error;
    if (!Server.Start({Sim.Path()}, QString(), QString(), &Error, !Opt.CharDelay)) {
      std::fprintf(stderr, "%s\n", Error.toLocal8Bit().constData());
      return -1;
    }
    Name = Server.Name(0);
  }
  TEngine E({Name});
  QElapsedTimer Clock;
  Clock.start();
  E.Start();
  if (!RunUntil([&E] { return E.Ended(); }, UpdateLimitMs) || E.Step() != stSuccess) {
    std::fprintf(stderr, "the update failed: %s %s\n", ReasonName(E.View.Failure.Reason),
                 E.View.Failure.SysText.c_str());
    return -1;
  }
  return static_cast<double>(Clock.nsecsElapsed()) / 1e9;
}

double Median(std::vector<double> V) {
  if (V.empty())
    return 0.0;
  std::sort(V.begin(), V.end());
  const std::size_t H = V.size() / 2;
  return V.size() % 2 ? V[H] : (V[H - 1] + V[H]) / 2;
}

bool Measure(const char *Title, int Runs, bool Paced, const TOptions &Opt) {
  if (Runs <= 0)
    return true;
  std::printf("== %s: %d pair(s), direct then through ser2net\n", Title, Runs);
  std::vector<double> Direct, Net, Ratio;
  for (int I = 0; I < Runs; ++I) {
    const double D = RunOnce(false, Paced, Opt);
    const double N = RunOnce(true, Paced, Opt);
    if (D < 0 || N < 0)
      return false;
    std::printf("  run %d: direct %8.3f s   ser2net %8.3f s   ratio %.4f\n", I + 1, D, N, N / D);
    std::fflush(stdout);
    Direct.push_back(D);
    Net.push_back(N);
    Ratio.push_back(N / D);
  }
  // The ratio of each pair shares the machine's state of the moment; their
  // median is the figure to go by on a busy machine.
  std::printf("  median: direct %8.3f s   ser2net %8.3f s   ratio of medians %.4f   median of pair ratios %.4f\n\n",
              Median(Direct), Median(Net), Median(Net) / Median(Direct), Median(Ratio));
  return true;
}

} // namespace

int main(int Argc, char **Argv) {
  QCoreApplication App(Argc, Argv);
  TOptions Opt;
  for (int I = 1; I < Argc; ++I) {
    const std::string A = Argv[I];
    if ((A == "--runs" || A == "--paced-runs") && I + 1 < Argc)
      (A == "--runs" ? Opt.Runs : Opt.PacedRuns) = std::atoi(Argv[++I]);
    else if (A == "--chardelay")
      Opt.CharDelay = true;
    else {
      std::fprintf(stderr, "usage: xedo_bench_rfc2217 [--runs N] [--paced-runs N] [--chardelay]\n");
      return 2;
    }
  }
  if (TSer2Net::Program().isEmpty()) {
    std::fprintf(stderr, "ser2net is not installed (scripts/deps.sh installs it)\n");
    return 1;
  }
  std::printf("ser2net character delay: %s\n\n", Opt.CharDelay ? "its default (on)" : "off");
  if (!Measure("unpaced", Opt.Runs, false, Opt) || !Measure("paced at 9600 baud", Opt.PacedRuns, true, Opt))
    return 1;
  return 0;
}
