// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// progXEDO: the program's start (main) of the update wizard. Starts the
// application, creates the wizard's window TMain (wizard/prgXEDO.h) on the
// system's serial port and port list, and runs the message loop until the
// window closes.
//
// SIGINT, SIGTERM and SIGHUP end the program cleanly (timer stopped, port
// closed); while the server is being reprogrammed, when the update has
// ended, or at once on a second signal. The exit code is then 128 plus the
// signal's number.
#include "application.h"
#include "deviceport.h"
#include "portnames.h"
#include "prgXEDO.h"
#include "stoprequests.h"
#include "updateguard.h"

#include <cstdio>
#include <memory>

int main(int argc, char **argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "progXEDO: the update wizard is a window and needs a display, but there is none\n"
                 "(neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                 "Start it from a desktop session, or under a virtual X server:\n"
                 "    xvfb-run -a ./build/progXEDO\n"
                 "(scripts/run.sh --xvfb builds it and does exactly that).\n");
    return 1;
  }

  ChooseEventLoop();
  TApplication App(argc, argv);
  // The wizard lists the system's serial ports and COM1..COM12, all local
  // devices, so its port is the local device's alone (on Windows the one
  // over the system's communications functions) rather than MakePort()'s,
  // which would also open device servers (rfc2217://), a name this window
  // never offers. xedo-demo and xedo-update, which take names from their
  // command line, open every kind.
  TMain Main(MakeDevicePort(), [] {
    std::vector<TPortEntry> Entries;
    for (const TPortInfo &Info : EnumSerialPortInfo())
      Entries.push_back({Info.Path, DescribePort(Info)});
    return Entries;
  });
  Main.setObjectName(QStringLiteral("Main"));
  auto *Guard = Main.findChild<TUpdateGuard *>(QStringLiteral("UpdateGuard"));
  TStopRequests Signals;
  QObject::connect(&Signals, &TStopRequests::received, Guard, &TUpdateGuard::EndRequested);
  Main.show();
  Main.activateWindow();
  const int Code = App.exec();
  return Guard && Guard->EndSignal() != 0 ? 128 + Guard->EndSignal() : Code;
}
