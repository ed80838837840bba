// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Port names, consoles and the port list with the system's descriptions.
#include "portnames.h"

#include "portkind.h"
#include "portsys.h"

#include <QSerialPortInfo>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace {

// Turns port names into the paths they are opened by and lists the system's ports, keeping the
// active consoles out of both. Opening goes from DevicePath through OpenPathOf to the checks in
// CheckedOpenPath; listing takes the ports from PortSource or, when that is empty, from Qt, then
// drops those IsConsoleDevice matches. ConsoleSource and PortSource are shared by the whole
// program, and a source once set serves later calls until it is replaced.
TConsoleSource ConsoleSource;
TPortInfoSource PortSource;

std::vector<TPortInfo> SystemPorts() {
  std::vector<TPortInfo> Ports;
  for (const QSerialPortInfo &Info : QSerialPortInfo::availablePorts()) {
    TPortInfo Port;
    Port.Path = PortSys::ListedName(Info);
    Port.Description = Info.description().toStdString();
    Port.Manufacturer = Info.manufacturer().toStdString();
    Port.SerialNumber = Info.serialNumber().toStdString();
    // Asking first keeps an unknown identifier at -1, distinct from a reported 0.
    if (Info.hasVendorIdentifier())
      Port.VendorId = Info.vendorIdentifier();
    if (Info.hasProductIdentifier())
      Port.ProductId = Info.productIdentifier();
    Ports.push_back(std::move(Port));
  }
  return Ports;
}

// A text of the system's for one line: control characters become spaces,
// runs of spaces one, none at either end.
std::string OneLine(const std::string &Text) {
  std::string Result;
  for (char C : Text) {
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, from comparing as negative and so
    // counting as control characters where char is signed.
    const bool Space = static_cast<unsigned char>(C) < 0x20 || C == 0x7f || C == ' ';
    if (Space) {
      // A space is added only after a non-space, so leading ones vanish and a run shrinks to one.
      // At most one can then remain at the end, which the check after the loop removes.
      if (!Result.empty() && Result.back() != ' ')
        Result += ' ';
    } else {
      Result += C;
    }
  }
  if (!Result.empty() && Result.back() == ' ')
    Result.pop_back();
  return Result;
}

std::string Hex4(int Value) {
  static const char Digits[] = "0123456789abcdef";
  std::string Result(4, '0');
  // Fills from the right, four bits at a time: 0x403 yields 3, 0, 4, 0 and so reads "0403". Higher
  // bits would be dropped, so callers pass 0..0xffff.
  for (int I = 3; I >= 0; --I, Value >>= 4)
    Result[static_cast<std::size_t>(I)] = Digits[Value & 0xf];
  return Result;
}

// The path with every symbolic link of its existing part resolved.
std::filesystem::path Resolved(const std::string &Path) {
  std::error_code Err;
  // With an error code passed in, a path that cannot be resolved is reported in Err instead of
  // thrown; the name is then only tidied as text, its links left unfollowed.
  std::filesystem::path P = std::filesystem::weakly_canonical(Path, Err);
  return Err ? std::filesystem::path(Path).lexically_normal() : P;
}

} // namespace

std::string DevicePath(const std::string &Name) {
  if (std::string Device = PortSys::ComDevice(Name); !Device.empty())
    return Device;
  return Name;
}

std::string OpenPathOf(const std::string &Name) { return PortSys::OpenPath(DevicePath(Name)); }

std::string CheckedOpenPath(const std::string &Name) {
  const std::string Path = OpenPathOf(Name);
  // This check comes before the console comparison, so a missing or non-serial device is reported
  // with its own error.
  if (const int Code = PortSys::CheckDevice(Path); Code != 0)
    throw PortSys::ErrorOf(Code, Path);
  if (IsConsoleDevice(Path))
    throw EComError("the system's console, which is never opened as a port", 0, TPortFault::Console);
  return Path;
}

std::string ComPortName(const std::string &Name) {
  // Both 0 ("COM257") and -1 (a name of another form) give an empty result.
  const int N = ComNumberOf(Name);
  return N > 0 ? "COM" + std::to_string(N) : std::string();
}

std::vector<std::string> ReadActiveConsoles(const std::string &ActiveFile) {
  std::vector<std::string> Result;
  std::ifstream In(ActiveFile);
  std::string Word;
  // Extraction skips spaces and line ends and never yields an empty word, so front() is valid. A
  // file that did not open fails the first read, which leaves the list empty.
  while (In >> Word)
    Result.push_back(Word.front() == '/' ? Word : "/dev/" + Word);
  return Result;
}

