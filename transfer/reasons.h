// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Why an attempt, a scan or an update failed. The link engine decides the
// reason and records where it happened (port, phase, block address); the
// window and the command line put it into words. The transfer core holds no texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What went wrong with a device, as the serial layer that knows the
// system's errors classifies it.
enum class TPortFault : std::uint8_t {
  Other,           // any other failure: the system's message says what
  NoPermission,    // this user may not open the device
  Busy,            // another program holds the device
  Missing,         // there is no such device
  Gone,            // the device went away or failed while in use
  NameNotResolved, // a network device server whose host name is not known
  Refused,         // the device server refused the connection
  NoNegotiation,   // the device server did not take up the serial-port option
  NotDeviceServer, // the address answers, but not as a serial device server does
                   // (its first printable bytes are the error's detail)
  Console,         // the system's own console, which is never opened as a port
  NotSerial,       // the name leads to something that is not a serial device
                   // (a file, a directory, another kind of device)
};

enum class TReason : std::uint8_t {
  None = 0,
  // Why a scan found no server. When ports failed in different ways, the
  // one listed first here is the most useful to show.
  NoPermission, // a device may not be opened by this user
  PortBusy,     // a device is held by another program
  NotDeviceServer, // a network address answered, but not as a serial device server
  WrongDevice,  // something answered, but not as this kind of server does
  NoAnswer,     // nothing answered on any port tried
  PortFailed,   // a device vanished or could not be opened for another reason
  // Why an update failed once programming had begun.
  ServerSilent, // the server stopped answering
  WrongAnswer,  // the server answered something the exchange does not allow
  BlockRefused, // the server did not accept a block
  VerifyFailed, // a block read back differently from the image
  LineLost,     // the line to the server failed (adapter unplugged, I/O error)
};

// Where in the exchange an attempt ended.
enum class TPhase : std::uint8_t {
  Opening,     // opening the port
  Reset,       // resetting the server through DTR and RTS
  Sync,        // synchronising
  Identify,    // reading the server's identity
  Start,       // the start exchange before the first command
  Programming, // writing the blocks
  Verifying,   // checking the blocks against the image
  Finishing,   // the closing command
};

struct TFailure {
  TReason Reason = TReason::None;
  TPhase Phase = TPhase::Opening;
  std::string Port;                    // device name of the attempt
  int Address = -1;                    // block address where the update failed; -1: none
  TPortFault Fault = TPortFault::Other; // the serial layer's classification, where a port failed
  int SysCode = 0;                     // the system's error code, 0 when none
  std::string SysText;                 // the system's own message, where a port failed
  std::string Detail;                  // the group owning the device (NoPermission) or the
                                       // program holding it (PortBusy), when known
  std::vector<std::string> PortsTried; // every port the scan tried, in order, once each
};

// True when A is more useful to show than B for a scan that found nothing.
constexpr bool MoreUseful(TReason A, TReason B) {
  if (B == TReason::None)
    return A != TReason::None;
  return A != TReason::None && static_cast<int>(A) < static_cast<int>(B);
}

// Stable lower-case names, for machine-readable output.
const char *ReasonName(TReason Reason);
const char *PhaseName(TPhase Phase);
