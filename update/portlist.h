// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What xedo-update --list prints: one line per serial port the system
// reports (the console left out), as text or as one JSON object a line.
// Listing opens no device.
#pragma once

#include "portnames.h"

#include <QJsonObject>

#include <cstdio>
#include <string>
#include <vector>

// "port" always; "description", "manufacturer", "usb" ("vvvv:pppp") and
// "serial" where known.
QJsonObject PortInfoJson(const TPortInfo &Info);

// The lines of --list (with Json, of --list --json), in the system's order.
std::vector<std::string> PortListLines(bool Json);

// Prints the lines of --list to Out. When the system reports no port (the
// console aside), Out stays empty for scripts that read it and Err says that
// no serial port was found. Returns the exit code: 0 either way.
int ListPorts(bool Json, std::FILE *Out, std::FILE *Err);

// The ports a run without a given port scans, as the wizard lists them: the
// system's ports without the console, or COM1..COM12 when there is none.
std::vector<std::string> ScanPortList();
