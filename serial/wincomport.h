// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The link's port on a COM port of Windows, over the system's own
// communications functions as Microsoft documents them (CreateFile,
// SetCommState, SetCommTimeouts, SetCommMask, WaitCommEvent, ReadFile,
// WriteFile, PurgeComm, EscapeCommFunction, ClearCommError).
//
// Every Open makes a session of its own: the device, opened for this
// program alone and for overlapped requests, set to 9600 baud, 8 data
// bits, no parity, 2 stop bits and no flow control with DTR and RTS as kept
// (the settings the driver applies as it takes them, with no pulse of the
// lines), and a thread of the session's own that waits for the driver to
// report received bytes. The thread hands each report to the thread that
// owns the port, as a window message that thread's event loop dispatches,
// and waits until the handler there has run before it waits again:
// handlers never overlap, at most one report is pending, and one that was
// handed over just before Close finds the session ended and does nothing. Every call of the port
// itself returns at once: a read takes what the driver holds, a write is
// started and never waited for, the purge and the modem lines are single
// requests to the driver.
//
// A driver that cannot wait for events while the port itself answers
// (wine's COM port on a pseudo-terminal ends every wait at once) is watched
// by looking at its input queue every millisecond instead (Polling()).
//
// A device that goes away while open (a USB adapter pulled out) ends the
// wait with an error and answers nothing any more: the line breaks
// (TPortBase), with the system's words for it. Every EComError says what
// kind of fault it is, as portsys_win.cpp reads the system's codes: busy
// (the port is this program's alone, so another program holding it is
// refused), missing, gone, or other.
#pragma once

#include "portbase.h"
#include "slowline.h"

#include <cstdint>
#include <string>

class TWinComPort : public TPortBase {
  Q_OBJECT

public:
  // A read takes no more than this at once; the driver holds the rest (and
  // drops what does not fit), so a device that floods the line cannot make
  // the program grow.
  static constexpr std::size_t ReadBufferBytes = 64 * 1024;

  explicit TWinComPort(QObject *Parent = nullptr);
  ~TWinComPort() override;

  // Does nothing on an open port.
  void Open() override;
  // Drops what the driver holds; does nothing on a closed port.
  void PurgeInput() override;
  std::string ReadAll() override;
  void WriteByte(std::uint8_t B) override;

  // What may hold received bytes on this port (the last one opened).
  TLineHold LineHold() const override;
  // True while the session's thread looks at the driver's input queue,
  // the driver having failed to wait for events.
  bool Polling() const;
  // How many reports of received bytes the session's thread has handed
  // over since Open (some may still wait for this thread's event loop).
  int Reports() const;

private:
  class TLine;

  // On a port without modem-control lines a change of DTR or RTS is kept
  // but changes nothing, and succeeds.
  void ChangeLine(bool IsDtr) override;
  void LetGo(QObject &Old) override;
  TLine &Session() const;
  // From the session's thread, on the port's own thread.
  void DoRxChar(const TLine &From);
  void DoLineGone(const TLine &From, unsigned long Code);
  // The error of a line that failed with the system's Code: gone, in the
  // system's words where Code says the device went away.
  EComError GoneError(unsigned long Code) const;
  // A read or write that failed with Code breaks the line.
  [[noreturn]] void Fail(unsigned long Code);
  // A purge or line change that failed with Code: raised, and the line
  // broken when Code says the device went away.
  [[noreturn]] void Refuse(unsigned long Code);

  std::string OpenPath; // the device of the current or last Open
  bool NoModemLines = false;
};
