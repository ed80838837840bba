// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The demo's simulated server, where the system can run one. One file per
// system: demosim_posix.cpp starts xedo-sim on a new pseudo-terminal;
// demosim_win.cpp has none (xedo-sim is a POSIX program), so there the
// devices come from the command line only.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TDemoSim {
public:
  TDemoSim();
  ~TDemoSim(); // stops the server
  TDemoSim(const TDemoSim &) = delete;
  TDemoSim &operator=(const TDemoSim &) = delete;

  // With no device named, starts the simulated server (SimArgs handed on,
  // paced at 9600 baud when Pace) and lists its port in Devices; with
  // devices named, says that Pace and SimArgs are ignored. 0 to go on;
  // otherwise the exit code, the reason printed (Usage after it where the
  // command line has to change).
  int Start(std::vector<std::string> &Devices, bool Pace, const std::vector<std::string> &SimArgs,
            const char *Usage);
  // Stops the server, when one was started.
  void Stop();

private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};
