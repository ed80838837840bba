// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What a port name stands for, read from the name alone: a local serial
// device (a device path or COMn), a serial device server reached by RFC 2217
// ("rfc2217://HOST:PORT"), or some other network address that no port of
// this program reaches ("telnet://HOST:PORT"). The port chooses what it
// opens by this, and the reason texts choose their words by it: a missing
// device asks for the adapter, an address keeps the system's words.
//
// Plain C++: the texts use it in every configuration, Qt or not.
#pragma once

#include <string>

// The scheme that names a device server.
inline constexpr const char *Rfc2217Scheme = "rfc2217://";

enum class TPortKind {
  Device,       // a device path or a COM port name, used as it stands
  DeviceServer, // starts with rfc2217:// (in any letter case)
  OtherAddress, // has "://" in it, but is not a device server's address
};

TPortKind PortKindOf(const std::string &Name);

// A name written as a COM port's: "COM" in any letter case and digits only,
// with or without the prefix \\.\ (or //./). Its number, 1..256; 0 when it
// is written so but names no COM port ("COM0", "COM257", "COM01"); -1 for
// any other name.
int ComNumberOf(const std::string &Name);
