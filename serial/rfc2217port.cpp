// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "rfc2217port.h"

#include "escape.h"

#include <QTcpSocket>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace Telnet;

bool IsHostName(const std::string &Host) {
  if (Host.empty() || Host.size() > 253)
    return false;
  std::size_t Label = 0;
  for (std::size_t I = 0; I <= Host.size(); ++I) {
    if (I == Host.size() || Host[I] == '.') {
      // Label == 0 is tested first because the two index expressions count on it: with no
      // character in the label, I - 1 would wrap at the start of the string. For "ab-.c" the dot
      // is met at I = 3 with Label = 3, and Host[2] is the hyphen that fails it.
      if (Label == 0 || Label > 63 || Host[I - 1] == '-' || Host[I - Label] == '-')
        return false;
      Label = 0;
      continue;
    }
    // isalnum is undefined for negative values, which a plain char above 127 may be.
    const unsigned char C = static_cast<unsigned char>(Host[I]);
    if (!std::isalnum(C) && C != '-')
      return false;
    ++Label;
  }
  return true;
}

// Raised before any network access: the name itself is at fault, so no socket or session exists
// yet.
EComError BadAddress(const std::string &Why) { return EComError(Why, EINVAL, TPortFault::Missing); }

// The brackets keep the port's colon apart from those of an IPv6 address: host ::1 and port 2000
// give [::1]:2000, the form ParseRfc2217Name takes.
std::string Where(const TRfc2217Address &A) {
  const bool V6 = A.Host.find(':') != std::string::npos;
  return (V6 ? "[" + A.Host + "]" : A.Host) + ":" + std::to_string(A.Port);
}

// Gives Qt's socket errors errno values, so that an EComError from here carries a system code like
// the ones made directly in this file. Kinds without a close match become EIO.
int CodeOfSocketError(QAbstractSocket::SocketError Kind) {
  switch (Kind) {
  case QAbstractSocket::ConnectionRefusedError:
    return ECONNREFUSED;
  case QAbstractSocket::RemoteHostClosedError:
    return ECONNRESET;
  case QAbstractSocket::SocketTimeoutError:
    return ETIMEDOUT;
  case QAbstractSocket::NetworkError:
    return ENETUNREACH;
  case QAbstractSocket::SocketAccessError:
    return EACCES;
  default:
    return EIO;
  }
}

} // namespace

// MaxChars bounds the escaped text, not the input bytes, and the closing "..." comes on top of it.
// A character's escaped form is added whole or not at all. Line ends ahead of the first printable
// character are shown and counted; one after it ends the sample without "...".
std::string PrintableSample(const std::string &Bytes, std::size_t MaxChars) {
  std::string Text;
  bool Printable = false; // a printable character has been shown
  std::size_t I = 0;
  for (; I < Bytes.size(); ++I) {
    const auto C = static_cast<unsigned char>(Bytes[I]);
    // The first line is enough to tell what is there.
    if ((C == '\r' || C == '\n') && Printable)
      return Text;
    Printable = Printable || PrintableAscii(C);
    std::string Shown;
    AppendEscaped(Shown, Bytes[I], EscapeSample);
    if (Text.size() + Shown.size() > MaxChars)
      break;
    Text += Shown;
  }
  if (I < Bytes.size())
    Text += "...";
  return Text;
}

