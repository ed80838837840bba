#include "qtcomport.h"

#include "portnames.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif
#if defined(__linux__)
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#endif

namespace {

int SystemErrorNow() {
#if defined(_WIN32)
  return static_cast<int>(::GetLastError());
#else
  return errno;
#endif
}

EComError SystemError(int Code) { return EComError(std::system_category().message(Code), Code); }

// The code of an error Qt reports without the system's own code at hand.
int CodeOfKind(QSerialPort::SerialPortError Kind) {
  switch (Kind) {
  case QSerialPort::DeviceNotFoundError:
    return ENOENT;
  case QSerialPort::PermissionError: // the device is locked by another user
  case QSerialPort::OpenError:
    return EBUSY;
  case QSerialPort::UnsupportedOperationError:
    return EINVAL;
  case QSerialPort::TimeoutError:
    return ETIMEDOUT;
  case QSerialPort::NotOpenError:
    return EBADF;
  default:
    return EIO;
  }
}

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

// Codes with which a read or write says that the device is gone. A line
// that hung up reads as end of file instead, which sets no code at all:
// whatever the system's last code then holds came from something else, and
// the line is reported with the kernel's code for a hung-up line, EIO.
bool IsLineGoneCode(int Code) { return Code == EIO || Code == ENXIO || Code == ENODEV || Code == EPIPE; }

// A pseudo-terminal slave: no modem-control lines to drive.
bool IsPseudoTerminal([[maybe_unused]] qintptr Handle) {
#if defined(__linux__)
  struct stat St;
  if (::fstat(static_cast<int>(Handle), &St) != 0 || !S_ISCHR(St.st_mode))
    return false;
  const unsigned Major = major(St.st_rdev);
  return Major >= 136 && Major <= 143;
#else
  return false;
#endif
}

// Asks the driver to hand over received bytes at once instead of collecting
// them for a while. Drivers that do not know the request (ptys) are left
// as they are.
void AskLowLatency([[maybe_unused]] qintptr Handle) {
#if defined(__linux__)
  struct serial_struct Ser;
  const int Fd = static_cast<int>(Handle);
  if (::ioctl(Fd, TIOCGSERIAL, &Ser) == 0 && !(Ser.flags & ASYNC_LOW_LATENCY)) {
    Ser.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(Fd, TIOCSSERIAL, &Ser);
  }
#endif
}

} // namespace

TQtComPort::TQtComPort(QObject *Parent) : QObject(Parent) {}

TQtComPort::~TQtComPort() { Close(); }

void TQtComPort::SetDeviceName(const std::string &NewName) { Name = NewName; }

void TQtComPort::SetDTR(bool Active) {
  Dtr = Active;
  if (Port)
    ApplyLine(true);
}

void TQtComPort::SetRTS(bool Active) {
  Rts = Active;
  if (Port)
    ApplyLine(false);
}

void TQtComPort::ApplyLine(bool IsDtr) {
  CheckLine();
  if (PseudoTerminal)
    return;
  LastKind = QSerialPort::NoError;
  const bool Done = IsDtr ? Port->setDataTerminalReady(Dtr) : Port->setRequestToSend(Rts);
  if (!Done)
    RaiseLastError();
}

void TQtComPort::Open() {
  if (Port)
    return;
  std::error_code Err;
  std::filesystem::path Path = std::filesystem::absolute(DevicePath(Name), Err);
  if (Err)
    Path = DevicePath(Name);
#if !defined(_WIN32)
  // A missing device fails here, and so does the system console, which is
  // never a port: it is reported as missing before anything touches it.
  struct stat St;
  if (::stat(Path.c_str(), &St) != 0)
    throw SystemError(errno);
#endif
  if (IsConsoleDevice(Path.string()))
    throw SystemError(ENOENT);

  auto *P = new QSerialPort(this);
  P->setPortName(QString::fromStdString(Path.string()));
  P->setBaudRate(QSerialPort::Baud9600);
  P->setDataBits(QSerialPort::Data8);
  P->setParity(QSerialPort::NoParity);
  P->setStopBits(QSerialPort::TwoStop);
  P->setFlowControl(QSerialPort::NoFlowControl);
  connect(P, &QSerialPort::errorOccurred, this, [this, P](QSerialPort::SerialPortError Kind) { DoPortError(P, Kind); });
  connect(P, &QSerialPort::readyRead, this, [this, P] { DoReadyRead(P); });
  LastKind = QSerialPort::NoError;
  if (!P->open(QIODevice::ReadWrite)) {
    const EComError Failure = LastErrorOf();
    delete P;
    throw Failure;
  }

  Port = P;
  BrokenError.reset();
  PseudoTerminal = IsPseudoTerminal(P->handle());
  try {
    LastKind = QSerialPort::NoError;
    if (!P->clear(QSerialPort::AllDirections))
      RaiseLastError();
    AskLowLatency(P->handle());
    ApplyLine(true);
    ApplyLine(false);
  } catch (...) {
    Close();
    throw;
  }
}

void TQtComPort::Close() {
  if (!Port)
    return;
  QSerialPort *P = Port;
  Port = nullptr;
  BrokenError.reset();
  disconnect(P, nullptr, this, nullptr);
  if (P->isOpen())
    P->close();
  // Close may run inside one of the Qt port's own signals.
  P->deleteLater();
}

void TQtComPort::PurgeInput() {
  if (!Port)
    return;
  CheckLine();
  LastKind = QSerialPort::NoError;
  if (!Port->clear(QSerialPort::Input))
    RaiseLastError();
}

std::string TQtComPort::ReadAll() {
  CheckLine();
  const QByteArray Data = Port->readAll();
  return std::string(Data.constData(), static_cast<std::size_t>(Data.size()));
}

void TQtComPort::WriteByte(std::uint8_t B) {
  CheckLine();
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

void TQtComPort::CheckLine() const {
  if (!Port)
    throw EComError(ClosedPortMsg);
  if (BrokenError)
    throw *BrokenError;
}

void TQtComPort::DoPortError(QSerialPort *Sender, QSerialPort::SerialPortError Kind) {
  const int Code = SystemErrorNow(); // first, before anything can change it
  if (Kind == QSerialPort::NoError)
    return;
  LastKind = Kind;
  LastText = Sender->errorString();
  LastCode = Code;
  if (Sender != Port || BrokenError || !IsFatal(Kind))
    return;
  // The device is gone. Qt would report this again on every pass of the
  // event loop until the port is closed, so close it now and fail every
  // later use of the line.
  BrokenError = LastErrorOf();
  if ((Kind == QSerialPort::ReadError || Kind == QSerialPort::WriteError) && !IsLineGoneCode(LastCode))
    BrokenError = SystemError(EIO);
  disconnect(Sender, nullptr, this, nullptr);
  Sender->close();
}

void TQtComPort::DoReadyRead(QSerialPort *Sender) {
  if (Sender != Port || BrokenError || !OnRxChar)
    return;
  // A copy: the handler may replace OnRxChar while it runs.
  const std::function<void()> Handler = OnRxChar;
  Handler();
}

EComError TQtComPort::LastErrorOf() const {
  if (LastKind == QSerialPort::NoError)
    return SystemError(EIO);
  // Qt words the system's own errors with the system's text; anything else
  // (a lock held by another user, say) gets the code that fits its kind.
  if (LastCode != 0 && QString::fromStdString(std::system_category().message(LastCode)) == LastText)
    return SystemError(LastCode);
  return SystemError(CodeOfKind(LastKind));
}

void TQtComPort::RaiseLastError() const { throw LastErrorOf(); }
