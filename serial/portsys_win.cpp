// The serial layer's system part on Windows: GetLastError() codes and what
// they mean for a COM port. Windows opens a COM port exclusively and reports
// a port held by another program as "access denied", so that code means busy
// here; there are no device groups, and the holder is not looked up.
#include "portsys.h"

#include <system_error>

#include <windows.h>

namespace PortSys {

int LastError() { return static_cast<int>(::GetLastError()); }

int MissingCode() { return ERROR_FILE_NOT_FOUND; }

int LineFailedCode() { return ERROR_GEN_FAILURE; }

int CodeOfKind(QSerialPort::SerialPortError Kind) {
  switch (Kind) {
  case QSerialPort::DeviceNotFoundError:
    return ERROR_FILE_NOT_FOUND;
  case QSerialPort::PermissionError:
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

bool IsLineGoneCode(int Code) {
  return Code == ERROR_GEN_FAILURE || Code == ERROR_BAD_COMMAND || Code == ERROR_DEVICE_NOT_CONNECTED ||
         Code == ERROR_OPERATION_ABORTED || Code == ERROR_ACCESS_DENIED;
}

TPortFault FaultOfCode(int Code) {
  switch (Code) {
  case ERROR_ACCESS_DENIED:      // open in another program
  case ERROR_SHARING_VIOLATION:
    return TPortFault::Busy;
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
    return TPortFault::Missing;
  case ERROR_GEN_FAILURE:        // adapter unplugged while open
  case ERROR_BAD_COMMAND:
  case ERROR_DEVICE_NOT_CONNECTED:
  case ERROR_OPERATION_ABORTED:
    return TPortFault::Gone;
  default:
    return TPortFault::Other;
  }
}

int CheckDevice(const std::string &) { return 0; } // CreateFile says it all

std::string DeviceGroup(const std::string &) { return {}; }

std::string DeviceHolder(const std::string &) { return {}; }

EComError ErrorOf(int Code, const std::string &) {
  return EComError(std::system_category().message(Code), Code, FaultOfCode(Code));
}

EComError LockError(const std::string &Path) { return ErrorOf(ERROR_ACCESS_DENIED, Path); }

bool IsPseudoTerminal(TPortHandle) { return false; }

void AskLowLatency(TPortHandle) {}

// Always through Qt here: its flush starts the overlapped write at once.
bool WriteNow(TPortHandle, std::uint8_t) { return false; }

} // namespace PortSys
