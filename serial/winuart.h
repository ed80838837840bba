// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What Windows' device setup says of a COM port's UART, for the slow-line
// notice (portsys_win.cpp). Windows only.
#pragma once

#include <string>

// The receive FIFO trigger level of the COM port Com (as Windows names it,
// "COM1") when it is a UART that Microsoft's Serial driver runs, on the
// board or a card, never a USB adapter: the RxFIFO of the port's Plug and
// Play settings (its Receive Buffer under Advanced in Device Manager), else
// the Serial service's, else the driver's default of 8. -1 for any other
// port. Found by the port's PortName among the ports present, through the
// system's device setup calls; opens no port.
int SerialFifoTrigger(const std::wstring &Com);
