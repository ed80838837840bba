// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What the port checkers (xedo-portcheck on Linux, xedo-comcheck on
// Windows) print of a port's failure, one "key value" a line, for the tests
// that read it back.
#pragma once

#include "ports.h"
#include "reasons.h"

#include <iostream>

namespace PortCheck {

inline const char *FaultName(TPortFault Fault) {
  switch (Fault) {
  case TPortFault::Other: return "other";
  case TPortFault::NoPermission: return "no-permission";
  case TPortFault::Busy: return "busy";
  case TPortFault::Missing: return "missing";
  case TPortFault::Gone: return "gone";
  case TPortFault::NameNotResolved: return "name-not-resolved";
  case TPortFault::Refused: return "refused";
  case TPortFault::NoNegotiation: return "no-negotiation";
  case TPortFault::NotDeviceServer: return "not-device-server";
  case TPortFault::Console: return "console";
  case TPortFault::NotSerial: return "not-serial";
  }
  return "?";
}

inline void PrintError(const EComError &E) {
  std::cout << "fault " << FaultName(E.Fault()) << "\ncode " << E.ErrorCode() << "\ndetail " << E.Detail()
            << "\nmessage " << E.what() << std::endl;
}

} // namespace PortCheck
