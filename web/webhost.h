// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// What the web page's JavaScript does for the page's front end (TWebFront):
// the port (one SerialPort at a time, by the Web Serial API), the 50 ms
// timer, the page's elements and the browser's services. webmain.cpp
// implements it over the page's modules; the tests implement it with fakes.
//
// Web Serial's operations are promises while the link's port is not. Two
// calls wait for theirs: ListPorts (the browser's chooser, its list of the
// ports this page was allowed) and PortOpen; the page's module is suspended
// meanwhile and gets no other event until they have answered. Everything
// else returns at once: line changes and writes go out in call order after
// whatever is still under way, and a failure among them breaks the line
// (PortBroken), which the next operation reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A serial port the browser lets this page use. Handle stays the same for
// the page's whole life; the USB ids are -1 where the browser does not know
// them (a Bluetooth port, a built-in one).
struct TWebPortInfo {
  int Handle = -1;
  int UsbVendor = -1;
  int UsbProduct = -1;
};

// Whether ListPorts asks the person with the browser's own chooser.
enum class TPortAsk : std::uint8_t {
  Never,  // only the ports this page was allowed before
  IfNone, // those, or the chooser when there are none
  Always, // the chooser: the one port chosen, or none
};

class TWebHost {
public:
  virtual ~TWebHost() = default;

  // Clocks: a steady one in milliseconds (the page's performance.now()),
  // and the wall clock in milliseconds since 1970 (UTC).
  virtual double NowMs() = 0;
  virtual std::int64_t WallMs() = 0;

  // The page: the wizard's view, and the list of updates (JSON, webfront.h).
  virtual void Render(const std::string &ViewJson) = 0;
  virtual void RenderHistory(const std::string &HistoryJson) = 0;

  // The 50 ms ticker: ticks tagged Gen from a fresh period on, until the
  // next start or a stop.
  virtual void TickerStart(unsigned Gen) = 0;
  virtual void TickerStop() = 0;
  // One call of TWebFront::Wake at AtMs (NowMs's clock), or soon after;
  // a later request replaces an earlier one. The simulated server's answers
  // arrive by it.
  virtual void WakeAt(double AtMs) = 0;

  // The ports, in the browser's order (waits for the browser).
  virtual std::vector<TWebPortInfo> ListPorts(TPortAsk Ask) = 0;

  // Opens port Handle at 9600 baud, 8 data bits, no parity, 2 stop bits, no
  // flow control, with DTR and RTS as given, and starts reading it (waits
  // for the browser). The session's number (above 0), or 0 with Error.
  virtual int PortOpen(int Handle, bool Dtr, bool Rts, std::string &Error) = 0;
  // Closes the session (after whatever is still under way); never fails.
  virtual void PortClose(int Session) = 0;
  // Sets DTR (IsDtr) or RTS of the session's line.
  virtual void PortSignal(int Session, bool IsDtr, bool Active) = 0;
  // Sends one byte.
  virtual void PortWrite(int Session, std::uint8_t Byte) = 0;
  // Every byte received and not yet taken, in arrival order.
  virtual std::string PortTake(int Session) = 0;
  // Throws away every byte received and not yet taken.
  virtual void PortPurge(int Session) = 0;
  // Empty while the session's line holds; else why it broke (the adapter
  // unplugged, a failed write or line change, the browser's own error).
  virtual std::string PortBroken(int Session) = 0;

  // Keeps a record of the history of updates (one line, historyline.h).
  virtual void KeepRecord(const std::string &Line) = 0;
};
