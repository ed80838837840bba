// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What Linux's sysfs says of the tty device a local port's name leads to,
// for the slow-line notice: a USB adapter's latency timer (ftdi_sio keeps
// it in device/latency_timer) and a UART's receive trigger level (the 8250
// driver's rx_trig_bytes, on UARTs whose FIFO level can be set). The device
// is the one the name resolves to through any symbolic links
// (/dev/serial/by-id/..., /dev/serial/by-path/...), so the files read and
// named are that device's own. Bounded work: resolves one path and reads
// two small files; opens no device.
#pragma once

#include "slowline.h"

#include <string>

struct TTtyFiles {
  std::string Name;        // the tty's name (ttyUSB0); empty when the path leads nowhere
  std::string TimerFile;   // its latency_timer, when there is one to read
  int TimerMs = -1;        // -1: none
  std::string TriggerFile; // its rx_trig_bytes, when there is one to read
  int TriggerBytes = -1;   // -1: none (no FIFO, or a UART whose level is fixed)
};

// The files of the tty that Device (a path, possibly through symbolic
// links) leads to, under SysRoot (the mount point of sysfs; tests give a
// directory of their own).
TTtyFiles ReadTtyFiles(const std::string &Device, const std::string &SysRoot = "/sys");

// What holds the server's answers on the local port Port (the port as the
// user names it), whose driver did or did not take the low-latency request:
// a receive FIFO whose trigger level is above one byte holds every answer
// until its timeout, whatever the driver's latency; otherwise the fix
// follows the driver's answer, with the adapter's latency timer where it
// keeps one.
TLineHold TtyLineHold(const std::string &Port, bool LowLatency, const std::string &SysRoot = "/sys");
