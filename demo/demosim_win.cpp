// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The demo on Windows: no simulated server, the devices are named on the
// command line.
#include "demosim.h"

#include <cstdio>

struct TDemoSim::TImpl {};

TDemoSim::TDemoSim() = default;

TDemoSim::~TDemoSim() = default;

int TDemoSim::Start(std::vector<std::string> &Devices, bool Pace, const std::vector<std::string> &SimArgs,
                    const char *Usage) {
  if (Devices.empty()) {
    std::fprintf(stderr, "xedo-demo: name the ports (COM3, rfc2217://HOST:PORT, ...): the simulated server\n"
                         "runs only on Linux and other POSIX systems\n%s", Usage);
    return 2;
  }
  if (Pace || !SimArgs.empty())
    std::fputs("xedo-demo: --pace and --sim-arg apply only to the simulated server; ignored\n", stderr);
  return 0;
}

void TDemoSim::Stop() {}
