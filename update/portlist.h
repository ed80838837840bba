// What xedo-update --list prints: one line per serial port the system
// reports (the console left out), as text or as one JSON object a line.
// Listing opens no device.
#pragma once

#include "portnames.h"

#include <QJsonObject>

#include <string>
#include <vector>

// "port" always; "description", "manufacturer", "usb" ("vvvv:pppp") and
// "serial" where known.
QJsonObject PortInfoJson(const TPortInfo &Info);

// The lines of --list (with Json, of --list --json), in the system's order.
std::vector<std::string> PortListLines(bool Json);

// The ports a run without a given port scans, as the wizard lists them: the
// system's ports without the console, or COM1..COM12 when there is none.
std::vector<std::string> ScanPortList();
