// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The network port (RFC 2217 over Telnet) against a fake device server: a
// loopback listener on a thread of its own (Open waits on its socket
// without running the event loop, so the peer cannot live on the test's
// thread). The peer records every byte the port sends and sends scripted
// bytes, one write at a time, so that Telnet commands split across reads
// can be checked. Also: the reading of device server addresses, and the
// port that chooses by name.
#include "anyport.h"
#include "core_fakes.h"
#include "linehold.h"
#include "rfc2217port.h"
#include "serial_pty.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace Telnet;

std::string B(std::initializer_list<int> Bytes) {
  std::string S;
  for (const int V : Bytes)
    S += static_cast<char>(V);
  return S;
}

// What an agreeing server answers to the port's offers.
const std::string Agreement = B({IAC, DO, OptBinary, IAC, WILL, OptBinary, IAC, DO, OptSga, IAC, WILL, OptSga,
                                 IAC, DO, OptComPort});

class TFakePeer {
public:
  enum class TMode { Agree, RefuseComPort, Silent, CloseAtOnce };

  explicit TFakePeer(TMode Mode) : Mode(Mode) {
    Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Len = sizeof A;
    if (::bind(Listener, reinterpret_cast<sockaddr *>(&A), sizeof A) != 0 || ::listen(Listener, 4) != 0 ||
        ::getsockname(Listener, reinterpret_cast<sockaddr *>(&A), &Len) != 0)
      throw std::runtime_error("no loopback listener");
    PortNo = ntohs(A.sin_port);
    Thread = std::thread([this] { Run(); });
  }
  ~TFakePeer() {
    Stop = true;
    Thread.join();
    ::close(Listener);
  }

  std::string Name() const { return "rfc2217://127.0.0.1:" + std::to_string(PortNo); }
  // Every byte the port has sent.
  std::string Received() {
    const std::lock_guard<std::mutex> G(Lock);
    return Got;
  }
  // Sent as one write of its own, some milliseconds after the one before.
  void Send(const std::string &Bytes) {
    const std::lock_guard<std::mutex> G(Lock);
    Out.push_back(Bytes);
  }
  void CloseClient() { CloseNow = true; }
  bool Accepted() const { return Accepts > 0; }

private:
  void Run() {
    int Client = -1;
    bool Answered = false;
    std::size_t SessionStart = 0;
    while (!Stop) {
      if (Client < 0) {
        pollfd P{Listener, POLLIN, 0};
        if (::poll(&P, 1, 5) > 0) {
          Client = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
          ++Accepts;
          Answered = false;
          SessionStart = Received().size();
          if (Mode == TMode::CloseAtOnce) {
            ::close(Client);
            Client = -1;
          }
        }
        continue;
      }
      if (CloseNow) {
        ::close(Client);
        Client = -1;
        CloseNow = false;
        continue;
      }
      pollfd P{Client, POLLIN, 0};
      if (::poll(&P, 1, 2) > 0) {
        char Buf[512];
        const ssize_t N = ::read(Client, Buf, sizeof Buf);
        if (N <= 0) {
          ::close(Client);
          Client = -1;
          continue;
        }
        const std::lock_guard<std::mutex> G(Lock);
        Got.append(Buf, static_cast<std::size_t>(N));
      }
      if (!Answered && Received().find(B({IAC, WILL, OptComPort}), SessionStart) != std::string::npos) {
        Answered = true;
        if (Mode == TMode::Agree)
          WriteAll(Client, Agreement);
        else if (Mode == TMode::RefuseComPort)
          WriteAll(Client, B({IAC, DO, OptBinary, IAC, WILL, OptBinary, IAC, DONT, OptComPort}));
      }
      std::string Next;
      {
        const std::lock_guard<std::mutex> G(Lock);
        if (!Out.empty()) {
          Next = Out.front();
          Out.pop_front();
        }
      }
      if (!Next.empty()) {
        WriteAll(Client, Next);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
      }
    }
    if (Client >= 0)
      ::close(Client);
  }

  static void WriteAll(int Fd, const std::string &Bytes) {
    if (::write(Fd, Bytes.data(), Bytes.size()) != static_cast<ssize_t>(Bytes.size()))
      ADD_FAILURE() << "the fake peer could not write";
  }

