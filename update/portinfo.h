// The serial ports xedo-update --list shows: device path and, where the
// system knows them, description, manufacturer, USB vendor:product and serial
// number. The kernel's console is left out, as in the wizard. Listing opens
// no device: the system's list comes from its device database.
#pragma once

#include <QJsonObject>

#include <functional>
#include <string>
#include <vector>

struct TCliPortInfo {
  std::string Path;          // full device path, such as /dev/ttyUSB0
  std::string Description;   // empty when unknown
  std::string Manufacturer;
  std::string SerialNumber;
  int VendorId = -1;         // USB ids; -1 when unknown
  int ProductId = -1;
};

// Where the list comes from before the consoles are left out. An empty
// function (the default) asks the system; tests put a list of their own here.
using TPortInfoSource = std::function<std::vector<TCliPortInfo>()>;
void SetPortInfoSource(TPortInfoSource Source);

// The ports to list, in the system's order, without the active consoles.
std::vector<TCliPortInfo> ListPortInfo();

// One line of --list: the path, then the known facts, separated by two spaces.
std::string PortInfoLine(const TCliPortInfo &Info);
// One object of --list --json: "port" always, the other keys where known.
QJsonObject PortInfoJson(const TCliPortInfo &Info);
