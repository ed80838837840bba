// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The Telnet side of the device-server port, without the socket: bytes from
// the network go in, the line's data comes out, and the answers the option
// negotiation calls for go to a sink (the socket in the port, a string in
// the fuzzer and the tests). It keeps its state across reads, so a command
// or a subnegotiation split over several segments is still taken out whole.
//
// The negotiation: the port offers binary transmission, suppress-go-ahead
// and the com-port option (RFC 2217) and asks the server for binary and
// suppress-go-ahead; any other option is refused, an agreed one is never
// confirmed twice, so no loop of answers can start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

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

// The option policy, in one place: the options this side offers to use
// (binary, suppress-go-ahead and the com-port option), and those it asks the
// device server to use (binary and suppress-go-ahead). Every other option is
// refused either way.
inline constexpr std::uint8_t OptionsOffered[] = {OptBinary, OptSga, OptComPort};
inline constexpr std::uint8_t OptionsAsked[] = {OptBinary, OptSga};
constexpr bool Offered(std::uint8_t Option) {
  for (const std::uint8_t O : OptionsOffered)
    if (O == Option)
      return true;
  return false;
}
constexpr bool Asked(std::uint8_t Option) {
  for (const std::uint8_t O : OptionsAsked)
    if (O == Option)
      return true;
  return false;
}
} // namespace Telnet

class TTelnetParser {
public:
  // Receives each answer as it is due, one command (IAC verb option) a call.
  using TSend = std::function<void(const std::string &Bytes)>;

  // A subnegotiation that runs on past this many bytes is not one any device
  // server sends: the decoder stops taking the input (Overrun).
  static constexpr std::size_t SubEndLimit = 4096;

  explicit TTelnetParser(TSend Send) : Send(std::move(Send)) {}

  // A new connection: no option agreed or asked for, nothing half read.
  void Reset();
  // Asks to use an option ourselves (WILL) or asks the server to (DO).
  void Offer(std::uint8_t Option);
  void Request(std::uint8_t Option);
  // Takes Telnet apart; appends the line's data to Out (a doubled 0xFF as
  // one byte) and sends the answers the commands call for.
  void Feed(const char *Data, std::size_t Size, std::string &Out);

  // The com-port option is ours and binary transmission runs both ways.
  bool Agreed() const;
  // The server turned down the com-port option or binary transmission.
  bool AgreementRefused() const;
  bool Us(std::uint8_t Option) const { return Opts[Option].Us; }
  bool Him(std::uint8_t Option) const { return Opts[Option].Him; }
  // True between two commands or two subnegotiations: nothing is half read.
  bool Idle() const { return Rx == TRx::Data; }
  // The server has sent an option command (WILL, WONT, DO or DONT) since
  // Reset: it speaks Telnet.
  bool HeardNegotiation() const { return Negotiated; }
  // A subnegotiation ran past SubEndLimit: everything fed since is ignored
  // until Reset.
  bool Overrun() const { return SubOverrun; }

private:
  struct TOption {
    bool Us = false, UsAsked = false;   // we WILL it / we asked to
    bool Him = false, HimAsked = false; // the server WILL it / we asked it to
    bool Refused = false;               // the server turned down our request
  };

  void DoCommand(std::uint8_t Verb, std::uint8_t Option);
  void SendCommand(std::uint8_t Verb, std::uint8_t Option);

  TSend Send;
  TOption Opts[256];
  enum class TRx : std::uint8_t { Data, Iac, Verb, Sub, SubIac } Rx = TRx::Data;
  std::uint8_t RxVerb = 0;
  std::size_t SubSize = 0; // bytes of the subnegotiation read so far
  bool Negotiated = false;
  bool SubOverrun = false;
};

// The receive side of the device-server port without the socket: the
// decoder, the line's data waiting to be read, and the bounds on both. The
// port feeds it what the socket read; the fuzzer feeds it anything.
//
// Before the options are agreed (from Reset to Opened) the line carries
// nothing: its data is not kept, only counted, and its first SampleBytes
// bytes are kept to show what is there. After that the data waits for Take,
// up to RxLimit bytes. Past a bound the receiver takes nothing more until
// Reset and says which bound it was (Overrun).
class TServerRx {
public:
  struct TLimits {
    std::size_t OpenData = 4096;  // line data before the agreement
    std::size_t Rx = 64 * 1024;   // line data waiting to be read
    std::size_t SampleBytes = 64; // kept of the data before the agreement
  };
  enum class TOverrun : std::uint8_t {
    None,
    OpenData,   // more data before the agreement than OpenData
    Sub,        // a subnegotiation past TTelnetParser::SubEndLimit
    Unread,     // more data waiting than Rx
  };

  TServerRx(TTelnetParser::TSend Send, TLimits Limits) : Decoder(std::move(Send)), Limits(Limits) {}

  // A new connection, not yet agreed.
  void Reset();
  // The options are agreed: from now on the line's data is kept for Take.
  void Opened() { Agreed = true; }
  void Feed(const char *Data, std::size_t Size);
  // The line's data that has arrived, taken out; Drop throws it away.
  std::string Take();
  void Drop() { Rx.clear(); }

  TOverrun Overrun() const { return Over; }
  // Data came before the agreement, and never an option command: whatever
  // answers is not speaking Telnet.
  bool NotTelnet() const { return OpenData > 0 && !Decoder.HeardNegotiation(); }
  // The first bytes of data that came before the agreement.
  const std::string &Sample() const { return OpenSample; }
  std::size_t Held() const { return Rx.size(); }

  TTelnetParser Decoder;

private:
  TLimits Limits;
  bool Agreed = false;
  std::string Rx;
  std::string OpenSample;
  std::size_t OpenData = 0;
  TOverrun Over = TOverrun::None;
};