void SetConsoleSource(TConsoleSource Source) { ConsoleSource = std::move(Source); }

std::vector<std::string> ConsoleDevices() { return ConsoleSource ? ConsoleSource() : PortSys::ActiveConsoles(); }

bool SameDevice(const std::string &A, const std::string &B) {
  if (const int Same = PortSys::SameDeviceNumber(A, B); Same >= 0)
    return Same == 1;
  // One of them is missing (or there are no device numbers): compare the
  // names with their links resolved as far as they go.
  return Resolved(A) == Resolved(B);
}

bool IsConsoleDevice(const std::string &Path, const std::vector<std::string> &Consoles) {
  for (const std::string &Console : Consoles)
    if (SameDevice(Path, Console))
      return true;
  return false;
}

bool IsConsoleDevice(const std::string &Path) { return IsConsoleDevice(Path, ConsoleDevices()); }

std::vector<std::string> LeaveOutConsoles(const std::vector<std::string> &Ports,
                                          const std::vector<std::string> &Consoles) {
  std::vector<std::string> Result;
  for (const std::string &Port : Ports)
    if (!IsConsoleDevice(Port, Consoles))
      Result.push_back(Port);
  return Result;
}

void SetPortSource(TPortSource Source) {
  // An empty source must reset PortSource, not be wrapped: the wrapper would count as set, and
  // calling the empty function inside it would throw.
  if (!Source) {
    PortSource = nullptr;
    return;
  }
  // Wraps the paths as TPortInfo entries so that both kinds of source share one variable; the
  // other fields keep their "unknown" defaults.
  PortSource = [Source = std::move(Source)] {
    std::vector<TPortInfo> Ports;
    for (std::string &Path : Source()) {
      TPortInfo Port;
      Port.Path = std::move(Path);
      Ports.push_back(std::move(Port));
    }
    return Ports;
  };
}

void SetPortInfoSource(TPortInfoSource Source) { PortSource = std::move(Source); }

std::vector<TPortInfo> EnumSerialPortInfo() {
  // Read once, so each port is compared with the same console list.
  const std::vector<std::string> Consoles = ConsoleDevices();
  std::vector<TPortInfo> Result;
  // The loop keeps this temporary list alive until it ends, so its entries can be moved out.
  for (TPortInfo &Port : PortSource ? PortSource() : SystemPorts())
    if (!IsConsoleDevice(Port.Path, Consoles))
      Result.push_back(std::move(Port));
  return Result;
}

std::vector<std::string> EnumSerialPorts() {
  std::vector<std::string> Result;
  for (TPortInfo &Port : EnumSerialPortInfo())
    Result.push_back(std::move(Port.Path));
  return Result;
}

std::vector<std::string> FallbackPortNames() {
  constexpr int Count = 12;
  std::vector<std::string> Names;
  for (int N = 1; N <= Count; ++N)
    Names.push_back("COM" + std::to_string(N));
  return Names;
}

std::string DescribePort(const TPortInfo &Info) {
  std::vector<std::string> Parts;
  const std::string Description = OneLine(Info.Description), Manufacturer = OneLine(Info.Manufacturer);
  // Equal texts are shown once, and a lone one stands without brackets.
  if (!Description.empty() && !Manufacturer.empty() && Description != Manufacturer)
    Parts.push_back(Description + " (" + Manufacturer + ")");
  else if (!Description.empty() || !Manufacturer.empty())
    Parts.push_back(Description.empty() ? Manufacturer : Description);
  const bool HasVendor = Info.VendorId >= 0 && Info.VendorId <= 0xffff;
  const bool HasProduct = Info.ProductId >= 0 && Info.ProductId <= 0xffff;
  if (HasVendor || HasProduct)
    Parts.push_back("USB " + (HasVendor ? Hex4(Info.VendorId) : std::string("????")) + ":" +
                    (HasProduct ? Hex4(Info.ProductId) : std::string("????")));
  if (const std::string Serial = OneLine(Info.SerialNumber); !Serial.empty())
    Parts.push_back("serial " + Serial);

  std::string Line = OneLine(Info.Path);
  // The first part follows a colon and later ones a comma; with no parts the line is the path
  // alone.
  for (std::size_t I = 0; I < Parts.size(); ++I)
    Line += (I == 0 ? ": " : ", ") + Parts[I];
  return Line;
}
