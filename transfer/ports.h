// What the link engine needs from the world around it: a serial port, a
// 50 ms ticker and a few window operations. The window supplies real ones;
// tests and tools supply their own.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

// The one error of the serial layer, with the system's error code (0 when
// there is none) and its message text.
class EComError : public std::runtime_error {
public:
  explicit EComError(const std::string &Message, int Code = 0) : std::runtime_error(Message), Code(Code) {}
  int ErrorCode() const { return Code; }

private:
  int Code;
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

  // Raised on the GUI thread each time bytes have arrived (not once per
  // byte, and without a count); it may find nothing left to read.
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

// The window operations the transfer uses.
class TWizardView {
public:
  virtual ~TWizardView() = default;
  // Shows the current step: closes the window on stClosing, sets the step
  // text, the progress bar and the buttons.
  virtual void RenderStep() = 0;
  virtual void SetProgressMax(int Max) = 0;
  virtual void SetProgressPos(int Pos) = 0;
  // Selected item of the port list: 0 = auto-scan, any other names one port.
  virtual int SelectedPortItem() const = 0;
  // Text of an item of the port list (the port name for items above 0).
  virtual std::string PortItemText(int Item) const = 0;
};
