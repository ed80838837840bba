// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The serial port of the link, over Qt Serial Port.
//
// Every open gets a fresh QSerialPort, so nothing of an earlier session (its
// buffers, its error state, a late notification) can reach a later one. A
// device that goes away while open (adapter unplugged, the far end of a
// pseudo-terminal closed) breaks the line (see TPortBase): the Qt port is
// closed at the first fatal error.
//
// Every EComError says what kind of fault it is: no permission (with the
// group that owns the device), busy (with the program that holds it, where
// it can be found), missing, gone, or other; the message is the system's.
#pragma once

#include "portbase.h"
#include "portsys.h"
#include "slowline.h"

#include <QSerialPort>

#include <cstdint>
#include <string>

class TQtComPort : public TPortBase {
  Q_OBJECT

public:
  // Qt reads ahead of the link no more than this; the driver holds the rest
  // (and drops what does not fit), so a device that floods the line cannot
  // make the program grow.
  static constexpr qint64 ReadBufferBytes = 64 * 1024;

  explicit TQtComPort(QObject *Parent = nullptr);
  ~TQtComPort() override;

  // Does nothing on an open port.
  void Open() override;
  // Drops what the driver holds and what Qt has already read; does nothing on
  // a closed port.
  void PurgeInput() override;
  std::string ReadAll() override;
  void WriteByte(std::uint8_t B) override;

  // What may hold received bytes on this port (the last one opened), and so
  // the fix to name when the server's answers come slowly: found as the port
  // opens, where nothing on the line waits for it.
  TLineHold LineHold() const override { return Hold; }
  // The Qt port of the current session (nullptr while closed), for tests.
  QSerialPort *Device() const { return static_cast<QSerialPort *>(Line); }

private:
  // On a pseudo-terminal, which has no modem-control lines, a change of DTR
  // or RTS is kept but changes nothing, and succeeds.
  void ChangeLine(bool IsDtr) override;
  void LetGo(QObject &Old) override;
  // Closes the session's Qt port P, restoring first what this port changed
  // in its driver (the low-latency request); does nothing on a closed one.
  void CloseDevice(QSerialPort &P);
  void DoPortError(QSerialPort *Sender, QSerialPort::SerialPortError Kind);
  void DoReadyRead(QSerialPort *Sender);
  [[noreturn]] void RaiseLastError() const;
  EComError LastErrorOf() const;

  std::string OpenPath; // the device of the current or last Open
  bool PseudoTerminal = false;
  PortSys::TLowLatency LowLatency = PortSys::TLowLatency::NotAsked; // the driver's answer at Open
  TLineHold Hold; // what holds the answers, as found at Open
  // The last error Qt reported, with the system's code at that moment.
  QSerialPort::SerialPortError LastKind = QSerialPort::NoError;
  QString LastText;
  int LastCode = 0;
};
