// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// A fixture of a station's bench for the tests: xedo-sim --control on a
// pseudo-terminal of its own, with no unit on the line until one arrives
// (a server starts answering) and until it is taken away again (it stops
// answering; the line stays).
#pragma once

#include "simprocess.h"

#include <string>
#include <vector>

class TStationFixture {
public:
  explicit TStationFixture(std::vector<std::string> Extra = {}) {
    TSimProcess::TOptions Opt;
    Opt.Control = true;
    std::vector<std::string> Args{"--quiet", "--control", "--absent"};
    Args.insert(Args.end(), Extra.begin(), Extra.end());
    Sim.Start(Args, Opt);
  }
  const std::string &Path() const { return Sim.Path(); }
  // A unit is connected; true once the server says it is there.
  bool Arrive(const std::string &Identity) {
    std::string Said;
    return Sim.Send("arrive " + Identity) && Sim.WaitLine("arrived", Said, ReplyMs);
  }
  // The unit is taken away; its "left" line (with the updates it got).
  std::string Leave() {
    std::string Said;
    if (!Sim.Send("leave") || !Sim.WaitLine("left", Said, ReplyMs))
      return "(no answer)";
    return Said;
  }

private:
  static constexpr int ReplyMs = 10000; // generous: the server answers at once
  TSimProcess Sim;
};

// A field "KEY=N" of a unit's "left" line; -1 when it has none.
inline long LeftField(const std::string &Left, const std::string &Key) {
  const std::size_t At = Left.find(" " + Key + "=");
  return At == std::string::npos ? -1 : std::stol(Left.substr(At + Key.size() + 2));
}
