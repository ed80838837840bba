// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What the link engine needs from the world around it: a serial port and a
// 50 ms ticker; and what it tells the world: its events. The live engine
// supplies real ones; tests and tools supply their own.
#pragma once

#include "reasons.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

// The one error of the serial layer, with the system's error code (0 when
// there is none), its message text, and what the layer makes of it: the
// kind of fault and, where it knows them, the group that owns the device
// (no permission) or the program that holds it (busy).
class EComError : public std::runtime_error {
public:
  explicit EComError(const std::string &Message, int Code = 0, TPortFault Fault = TPortFault::Other,
                     std::string Detail = {})
      : std::runtime_error(Message), Code(Code), FaultKind(Fault), DetailText(std::move(Detail)) {}
  int ErrorCode() const { return Code; }
  TPortFault Fault() const { return FaultKind; }
  const std::string &Detail() const { return DetailText; }

private:
  int Code;
  TPortFault FaultKind;
  std::string DetailText;
};

// Message of the error raised by an operation on a closed port.
inline constexpr const char *ClosedPortMsg = "Can't perform this operation on a closed port";

class TComPort {
public:
  virtual ~TComPort() = default;
  // Device used by the next Open; the name is used unchanged.
  virtual void SetDeviceName(const std::string &Name) = 0;
  // Modem-control lines. On a closed port the values are kept for the next
  // Open; on an open port each call changes the line at once.
  virtual void SetDTR(bool Active) = 0;
  virtual void SetRTS(bool Active) = 0;
  // Opens exclusively at 9600 baud, 8 data bits, no parity, 2 stop bits, no
  // flow control, with both buffers emptied. A failure releases what was taken.
  // The one call that may wait, and so hold up the thread that makes it: a
  // local device for the system's open alone, a serial device server over
  // the network for the name, the connection and the agreement on its
  // options, at most 3 s in all. Every other call returns at once.
  virtual void Open() = 0;
  // Releases the device; does nothing on a closed port and never fails.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Discards every byte received and not yet read.
  virtual void PurgeInput() = 0;
  // Every byte waiting at this moment, in arrival order; empty when none.
  // Never waits for the line.
  virtual std::string ReadAll() = 0;
  // Starts sending one byte and returns without waiting for it to leave.
  virtual void WriteByte(std::uint8_t B) = 0;
  // True when the device has gone away since Open (unplugged, connection
  // lost): the link then reports a lost line rather than a silent server.
  virtual bool Broken() const { return false; }

  // The handler raised on the port's own thread each time bytes have arrived
  // (not once per byte, and without a count); it may find nothing left to
  // read. An empty one raises nothing. A handler may set another while it
  // runs: the next arrival raises the new one.
  void SetOnRxChar(std::function<void()> Handler) { OnRxChar = std::move(Handler); }

protected:
  // For the port: raises the handler as it stands.
  void RaiseRxChar() {
    if (!OnRxChar)
      return;
    // A copy: the handler may replace itself while it runs.
    const std::function<void()> Handler = OnRxChar;
    Handler();
  }

private:
  std::function<void()> OnRxChar;
};

// The 50 ms timer that drives timeouts.
class TTicker {
public:
  virtual ~TTicker() = default;
  // Starts the timer with a fresh period unless it is running already; a
  // running timer keeps its phase.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual bool Running() const = 0;
};

// Where the link looks for the server: every port of PortList in turn from
// its first (the auto-scan), or the one port named (tried as it is written).
struct TPortChoice {
  bool Scan = true;
  std::string Port; // the port tried when not scanning

  static TPortChoice AutoScan() { return {}; }
  static TPortChoice Fixed(std::string Name) { return {false, std::move(Name)}; }
};

// What the link tells whoever drives it, as it happens.
class TLinkEvents {
public:
  virtual ~TLinkEvents() = default;
  // The step Step is shown: every time the link shows a step, repeats too
  // (on stClosing the program ends).
  virtual void OnStep(std::uint8_t Step) = 0;
  // The update queue is built: the number of progress steps it holds.
  virtual void OnProgressMax(int Max) = 0;
  // One more progress step confirmed by the server: Pos of the maximum.
  virtual void OnProgress(int Pos) = 0;
  // Why the scan found nothing or the update failed: handed over just
  // before stNotFound or stError is shown.
  virtual void OnFailure(const TFailure &Failure) { (void)Failure; }
};

// An opt-in record of the line for support: every byte out and in, the
// state changes, the port events and the outcome. The link calls it only
// when one is set, so a link without a trace does no work for it. A state
// change comes as two trace codes, the numbers the trace has always printed
// (link.cpp, TraceCode): the state the link rested in, and where the event
// led.
class TLinkTrace {
public:
  virtual ~TLinkTrace() = default;
  virtual void Sent(std::uint8_t Byte) = 0;
  virtual void Received(const std::string &Chunk, bool Taken) = 0; // Taken: inside the answer window
  virtual void StateChanged(std::uint8_t From, std::uint8_t To) = 0;
  virtual void PortEvent(const std::string &What) = 0;
  // Identity: the server the attempt reached (raw), empty when none identified itself.
  virtual void Outcome(int Result, const TFailure &Failure, const std::string &Identity) = 0;
  // An outcome of an attempt that reached no server.
  void Outcome(int Result, const TFailure &Failure) { Outcome(Result, Failure, std::string()); }
};
