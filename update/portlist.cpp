// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The port list of xedo-update --list, over the serial layer's enumeration.
#include "portlist.h"

#include <QJsonDocument>

// Turns the serial ports the system reports into lines, each a compact JSON object or the text
// DescribePort gives, and prints them. PortListLines builds the lines and ListPorts writes them
// out. ScanPortList goes its own way through EnumSerialPorts and returns names to try, not lines
// to print.
QJsonObject PortInfoJson(const TPortInfo &I) {
  QJsonObject O;
  O.insert(QStringLiteral("port"), QString::fromStdString(I.Path));
  if (!I.Description.empty())
    O.insert(QStringLiteral("description"), QString::fromStdString(I.Description));
  if (!I.Manufacturer.empty())
    O.insert(QStringLiteral("manufacturer"), QString::fromStdString(I.Manufacturer));
  // Both ids must fit 16 bits to give four hex digits each: 0x12 and 0xABC become "0012:0abc". One
  // id out of range drops the whole key.
  if (I.VendorId >= 0 && I.VendorId <= 0xFFFF && I.ProductId >= 0 && I.ProductId <= 0xFFFF)
    O.insert(QStringLiteral("usb"), QString::asprintf("%04x:%04x", I.VendorId, I.ProductId));
  if (!I.SerialNumber.empty())
    O.insert(QStringLiteral("serial"), QString::fromStdString(I.SerialNumber));
  return O;
}

std::vector<std::string> PortListLines(bool Json) {
  std::vector<std::string> Lines;
  for (const TPortInfo &I : EnumSerialPortInfo())
    Lines.push_back(Json ? QJsonDocument(PortInfoJson(I)).toJson(QJsonDocument::Compact).toStdString()
                         : DescribePort(I));
  return Lines;
}

int ListPorts(bool Json, std::FILE *Out, std::FILE *Err) {
  const std::vector<std::string> Lines = PortListLines(Json);
  if (Lines.empty())
    std::fprintf(Err, "xedo-update: no serial port found\n");
  for (const std::string &Line : Lines)
    std::fprintf(Out, "%s\n", Line.c_str());
  return 0;
}

std::vector<std::string> ScanPortList() {
  std::vector<std::string> Ports = EnumSerialPorts();
  return Ports.empty() ? FallbackPortNames() : Ports;
}