  TMode Mode;
  int Listener = -1;
  std::uint16_t PortNo = 0;
  std::thread Thread;
  std::atomic<bool> Stop{false}, CloseNow{false};
  std::atomic<int> Accepts{0};
  std::mutex Lock;
  std::string Got;
  std::deque<std::string> Out;
};

// ----------------------------------------------------------- addresses

struct TAddressCase {
  const char *Name;
  bool Good;
  const char *Host;
  int Port;
};

class Rfc2217AddressTest : public ::testing::TestWithParam<TAddressCase> {};

TEST_P(Rfc2217AddressTest, ReadsOnlyWellFormedAddresses) {
  const TAddressCase &C = GetParam();
  std::string Error;
  const auto A = ParseRfc2217Name(C.Name, &Error);
  ASSERT_EQ(A.has_value(), C.Good) << C.Name << ": " << Error;
  if (C.Good) {
    EXPECT_EQ(A->Host, C.Host);
    EXPECT_EQ(A->Port, C.Port);
  } else {
    EXPECT_NE(Error.find(C.Name), std::string::npos) << "the message names the address: " << Error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, Rfc2217AddressTest,
    ::testing::Values(TAddressCase{"rfc2217://127.0.0.1:2000", true, "127.0.0.1", 2000},
                      TAddressCase{"RFC2217://rack-12.example.org:65535", true, "rack-12.example.org", 65535},
                      TAddressCase{"rfc2217://[::1]:1", true, "::1", 1},
                      TAddressCase{"rfc2217://[fe80::1:2]:4001", true, "fe80::1:2", 4001},
                      TAddressCase{"rfc2217://host:0", false, "", 0},
                      TAddressCase{"rfc2217://host:65536", false, "", 0},
                      TAddressCase{"rfc2217://host:123456", false, "", 0},
                      TAddressCase{"rfc2217://host:", false, "", 0},
                      TAddressCase{"rfc2217://host", false, "", 0},
                      TAddressCase{"rfc2217://:2000", false, "", 0},
                      TAddressCase{"rfc2217://host:20x0", false, "", 0},
                      TAddressCase{"rfc2217://host:+200", false, "", 0},
                      TAddressCase{"rfc2217://host:2000/", false, "", 0},
                      TAddressCase{"rfc2217://::1:2000", false, "", 0},
                      TAddressCase{"rfc2217://[::1:2000", false, "", 0},
                      TAddressCase{"rfc2217://[::1]2000", false, "", 0},
                      TAddressCase{"rfc2217://[1.2.3.4]:2000", false, "", 0},
                      TAddressCase{"rfc2217://ho st:2000", false, "", 0},
                      TAddressCase{"rfc2217://-host:2000", false, "", 0},
                      TAddressCase{"rfc2217://a..b:2000", false, "", 0},
                      TAddressCase{"rfc2217://user@host:2000", false, "", 0},
                      TAddressCase{"Rfc2217://HOST:1", true, "HOST", 1},
                      TAddressCase{"rfc2217://host:00080", true, "host", 80},
                      TAddressCase{"rfc2217://", false, "", 0},
                      TAddressCase{"rfc2217://host.:2000", false, "", 0},
                      TAddressCase{"rfc2217://host:2000 ", false, "", 0},
                      TAddressCase{"rfc2217://[fe80::1%eth0]:2000", false, "", 0},
                      TAddressCase{"rfc2217://[::1]:2000x", false, "", 0},
                      TAddressCase{"telnet://host:2000", false, "", 0},
                      TAddressCase{"/dev/ttyUSB0", false, "", 0}),
    [](const ::testing::TestParamInfo<TAddressCase> &Info) { return "Case" + std::to_string(Info.index); });

// What an address that is not a device server sent, as it is shown: its
// first line, printable, whatever the bytes were.
TEST(Rfc2217Port, SampleOfWhatCameIsShownSafely) {
  struct TCase {
    std::string Bytes;
    std::size_t Max;
    std::string Shown;
  };
  const TCase Cases[] = {
      {"SSH-2.0-OpenSSH_9.2p1\r\n", 32, "SSH-2.0-OpenSSH_9.2p1"},
      {"HTTP/1.1 400 Bad Request\r\nServer: x\r\n", 32, "HTTP/1.1 400 Bad Request"},
      {"SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n", 32, "SSH-2.0-OpenSSH_9.2p1 Debian-2+d..."},
      // Control bytes, a terminal's escape, bytes past ASCII and a backslash.
      {std::string("a\x1b[2J\\\x00\xff", 8), 32, "a\\x1B[2J\\\\\\x00\\xFF"},
      {std::string("\x8f\x02\x10\x99\x01", 5), 12, "\\x8F\\x02\\x10..."},
      // A leading line end is shown; a later one ends the line.
      {"\r\nlogin: ", 32, "\\x0D\\x0Alogin: "},
      {"", 32, ""},
  };
  for (const TCase &C : Cases) {
    const std::string Shown = PrintableSample(C.Bytes, C.Max);
    EXPECT_EQ(Shown, C.Shown);
    for (const char Ch : Shown)
      EXPECT_TRUE(Ch >= 0x20 && Ch < 0x7F) << Shown;
  }
}

TEST(Rfc2217Port, BadAddressFailsOpenAsMissingWithoutConnecting) {
  TRfc2217Port Port;
  Port.SetDeviceName("rfc2217://host:99999");
  try {
    Port.Open();
    FAIL() << "Open succeeded";
  } catch (const EComError &E) {
    EXPECT_EQ(E.Fault(), TPortFault::Missing);
    EXPECT_NE(std::string(E.what()).find("65535"), std::string::npos) << E.what();
  }
  EXPECT_FALSE(Port.IsOpen());
}

// ---------------------------------------------------------- the session

class Rfc2217PortTest : public ::testing::Test {
protected:
  TFakePeer Peer{TFakePeer::TMode::Agree};
  TRfc2217Port Port;
  int RxEvents = 0;

  void OpenPort() {
    Port.SetOnRxChar([this] { ++RxEvents; });
    Port.SetDeviceName(Peer.Name());
    ASSERT_NO_THROW(Port.Open());
    ASSERT_TRUE(Port.IsOpen());
  }

  // The bytes after the negotiation and the settings sent by Open.
  std::string SentSinceOpen(std::size_t OpenBytes) {
    const std::string All = Peer.Received();
    return All.size() > OpenBytes ? All.substr(OpenBytes) : std::string();
  }

  // Waits until the peer has received at least Count bytes in all.
  bool PeerGot(std::size_t Count) {
    return WaitUntil([&] { return Peer.Received().size() >= Count; });
  }

  std::string ReadFor(std::size_t Count) {
    std::string Got;
    WaitUntil([&] {
      Got += Port.ReadAll();
      return Got.size() >= Count;
    });
    QTest::qWait(30); // anything more that would still come
    Got += Port.ReadAll();
    return Got;
  }
};

std::string ComPort(int Command, std::initializer_list<int> Value) {
  std::string S = B({IAC, SB, OptComPort, Command});
  for (const int V : Value) {
    S += static_cast<char>(V);
    if (V == IAC)
      S += static_cast<char>(V);
  }
  return S + B({IAC, SE});
}

// Open offers binary both ways, suppress-go-ahead and the com-port option,
// then sets 9600 8N2 without flow control, DTR and RTS as they were set
// while closed, and purges both buffers of the server, in that order.
TEST_F(Rfc2217PortTest, OpenNegotiatesThenSetsTheLine) {
  Port.SetDTR(true);
  Port.SetRTS(false);
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  const std::string Expected =
      B({IAC, WILL, OptBinary, IAC, WILL, OptSga, IAC, WILL, OptComPort, IAC, DO, OptBinary, IAC, DO, OptSga}) +
      ComPort(SetBaudrate, {0, 0, 0x25, 0x80}) + ComPort(SetDatasize, {8}) + ComPort(SetParity, {ParityNone}) +
      ComPort(SetStopsize, {StopTwo}) + ComPort(SetControl, {CtlNoFlow}) + ComPort(SetControl, {CtlNoFlowIn}) +
      ComPort(SetLinestateMask, {0}) + ComPort(SetModemstateMask, {0}) + ComPort(SetControl, {CtlDtrOn}) +
      ComPort(SetControl, {CtlRtsOff}) + ComPort(PurgeData, {PurgeBoth});
  ASSERT_TRUE(PeerGot(Expected.size()));
  QTest::qWait(30);
  EXPECT_EQ(Peer.Received(), Expected) << "the agreement's answers are acknowledgements, not to be answered again";
}

// Data goes out with 0xFF doubled and everything else (CR, NUL) untouched;
// line changes on an open port go out at once; the purge asks the server to
// drop its receive buffer.
TEST_F(Rfc2217PortTest, WritesDataAndLineChanges) {
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  ASSERT_TRUE(WaitUntil([&] { return Peer.Received().find(ComPort(PurgeData, {PurgeBoth})) != std::string::npos; }));
  const std::size_t AtOpen = Peer.Received().size();
  for (const int V : {0x00, 0xFF, 0x0D, 0x0A, 0xFF, 0xF0, 0x0D, 0x00})
    Port.WriteByte(static_cast<std::uint8_t>(V));
  Port.SetDTR(true);
  Port.SetRTS(false);
  Port.PurgeInput();
  const std::string Expected = B({0x00, 0xFF, 0xFF, 0x0D, 0x0A, 0xFF, 0xFF, 0xF0, 0x0D, 0x00}) +
                               ComPort(SetControl, {CtlDtrOn}) + ComPort(SetControl, {CtlRtsOff}) +
                               ComPort(PurgeData, {PurgeReceive});
  ASSERT_TRUE(PeerGot(AtOpen + Expected.size()));
  EXPECT_EQ(SentSinceOpen(AtOpen), Expected);
}

// What the server sends, cut into separate reads anywhere, even inside a
// command or a subnegotiation: only the line's data reaches ReadAll, a
// doubled 0xFF as one byte, and a read that held no data raises no event.
TEST_F(Rfc2217PortTest, TakesTelnetOutOfTheDataAcrossReads) {
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  QTest::qWait(50);
  (void)Port.ReadAll();
  RxEvents = 0;
  // A modem-state notification in three pieces; nothing for the line.
  Peer.Send(B({IAC}));
  Peer.Send(B({SB, OptComPort}));
  Peer.Send(B({107, 0x30, IAC, SE}));
  QTest::qWait(100);
  EXPECT_EQ(Port.ReadAll(), "");
  EXPECT_EQ(RxEvents, 0) << "a read without data raised OnRxChar";

  Peer.Send(B({'A', IAC}));                           // 0xFF doubled, split after the first
  Peer.Send(B({IAC, 'B', IAC}));                      // ... and a NOP split after its IAC
  Peer.Send(B({NOP, 0x0D, 0x00, IAC, SB, OptComPort})); // CR NUL pass; a subnegotiation begins
  Peer.Send(B({105, IAC, IAC, IAC}));                 // with 0xFF doubled inside, its end split
  Peer.Send(B({SE, 0xFE, IAC, WILL}));                // data; a command split before its option
  Peer.Send(B({OptSga, 'C'}));
  const std::string Got = ReadFor(7);
  EXPECT_EQ(Got, B({'A', 0xFF, 'B', 0x0D, 0x00, 0xFE, 'C'}));
  EXPECT_GT(RxEvents, 0);
}

// The server asks for options the port does not offer and repeats ones
// agreed: it is refused once and never answered twice, so no loop starts.
TEST_F(Rfc2217PortTest, AnswersOptionRequestsWithoutLooping) {
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  ASSERT_TRUE(WaitUntil([&] { return Peer.Received().find(ComPort(PurgeData, {PurgeBoth})) != std::string::npos; }));
  const std::size_t AtOpen = Peer.Received().size();
  Peer.Send(B({IAC, WILL, 1}));            // echo: refused
  Peer.Send(B({IAC, DO, 24}));             // terminal type: refused
  Peer.Send(B({IAC, DO, OptBinary}));      // agreed already: no answer
  Peer.Send(B({IAC, WILL, OptSga}));       // agreed already: no answer
  Peer.Send(B({IAC, DONT, OptSga}));       // agreed before, now withdrawn: confirmed
  Peer.Send(B({IAC, DONT, OptSga}));       // withdrawn already: no answer
  const std::string Expected = B({IAC, DONT, 1, IAC, WONT, 24, IAC, WONT, OptSga});
  ASSERT_TRUE(PeerGot(AtOpen + Expected.size()));
  QTest::qWait(100);
  EXPECT_EQ(SentSinceOpen(AtOpen), Expected);
}

// Data that arrived before the purge is gone after it.
TEST_F(Rfc2217PortTest, PurgeDropsWhatHasArrived) {
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  Peer.Send("noise");
  ASSERT_TRUE(WaitUntil([&] { return RxEvents > 0; }));
  Port.PurgeInput();
  EXPECT_EQ(Port.ReadAll(), "");
  Peer.Send("U");
  EXPECT_EQ(ReadFor(1), "U");
}

// The server closes the connection: the port is broken, every use of the
// line raises a "gone" error until Close, and a new Open starts afresh.
TEST_F(Rfc2217PortTest, LostConnectionBreaksTheLine) {
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  Peer.CloseClient();
  ASSERT_TRUE(WaitUntil([&] { return Port.Broken(); }));
  EXPECT_TRUE(Port.IsOpen());
  for (const auto &Use : std::vector<std::function<void()>>{[&] { Port.ReadAll(); }, [&] { Port.WriteByte(0); },
                                                            [&] { Port.SetDTR(true); }, [&] { Port.PurgeInput(); }}) {
    try {
      Use();
      ADD_FAILURE() << "a use of a lost line succeeded";
    } catch (const EComError &E) {
      EXPECT_EQ(E.Fault(), TPortFault::Gone);
    }
  }
  Port.Close();
  EXPECT_FALSE(Port.Broken());
  ASSERT_NO_THROW(Port.Open());
  EXPECT_FALSE(Port.Broken());
  Port.WriteByte('x');
  EXPECT_TRUE(WaitUntil([&] {
    const std::string Got = Peer.Received();
    return !Got.empty() && Got.back() == 'x';
  }));
}

TEST_F(Rfc2217PortTest, ClosedPortRaisesAndKeepsTheLines) {
  EXPECT_THROW(Port.ReadAll(), EComError);
  EXPECT_THROW(Port.WriteByte(0), EComError);
  EXPECT_NO_THROW(Port.PurgeInput());
  EXPECT_NO_THROW(Port.Close());
  Port.SetDTR(true);
  EXPECT_TRUE(Port.DTR());
  EXPECT_FALSE(Peer.Accepted()) << "a closed port connected";
}

// --------------------------------------------------- failures of Open

struct TOpenFailure {
  const char *Name;
  TPortFault Fault;
};

class Rfc2217OpenFailureTest : public ::testing::TestWithParam<TOpenFailure> {};

TEST_P(Rfc2217OpenFailureTest, FailsWithItsReasonAndHoldsNothing) {
  const TOpenFailure &F = GetParam();
  std::unique_ptr<TFakePeer> Peer;
  std::string Name;
  const std::string Which = F.Name;
  if (Which == "Refused") {
    // A port that was just free: nothing listens there.
    auto Probe = std::make_unique<TFakePeer>(TFakePeer::TMode::Silent);
    Name = Probe->Name();
    Probe.reset();
  } else if (Which == "UnknownName") {
    Name = "rfc2217://no-such-host.invalid:2000";
  } else {
    Peer = std::make_unique<TFakePeer>(Which == "RefusesComPort" ? TFakePeer::TMode::RefuseComPort
                                       : Which == "Silent"      ? TFakePeer::TMode::Silent
                                                                : TFakePeer::TMode::CloseAtOnce);
    Name = Peer->Name();
  }
  TRfc2217Port Port;
  Port.SetDeviceName(Name);
  QElapsedTimer Clock;
  Clock.start();
  try {
    Port.Open();
    FAIL() << "Open succeeded";
  } catch (const EComError &E) {
    EXPECT_EQ(static_cast<int>(E.Fault()), static_cast<int>(F.Fault)) << E.what();
    EXPECT_STRNE(E.what(), "");
  }
  // Every wait of Open is bounded (with room for a slow machine).
  EXPECT_LT(Clock.elapsed(), TRfc2217Port::OpenLimitMs + 2000);
  EXPECT_FALSE(Port.IsOpen());
  EXPECT_FALSE(Port.Broken());
}

INSTANTIATE_TEST_SUITE_P(Server, Rfc2217OpenFailureTest,
                         ::testing::Values(TOpenFailure{"Refused", TPortFault::Refused},
                                           TOpenFailure{"UnknownName", TPortFault::NameNotResolved},
                                           TOpenFailure{"RefusesComPort", TPortFault::NoNegotiation},
                                           TOpenFailure{"Silent", TPortFault::NoNegotiation},
                                           TOpenFailure{"ClosesAtOnce", TPortFault::Refused}),
                         [](const ::testing::TestParamInfo<TOpenFailure> &Info) { return std::string(Info.param.Name); });

// ----------------------------------------------------- choosing by name

// One port object serves device paths and device servers alike, as the
// link sets each name before its Open; the lines set while closed reach
// whichever kind is opened, and what holds the answers (the slow-line
// notice's fix) is the opened kind's.
TEST(AnyPort, ChoosesTheKindByTheNameAtEachOpen) {
  TFakePeer Peer(TFakePeer::TMode::Agree);
  TPty Pty;
  TAnyPort Port;
  int Events = 0;
  Port.SetOnRxChar([&] { ++Events; });
  EXPECT_EQ(LineHoldOf(Port).Fix, THoldFix::Unknown) << "nothing opened yet";
  EXPECT_EQ(LineHoldOf(TFakePort()).Fix, THoldFix::Unknown) << "a port of no kind this layer knows";

  Port.SetDTR(false);
  Port.SetRTS(true);
  Port.SetDeviceName(Peer.Name());
  ASSERT_NO_THROW(Port.Open());
  EXPECT_EQ(Port.Chosen(), &Port.Network());
  EXPECT_TRUE(Port.IsOpen());
  EXPECT_FALSE(Port.Device().IsOpen());
  EXPECT_EQ(LineHoldOf(Port).Fix, THoldFix::Network);
  EXPECT_EQ(LineHoldOf(Port).Port, Peer.Name());
  EXPECT_TRUE(WaitUntil([&] { return Peer.Received().find(ComPort(SetControl, {CtlRtsOn})) != std::string::npos; }));
  Peer.Send("N");
  ASSERT_TRUE(WaitUntil([&] { return Events > 0; }));
  EXPECT_EQ(Port.ReadAll(), "N");
  // A line changed while one kind is open goes to its line, and the other
  // kind keeps it for its next Open.
  Port.SetDTR(true);
  EXPECT_TRUE(WaitUntil([&] { return Peer.Received().find(ComPort(SetControl, {CtlDtrOn})) != std::string::npos; }));
  EXPECT_TRUE(Port.Device().DTR());
  Port.Close();
  EXPECT_FALSE(Port.IsOpen());

  Events = 0;
  Port.SetDeviceName(Pty.Path());
  ASSERT_NO_THROW(Port.Open());
  EXPECT_EQ(Port.Chosen(), &Port.Device());
  EXPECT_FALSE(Port.Network().IsOpen());
  // A pseudo-terminal's driver does not know the low-latency request.
  EXPECT_EQ(LineHoldOf(Port).Fix, THoldFix::LowLatencyOff);
  EXPECT_EQ(LineHoldOf(Port).Port, Pty.Path());
  Port.WriteByte(0xFF);
  EXPECT_EQ(Pty.Read(1), B({0xFF})) << "a device gets 0xFF as it is";
  Pty.Write("D");
  ASSERT_TRUE(WaitUntil([&] { return Events > 0; }));
  EXPECT_EQ(Port.ReadAll(), "D");
  Port.Close();
  EXPECT_THROW(Port.ReadAll(), EComError);
}

} // namespace
