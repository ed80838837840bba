// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Soak of the command line's update in one process: 200 whole updates, one
// after another, through the real serial layer against xedo-sim on a
// pseudo-terminal, every tenth against a server that refuses a block. Open
// file descriptors and resident memory are taken after the tenth update and
// after the last: a leak of either shows as a difference.
//
//   xedo_bench_soak [UPDATES]        (default 200)
//
// Prints one line per tenth update and the figures at the end on standard
// error (the updates' own outcomes go to standard output); exit code 1
// when an outcome was not the one expected or a figure grew.
#include "fwimage.h"
#include "reporter.h"
#include "simprocess.h"
#include "updaterun.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

long OpenFds() { return static_cast<long>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size()); }

long RssKb() {
  // A /proc file reports no size: read it whole rather than to its "end".
  QFile Status(QStringLiteral("/proc/self/status"));
  if (!Status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &Line : Status.readAll().split('\n'))
    if (Line.startsWith("VmRSS:"))
      return Line.mid(6).trimmed().split(' ').front().toLong();
  return -1;
}

// One update of the server on Port, as xedo-update makes it; its exit code.
int Update(const std::string &Port) {
  TUpdateRun Run(FwImage, "built-in", {Port}, {}, TReporter::TStyle::Plain, true);
  int Code = -1;
  QEventLoop Loop;
  QObject::connect(&Run, &TUpdateRun::Done, &Loop, [&](int C) {
    Code = C;
    Loop.quit();
  });
  Run.Start();
  Loop.exec();
  return Code;
}

} // namespace

int main(int Argc, char **Argv) {
  QCoreApplication App(Argc, Argv);
  const int Updates = Argc > 1 ? std::atoi(Argv[1]) : 200;
  if (Updates < 10) {
    std::fputs("usage: xedo_bench_soak [UPDATES (10 or more)]\n", stderr);
    return 2;
  }
  // The updates print their outcomes to standard output; the soak's own
  // figures go to standard error.
  std::FILE *Out = stderr;

  TSimProcess Good, Faulty;
  if (!Good.Start({"--quiet"}) || !Faulty.Start({"--quiet", "--fault", "wrongbyte@status,cmd=D,index=3,value=8"})) {
    std::fprintf(Out, "xedo_bench_soak: cannot start xedo-sim: %s%s\n", Good.Error().c_str(), Faulty.Error().c_str());
    return 1;
  }

  long FdsAt10 = 0, RssAt10 = 0;
  int Wrong = 0;
  for (int I = 1; I <= Updates; ++I) {
    const bool Fault = I % 10 == 0;
    const int Code = Update(Fault ? Faulty.Path() : Good.Path());
    if (Code != (Fault ? 1 : 0)) {
      ++Wrong;
      std::fprintf(Out, "update %d: exit code %d, expected %d\n", I, Code, Fault ? 1 : 0);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (I == 10) {
      FdsAt10 = OpenFds();
      RssAt10 = RssKb();
    }
    if (I % 10 == 0)
      std::fprintf(Out, "%4d updates: %ld open fds, %ld kB resident\n", I, OpenFds(), RssKb());
  }
  const long FdsEnd = OpenFds(), RssEnd = RssKb();
  std::fprintf(Out, "after update 10: %ld fds, %ld kB; after update %d: %ld fds, %ld kB; wrong outcomes: %d\n",
               FdsAt10, RssAt10, Updates, FdsEnd, RssEnd, Wrong);
  return Wrong == 0 && FdsEnd == FdsAt10 && RssEnd <= RssAt10 + 256 ? 0 : 1;
}
