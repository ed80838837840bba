// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The serial layer's system part on Windows: GetLastError() codes and what
// they mean for a COM port (winerrors.h holds the table). Windows opens a COM
// port exclusively and reports a port held by another program as "access
// denied", so that code means busy here; there are no device groups, and the
// holder is not looked up: the reason says "another program". A COM port is
// opened by the name Windows shows; there are no consoles among the ports and
// no device numbers.
#include "portsys.h"
#include "portnames.h"
#include "syserror.h"
#include "winerrors.h"
#include "winuart.h"

#include <QSerialPortInfo>
#include <QString>

#include <windows.h>

namespace {

static_assert(WinError::FileNotFound == ERROR_FILE_NOT_FOUND && WinError::PathNotFound == ERROR_PATH_NOT_FOUND &&
              WinError::AccessDenied == ERROR_ACCESS_DENIED && WinError::NotReady == ERROR_NOT_READY &&
              WinError::BrokenPipe == ERROR_BROKEN_PIPE && WinError::BadCommand == ERROR_BAD_COMMAND &&
              WinError::GenFailure == ERROR_GEN_FAILURE && WinError::SharingViolation == ERROR_SHARING_VIOLATION &&
              WinError::DevNotExist == ERROR_DEV_NOT_EXIST && WinError::InvalidName == ERROR_INVALID_NAME &&
              WinError::OperationAborted == ERROR_OPERATION_ABORTED &&
              WinError::DeviceNotConnected == ERROR_DEVICE_NOT_CONNECTED &&
              WinError::DeviceRemoved == ERROR_DEVICE_REMOVED);

} // namespace

namespace PortSys {

std::string SystemMessage(int Code) {
  std::string Message = SystemErrorText(Code);
  if (Message.empty())
    Message = QStringLiteral("Unknown error 0x%1").arg(static_cast<unsigned>(Code), 0, 16).toStdString();
  return Message;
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

TLowLatency AskLowLatency(TPortHandle) { return TLowLatency::NotAsked; }

void RestoreLowLatency(TPortHandle, TLowLatency) {}

} // namespace PortSys

namespace {

// Where FTDI's driver keeps its ports: one key per device under FTDIBUS,
// one per instance below it, each with its "Device Parameters" (PortName,
// LatencyTimer, ...). Bounded: a machine has a handful of these.
constexpr wchar_t FtdiBus[] = L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
constexpr DWORD MaxKeys = 1024;

std::wstring SubKey(HKEY Key, DWORD Index) {
  wchar_t Name[256];
  DWORD Len = 256;
  if (::RegEnumKeyExW(Key, Index, Name, &Len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return {};
  return std::wstring(Name, Len);
}

// The latency timer of the instance key Instance when it is the port Com;
// -1 when it is another port or has no timer.
int TimerOfInstance(HKEY Instance, const std::wstring &Com) {
  HKEY Params = nullptr;
  if (::RegOpenKeyExW(Instance, L"Device Parameters", 0, KEY_READ, &Params) != ERROR_SUCCESS)
    return -1;
  int Ms = -1;
  wchar_t Port[64] = {};
  DWORD Size = sizeof Port - sizeof(wchar_t);
  DWORD Type = 0;
  if (::RegQueryValueExW(Params, L"PortName", nullptr, &Type, reinterpret_cast<BYTE *>(Port), &Size) ==
          ERROR_SUCCESS &&
      Type == REG_SZ && _wcsicmp(Port, Com.c_str()) == 0) {
    DWORD Timer = 0;
    Size = sizeof Timer;
    if (::RegQueryValueExW(Params, L"LatencyTimer", nullptr, &Type, reinterpret_cast<BYTE *>(&Timer), &Size) ==
            ERROR_SUCCESS &&
        Type == REG_DWORD && Timer <= 255)
      Ms = static_cast<int>(Timer);
  }
  ::RegCloseKey(Params);
  return Ms;
}

// The latency timer FTDI's driver keeps for the port Com; -1 when unknown.
int FtdiLatencyTimer(const std::wstring &Com) {
  HKEY Bus = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, FtdiBus, 0, KEY_READ, &Bus) != ERROR_SUCCESS)
    return -1;
  int Ms = -1;
  for (DWORD D = 0; D < MaxKeys && Ms < 0; ++D) {
    const std::wstring DeviceName = SubKey(Bus, D);
    if (DeviceName.empty())
      break;
    HKEY Device = nullptr;
    if (::RegOpenKeyExW(Bus, DeviceName.c_str(), 0, KEY_READ, &Device) != ERROR_SUCCESS)
      continue;
    for (DWORD I = 0; I < MaxKeys && Ms < 0; ++I) {
      const std::wstring InstanceName = SubKey(Device, I);
      if (InstanceName.empty())
        break;
      HKEY Instance = nullptr;
      if (::RegOpenKeyExW(Device, InstanceName.c_str(), 0, KEY_READ, &Instance) != ERROR_SUCCESS)
        continue;
      Ms = TimerOfInstance(Instance, Com);
      ::RegCloseKey(Instance);
    }
    ::RegCloseKey(Device);
  }
  ::RegCloseKey(Bus);
  return Ms;
}

} // namespace

namespace PortSys {

// Windows asks nothing of the driver: the adapter's timer is a setting of
// the port in Device Manager, read here where FTDI's driver keeps it.
// A UART whose receive FIFO holds every answer has a setting of its own
// there too.
TLineHold LineHold(const std::string &Path, TLowLatency) {
  TLineHold Hold;
  Hold.Fix = THoldFix::LatencyTimer;
  const std::string Com = ComPortName(Path);
  Hold.Port = Com.empty() ? Path : Com;
  if (Com.empty())
    return Hold;
  const std::wstring WideCom = QString::fromStdString(Com).toStdWString();
  if (const int Trigger = SerialFifoTrigger(WideCom); Trigger > 1) {
    Hold.Fix = THoldFix::FifoBuffer;
    Hold.FifoBytes = Trigger;
    return Hold;
  }
  Hold.TimerMs = FtdiLatencyTimer(WideCom);
  return Hold;
}

// Always through Qt here: its flush starts the overlapped write at once.
bool WriteNow(TPortHandle, std::uint8_t) { return false; }

std::string ComDevice(const std::string &Name) { return ComPortName(Name); }

std::string OpenPath(const std::string &Path) { return Path; }

std::string DeviceFile(const std::string &Path) { return Path; }

std::vector<std::string> ActiveConsoles() { return {}; }

// The name Windows shows (COM3); the system location is "\\.\COM3".
std::string ListedName(const QSerialPortInfo &Info) { return Info.portName().toStdString(); }

int SameDeviceNumber(const std::string &, const std::string &) { return -1; }

} // namespace PortSys
