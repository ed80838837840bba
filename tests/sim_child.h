// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// xedo-sim on a new pseudo-terminal for the Qt tests, with its arguments as
// Qt strings: a thin front of the one launcher of the simulated server.
#pragma once

#include "simprocess.h"

#include <QStringList>

#include <string>
#include <vector>

class TSimChild {
public:
  explicit TSimChild(const QStringList &Args) {
    std::vector<std::string> List;
    for (const QString &A : Args)
      List.push_back(A.toStdString());
    Proc.Start(List);
  }
  // The device it serves; empty when it could not be started.
  const std::string &Path() const { return Proc.Path(); }
  // Asks it to end; it writes its memory file on the way. True when it
  // ended by itself with exit code 0.
  bool Stop() { return Proc.Stop() == 0; }
  // Ends it the hard way: the kernel closes its pseudo-terminal.
  void Kill() { Proc.Kill(); }
  TSimProcess &Process() { return Proc; }

private:
  TSimProcess Proc;
};
