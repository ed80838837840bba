// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// A small Windows program for the tests of COM ports under wine, run by
// wine_comport_test.py (which links the port to a pseudo-terminal of its
// own). It lists the ports, opens or holds one through the serial layer, or
// waits for bytes on one, and prints what happened, one "key value" line
// each:
//
//   xedo-comcheck list                 the port list, as --list shows it
//       -> "port LINE" per port
//   xedo-comcheck hold PORT [HEX]      open through the programs' port on
//       Windows (TWinComPort), write the bytes HEX (e.g. 5a0d), keep the
//       port until standard input ends -> "held" ... "closed"
//        | "fault F", "code N", "detail D", "message M"
//   xedo-comcheck read PORT COUNT MS   open and wait up to MS milliseconds
//       for COUNT bytes -> "opened", "events N", "received HEX",
//       "watch events|polling" | the fault lines
//   xedo-comcheck ask PORT HEX COUNT MS  open, reset the server through
//       DTR and RTS as the link does, purge, write the bytes HEX, then as
//       read
#include "portcheck_print.h"
#include "portnames.h"
#include "wincomport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

using PortCheck::PrintError;

std::string Hex(const std::string &Bytes) {
  std::string Text;
  char Buf[4];
  for (unsigned char C : Bytes) {
    std::snprintf(Buf, sizeof Buf, "%02x", C);
    Text += Buf;
  }
  return Text;
}

std::string FromHex(const std::string &Text) {
  std::string Bytes;
  for (std::size_t I = 0; I + 1 < Text.size(); I += 2)
    Bytes += static_cast<char>(std::stoi(Text.substr(I, 2), nullptr, 16));
  return Bytes;
}

// How the port's thread learned of the bytes received: from the driver's
// events, or by looking at its input queue (a driver that cannot wait for
// events).
void PrintWatch(const TWinComPort &Port) { std::cout << "watch " << (Port.Polling() ? "polling" : "events") << std::endl; }

int Hold(const std::string &Name, const std::string &Bytes) {
  TWinComPort Port;
  Port.SetDeviceName(Name);
  try {
    Port.Open();
    for (char C : Bytes)
      Port.WriteByte(static_cast<std::uint8_t>(C));
  } catch (const EComError &E) {
    PrintError(E);
    return 1;
  }
  std::cout << "held" << std::endl;
  std::string Line;
  while (std::getline(std::cin, Line)) {
  }
  Port.Close();
  std::cout << "closed" << std::endl;
  return 0;
}

// Opens Name; then (Ask) resets the server through the lines as the link
// does (DTR active, RTS inactive), purges the input and writes Ask; then
// waits up to Ms milliseconds for Count bytes.
int Receive(const std::string &Name, std::size_t Count, int Ms, const std::string *Ask) {
  TWinComPort Port;
  Port.SetDeviceName(Name);
  std::string Got;
  int Events = 0;
  Port.SetOnRxChar([&] {
    ++Events;
    Got += Port.ReadAll();
  });
  try {
    Port.Open();
    std::cout << "opened" << std::endl;
    if (Ask) {
      Port.SetDTR(true);
      Port.SetRTS(false);
      Port.PurgeInput();
      for (char C : *Ask)
        Port.WriteByte(static_cast<std::uint8_t>(C));
    }
  } catch (const EComError &E) {
    PrintError(E);
    return 1;
  }
  QElapsedTimer Clock;
  Clock.start();
  while (Got.size() < Count && Clock.elapsed() < Ms && !Port.Broken())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  std::cout << "events " << Events << "\nreceived " << Hex(Got) << std::endl;
  PrintWatch(Port);
  return Got.size() >= Count ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication App(argc, argv);
  const std::string Mode = argc > 1 ? argv[1] : "";
  if (Mode == "list" && argc == 2) {
    for (const TPortInfo &Info : EnumSerialPortInfo())
      std::cout << "port " << DescribePort(Info) << std::endl;
    return 0;
  }
  if (Mode == "hold" && (argc == 3 || argc == 4))
    return Hold(argv[2], argc == 4 ? FromHex(argv[3]) : std::string());
  if (Mode == "read" && argc == 5)
    return Receive(argv[2], static_cast<std::size_t>(std::stoul(argv[3])), std::stoi(argv[4]), nullptr);
  if (Mode == "ask" && argc == 6) {
    const std::string Ask = FromHex(argv[3]);
    return Receive(argv[2], static_cast<std::size_t>(std::stoul(argv[4])), std::stoi(argv[5]), &Ask);
  }
  std::cerr << "usage: xedo-comcheck list | hold PORT [HEX] | read PORT COUNT MS | ask PORT HEX COUNT MS"
            << std::endl;
  return 2;
}
