// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The part of the serial layer that speaks to the operating system directly:
// its error codes and what they mean for a port, who holds a busy device,
// which group may open it, the few driver requests the port makes, and what
// port names and consoles are on this system (for portnames.h). One
// source file per system implements it (portsys_posix.cpp, portsys_win.cpp);
// the rest of the layer stays free of the platform.
#pragma once

#include "ports.h"
#include "slowline.h"

#include <QSerialPort>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QSerialPortInfo;

namespace PortSys {

// The system's handle of an open Qt port (a file descriptor, or a HANDLE).
using TPortHandle = decltype(std::declval<const QSerialPort &>().handle());

// The system's code of the last failed call (errno, or GetLastError()).
int LastError();

// The system's code for a device that does not exist, and for a line that
// failed while in use.
int MissingCode();
int LineFailedCode();

// The system's message for Code, in the words Qt Serial Port uses for it.
std::string SystemMessage(int Code);

// The code that fits an error Qt reports without the system's own code at
// hand.
int CodeOfKind(QSerialPort::SerialPortError Kind);

// True when a read or write that failed with Code says the device is gone.
bool IsLineGoneCode(int Code);

// What a failure with the system's code Code means for a port.
TPortFault FaultOfCode(int Code);

// 0 when the device Path may be tried; otherwise the system's code that says
// why not (there is no such device, or it is no serial device: a file, a
// directory). Nothing is opened.
int CheckDevice(const std::string &Path);

// The name of the group that owns the device (its number when the group has
// no name); empty when unknown or on a system without device groups.
std::string DeviceGroup(const std::string &Path);

// The name of a program that holds the device open or locked; empty when none
// is found. Bounded work: reads a lock file and the process table, never waits.
std::string DeviceHolder(const std::string &Path);

// The error for the system's code Code on device Path: the system's message,
// the kind of fault and, where it fits, the group owning the device or the
// program holding it.
EComError ErrorOf(int Code, const std::string &Path);

// The error for Qt's refusal to take the device because of its lock (a lock
// file of another program) where the system gave no code of its own.
EComError LockError(const std::string &Path);

// A port with no modem-control lines to drive: a pseudo-terminal slave; on
// Windows a port whose driver cannot even report the modem lines (wine's COM
// port on a pseudo-terminal).
bool IsPseudoTerminal(TPortHandle Handle);

// What became of the request to hand over received bytes at once.
enum class TLowLatency : std::uint8_t {
  NotAsked, // this system has no such request
  Taken,    // the driver had the port on low latency already
  Set,      // the driver took the request: the port is on low latency until RestoreLowLatency
  Refused,  // the driver does not know the request, or did not keep it
};

// Asks the driver to hand over received bytes at once instead of collecting
// them for a while. Drivers that do not know the request are left as they are.
TLowLatency AskLowLatency(TPortHandle Handle);

// Takes the port off low latency again when AskLowLatency put it on (Asked
// is Set), before the port is closed: the driver keeps the setting beyond
// the close, and the next program would find the port changed (ftdi_sio
// holds its adapter's latency timer at 1 ms while it is set). A port whose
// device has gone is left as it is: its setting went with it.
void RestoreLowLatency(TPortHandle Handle, TLowLatency Asked);

// What may hold received bytes on the local port Path, which was opened with
// the low-latency answer Asked: the fix to name when the server's answers
// come slowly, and the adapter's latency timer where its driver keeps it.
// Bounded work: reads a few files or registry keys, opens no device.
TLineHold LineHold(const std::string &Path, TLowLatency Asked);

// Hands Byte to the driver at once, when the driver takes it without waiting:
// true when it did. False when it did not (its output queue is full, the line
// has failed, or this system has no such shortcut); then nothing was written,
// and the caller writes through Qt, which queues the byte or reports the
// failure.
bool WriteNow(TPortHandle Handle, std::uint8_t Byte);

// ------------------------------------------------------------ port names

// The device a COM port's name stands for on this system: on Linux
// "COM1" .. "COM256" (without leading zeros) are /dev/ttyS0 .. /dev/ttyS255;
// on Windows the name as Windows writes it (see ComPortName). Empty for any
// other name.
std::string ComDevice(const std::string &Name);

// What the device Path is opened by: made absolute on Linux; on Windows the
// name as it stands.
std::string OpenPath(const std::string &Path);

// The device file the opened path Path leads to, by which the port is opened
// and its lock file named: on POSIX systems with every link followed (a
// /dev/serial/by-id/ name is a link to /dev/ttyUSB0), so that programs that
// name one device differently still meet at one lock file; Path itself where
// it leads nowhere. On Windows the name as it stands.
std::string DeviceFile(const std::string &Path);

// The devices of the system's active consoles: on Linux those listed in
// /sys/class/tty/console/active; none on Windows.
std::vector<std::string> ActiveConsoles();

// The name a port the system lists goes by: its device path (/dev/ttyUSB0);
// on Windows the name Windows shows (COM3, whose system location is
// "\\.\COM3").
std::string ListedName(const QSerialPortInfo &Info);

// Whether A and B are one device by the system's device numbers: 1 when
// they are, 0 when not, -1 when that cannot be told (either is missing, or
// the system has no device numbers).
int SameDeviceNumber(const std::string &A, const std::string &B);

} // namespace PortSys
