// The port list of xedo-update --list, over QSerialPortInfo.
#include "portinfo.h"

#include "portnames.h"

#include <QSerialPortInfo>

#include <cstdio>

namespace {

// Shared by SetPortInfoSource and ListPortInfo without a lock; while it is empty, ListPortInfo
// asks the system.
TPortInfoSource InfoSource;

std::vector<TCliPortInfo> SystemPortInfo() {
  std::vector<TCliPortInfo> List;
  for (const QSerialPortInfo &Q : QSerialPortInfo::availablePorts()) {
    TCliPortInfo I;
    I.Path = Q.systemLocation().toStdString();
    I.Description = Q.description().trimmed().toStdString();
    I.Manufacturer = Q.manufacturer().trimmed().toStdString();
    I.SerialNumber = Q.serialNumber().trimmed().toStdString();
    // The ids are copied only when the system has them, so an unknown one keeps its -1 and stays
    // distinct from a real id of 0.
    if (Q.hasVendorIdentifier())
      I.VendorId = Q.vendorIdentifier();
    if (Q.hasProductIdentifier())
      I.ProductId = Q.productIdentifier();
    List.push_back(std::move(I));
  }
  return List;
}

// Both ids must be known: the mask would turn -1 into "ffff". An id of 0x1A2 is padded to "01a2".
std::string UsbIds(const TCliPortInfo &I) {
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%04x:%04x", static_cast<unsigned>(I.VendorId) & 0xFFFFu,
                static_cast<unsigned>(I.ProductId) & 0xFFFFu);
  return Buf;
}

// Names and texts from the system are shown as they are, but never with
// control characters that would move the cursor or ring the bell.
std::string Clean(const std::string &Text) {
  // Goes byte by byte; the cast keeps UTF-8 bytes from 0x80 up from counting as negative and being
  // replaced.
  std::string Out;
  for (const char C : Text)
    Out.push_back(static_cast<unsigned char>(C) < 0x20 || C == 0x7F ? '?' : C);
  return Out;
}

} // namespace

void SetPortInfoSource(TPortInfoSource Source) { InfoSource = std::move(Source); }

std::vector<TCliPortInfo> ListPortInfo() {
  const std::vector<std::string> Consoles = ConsoleDevices();
  std::vector<TCliPortInfo> List;
  // The range-for keeps the returned list alive for the whole loop, so its entries can be moved
  // out. The console filter applies to a list from InfoSource too.
  for (TCliPortInfo &I : InfoSource ? InfoSource() : SystemPortInfo())
    if (!IsConsoleDevice(I.Path, Consoles))
      List.push_back(std::move(I));
  return List;
}

std::string PortInfoLine(const TCliPortInfo &I) {
  std::string Line = Clean(I.Path);
  // Puts the two spaces before each part, so an unknown fact leaves no gap. A port with only a
  // serial number reads "/dev/ttyUSB0  serial 123".
  const auto Add = [&Line](const std::string &Part) {
    if (!Part.empty())
      Line += "  " + Clean(Part);
  };
  Add(I.Description);
  Add(I.Manufacturer);
  if (I.VendorId >= 0 && I.ProductId >= 0)
    Add("USB " + UsbIds(I));
  if (!I.SerialNumber.empty())
    Add("serial " + I.SerialNumber);
  return Line;
}

QJsonObject PortInfoJson(const TCliPortInfo &I) {
  // The texts go in without Clean, since writing JSON escapes control characters below 0x20.
  QJsonObject O;
  O.insert(QStringLiteral("port"), QString::fromStdString(I.Path));
  if (!I.Description.empty())
    O.insert(QStringLiteral("description"), QString::fromStdString(I.Description));
  if (!I.Manufacturer.empty())
    O.insert(QStringLiteral("manufacturer"), QString::fromStdString(I.Manufacturer));
  if (I.VendorId >= 0 && I.ProductId >= 0)
    O.insert(QStringLiteral("usb"), QString::fromStdString(UsbIds(I)));
  if (!I.SerialNumber.empty())
    O.insert(QStringLiteral("serial"), QString::fromStdString(I.SerialNumber));
  return O;
}
