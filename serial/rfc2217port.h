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
// The Telnet decoding keeps its state across reads: a command or a
// subnegotiation split over several segments is still taken out whole, and
// only the line's data reaches ReadAll. Outgoing 0xFF is doubled.
#pragma once

#include "ports.h"

#include <QHostInfo>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTcpSocket;

// The scheme that names a device server.
inline constexpr const char *Rfc2217Scheme = "rfc2217://";

// True when Name starts with the scheme (in any letter case).
bool IsRfc2217Name(const std::string &Name);

struct TRfc2217Address {
  std::string Host; // a name or an address; an IPv6 address without its brackets
  std::uint16_t Port = 0;
};

// Reads "rfc2217://HOST:PORT" strictly: a host name (letters, digits, '-',
// '.'), an IPv4 address or an IPv6 address in brackets, then a decimal port
// 1..65535, nothing else. Returns nothing, with a message in Error, for
// anything else.
std::optional<TRfc2217Address> ParseRfc2217Name(const std::string &Name, std::string *Error = nullptr);

// Telnet bytes and the com-port option's command codes (client to server;
// the server answers with the code plus 100).
namespace Telnet {
inline constexpr std::uint8_t SE = 240, NOP = 241, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254,
                              IAC = 255;
inline constexpr std::uint8_t OptBinary = 0, OptSga = 3, OptComPort = 44;
inline constexpr std::uint8_t SetBaudrate = 1, SetDatasize = 2, SetParity = 3, SetStopsize = 4, SetControl = 5,
                              SetLinestateMask = 10, SetModemstateMask = 11, PurgeData = 12;
inline constexpr std::uint8_t ServerOffset = 100;
// Values of SET-CONTROL, SET-PARITY and PURGE-DATA used here.
inline constexpr std::uint8_t CtlNoFlow = 1, CtlDtrOn = 8, CtlDtrOff = 9, CtlRtsOn = 11, CtlRtsOff = 12,
                              CtlNoFlowIn = 14;
inline constexpr std::uint8_t ParityNone = 1, StopTwo = 2;
inline constexpr std::uint8_t PurgeReceive = 1, PurgeBoth = 3;
} // namespace Telnet

class TRfc2217Port : public QObject, public TComPort {
  Q_OBJECT

public:
  // The whole of Open's wait: name, connection and option agreement.
  static constexpr int OpenLimitMs = 3000;

  explicit TRfc2217Port(QObject *Parent = nullptr);
  ~TRfc2217Port() override;

  // "rfc2217://HOST:PORT"; read at the next Open.
  void SetDeviceName(const std::string &Name) override;
  std::string DeviceName() const { return Name; }
  // Kept while closed and sent once connected; sent at once while open.
  void SetDTR(bool Active) override;
  void SetRTS(bool Active) override;
  bool DTR() const { return Dtr; }
  bool RTS() const { return Rts; }
  // Does nothing on an open port. Raises EComError with NameNotResolved,
  // Refused, NoNegotiation, Missing (a bad address) or Other.
  void Open() override;
  void Close() override;
  bool IsOpen() const override { return Sock != nullptr; }
  // Asks the server to drop its receive buffer (PURGE-DATA) and drops what
  // has arrived here; does nothing on a closed port.
  void PurgeInput() override;
  std::string ReadAll() override;
  void WriteByte(std::uint8_t B) override;
  // True when the connection was lost since Open.
  bool Broken() const override { return BrokenError.has_value(); }

private:
  struct TOption {
    bool Us = false, UsAsked = false;   // we WILL it / we asked to
    bool Him = false, HimAsked = false; // the server WILL it / we asked it to
    bool Refused = false;               // the server turned down our request
  };

  void DoReadyRead(QTcpSocket *Sender);
  void DoSocketGone(QTcpSocket *Sender);
  // Takes Telnet apart; appends the line's data to RxBuf.
  void Decode(const char *Data, std::size_t Size);
  void DoCommand(std::uint8_t Verb, std::uint8_t Option);
  void SendRaw(const std::string &Bytes);
  void SendCommand(std::uint8_t Verb, std::uint8_t Option);
  void SendComPort(std::uint8_t Command, const std::string &Value);
  void SendLine(bool IsDtr);
  bool Agreed() const;
  bool AgreementRefused() const;
  void CheckLine() const;
  void Negotiate(const TRfc2217Address &Address);
  // A name lookup that gives up after LimitMs (see TLookup).
  std::optional<QHostInfo> LookUp(const QString &Host, int LimitMs);

  // The name lookups of this port that may still run: the system's
  // resolver cannot be interrupted, so a lookup runs on a thread of its own
  // that the port owns. Open stops waiting for it after its limit; a
  // finished one is joined at the next lookup, and the port's end joins
  // them all, so that none outlives the port.
  struct TLookup;
  std::vector<std::unique_ptr<TLookup>> Lookups;

  QTcpSocket *Sock = nullptr;
  std::string Name;
  bool Dtr = false;
  bool Rts = true;
  bool Opening = false;
  std::string RxBuf;
  std::optional<EComError> BrokenError;
  TOption Opts[256];
  // The Telnet decoder's state, kept across reads.
  enum class TRx : std::uint8_t { Data, Iac, Verb, Sub, SubIac } Rx = TRx::Data;
  std::uint8_t RxVerb = 0;
  std::string SubBuf;
};
