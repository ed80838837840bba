// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What may hold the server's answers on a port of the serial layer: a USB
// adapter's latency timer on a local port (with what its driver said to the
// low-latency request, or where it keeps the timer), or the network's round
// trip on a device server. The slow-line notice names the fix from this.
#pragma once

#include "ports.h"
#include "slowline.h"

// A port of this layer says it for itself (TQtComPort, TRfc2217Port, and
// TAnyPort for the port it chose): for the port last opened.
class THoldingPort {
public:
  virtual TLineHold LineHold() const = 0;

protected:
  ~THoldingPort() = default;
};

// What holds the answers on Port: as the port says, when it is one of this
// layer's; THoldFix::Unknown for any other port.
TLineHold LineHoldOf(const TComPort &Port);
