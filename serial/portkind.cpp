// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "portkind.h"

#include <cctype>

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