// Returns nullopt on the first rule broken and puts the whole sentence for the user in Error,
// which may be null. On success Error is left untouched.
std::optional<TRfc2217Address> ParseRfc2217Name(const std::string &Name, std::string *Error) {
  auto Fail = [&](const std::string &Why) -> std::optional<TRfc2217Address> {
    if (Error)
      *Error = "\"" + Name + "\" is not a device server address (rfc2217://HOST:PORT): " + Why;
    return std::nullopt;
  };
  if (PortKindOf(Name) != TPortKind::DeviceServer)
    return Fail("it does not start with rfc2217://");
  const std::string Rest = Name.substr(std::string(Rfc2217Scheme).size());
  TRfc2217Address A;
  std::string PortText;
  if (!Rest.empty() && Rest[0] == '[') {
    const std::size_t Close = Rest.find(']');
    if (Close == std::string::npos)
      return Fail("the bracket of the IPv6 address is not closed");
    // For "[::1]:2000" Close is 4: the host is the 3 characters from index 1, the colon must stand
    // at index 5, and the port text starts at index 6.
    A.Host = Rest.substr(1, Close - 1);
    QHostAddress V6;
    // The protocol test turns away an IPv4 address in brackets, and the test for % an address with
    // a scope, which QHostAddress would accept.
    if (!V6.setAddress(QString::fromStdString(A.Host)) || V6.protocol() != QAbstractSocket::IPv6Protocol ||
        A.Host.find('%') != std::string::npos)
      return Fail("\"" + A.Host + "\" in brackets is not an IPv6 address");
    if (Close + 1 >= Rest.size() || Rest[Close + 1] != ':')
      return Fail("the port is missing after the address");
    // A colon that ends the name makes Close + 2 equal to the size, which substr allows; the empty
    // text is then refused below.
    PortText = Rest.substr(Close + 2);
  } else {
    // Searching from the right leaves the surplus colons of an unbracketed IPv6 address in the
    // host part: "::1:2000" gives the host "::1", which gets the hint about brackets.
    const std::size_t Colon = Rest.rfind(':');
    if (Colon == std::string::npos)
      return Fail("the port is missing");
    A.Host = Rest.substr(0, Colon);
    PortText = Rest.substr(Colon + 1);
    if (A.Host.find(':') != std::string::npos)
      return Fail("an IPv6 address goes in brackets, as in rfc2217://[::1]:2000");
    if (A.Host.empty())
      return Fail("the host is missing");
    if (!IsHostName(A.Host))
      return Fail("\"" + A.Host + "\" is not a host name");
  }
  // Five digits at most keep the sum below 100000, so it cannot overflow before the range test.
  // Leading zeros count as digits: 00080 is port 80, 000080 is refused.
  if (PortText.empty() || PortText.size() > 5)
    return Fail("the port must be a number from 1 to 65535");
  unsigned long Port = 0;
  for (const char C : PortText) {
    if (C < '0' || C > '9')
      return Fail("the port must be a number from 1 to 65535");
    Port = Port * 10 + static_cast<unsigned long>(C - '0');
  }
  if (Port < 1 || Port > 65535)
    return Fail("the port must be a number from 1 to 65535");
  A.Port = static_cast<std::uint16_t>(Port);
  return A;
}

// ------------------------------------------------------------------ the port

TRfc2217Port::TRfc2217Port(QObject *Parent) : TPortBase(Parent) {}

// One name lookup on a thread of its own: the answer, once there.
struct TRfc2217Port::TLookup {
  // Lock guards Info, which the lookup thread writes and the port's thread reads. Thread itself is
  // touched by the port's side alone.
  std::thread Thread;
  std::mutex Lock;
  std::condition_variable Done;
  std::optional<QHostInfo> Info;

  bool Finished() {
    const std::lock_guard<std::mutex> Guard(Lock);
    return Info.has_value();
  }
};

// A std::thread destroyed while still joinable ends the program, so each one left is joined, and
// the destructor can block until the resolver returns.
TRfc2217Port::~TRfc2217Port() {
  Close();
  // A lookup the port stopped waiting for ends in the resolver's own time.
  for (const std::unique_ptr<TLookup> &L : Lookups)
    L->Thread.join();
}

// Waits at most LimitMs for an answer; nullopt means none came in time. The resolver call cannot
// be cancelled, so its entry stays in Lookups and is joined by a later call, once finished, or by
// the destructor.
std::optional<QHostInfo> TRfc2217Port::LookUp(const QString &Host, int LimitMs) {
  std::erase_if(Lookups, [](const std::unique_ptr<TLookup> &L) {
    if (!L->Finished())
      return false;
    L->Thread.join();
    return true;
  });
  auto Owned = std::make_unique<TLookup>();
  // The thread keeps this raw pointer. It stays valid when the vector grows or entries are erased
  // around it, because the TLookup itself is on the heap and goes only after its thread is joined.
  TLookup *L = Owned.get();
  L->Thread = std::thread([L, Host] {
    QHostInfo Info = QHostInfo::fromName(Host);
    // The lock is taken only after the slow lookup. Held during it, it would keep wait_for from
    // returning at its limit, since the wait must take the lock again first.
    const std::lock_guard<std::mutex> Guard(L->Lock);
    L->Info = std::move(Info);
    L->Done.notify_all();
  });
  Lookups.push_back(std::move(Owned));
  std::unique_lock<std::mutex> Guard(L->Lock);
  // The predicate covers an answer stored before the wait began, as well as spurious wakeups. With
  // a limit of 0 it is a plain check.
  L->Done.wait_for(Guard, std::chrono::milliseconds(LimitMs), [L] { return L->Info.has_value(); });
  return L->Info;
}

