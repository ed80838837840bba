// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The demo's simulated server on POSIX systems: xedo-sim in a process group
// of its own, so that Ctrl+C on the terminal reaches only the demo.
#include "demosim.h"

#include "simprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

// Where xedo-sim is: next to this program (installed side by side), or
// where the build put it.
std::string SimProgram() {
  const QFileInfo Beside(QCoreApplication::applicationDirPath() + QStringLiteral("/xedo-sim"));
  if (Beside.isFile() && Beside.isExecutable())
    return QDir::cleanPath(Beside.absoluteFilePath()).toStdString();
  return TSimProcess::BuiltProgram();
}

} // namespace

struct TDemoSim::TImpl {
  TSimProcess Sim;
};

TDemoSim::TDemoSim() : Impl(std::make_unique<TImpl>()) {}

TDemoSim::~TDemoSim() = default;

int TDemoSim::Start(std::vector<std::string> &Devices, bool Pace, const std::vector<std::string> &SimArgs,
                    const char *) {
  if (!Devices.empty()) {
    if (Pace || !SimArgs.empty())
      std::fputs("xedo-demo: --pace and --sim-arg apply only to the simulated server; ignored\n", stderr);
    return 0;
  }
  std::vector<std::string> Args = SimArgs;
  if (Pace)
    Args.push_back("--pace");
  TSimProcess::TOptions SimOpt;
  SimOpt.Program = SimProgram();
  SimOpt.OwnGroup = true;
  if (!Impl->Sim.Start(Args, SimOpt)) {
    std::fprintf(stderr, "xedo-demo: %s\n", Impl->Sim.Error().c_str());
    return 1;
  }
  std::printf("xedo-demo: simulated server on %s%s\n", Impl->Sim.Path().c_str(), Pace ? " (paced at 9600 baud)" : "");
  Devices.push_back(Impl->Sim.Path());
  return 0;
}

void TDemoSim::Stop() { Impl->Sim.Stop(); }
