// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "linehold.h"

// Finds the THoldingPort side of a port by a run-time cast; a port without one gets a default
// TLineHold.
TLineHold LineHoldOf(const TComPort &Port) {
  const auto *Holding = dynamic_cast<const THoldingPort *>(&Port);
  return Holding ? Holding->LineHold() : TLineHold{};
}
