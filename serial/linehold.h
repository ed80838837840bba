// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What may hold the server's answers on a port of the serial layer: a USB
// adapter's latency timer on a local port (with what its driver said to the
// low-latency request, or where it keeps the timer), or the network's round
// trip on a device server. The slow-line notice names the fix from this.
#pragma once

#include "ports.h"
#include "slowline.h"

// For a port of this layer (TAnyPort, TQtComPort, TRfc2217Port), the port
// last opened; THoldFix::Unknown for any other port.
TLineHold LineHoldOf(const TComPort &Port);
