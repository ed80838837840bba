// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What Windows' error codes (GetLastError()) mean for a COM port, as plain
// functions over the code numbers, so that the table is tested on every
// system the program is built on. portsys_win.cpp checks these numbers
// against the system's own header.
//
// Opening: Windows opens a COM port for one program at a time and refuses a
// second one with "access denied"; there are no device groups to join, so
// that code means the port is in use by another program. A name that leads
// to no device fails with "file not found" or "path not found" (or "invalid
// name" for a name the system cannot take as a device at all).
//
// In use: when a USB adapter is pulled out, its driver fails what is still
// pending and every later request; the codes it then gives differ from
// driver to driver: "the device does not recognize the command", "a device
// attached to the system is not functioning", "the device has been
// removed", "the device is not connected", "the specified device is no
// longer available", "the I/O operation has been aborted" (the pending read
// cancelled), and also "access denied" on a handle that was open. wine,
// whose COM port is a Linux device, reports a USB adapter pulled out with
// "the device is not ready" (line requests, writes, the port's status) and
// "the pipe has been ended" (reads): the device's I/O error.
#pragma once

#include "reasons.h"

namespace WinError {

// The numbers of winerror.h.
constexpr unsigned long FileNotFound = 2;         // ERROR_FILE_NOT_FOUND
constexpr unsigned long PathNotFound = 3;         // ERROR_PATH_NOT_FOUND
constexpr unsigned long AccessDenied = 5;         // ERROR_ACCESS_DENIED
constexpr unsigned long NotReady = 21;            // ERROR_NOT_READY
constexpr unsigned long BadCommand = 22;          // ERROR_BAD_COMMAND
constexpr unsigned long GenFailure = 31;          // ERROR_GEN_FAILURE
constexpr unsigned long SharingViolation = 32;    // ERROR_SHARING_VIOLATION
constexpr unsigned long DevNotExist = 55;         // ERROR_DEV_NOT_EXIST
constexpr unsigned long BrokenPipe = 109;         // ERROR_BROKEN_PIPE
constexpr unsigned long InvalidName = 123;        // ERROR_INVALID_NAME
constexpr unsigned long OperationAborted = 995;   // ERROR_OPERATION_ABORTED
constexpr unsigned long DeviceNotConnected = 1167; // ERROR_DEVICE_NOT_CONNECTED
constexpr unsigned long DeviceRemoved = 1617;     // ERROR_DEVICE_REMOVED

// What a failure to open a COM port with Code means.
constexpr TPortFault FaultOfCode(unsigned long Code) {
  switch (Code) {
  case AccessDenied: // the port is open in another program
  case SharingViolation:
    return TPortFault::Busy;
  case FileNotFound:
  case PathNotFound:
  case InvalidName:
    return TPortFault::Missing;
  case NotReady:
  case BadCommand:
  case GenFailure:
  case DevNotExist:
  case BrokenPipe:
  case OperationAborted:
  case DeviceNotConnected:
  case DeviceRemoved:
    return TPortFault::Gone;
  default:
    return TPortFault::Other;
  }
}

// True when a read, write or line request on an open port that failed with
// Code says the adapter has gone (see above); "access denied" counts here,
// since the port was already this program's own.
constexpr bool IsLineGoneCode(unsigned long Code) {
  return Code == AccessDenied || FaultOfCode(Code) == TPortFault::Gone;
}

} // namespace WinError