// The cast holds because Connect starts the sessions of this class, with a QTcpSocket.
QTcpSocket *TRfc2217Port::Sock() const { return static_cast<QTcpSocket *>(Line); }

// A failed send only marks the line broken; the second CheckLine is what reports it to the caller
// of this change.
void TRfc2217Port::ChangeLine(bool IsDtr) {
  // While opening, Open sends the lines itself once connected.
  if (Opening)
    return;
  CheckLine();
  SendLine(IsDtr);
  CheckLine();
}

// Sends the level currently kept, not a change, so SetLine can use it to bring a new connection to
// the state set while the port was closed.
void TRfc2217Port::SendLine(bool IsDtr) {
  if (IsDtr)
    SendComPort(SetControl, std::string(1, static_cast<char>(DTR() ? CtlDtrOn : CtlDtrOff)));
  else
    SendComPort(SetControl, std::string(1, static_cast<char>(RTS() ? CtlRtsOn : CtlRtsOff)));
}

// Blocks until the line is ready or OpenLimitMs has passed; the one clock started here covers
// lookup, connection and negotiation together. While Opening is set, the socket handlers leave
// errors for these steps to find, since an exception must not travel through Qt's signal delivery.
void TRfc2217Port::Open() {
  if (IsOpen())
    return;
  std::string Why;
  const std::optional<TRfc2217Address> Server = ParseRfc2217Name(DeviceName(), &Why);
  if (!Server)
    throw BadAddress(Why);
  Opening = true;
  OpenClock.start();
  try {
    Connect(*Server);
    AgreeOptions(*Server);
    SetLine(*Server);
  } catch (...) {
    Opening = false;
    // A failed open leaves nothing behind: no socket, no broken line.
    if (QObject *Old = EndSession()) {
      static_cast<QTcpSocket *>(Old)->abort();
      Old->deleteLater();
    }
    throw;
  }
  Opening = false;
}

// Never negative: Qt's waitFor functions take -1 as "no time limit", so a clock past its limit
// must give 0.
int TRfc2217Port::OpenTimeLeft() const {
  return static_cast<int>(std::max<qint64>(0, OpenLimitMs - OpenClock.elapsed()));
}

// The list returned is never empty, which Connect relies on. A literal address skips the lookup
// and its thread.
QList<QHostAddress> TRfc2217Port::AddressesOf(const TRfc2217Address &Server) {
  QHostAddress Literal;
  if (Literal.setAddress(QString::fromStdString(Server.Host)))
    return {Literal};
  const std::optional<QHostInfo> Info = LookUp(QString::fromStdString(Server.Host), OpenTimeLeft());
  if (!Info)
    throw EComError("no answer for the name " + Server.Host + " within " + std::to_string(OpenLimitMs / 1000) + " s",
                    ETIMEDOUT, TPortFault::NameNotResolved);
  if (Info->error() != QHostInfo::NoError || Info->addresses().isEmpty())
    throw EComError("the name " + Server.Host + " is not known (" + Info->errorString().toStdString() + ")", 0,
                    TPortFault::NameNotResolved);
  return Info->addresses();
}

