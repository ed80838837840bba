// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The port of a local serial device on this system, the one every program
// opens a device path or a COM port by: Qt Serial Port's on Linux
// (TQtComPort); on Windows the port over the system's own communications
// functions (TWinComPort), whose event thread waits for received bytes the
// way the system documents it. One file per system (deviceport_posix.cpp,
// deviceport_win.cpp).
#pragma once

#include "portbase.h"

#include <memory>

std::unique_ptr<TPortBase> MakeDevicePort();
