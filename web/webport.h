// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The link's port over the web page's serial port (TWebHost): the port
// names the page shows lead to the browser's ports by their handles, and
// each Open is a session of its own, so that nothing of an earlier session
// (a late read, a close still under way) reaches a later one.
//
// DTR and RTS are kept while closed and set by the open; on an open port
// each change goes out at once, in call order with the writes. A line that
// broke while open (the adapter unplugged, a failed write) stays broken:
// every later read, write, purge or line change raises its error until
// Close, and Broken() says so, as the ports of the programs do.
#pragma once

#include "ports.h"
#include "webhost.h"

#include <map>
#include <string>

class TWebSerialPort : public TComPort {
public:
  explicit TWebSerialPort(TWebHost &Host) : Host(Host) {}
  ~TWebSerialPort() override { Close(); }

  // The names the port opens from now on, each with its browser's handle.
  void SetPorts(std::map<std::string, int> NameToHandle) { Handles = std::move(NameToHandle); }

  void SetDeviceName(const std::string &Name) override { DeviceName = Name; }
  void SetDTR(bool Active) override;
  void SetRTS(bool Active) override;
  // Raises EComError when the name leads to no port the browser allows
  // (TPortFault::Missing) or the browser cannot open it.
  void Open() override;
  void Close() override;
  bool IsOpen() const override { return Session != 0; }
  void PurgeInput() override;
  std::string ReadAll() override;
  void WriteByte(std::uint8_t B) override;
  bool Broken() const override;

  // The page says that session Which has news: bytes arrived, or its line
  // broke. Raises the receive handler when it is this port's session.
  void Arrived(int Which);

  int CurrentSession() const { return Session; }

private:
  // Raises the error of a broken line.
  void CheckLine() const;

  TWebHost &Host;
  std::map<std::string, int> Handles;
  std::string DeviceName;
  bool Dtr = false;
  bool Rts = true;
  int Session = 0;
};