// Tries the addresses in order and keeps the first connection. Each attempt may use all the time
// left, so a silent first address can leave none for the next. If all fail, the first error is
// thrown unless a refusal came later.
void TRfc2217Port::Connect(const TRfc2217Address &Server) {
  std::optional<EComError> Failure;
  for (const QHostAddress &To : AddressesOf(Server)) {
    auto *S = new QTcpSocket(this);
    S->connectToHost(To, Server.Port);
    if (S->waitForConnected(OpenTimeLeft())) {
      BeginSession(S);
      break;
    }
    const QAbstractSocket::SocketError Kind = S->error();
    const std::string Text = S->errorString().toStdString();
    S->abort();
    delete S;
    EComError Err = Kind == QAbstractSocket::ConnectionRefusedError
                        ? EComError("the device server " + Where(Server) + " refused the connection", ECONNREFUSED,
                                    TPortFault::Refused)
                    : Kind == QAbstractSocket::SocketTimeoutError
                        ? EComError("no connection to " + Where(Server) + " within " +
                                        std::to_string(OpenLimitMs / 1000) + " s",
                                    ETIMEDOUT, TPortFault::Other)
                        : EComError("no connection to " + Where(Server) + ": " + Text, CodeOfSocketError(Kind),
                                    TPortFault::Other);
    // A refusal says most: it shows the address is right and nobody listens.
    if (!Failure || Err.Fault() == TPortFault::Refused)
      Failure = Err;
    if (OpenTimeLeft() == 0)
      break;
  }
  // Failure has a value here: there was at least one address, and each failed attempt fills it.
  if (!IsOpen())
    throw *Failure;

  QTcpSocket *S = Sock();
  // The socket reads ahead no more than this; the system holds the rest,
  // and the far end waits.
  S->setReadBufferSize(static_cast<qint64>(SocketBufferBytes));
  // Each byte waits for its answer: no collecting of small segments.
  S->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  S->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  // Connected only now, so failed attempts never reach the handlers. Each handler gets its own
  // socket to compare with the current one, which shuts out late signals of an earlier session.
  connect(S, &QTcpSocket::readyRead, this, [this, S] { DoReadyRead(S); });
  connect(S, &QTcpSocket::disconnected, this, [this, S] { DoSocketGone(S); });
  connect(S, &QTcpSocket::errorOccurred, this, [this, S](QAbstractSocket::SocketError) { DoSocketGone(S); });
}

// Runs the negotiation without the event loop: waitForReadyRead emits readyRead, DoReadyRead feeds
// the decoder, and the loop looks at the outcome. Errors found during that signal arrive in
// OpenError and are thrown from here.
void TRfc2217Port::AgreeOptions(const TRfc2217Address &Server) {
  OpenError.reset();
  Address = Where(Server);
  Rx.Reset();
  TTelnetParser &Decoder = Rx.Decoder;
  for (const std::uint8_t Opt : OptionsOffered)
    Decoder.Offer(Opt);
  for (const std::uint8_t Opt : OptionsAsked)
    Decoder.Request(Opt);
  QTcpSocket *S = Sock();
  while (!Decoder.Agreed()) {
    if (OpenError)
      throw *OpenError;
    if (Decoder.AgreementRefused())
      throw EComError(Where(Server) + " does not offer the serial-port option with binary transmission",
                      EPROTONOSUPPORT, TPortFault::NoNegotiation);
    const int Wait = OpenTimeLeft();
    // Emits readyRead here, which decodes the answers.
    if (Broken() || Wait == 0 || !S->waitForReadyRead(Wait)) {
      if (OpenError)
        throw *OpenError;
      // Data and no Telnet: something else listens at the address.
      if (Rx.NotTelnet() && (Broken() || S->state() != QAbstractSocket::ConnectedState || OpenTimeLeft() == 0))
        throw NotDeviceServer();
      // Comes after the test for Telnet, so a service that sends a greeting and hangs up is
      // reported as the wrong kind of service, not as a refusal.
      if (Broken() || S->state() != QAbstractSocket::ConnectedState)
        throw ClosedByServer(Server);
      if (Decoder.Agreed())
        break;
      if (OpenTimeLeft() == 0)
        throw EComError(Where(Server) + " did not take up the serial-port option within " +
                            std::to_string(OpenLimitMs / 1000) + " s",
                        ETIMEDOUT, TPortFault::NoNegotiation);
    }
  }
  Rx.Opened();
}

