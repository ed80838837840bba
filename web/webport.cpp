// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
#include "webport.h"

// Runs the port's operations as TWebHost calls on the number in Session, where 0 means closed.
// Open finds the handle by device name and stores the session it gets; Close sets it back to 0.
// Reads, writes, purges and line changes on an open port first ask the host for a fault text and
// throw it.
void TWebSerialPort::CheckLine() const {
  const std::string Why = Host.PortBroken(Session);
  if (!Why.empty())
    throw EComError(Why, 0, TPortFault::Gone);
}

void TWebSerialPort::SetDTR(bool Active) {
  if (Session) {
    CheckLine();
    Host.PortSignal(Session, true, Active);
  }
  // Not reached when the check throws, so the next open still uses the old level.
  Dtr = Active;
}

void TWebSerialPort::SetRTS(bool Active) {
  if (Session) {
    CheckLine();
    Host.PortSignal(Session, false, Active);
  }
  Rts = Active;
}

void TWebSerialPort::Open() {
  if (Session)
    throw EComError("The port is already open", 0, TPortFault::Busy);
  const auto It = Handles.find(DeviceName);
  if (It == Handles.end())
    throw EComError("The browser does not offer this port (any more)", 0, TPortFault::Missing);
  std::string Error;
  const int Opened = Host.PortOpen(It->second, Dtr, Rts, Error);
  if (Opened <= 0)
    throw EComError(Error.empty() ? std::string("The browser could not open the port") : Error, 0,
                    TPortFault::Other);
  // Set only on success: a result of 0 or less leaves the port closed.
  Session = Opened;
}

void TWebSerialPort::Close() {
  if (!Session)
    return;
  Host.PortClose(Session);
  Session = 0;
}

void TWebSerialPort::PurgeInput() {
  if (!Session)
    return;
  CheckLine();
  Host.PortPurge(Session);
}

std::string TWebSerialPort::ReadAll() {
  if (!Session)
    throw EComError(ClosedPortMsg);
  CheckLine();
  return Host.PortTake(Session);
}

void TWebSerialPort::WriteByte(std::uint8_t B) {
  if (!Session)
    throw EComError(ClosedPortMsg);
  CheckLine();
  Host.PortWrite(Session, B);
}

bool TWebSerialPort::Broken() const { return Session && !Host.PortBroken(Session).empty(); }

void TWebSerialPort::Arrived(int Which) {
  // A Which of 0 would equal a closed port's Session, hence the second test.
  if (Which == Session && Session)
    RaiseRxChar();
}
