// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What the two ports of the link share, the local device (TQtComPort) and
// the device server (TRfc2217Port), and on Windows the COM port over the
// system's own calls (TWinComPort): the name read at the next Open, the DTR
// and RTS kept while closed and set at Open, the error of a line that broke
// while open, the session's object (the Qt serial port, the socket, or the
// open COM port with its event thread), let go of at Close and deleted on
// the event loop's next pass, and what may hold the answers on the port
// (linehold.h).
//
// A line that breaks while open stays broken: every later read, write,
// purge or line change raises its error until Close.
#pragma once

#include "linehold.h"
#include "ports.h"

#include <QObject>

#include <optional>
#include <string>

class TPortBase : public QObject, public TComPort, public THoldingPort {
  Q_OBJECT

public:
  // Takes effect at the next Open.
  void SetDeviceName(const std::string &Name) override;
  std::string DeviceName() const { return Name; }
  // Kept while closed, for the next Open; on an open port the line changes
  // at once (see ChangeLine).
  void SetDTR(bool Active) override;
  void SetRTS(bool Active) override;
  bool DTR() const { return Dtr; }
  bool RTS() const { return Rts; }
  // Lets go of the session's device; does nothing on a closed port.
  void Close() override;
  bool IsOpen() const override { return Line != nullptr; }
  // True when the line broke since Open.
  bool Broken() const final { return BrokenError.has_value(); }

protected:
  explicit TPortBase(QObject *Parent);

  // Sets DTR (IsDtr) or RTS on the open line as kept.
  virtual void ChangeLine(bool IsDtr) = 0;
  // Ends the use of the device at Close, after it has been disconnected
  // from this port and before it is deleted.
  virtual void LetGo(QObject &Old) = 0;

  // The session's object; the port is open while there is one.
  QObject *Line = nullptr;

  // The line broke while open, for the reason Why: every later use of it
  // raises that error until Close. A line already broken stays broken for
  // its first reason.
  void Break(const EComError &Why);

  // Starts the session on Device, which this port owns from now on.
  void BeginSession(QObject *Device);
  // Ends the session: the port is closed from here on, and the device,
  // disconnected from this port, is handed to the caller to end it and
  // delete it later (Close may run inside one of the device's own signals).
  QObject *EndSession();
  // Raises unless the port is open and its line not broken.
  void CheckLine() const;

private:
  // Set when the line broke while open.
  std::optional<EComError> BrokenError;
  std::string Name;
  bool Dtr = false;
  bool Rts = true;
};
