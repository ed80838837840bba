// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "linehold.h"

#include "anyport.h"
#include "qtcomport.h"
#include "rfc2217port.h"

// Finds the port's concrete type by dynamic_cast: a TAnyPort is unwrapped by recursing into its
// chosen port, and a default TLineHold comes back when none is chosen or no type fits.
TLineHold LineHoldOf(const TComPort &Port) {
  if (const auto *Any = dynamic_cast<const TAnyPort *>(&Port))
    return Any->Chosen() ? LineHoldOf(*Any->Chosen()) : TLineHold{};
  if (const auto *Local = dynamic_cast<const TQtComPort *>(&Port))
    return Local->Hold();
  if (const auto *Remote = dynamic_cast<const TRfc2217Port *>(&Port))
    return TLineHold{THoldFix::Network, Remote->DeviceName(), -1};
  return {};
}