void TRfc2217Port::SetLine(const TRfc2217Address &Server) {
  // 9600 baud, 8 data bits, no parity, 2 stop bits, no flow control either
  // way; no notifications of line or modem state; DTR and RTS as kept; both
  // buffers of the server emptied.
  const std::uint32_t Baud = 9600;
  // The rate goes out as four bytes, highest first: 9600 is 0x2580, sent as 00 00 25 80.
  SendComPort(SetBaudrate, std::string{static_cast<char>(Baud >> 24), static_cast<char>((Baud >> 16) & 0xFF),
                                       static_cast<char>((Baud >> 8) & 0xFF), static_cast<char>(Baud & 0xFF)});
  // The value is the byte 8, not the digit '8'.
  SendComPort(SetDatasize, std::string(1, 8));
  SendComPort(SetParity, std::string(1, static_cast<char>(ParityNone)));
  SendComPort(SetStopsize, std::string(1, static_cast<char>(StopTwo)));
  SendComPort(SetControl, std::string(1, static_cast<char>(CtlNoFlow)));
  SendComPort(SetControl, std::string(1, static_cast<char>(CtlNoFlowIn)));
  SendComPort(SetLinestateMask, std::string(1, '\0'));
  SendComPort(SetModemstateMask, std::string(1, '\0'));
  SendLine(true);
  SendLine(false);
  SendComPort(PurgeData, std::string(1, static_cast<char>(PurgeBoth)));
  // Data decoded before the purge belongs to the time before this session's settings, so it goes
  // too. No reply to the commands above is waited for.
  Rx.Drop();
  if (OpenError)
    throw *OpenError;
  // A server that agrees and then hangs up at once (ser2net does so when
  // another client holds the line) has refused the connection after all.
  if (Broken() || Sock()->state() != QAbstractSocket::ConnectedState)
    throw ClosedByServer(Server);
}

// disconnectFromHost closes only after pending bytes are written, and does not block, so the last
// commands can still get out. A failed open uses abort instead, which discards them.
void TRfc2217Port::LetGo(QObject &Old) {
  Rx.Drop();
  auto &S = static_cast<QTcpSocket &>(Old);
  if (S.state() == QAbstractSocket::ConnectedState) {
    S.flush();
    S.disconnectFromHost();
  }
}

void TRfc2217Port::PurgeInput() {
  if (!IsOpen())
    return;
  CheckLine();
  SendComPort(PurgeData, std::string(1, static_cast<char>(PurgeReceive)));
  // What the socket holds is decoded (commands in it still count) and its
  // data dropped with the rest.
  const QByteArray Held = Sock()->readAll();
  // Decoded directly rather than through DoReadyRead, so no RaiseRxChar announces data that is
  // dropped on the next line.
  Decode(Held.constData(), static_cast<std::size_t>(Held.size()));
  Rx.Drop();
  CheckLine();
}

// Hands out what DoReadyRead has already decoded; the socket is not read here.
std::string TRfc2217Port::ReadAll() {
  CheckLine();
  return Rx.Take();
}

// A data byte 255 is Telnet's IAC and goes out twice, or the server would read it as the start of
// a command.
void TRfc2217Port::WriteByte(std::uint8_t B) {
  CheckLine();
  SendRaw(B == IAC ? std::string(2, static_cast<char>(IAC)) : std::string(1, static_cast<char>(B)));
  CheckLine();
}

// Does not throw: failures go to Break or Overrun, and callers look at the line or at OpenError
// afterwards. Once an open has failed, further sends do nothing.
void TRfc2217Port::SendRaw(const std::string &Bytes) {
  if (OpenError)
    return;
  QTcpSocket *S = Sock();
  const qint64 Size = static_cast<qint64>(Bytes.size());
  if (S->write(Bytes.data(), Size) != Size) {
    Break(EComError("the connection to the device server failed: " + S->errorString().toStdString(),
                    CodeOfSocketError(S->error()), TPortFault::Gone));
    return;
  }
  // Hand the bytes to the system now rather than on the event loop's next
  // pass: the server's answer waits for them.
  S->flush();
  // A far end that sends and never reads would have every answer kept here.
  if (static_cast<std::size_t>(S->bytesToWrite()) > TxLimit)
    Overrun(EComError("the device server " + Address + " does not take what is sent to it (more than " +
                          std::to_string(TxLimit / 1024) + " KiB wait)",
                      ENOBUFS, Opening ? TPortFault::Other : TPortFault::Gone));
}

// Used while opening, where a hang-up means the server turned this client away; a connection lost
// later is reported as Gone by DoSocketGone.
EComError TRfc2217Port::ClosedByServer(const TRfc2217Address &Server) {
  return EComError("the device server " + Where(Server) + " closed the connection", ECONNRESET, TPortFault::Refused);
}

