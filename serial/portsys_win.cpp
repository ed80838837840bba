// The serial layer's system part on Windows: GetLastError() codes and what
// they mean for a COM port (winerrors.h holds the table). Windows opens a COM
// port exclusively and reports a port held by another program as "access
// denied", so that code means busy here; there are no device groups, and the
// holder is not looked up: the reason says "another program". A COM port is
// opened by the name Windows shows; there are no consoles among the ports and
// no device numbers.
#include "portsys.h"
#include "portnames.h"
#include "winerrors.h"

#include <QSerialPortInfo>
#include <QString>

#include <windows.h>

namespace {

static_assert(WinError::FileNotFound == ERROR_FILE_NOT_FOUND && WinError::PathNotFound == ERROR_PATH_NOT_FOUND &&
              WinError::AccessDenied == ERROR_ACCESS_DENIED && WinError::BadCommand == ERROR_BAD_COMMAND &&
              WinError::GenFailure == ERROR_GEN_FAILURE && WinError::SharingViolation == ERROR_SHARING_VIOLATION &&
              WinError::DevNotExist == ERROR_DEV_NOT_EXIST && WinError::InvalidName == ERROR_INVALID_NAME &&
              WinError::OperationAborted == ERROR_OPERATION_ABORTED &&
              WinError::DeviceNotConnected == ERROR_DEVICE_NOT_CONNECTED &&
              WinError::DeviceRemoved == ERROR_DEVICE_REMOVED);

} // namespace

namespace PortSys {

// FormatMessage in the system's language, without the line end, as Qt words
// the system's errors.
std::string SystemMessage(int Code) {
  wchar_t *Text = nullptr;
  const DWORD Len = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, static_cast<DWORD>(Code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                     reinterpret_cast<wchar_t *>(&Text), 0, nullptr);
  QString Message = Len > 0 && Text ? QString::fromWCharArray(Text, static_cast<qsizetype>(Len)) : QString();
  if (Text)
    ::LocalFree(Text);
  if (Message.endsWith(QLatin1String("\r\n")))
    Message.chop(2);
  if (Message.isEmpty())
    Message = QStringLiteral("Unknown error 0x%1").arg(static_cast<unsigned>(Code), 0, 16);
  return Message.toStdString();
}

int LastError() { return static_cast<int>(::GetLastError()); }

int MissingCode() { return ERROR_FILE_NOT_FOUND; }

int LineFailedCode() { return ERROR_GEN_FAILURE; }

int CodeOfKind(QSerialPort::SerialPortError Kind) {
  switch (Kind) {
  case QSerialPort::DeviceNotFoundError:
    return ERROR_FILE_NOT_FOUND;
  case QSerialPort::PermissionError: // open in another program
  case QSerialPort::OpenError:
    return ERROR_ACCESS_DENIED;
  case QSerialPort::UnsupportedOperationError:
    return ERROR_NOT_SUPPORTED;
  case QSerialPort::TimeoutError:
    return ERROR_TIMEOUT;
  case QSerialPort::NotOpenError:
    return ERROR_INVALID_HANDLE;
  default:
    return ERROR_GEN_FAILURE;
  }
}

bool IsLineGoneCode(int Code) { return WinError::IsLineGoneCode(static_cast<unsigned long>(Code)); }

TPortFault FaultOfCode(int Code) { return WinError::FaultOfCode(static_cast<unsigned long>(Code)); }

int CheckDevice(const std::string &) { return 0; } // CreateFile says it all

std::string DeviceGroup(const std::string &) { return {}; }

std::string DeviceHolder(const std::string &) { return {}; }

EComError ErrorOf(int Code, const std::string &) {
  return EComError(SystemMessage(Code), Code, FaultOfCode(Code));
}

EComError LockError(const std::string &Path) { return ErrorOf(ERROR_ACCESS_DENIED, Path); }

// Every serial driver reports the modem lines; the COM port wine makes of a
// pseudo-terminal does not (the terminal has none), and fails every change of
// DTR or RTS as well.
bool IsPseudoTerminal(TPortHandle Handle) {
  DWORD Status = 0;
  return !::GetCommModemStatus(Handle, &Status);
}

void AskLowLatency(TPortHandle) {}

// Always through Qt here: its flush starts the overlapped write at once.
bool WriteNow(TPortHandle, std::uint8_t) { return false; }

std::string ComDevice(const std::string &Name) { return ComPortName(Name); }

std::string OpenPath(const std::string &Path) { return Path; }

std::vector<std::string> ActiveConsoles() { return {}; }

// The name Windows shows (COM3); the system location is "\\.\COM3".
std::string ListedName(const QSerialPortInfo &Info) { return Info.portName().toStdString(); }

int SameDeviceNumber(const std::string &, const std::string &) { return -1; }

} // namespace PortSys
