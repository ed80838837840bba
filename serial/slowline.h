// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The notice of a slow line: the pace the transfer core measured
// (TAnswerPace) and what holds the server's answers on this port, which
// decides the fix the notice names. Which fixes there are depends on the
// system and the kind of port, so they are the serial layer's; the texts
// word them (texts/slowtexts.h, xedo-update's reasonwords.h).
//
// Plain C++: the texts and the web page use it in every configuration, Qt
// or not.
#pragma once

#include "answerpace.h"

#include <cstdint>
#include <string>
#include <utility>

// What holds the server's answers on a line, and so the fix to name. The
// serial layer finds it for its ports (linehold.h).
enum class THoldFix : std::uint8_t {
  Unknown,        // a port the serial layer knows nothing of: no fix to name
  LatencyTimer,   // Windows: the adapter's Latency Timer in Device Manager
  LowLatencyOff,  // Linux: the driver did not take the low-latency request
  LowLatencyOn,   // Linux: it took it, yet the adapter holds bytes (its latency_timer)
  Network,        // a device server: the network's round trip adds to every byte
  // A UART's receive FIFO with a trigger level above one byte: it reports
  // a one-byte answer only after its timeout of four character times.
  FifoTrigger,    // Linux: the port's rx_trig_bytes in sysfs
  FifoBuffer,     // Windows: the port's Receive Buffer (FIFO) under Advanced in Device Manager
};

struct TLineHold {
  TLineHold() = default;
  TLineHold(THoldFix Fix, std::string Port, int TimerMs = -1, std::string SysFile = {}, int FifoBytes = -1)
      : Fix(Fix), Port(std::move(Port)), TimerMs(TimerMs), SysFile(std::move(SysFile)), FifoBytes(FifoBytes) {}

  THoldFix Fix = THoldFix::Unknown;
  std::string Port;  // the port as the user names it (COM5, /dev/ttyUSB0, rfc2217://...)
  int TimerMs = -1;  // the adapter's latency timer where its driver keeps it; -1: unknown
  // Linux: the file in sysfs of the setting the fix names (the adapter's
  // latency_timer, the UART's rx_trig_bytes), of the device the port's
  // name leads to; empty when that device has none.
  std::string SysFile;
  int FifoBytes = -1; // the receive FIFO's trigger level (FifoTrigger, FifoBuffer); -1: unknown
};

// True when the port is known to hold every one-byte answer for its receive
// FIFO's timeout, beyond the line's own time (what the pace rule is told).
inline bool FifoHolds(const TLineHold &Hold) {
  return Hold.Fix == THoldFix::FifoTrigger || Hold.Fix == THoldFix::FifoBuffer;
}

// What the notice says: the pace, and what holds the answers.
struct TSlowLine : TPaceFigures {
  TLineHold Hold;
};