EComError TRfc2217Port::NotDeviceServer() const {
  const std::string Sample = PrintableSample(Rx.Sample(), SampleChars);
  return EComError(Address + " does not behave like a serial device server" +
                       (Sample.empty() ? std::string() : ": it sent \"" + Sample + "\""),
                   EPROTO, TPortFault::NotDeviceServer, Sample);
}

// Ends the connection for a far end that goes beyond a limit. On an open port the line breaks at
// once; during Open the error is only stored, and the first one stored wins.
void TRfc2217Port::Overrun(const EComError &Why) {
  if (Opening) {
    // Open ends with it as soon as the socket's notification is over.
    if (!OpenError)
      OpenError = Why;
    return;
  }
  if (!IsOpen() || Broken())
    return;
  Break(Why);
  // Nothing more is taken from the far end, and nothing more is sent to it.
  disconnect(Sock(), nullptr, this, nullptr);
  // abort emits disconnected before it returns, hence the handlers are removed first.
  Sock()->abort();
}

// Wraps the value as IAC SB option command ... IAC SE. A 255 inside the value is doubled so that
// it cannot pass for the closing IAC: 00 FF 00 travels as 00 FF FF 00.
void TRfc2217Port::SendComPort(std::uint8_t Command, const std::string &Value) {
  std::string Out{static_cast<char>(IAC), static_cast<char>(SB), static_cast<char>(OptComPort),
                  static_cast<char>(Command)};
  for (const char C : Value) {
    Out += C;
    if (static_cast<std::uint8_t>(C) == IAC)
      Out += C;
  }
  Out += static_cast<char>(IAC);
  Out += static_cast<char>(SE);
  SendRaw(Out);
}

void TRfc2217Port::DoReadyRead(QTcpSocket *Sender) {
  if (Sender != Sock() || OpenError)
    return;
  const QByteArray Data = Sender->readAll();
  // The count before and after decoding tells data from pure Telnet commands: a packet that holds
  // only negotiation leaves it equal and raises no event.
  const std::size_t Before = Rx.Held();
  Decode(Data.constData(), static_cast<std::size_t>(Data.size()));
  if (Opening || Broken() || Rx.Held() == Before)
    return;
  RaiseRxChar();
}

// One loss can arrive as both errorOccurred and disconnected; the first breaks the line and the
// second returns at the Broken test.
void TRfc2217Port::DoSocketGone(QTcpSocket *Sender) {
  // While opening, Open looks at the socket itself.
  if (Sender != Sock() || Opening || Broken())
    return;
  const QAbstractSocket::SocketError Kind = Sender->error();
  // UnknownSocketError is also what a socket reports when no error was set, so its generic text
  // would mislead; both cases get the same wording, though their codes differ.
  const std::string Text = Kind == QAbstractSocket::UnknownSocketError || Kind == QAbstractSocket::RemoteHostClosedError
                               ? std::string("the device server closed the connection")
                               : Sender->errorString().toStdString();
  Break(EComError("connection to the device server lost: " + Text, CodeOfSocketError(Kind), TPortFault::Gone));
}

// A line that breaks while opening is still decoded, so AgreeOptions can judge what was sent
// before the break. Limits are checked after Feed has returned, so the connection is not torn down
// in the middle of decoding.
void TRfc2217Port::Decode(const char *Data, std::size_t Size) {
  if (OpenError || (Broken() && !Opening))
    return;
  Rx.Feed(Data, Size);
  switch (Rx.Overrun()) {
  case TServerRx::TOverrun::None:
    break;
  case TServerRx::TOverrun::OpenData:
    Overrun(NotDeviceServer());
    break;
  case TServerRx::TOverrun::Sub:
    // An overlong subnegotiation with no negotiation heard before it suggests that stray bytes
    // only looked like Telnet, so the service is reported as something else.
    Overrun(Opening && !Rx.Decoder.HeardNegotiation()
                ? NotDeviceServer()
                : EComError("the device server " + Address + " sent a Telnet subnegotiation longer than " +
                                std::to_string(TTelnetParser::SubEndLimit) + " bytes",
                            EPROTO, Opening ? TPortFault::NoNegotiation : TPortFault::Gone));
    break;
  case TServerRx::TOverrun::Unread:
    Overrun(EComError("more than " + std::to_string(RxLimit / 1024) + " KiB came from the device server " + Address +
                          " without being read",
                      ENOBUFS, TPortFault::Gone));
    break;
  }
}
