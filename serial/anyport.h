// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The link's one port for every kind of name: a device path (or COMn) opens
// the local serial device (the system's own port, deviceport.h),
// "rfc2217://HOST:PORT" a serial device server over the network (PortKindOf
// tells them apart). The link sets the name before each Open, so one port
// object serves a list that mixes both; programs create this port where
// they would create the device's.
//
//   auto Port = MakePort();
//   Port->SetDeviceName("rfc2217://rack-12:4001"); // or "/dev/ttyUSB0"
//   Port->Open();                                  // EComError on failure
//
// The name, DTR and RTS are kept by both ports (TPortBase): each change goes
// to both, so whichever the name's kind opens has them; while open, a line
// change reaches the open port's line.
#pragma once

#include "linehold.h"
#include "ports.h"
#include "rfc2217port.h"

#include <QObject>

#include <memory>
#include <string>

class TAnyPort : public QObject, public TComPort, public THoldingPort {
  Q_OBJECT

public:
  explicit TAnyPort(QObject *Parent = nullptr);
  ~TAnyPort() override;

  void SetDeviceName(const std::string &Name) override;
  std::string DeviceName() const { return Local->DeviceName(); }
  void SetDTR(bool Active) override;
  void SetRTS(bool Active) override;
  // Chooses the port by the kind of the name set last, then opens it.
  void Open() override;
  void Close() override;
  bool IsOpen() const override;
  void PurgeInput() override;
  std::string ReadAll() override;
  void WriteByte(std::uint8_t B) override;
  bool Broken() const override;
  // The chosen port's; THoldFix::Unknown before the first Open.
  TLineHold LineHold() const override;

  // The port of each kind, for tests.
  TPortBase &Device() { return *Local; }
  TRfc2217Port &Network() { return Remote; }
  // The port the last Open chose (nullptr before the first Open).
  TComPort *Chosen() const { return ChosenPort; }

private:
  TComPort &Current();
  // The port that opens a name of this kind. A name with another scheme
  // is tried as a device, as it stands (and is missing).
  TPortBase &PortFor(TPortKind Kind);
  // Set applied to both ports, the open one last: a change of its line may
  // fail, and the other keeps the value for its next Open all the same.
  template <class TSet> void EachPort(TSet Set);

  std::unique_ptr<TPortBase> Local;
  TRfc2217Port Remote;
  TPortBase *ChosenPort = nullptr;
};

// The port a program gives the link: every kind of name.
std::unique_ptr<TComPort> MakePort();

// Why Name can be no port's name, in words for a usage error; empty when it
// can be one. A device server's address that does not read as one
// (ParseRfc2217Name), and a COM port's name outside COM1..COM256, are
// refused before anything is opened; any other name is a device path, which
// only opening it can judge.
std::string PortNameProblem(const std::string &Name);
