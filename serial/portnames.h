// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Serial port names: which device a port name opens, which devices are the
// system's own console (never offered, never opened), and the list of ports
// the system knows, with the system's description of each.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The device a port name opens. On Linux "COM1" .. "COM256" stand for
// /dev/ttyS0 .. /dev/ttyS255; any other name is a device path and is used as
// it stands. On Windows a COM port's name is written as Windows shows it,
// "COM10" (see ComPortName); any other name is used as it stands.
std::string DevicePath(const std::string &Name);

// What the port is opened by: the device path, made absolute on Linux (so
// that the messages name it in full); on Windows the port name itself (Qt
// Serial Port adds the \\.\ prefix that COM10 and above need).
std::string OpenPathOf(const std::string &Name);

// What a local port opens Name by (OpenPathOf), after the checks every local
// port makes before it touches a device: a device that does not exist or a
// name that leads to no serial device raise the system's error for it; the
// system's console, which is never a port, is refused as the console.
std::string CheckedOpenPath(const std::string &Name);

// A Windows COM port's name as Windows shows it: "\\.\COM10", "//./com10"
// and "com10" all become "COM10". Empty for a name that is not "COM" and a
// number 1..256 written without leading zeros, with or without that prefix.
std::string ComPortName(const std::string &Name);

// Device paths of the active kernel consoles listed in ActiveFile (on Linux
// /sys/class/tty/console/active: names such as "tty0 ttyS0", one or more on a
// line). Empty when the file cannot be read.
std::vector<std::string> ReadActiveConsoles(const std::string &ActiveFile);

// Where the console devices come from. An empty function (the default) reads
// the system's own list; tests put a list of their own in its place.
using TConsoleSource = std::function<std::vector<std::string>()>;
void SetConsoleSource(TConsoleSource Source);
std::vector<std::string> ConsoleDevices();

// True when both paths lead to the same device, symbolic links and aliases
// included. Nothing is opened: the devices are compared by their numbers.
bool SameDevice(const std::string &A, const std::string &B);

// True when Path leads to one of Consoles.
bool IsConsoleDevice(const std::string &Path, const std::vector<std::string> &Consoles);
bool IsConsoleDevice(const std::string &Path);

// Ports without the ones that lead to a console, in their order.
std::vector<std::string> LeaveOutConsoles(const std::vector<std::string> &Ports,
                                          const std::vector<std::string> &Consoles);

// A port the system reports, with what the system says about the device
// behind it (from the USB descriptors, where there are any). Fields the
// system does not know stay empty, or -1 for the numbers.
struct TPortInfo {
  std::string Path;         // full device path, such as /dev/ttyUSB0
  std::string Description;  // the product, such as "FT232R USB UART"
  std::string Manufacturer;
  std::string SerialNumber;
  int VendorId = -1;        // USB vendor and product, 0..0xffff
  int ProductId = -1;

  bool operator==(const TPortInfo &) const = default;
};

// The serial ports the system reports, in its order, without the active
// consoles. Reading the descriptions opens no device.
std::vector<TPortInfo> EnumSerialPortInfo();

// Full device paths (such as /dev/ttyUSB0) of the same ports.
std::vector<std::string> EnumSerialPorts();

// The port names offered and scanned when the system reports no serial port
// at all: "COM1".."COM12", in that order.
std::vector<std::string> FallbackPortNames();

// One line about a port for a tooltip or a port listing: the path, then
// what is known of the device, e.g.
//   /dev/ttyUSB0: FT232R USB UART (FTDI), USB 0403:6001, serial A50285BI
// Control characters in the system's texts become spaces.
std::string DescribePort(const TPortInfo &Info);

// Where the enumeration gets the ports before the consoles are left out. An
// empty function (the default) asks the system; tests and tools that must
// not look at the machine's own ports put a list of their own in its place.
// Either kind of source replaces the other; a list of paths describes no
// device.
using TPortSource = std::function<std::vector<std::string>()>;
void SetPortSource(TPortSource Source);
using TPortInfoSource = std::function<std::vector<TPortInfo>()>;
void SetPortInfoSource(TPortInfoSource Source);
