// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "portbase.h"


// Keeps the session state that derived ports build on. BeginSession stores the device in Line,
// which marks the port open; Break records the first failure for CheckLine to throw, and Close
// ends the session before the device is deleted.
TPortBase::TPortBase(QObject *Parent) : QObject(Parent) {}

void TPortBase::SetDeviceName(const std::string &NewName) { Name = NewName; }

void TPortBase::SetDTR(bool Active) {
  Dtr = Active;
  if (Line)
    ChangeLine(true);
}

void TPortBase::SetRTS(bool Active) {
  Rts = Active;
  if (Line)
    ChangeLine(false);
}

void TPortBase::BeginSession(QObject *Device) {
  Line = Device;
  BrokenError.reset();
}

QObject *TPortBase::EndSession() {
  QObject *Device = Line;
  Line = nullptr;
  BrokenError.reset();
  // The device outlives the session until its deferred deletion, so its later signals must not
  // reach this port.
  if (Device)
    disconnect(Device, nullptr, this, nullptr);
  return Device;
}

void TPortBase::Close() {
  if (!Line)
    return;
  // Line is null from here on, so a Close reached again through LetGo returns at once.
  QObject *Device = EndSession();
  LetGo(*Device);
  // Close may run inside one of the device's own signals.
  Device->deleteLater();
}

void TPortBase::Break(const EComError &Why) {
  if (!BrokenError)
    BrokenError = Why;
}

void TPortBase::CheckLine() const {
  if (!Line)
    throw EComError(ClosedPortMsg);
  if (BrokenError)
    throw *BrokenError;
}
