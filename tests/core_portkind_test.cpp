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

// A name written as a COM port's: its number, 0 for one that names no COM
// port (a usage error), -1 for a name of any other kind (a device path).
TEST(PortKind, ComNumbers) {
  struct TCase {
    std::string Name;
    int Number;
  };
  const TCase Cases[] = {
      {"COM1", 1},           {"COM256", 256},      {"com3", 3},          {"CoM10", 10},
      {R"(\\.\COM10)", 10}, {"//./com200", 200}, {"COM0", 0},          {"COM257", 0},
      {"COM01", 0},          {"COM0001", 0},       {"COM99999999999", 0}, {R"(\\.\COM0)", 0},
      {"COM", -1},           {"COM1a", -1},        {"COM-1", -1},        {"COM 1", -1},
      {"/dev/ttyS0", -1},    {"COMX", -1},         {"XCOM1", -1},        {"", -1},
      {"rfc2217://COM1:2", -1},
  };
  for (const TCase &C : Cases)
    EXPECT_EQ(ComNumberOf(C.Name), C.Number) << '"' << C.Name << '"';
}

} // namespace
