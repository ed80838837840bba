// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The serial port of the link over the network: a serial device server
// (ser2net, a rack's network serial server) reached by Telnet with the
// COM-PORT-OPTION of RFC 2217, named "rfc2217://HOST:PORT".
//
// Open connects, agrees on the options (binary transmission both ways, so
// that every byte value passes untouched; suppress-go-ahead; the com-port
// option) and sets the line: 9600 baud, 8 data bits, no parity, 2 stop bits,
// no flow control, DTR and RTS as kept, both buffers of the server purged.
// Open is the one place that waits: on the socket alone (no event loop runs
// meanwhile, so nothing of the program is re-entered), for at most
// OpenLimitMs for the name, the connection and the agreement together.
// Everything after Open is driven by the socket's notifications and never
// waits.
//
// The Telnet decoding (TTelnetParser) keeps its state across reads: a
// command or a subnegotiation split over several segments is still taken out
// whole, and only the line's data reaches ReadAll. Outgoing 0xFF is doubled.
//
// Whatever the far end sends, the port holds a bounded amount of it: the
// socket reads at most SocketBufferBytes ahead, the line's data waits in the
// port up to RxLimit bytes, the decoder gives up on a subnegotiation that
// never ends, and answers the far end does not take are held up to
// TxLimit bytes. Past a bound the port fails at once: Open with EComError,
// an open port by breaking its line. Before the options are agreed, the line
// has no data to carry: an address that sends more than OpenDataLimit bytes
// of it, or sends data and never a Telnet option command before it hangs up
// or the time is up, is not a serial device server (TPortFault::
// NotDeviceServer, with the first printable bytes it sent as the detail).
#pragma once

#include "portbase.h"
#include "portkind.h"
#include "telnetparser.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QList>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTcpSocket;

struct TRfc2217Address {
  std::string Host; // a name or an address; an IPv6 address without its brackets
  std::uint16_t Port = 0;
};

// Reads "rfc2217://HOST:PORT" strictly: a host name (letters, digits, '-',
// '.'), an IPv4 address or an IPv6 address in brackets, then a decimal port
// 1..65535, nothing else. Returns nothing, with a message in Error, for
// anything else.
std::optional<TRfc2217Address> ParseRfc2217Name(const std::string &Name, std::string *Error = nullptr);

// What a far end sent, safe to show on one line: its first line of printable
// ASCII as it is, every other byte as \xNN and a backslash doubled, no
// longer than MaxChars characters, with "..." when there was more. Empty
// when Bytes is.
std::string PrintableSample(const std::string &Bytes, std::size_t MaxChars);

class TRfc2217Port : public TPortBase {
  Q_OBJECT

public:
  // The whole of Open's wait: name, connection and option agreement.
  static constexpr int OpenLimitMs = 3000;
  // The bounds on what the far end can make the port hold (see above).
  static constexpr std::size_t SocketBufferBytes = 64 * 1024;
  static constexpr std::size_t RxLimit = 64 * 1024;
  static constexpr std::size_t TxLimit = 64 * 1024;
  static constexpr std::size_t OpenDataLimit = 4096;
  // How much of what an address sent before the agreement is kept to be
  // shown, and how many characters of it are shown.
  static constexpr std::size_t SampleBytes = 64;
  static constexpr std::size_t SampleChars = 32;

  explicit TRfc2217Port(QObject *Parent = nullptr);
  ~TRfc2217Port() override;

  // The name is "rfc2217://HOST:PORT", read at the next Open; DTR and RTS
  // are kept while closed and sent once connected, sent at once while open.
  // Open does nothing on an open port. Raises EComError with NameNotResolved,
  // Refused, NoNegotiation, Missing (a bad address) or Other.
  void Open() override;
  // Asks the server to drop its receive buffer (PURGE-DATA) and drops what
  // has arrived here; does nothing on a closed port.
  void PurgeInput() override;
  std::string ReadAll() override;
  void WriteByte(std::uint8_t B) override;
  // Every byte crosses the network to the device server and back.
  TLineHold LineHold() const override { return {THoldFix::Network, DeviceName(), -1}; }

private:
  void ChangeLine(bool IsDtr) override;
  // Hands over what is still to be sent and hangs up.
  void LetGo(QObject &Old) override;
  // The connection of the current session (nullptr while closed).
  QTcpSocket *Sock() const;
  void DoReadyRead(QTcpSocket *Sender);
  void DoSocketGone(QTcpSocket *Sender);
  // Takes Telnet apart; keeps the line's data for ReadAll.
  void Decode(const char *Data, std::size_t Size);
  void SendRaw(const std::string &Bytes);
  void SendComPort(std::uint8_t Command, const std::string &Value);
  void SendLine(bool IsDtr);
  // A bound was passed: fails Open, or breaks the line of an open port and
  // lets go of the connection.
  void Overrun(const EComError &Why);
  // The error of an address that does not behave like a device server.
  EComError NotDeviceServer() const;
  // The error of a device server that hung up while the port was opening.
  static EComError ClosedByServer(const TRfc2217Address &Server);

  // Open's steps, each within what is left of OpenLimitMs: the addresses
  // the name stands for (a lookup), the connection to the first that takes
  // it, the agreement on the Telnet options, and the line's settings.
  QList<QHostAddress> AddressesOf(const TRfc2217Address &Server);
  void Connect(const TRfc2217Address &Server);
  void AgreeOptions(const TRfc2217Address &Server);
  void SetLine(const TRfc2217Address &Server);
  // What is left of Open's wait, in milliseconds; 0 once it is over.
  int OpenTimeLeft() const;
  // A name lookup that gives up after LimitMs (see TLookup).
  std::optional<QHostInfo> LookUp(const QString &Host, int LimitMs);

  // The name lookups of this port that may still run: the system's
  // resolver cannot be interrupted, so a lookup runs on a thread of its own
  // that the port owns. Open stops waiting for it after its limit; a
  // finished one is joined at the next lookup, and the port's end joins
  // them all, so that none outlives the port.
  struct TLookup;
  std::vector<std::unique_ptr<TLookup>> Lookups;

  bool Opening = false;
  QElapsedTimer OpenClock; // from the start of the current Open
  // While opening: the bound that failed the agreement, if any.
  std::optional<EComError> OpenError;
  std::string Address; // HOST:PORT of the current or last Open, for messages
  // The receive side: the Telnet decoder, its state kept across reads (its
  // answers go straight to the socket), and the line's data.
  TServerRx Rx{[this](const std::string &Bytes) { SendRaw(Bytes); }, {OpenDataLimit, RxLimit, SampleBytes}};
};
