// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What a port name stands for: the port that opens it and the words a
// failure on it gets both follow from this.
#include "portkind.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PortKind, NamesAndWhatTheyStandFor) {
  struct TCase {
    std::string Name;
    TPortKind Kind;
  };
  const TCase Cases[] = {
      // Devices: paths and COM names, as they stand.
      {"/dev/ttyUSB0", TPortKind::Device},
      {"/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0", TPortKind::Device},
      {"COM3", TPortKind::Device},
      {R"(\\.\COM10)", TPortKind::Device},
      {"//./com10", TPortKind::Device},
      {"", TPortKind::Device},
      // Near the scheme, but without it.
      {"rfc2217", TPortKind::Device},
      {"rfc2217:", TPortKind::Device},
      {"rfc2217:/host:2000", TPortKind::Device},
      {"rfc2217//host:2000", TPortKind::Device},
      {"rfc2217:host:2000", TPortKind::Device},
      // Device servers: the scheme first, in any letter case; whether the
      // rest is a good address is for the port's own reading of it.
      {"rfc2217://127.0.0.1:2000", TPortKind::DeviceServer},
      {"rfc2217://[::1]:2000", TPortKind::DeviceServer},
      {"RFC2217://rack-12.example.org:4001", TPortKind::DeviceServer},
      {"Rfc2217://host:1", TPortKind::DeviceServer},
      {"rfc2217://", TPortKind::DeviceServer},
      {"rfc2217://host:99999", TPortKind::DeviceServer},
      {"rfc2217://rfc2217://host:1", TPortKind::DeviceServer},
      // Any other scheme, or the scheme not at the start: an address, but
      // not one of a device server.
      {"telnet://host:2000", TPortKind::OtherAddress},
      {"tcp://127.0.0.1:2000", TPortKind::OtherAddress},
      {"rfc2218://host:2000", TPortKind::OtherAddress},
      {" rfc2217://host:2000", TPortKind::OtherAddress},
      {"://", TPortKind::OtherAddress},
      {"/dev/x://y", TPortKind::OtherAddress},
  };
  for (const TCase &C : Cases)
    EXPECT_EQ(PortKindOf(C.Name), C.Kind) << '"' << C.Name << '"';
}

} // namespace
