// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The link's port over Qt Serial Port. What a failure means (the kind of
// fault, the device's group, the program holding it) comes from the system's
// part of the layer, portsys.h; this file holds no platform code.
#include "qtcomport.h"

#include "portnames.h"
#include "portsys.h"

#include <system_error>

namespace {

// Errors after which the device cannot be used any more.
bool IsFatal(QSerialPort::SerialPortError Kind) {
  switch (Kind) {
  case QSerialPort::DeviceNotFoundError:
  case QSerialPort::PermissionError:
  case QSerialPort::ResourceError:
  case QSerialPort::ReadError:
  case QSerialPort::WriteError:
  case QSerialPort::UnknownError:
    return true;
  default:
    return false;
  }
}

// The error that ends a session whose device went away: whatever the system
// called it, the device is gone.
EComError AsGone(const EComError &E) { return EComError(E.what(), E.ErrorCode(), TPortFault::Gone); }

} // namespace

TQtComPort::TQtComPort(QObject *Parent) : TPortBase(Parent) {}

TQtComPort::~TQtComPort() { Close(); }

void TQtComPort::ChangeLine(bool IsDtr) {
  CheckLine();
  if (PseudoTerminal)
    return;
  LastKind = QSerialPort::NoError;
  const bool Done = IsDtr ? Device()->setDataTerminalReady(DTR()) : Device()->setRequestToSend(RTS());
  if (!Done)
    RaiseLastError();
}

void TQtComPort::Open() {
  if (IsOpen())
    return;
  // A missing device fails here, and so does a name that leads to no serial
  // device, and the system console, which is never a port: it is reported
  // as the console before anything touches it.
  OpenPath = CheckedOpenPath(DeviceName());

  auto *P = new QSerialPort(this);
  // By the device's own file: Qt names its lock file after the path it is
  // given, and a program that holds the device by another name (a link,
  // or the link's target) must find this one's lock, as this one must find
  // its. Root passes the device's exclusive flag by: the lock file is all
  // that stops a second opener then.
  P->setPortName(QString::fromStdString(PortSys::DeviceFile(OpenPath)));
  P->setBaudRate(QSerialPort::Baud9600);
  P->setDataBits(QSerialPort::Data8);
  P->setParity(QSerialPort::NoParity);
  P->setStopBits(QSerialPort::TwoStop);
  P->setFlowControl(QSerialPort::NoFlowControl);
  P->setReadBufferSize(ReadBufferBytes);
  connect(P, &QSerialPort::errorOccurred, this, [this, P](QSerialPort::SerialPortError Kind) { DoPortError(P, Kind); });
  connect(P, &QSerialPort::readyRead, this, [this, P] { DoReadyRead(P); });
  LastKind = QSerialPort::NoError;
  LowLatency = PortSys::TLowLatency::NotAsked;
  Hold = TLineHold{};
  if (!P->open(QIODevice::ReadWrite)) {
    const EComError Failure = LastErrorOf();
    delete P;
    throw Failure;
  }

  BeginSession(P);
  PseudoTerminal = PortSys::IsPseudoTerminal(P->handle());
  try {
    // The lines first: Linux raised DTR and RTS as the device opened, and
    // the server sees DTR active until it is lowered here. The purge and the
    // driver requests come after.
    ChangeLine(true);
    ChangeLine(false);
    LastKind = QSerialPort::NoError;
    if (!P->clear(QSerialPort::AllDirections))
      RaiseLastError();
    LowLatency = PortSys::AskLowLatency(P->handle());
    Hold = PortSys::LineHold(OpenPath, LowLatency);
  } catch (...) {
    Close();
    throw;
  }
}

void TQtComPort::LetGo(QObject &Old) { CloseDevice(static_cast<QSerialPort &>(Old)); }

void TQtComPort::CloseDevice(QSerialPort &P) {
  if (!P.isOpen())
    return;
  // What the port changed in the driver goes back as it was, before Qt
  // restores the line settings and lets the device go.
  PortSys::RestoreLowLatency(P.handle(), LowLatency);
  P.close();
}

void TQtComPort::PurgeInput() {
  if (!IsOpen())
    return;
  CheckLine();
  LastKind = QSerialPort::NoError;
  if (!Device()->clear(QSerialPort::Input))
    RaiseLastError();
}

std::string TQtComPort::ReadAll() {
  CheckLine();
  const QByteArray Data = Device()->readAll();
  return std::string(Data.constData(), static_cast<std::size_t>(Data.size()));
}

void TQtComPort::WriteByte(std::uint8_t B) {
  CheckLine();
  // Straight to the driver when nothing written earlier still waits in Qt's
  // queue (so the order holds). Qt's own write would hand the byte over just
  // as soon, but then watch the line for room to write on the next pass of
  // the event loop: one more system call and a change of what the loop
  // watches for every byte sent, which adds up with many ports in one
  // process.
  QSerialPort *Port = Device();
  if (Port->bytesToWrite() == 0 && PortSys::WriteNow(Port->handle(), B))
    return;
  const char C = static_cast<char>(B);
  LastKind = QSerialPort::NoError;
  if (Port->write(&C, 1) != 1)
    RaiseLastError();
  // Hand the byte to the driver now, without waiting for it to leave, rather
  // than on the event loop's next pass: every answer of the server waits for
  // it. A line that fails here is broken from now on.
  Port->flush();
  CheckLine();
}

void TQtComPort::DoPortError(QSerialPort *Sender, QSerialPort::SerialPortError Kind) {
  const int Code = PortSys::LastError(); // first, before anything can change it
  if (Kind == QSerialPort::NoError)
    return;
  LastKind = Kind;
  LastText = Sender->errorString();
  LastCode = Code;
  if (Sender != Device() || Broken() || !IsFatal(Kind))
    return;
  // The device is gone. Qt would report this again on every pass of the
  // event loop until the port is closed, so close it now and fail every
  // later use of the line.
  if ((Kind == QSerialPort::ReadError || Kind == QSerialPort::WriteError) && !PortSys::IsLineGoneCode(LastCode))
    Break(AsGone(PortSys::ErrorOf(PortSys::LineFailedCode(), OpenPath)));
  else
    Break(AsGone(LastErrorOf()));
  disconnect(Sender, nullptr, this, nullptr);
  CloseDevice(*Sender);
}

void TQtComPort::DoReadyRead(QSerialPort *Sender) {
  if (Sender != Device() || Broken())
    return;
  RaiseRxChar();
}

EComError TQtComPort::LastErrorOf() const {
  if (LastKind == QSerialPort::NoError)
    return PortSys::ErrorOf(PortSys::LineFailedCode(), OpenPath);
  // Qt words the system's own errors with the system's text; anything else
  // gets the code that fits its kind. Qt reports a lock file held by another
  // program as a permission error of its own words, with no system code:
  // that is a busy device, unless this user may not open it at all.
  if (LastCode != 0 && QString::fromStdString(PortSys::SystemMessage(LastCode)) == LastText)
    return PortSys::ErrorOf(LastCode, OpenPath);
  if (LastKind == QSerialPort::PermissionError)
    return PortSys::LockError(PortSys::DeviceFile(OpenPath));
  return PortSys::ErrorOf(PortSys::CodeOfKind(LastKind), OpenPath);
}

void TQtComPort::RaiseLastError() const { throw LastErrorOf(); }
