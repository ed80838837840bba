// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "portkind.h"

#include <cctype>
#include <string_view>

TPortKind PortKindOf(const std::string &Name) {
  const std::string Scheme = Rfc2217Scheme;
  bool Server = Name.size() >= Scheme.size();
  for (std::size_t I = 0; Server && I < Scheme.size(); ++I)
    Server = std::tolower(static_cast<unsigned char>(Name[I])) == Scheme[I];
  if (Server)
    return TPortKind::DeviceServer;
  // Whatever a name with a scheme is, it is not a device: the system's
  // words about it are kept. It is still tried as a device, and is missing.
  if (Name.find("://") != std::string::npos)
    return TPortKind::OtherAddress;
  return TPortKind::Device;
}

int ComNumberOf(const std::string &Name) {
  std::string_view Rest = Name;
  if (Rest.size() > 4 && (Rest.substr(0, 4) == "\\\\.\\" || Rest.substr(0, 4) == "//./"))
    Rest.remove_prefix(4);
  if (Rest.size() <= 3)
    return -1;
  for (std::size_t I = 0; I < 3; ++I)
    if (std::toupper(static_cast<unsigned char>(Rest[I])) != "COM"[I])
      return -1;
  Rest.remove_prefix(3);
  for (const char C : Rest)
    if (C < '0' || C > '9')
      return -1;
  // One to three digits without a leading zero, 1..256.
  if (Rest.size() > 3 || Rest[0] == '0')
    return 0;
  int N = 0;
  for (const char C : Rest)
    N = N * 10 + (C - '0');
  return N <= 256 ? N : 0;
}
