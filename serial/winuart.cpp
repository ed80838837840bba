// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "winuart.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

#include <windows.h>

#include <setupapi.h>

namespace {

// A machine has a handful of ports; the search gives up long before this.
constexpr DWORD MaxPorts = 1024;

// The device setup class of COM and LPT ports (GUID_DEVCLASS_PORTS).
constexpr GUID PortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
// What Microsoft's Serial driver does without a setting of the port's own or
// of its service: a receive FIFO trigger level of 8 bytes.
constexpr DWORD SerialDefaultRxFifo = 8;

// A REG_DWORD value of Key; false when there is none.
bool RegDword(HKEY Key, const wchar_t *Name, DWORD &Value) {
  DWORD Type = 0, Size = sizeof Value;
  return ::RegQueryValueExW(Key, Name, nullptr, &Type, reinterpret_cast<BYTE *>(&Value), &Size) == ERROR_SUCCESS &&
         Type == REG_DWORD;
}

// True when Key's REG_SZ value Name is Text (case aside).
bool RegStringIs(HKEY Key, const wchar_t *Name, const std::wstring &Text) {
  wchar_t Buf[64] = {};
  DWORD Type = 0, Size = sizeof Buf - sizeof(wchar_t);
  return ::RegQueryValueExW(Key, Name, nullptr, &Type, reinterpret_cast<BYTE *>(Buf), &Size) == ERROR_SUCCESS &&
         Type == REG_SZ && _wcsicmp(Buf, Text.c_str()) == 0;
}

// True when Microsoft's Serial driver runs the device: as its function
// driver (its service), or as the lower filter that gives a card's own
// driver a 16550-compatible UART. USB adapters have drivers of their own
// (usbser, FTDI's, Prolific's, Silicon Labs', WCH's...), never Serial.
bool RunBySerial(HDEVINFO Set, SP_DEVINFO_DATA &Info) {
  wchar_t Buf[512] = {};
  DWORD Type = 0;
  if (::SetupDiGetDeviceRegistryPropertyW(Set, &Info, SPDRP_SERVICE, &Type, reinterpret_cast<BYTE *>(Buf),
                                          sizeof Buf - sizeof(wchar_t), nullptr) &&
      Type == REG_SZ && _wcsicmp(Buf, L"Serial") == 0)
    return true;
  std::fill(std::begin(Buf), std::end(Buf), L'\0');
  if (!::SetupDiGetDeviceRegistryPropertyW(Set, &Info, SPDRP_LOWERFILTERS, &Type, reinterpret_cast<BYTE *>(Buf),
                                           sizeof Buf - 2 * sizeof(wchar_t), nullptr) ||
      Type != REG_MULTI_SZ)
    return false;
  for (const wchar_t *Name = Buf; *Name; Name += std::wcslen(Name) + 1)
    if (_wcsicmp(Name, L"Serial") == 0)
      return true;
  return false;
}

// The Serial service's own trigger level, which a port without one of its
// own takes.
DWORD SerialServiceRxFifo() {
  HKEY Service = nullptr;
  DWORD Rx = SerialDefaultRxFifo;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\Serial", 0, KEY_READ, &Service) ==
      ERROR_SUCCESS) {
    if (!RegDword(Service, L"RxFIFO", Rx))
      Rx = SerialDefaultRxFifo;
    ::RegCloseKey(Service);
  }
  return Rx;
}

} // namespace

int SerialFifoTrigger(const std::wstring &Com) {
  const HDEVINFO Set = ::SetupDiGetClassDevsW(&PortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (Set == INVALID_HANDLE_VALUE)
    return -1;
  int Trigger = -1;
  SP_DEVINFO_DATA Info{};
  Info.cbSize = sizeof Info;
  for (DWORD I = 0; I < MaxPorts && ::SetupDiEnumDeviceInfo(Set, I, &Info); ++I) {
    const HKEY Params = ::SetupDiOpenDevRegKey(Set, &Info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (Params == INVALID_HANDLE_VALUE)
      continue;
    const bool ThisPort = RegStringIs(Params, L"PortName", Com);
    DWORD Rx = 0;
    const bool OwnRx = ThisPort && RegDword(Params, L"RxFIFO", Rx);
    ::RegCloseKey(Params);
    if (!ThisPort)
      continue;
    if (RunBySerial(Set, Info)) {
      if (!OwnRx)
        Rx = SerialServiceRxFifo();
      Trigger = Rx >= 1 && Rx <= 256 ? static_cast<int>(Rx) : static_cast<int>(SerialDefaultRxFifo);
    }
    break;
  }
  ::SetupDiDestroyDeviceInfoList(Set);
  return Trigger;
}

