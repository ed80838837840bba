// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The port of the link on pseudo-terminals: the test holds the master side of
// each pty and plays the server.
#include "portcheck.h"
#include "portnames.h"
#include "qtcomport.h"
#include "serial_pty.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <sys/inotify.h>

namespace {

// The test writes and reads on Pty, the far end of the line, and watches what Port makes of it.
// Input reaches Port through Qt's notifications, so a test has to wait with the event loop running
// before it can expect bytes.
class PortTest : public ::testing::Test {
protected:
  // The name must be set before the open. An EComError from Open passes through to the caller.
  void OpenOn(TPty &Pty) {
    Port.SetDeviceName(Pty.Path());
    Port.Open();
  }
  // Waits until Qt has taken Count bytes off the line.
  bool WaitForInput(qint64 Count) {
    // Device() is null while the port is closed, so it is tested first; a closed port then counts
    // as having no input. The bytes are only counted, not taken, and a later ReadAll still gets
    // them all.
    return WaitUntil([&] { return Port.Device() && Port.Device()->bytesAvailable() >= Count; });
  }
  void TearDown() override { SetConsoleSource(nullptr); }

  // Members are destroyed in reverse order, so Port goes first, while its pty still exists.
  TPty Pty;
  TQtComPort Port;
};

TEST_F(PortTest, OpenApplies9600Baud8N2WithoutFlowControl) {
  OpenOn(Pty);
  ASSERT_TRUE(Port.IsOpen());
  // The settings are read back from the terminal, so the checks below see what reached the driver
  // and not what the port remembers.
  const termios T = Pty.Settings();
  EXPECT_EQ(cfgetispeed(&T), B9600);
  EXPECT_EQ(cfgetospeed(&T), B9600);
  // The character size is a field of several bits and has to be compared under its mask, unlike
  // the single flags below. CSTOPB set means two stop bits.
  EXPECT_EQ(T.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(T.c_cflag & PARENB);
  EXPECT_TRUE(T.c_cflag & CSTOPB);
  EXPECT_FALSE(T.c_cflag & CRTSCTS);
  EXPECT_FALSE(T.c_iflag & (IXON | IXOFF));
  EXPECT_FALSE(T.c_lflag & (ICANON | ECHO));
}

TEST_F(PortTest, OpenEmptiesWhatWaitedBefore) {
  // A second user of the slave keeps the line alive, raw, while bytes wait
  // in the driver before the open.
  const int Held = ::open(Pty.Path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(Held, 0);
  // In the usual line mode, "old" without a newline would not make the slave readable, and the
  // poll below would time out.
  termios Raw{};
  ::tcgetattr(Held, &Raw);
  ::cfmakeraw(&Raw);
  ::tcsetattr(Held, TCSANOW, &Raw);
  Pty.Write("old");
  // The poll makes sure that "old" is waiting in the driver before the open. If it were still on
  // its way, the test would say nothing about what the open empties.
  pollfd Ready{Held, POLLIN, 0};
  ASSERT_EQ(::poll(&Ready, 1, 5000), 1);

  OpenOn(Pty);
  // Gives bytes that survived the open time to reach Qt; an empty read straight after the open
  // would prove little.
  QTest::qWait(100);
  EXPECT_EQ(Port.ReadAll(), "");
  Pty.Write("new");
  ASSERT_TRUE(WaitForInput(3));
  EXPECT_EQ(Port.ReadAll(), "new");
  Port.Close();
  ::close(Held);
}

TEST_F(PortTest, SecondOpenerFailsAndTheFailureTakesNothing) {
  OpenOn(Pty);
  TQtComPort Second;
  Second.SetDeviceName(Pty.Path());
  // The error is caught by hand because its code, fault and detail are all examined; the
  // ADD_FAILURE covers an open that raises nothing.
  try {
    Second.Open();
    ADD_FAILURE() << "a second opener got the port";
  } catch (const EComError &E) {
    EXPECT_EQ(E.ErrorCode(), EBUSY) << E.what();
    EXPECT_STRNE(E.what(), "");
    // Qt's lock file names the holder: this very test program.
    EXPECT_EQ(E.Fault(), TPortFault::Busy);
    EXPECT_EQ(E.Detail(), PortCheck::OwnProgramName());
  }
  EXPECT_FALSE(Second.IsOpen());
  // The first one still works.
  Port.WriteByte('x');
  EXPECT_EQ(Pty.Read(1), "x");
  // Once it lets go, the failed opener can have the port: nothing was left behind.
  Port.Close();
  EXPECT_NO_THROW(Second.Open());
  EXPECT_TRUE(Second.IsOpen());
}

// A port named through a link (as /dev/serial/by-id/... names an adapter) is
// the same device as by its own name: whichever name each program uses, the
// second is refused as a busy port. Root, as whom the tests run, passes the
// device's exclusive flag by; only the lock file (named after the device,
// never the link) stops it.
struct TLinkedOpen {
  const char *Name;
  bool FirstByLink;
  bool SecondByLink;
};

void PrintTo(const TLinkedOpen &C, std::ostream *Os) { *Os << C.Name; }

class PortLinkTest : public PortTest, public ::testing::WithParamInterface<TLinkedOpen> {};

TEST_P(PortLinkTest, SecondOpenerOfTheSameDeviceFails) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const std::string Link = Dir.filePath(QStringLiteral("usb-FTDI_FT232R_USB_UART_A1-if00-port0")).toStdString();
  std::filesystem::create_symlink(Pty.Path(), Link);
  Port.SetDeviceName(GetParam().FirstByLink ? Link : Pty.Path());
  Port.Open();
  TQtComPort Second;
  Second.SetDeviceName(GetParam().SecondByLink ? Link : Pty.Path());
  try {
    Second.Open();
    ADD_FAILURE() << "a second opener got the port";
  } catch (const EComError &E) {
    EXPECT_EQ(E.Fault(), TPortFault::Busy) << E.what();
    EXPECT_EQ(E.Detail(), PortCheck::OwnProgramName());
  }
  EXPECT_FALSE(Second.IsOpen());
  Port.Close();
  EXPECT_NO_THROW(Second.Open());
}

INSTANTIATE_TEST_SUITE_P(Names, PortLinkTest,
                         ::testing::Values(TLinkedOpen{"NameThenLink", false, true},
                                           TLinkedOpen{"LinkThenName", true, false},
                                           TLinkedOpen{"LinkThenLink", true, true}),
                         [](const ::testing::TestParamInfo<TLinkedOpen> &Info) { return std::string(Info.param.Name); });

TEST_F(PortTest, LinesOnAPtyAreKeptButChangeNothing) {
  Port.SetDTR(true);
  Port.SetRTS(false);
  OpenOn(Pty);
  int Errors = 0;
  // The Qt port exists only after the open, so the count covers the line changes below and not the
  // open itself.
  QObject::connect(Port.Device(), &QSerialPort::errorOccurred, [&](QSerialPort::SerialPortError E) {
    if (E != QSerialPort::NoError)
      ++Errors;
  });
  EXPECT_NO_THROW(Port.SetDTR(false));
  EXPECT_NO_THROW(Port.SetRTS(true));
  EXPECT_NO_THROW(Port.SetDTR(true));
  // The port answers with the last values set, although a pty has no such lines to carry them.
  EXPECT_TRUE(Port.DTR());
  EXPECT_TRUE(Port.RTS());
  EXPECT_EQ(Errors, 0) << "the lines of a pty were touched";
  EXPECT_FALSE(Port.Broken());
  Port.WriteByte(0x55);
  EXPECT_EQ(Pty.Read(1), "\x55");
}

TEST_F(PortTest, LinesOfAClosedPortAreKeptForTheOpen) {
  Port.SetDTR(true);
  Port.SetRTS(false);
  EXPECT_TRUE(Port.DTR());
  EXPECT_FALSE(Port.RTS());
  EXPECT_FALSE(Port.IsOpen());
}

TEST_F(PortTest, BytesPassRawBothWays) {
  // The length is given because the first byte is zero, which would otherwise end the string at
  // once. The others include bytes that a terminal may treat specially: carriage return and line
  // feed, 0x11 and 0x13 of software flow control, 0x03 for interrupt and 0x7f for erase.
  const std::string Raw("\x00\x0d\x0a\x11\x13\xff\x03\x7f", 8);
  OpenOn(Pty);
  for (char C : Raw)
    Port.WriteByte(static_cast<std::uint8_t>(C));
  EXPECT_EQ(Pty.Read(Raw.size()), Raw);

  Pty.Write(Raw);
  std::string Got;
  // The bytes may arrive in pieces, so each pass adds what is there. The result of the wait isn't
  // needed: if it runs out of time, the comparison below fails and shows what did arrive.
  WaitUntil([&] {
    Got += Port.ReadAll();
    return Got.size() >= Raw.size();
  });
  EXPECT_EQ(Got, Raw);
}

TEST_F(PortTest, ReadAllTakesEverythingWaitingAndThenNothing) {
  OpenOn(Pty);
  EXPECT_EQ(Port.ReadAll(), "");
  std::string Block;
  // 300 bytes cover every byte value once and wrap round: index 256 gives 0 again, and the last,
  // 299, gives 43.
  for (int I = 0; I < 300; ++I)
    Block += static_cast<char>(I);
  Pty.Write(Block);
  ASSERT_TRUE(WaitForInput(300));
  EXPECT_EQ(Port.ReadAll(), Block);
  EXPECT_EQ(Port.ReadAll(), "");
}

TEST_F(PortTest, PurgeInputDropsWaitingBytes) {
  OpenOn(Pty);
  Pty.Write("abc");
  // After this wait "abc" lies in Qt's buffer, while "def", written right before the purge, may
  // not have got that far. The purge has to clear both places.
  ASSERT_TRUE(WaitForInput(3));
  Pty.Write("def"); // may still lie in the driver
  Port.PurgeInput();
  EXPECT_EQ(Port.ReadAll(), "");
  // A byte missed in the driver would turn up only once the event loop has run, hence the second
  // look.
  QTest::qWait(100);
  EXPECT_EQ(Port.ReadAll(), "");
  // Later bytes come through as usual.
  Pty.Write("g");
  ASSERT_TRUE(WaitForInput(1));
  EXPECT_EQ(Port.ReadAll(), "g");
}

TEST_F(PortTest, OnRxCharRunsOnTheGuiThread) {
  int Calls = 0;
  bool OnGuiThread = true;
  std::string Got;
  Port.SetOnRxChar([&] {
    ++Calls;
    // Once false, the flag stays false, so one call on a wrong thread is enough to fail. It starts
    // out true, which is why the number of calls is checked as well.
    OnGuiThread = OnGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    Got += Port.ReadAll();
  });
  OpenOn(Pty);
  Pty.Write("XEDO");
  // The four bytes may come in more than one call, so the handler collects them and the wait looks
  // at the total.
  ASSERT_TRUE(WaitUntil([&] { return Got.size() >= 4; }));
  EXPECT_EQ(Got, "XEDO");
  EXPECT_GE(Calls, 1);
  EXPECT_TRUE(OnGuiThread);
}

TEST_F(PortTest, OnRxCharMayCloseAndReopenThePort) {
  TPty Next;
  int Calls = 0;
  Port.SetOnRxChar([&] {
    // Only the first call swaps the ports, from inside the notification of the very session it
    // closes. Later calls just count, which leaves "b" waiting for the ReadAll at the end.
    if (++Calls == 1) {
      Port.Close();
      OpenOn(Next);
    }
  });
  OpenOn(Pty);
  Pty.Write("a");
  ASSERT_TRUE(WaitUntil([&] { return Calls >= 1; }));
  EXPECT_TRUE(Port.IsOpen());
  Next.Write("b");
  ASSERT_TRUE(WaitUntil([&] { return Calls >= 2; }));
  EXPECT_EQ(Port.ReadAll(), "b");
}

// Operations on a port that was never opened, or was closed again.
using TPortOp = std::function<void(TQtComPort &)>;
struct TClosedCase {
  const char *Name;
  TPortOp Op;
};

class ClosedPortTest : public ::testing::TestWithParam<TClosedCase> {};

TEST_P(ClosedPortTest, RaisesTheClosedPortError) {
  // A port that was never opened and one that was closed again must give the same error.
  for (bool WasOpen : {false, true}) {
    TPty Pty;
    TQtComPort Port;
    if (WasOpen) {
      Port.SetDeviceName(Pty.Path());
      Port.Open();
      Port.Close();
    }
    try {
      GetParam().Op(Port);
      ADD_FAILURE() << "no error (was open: " << WasOpen << ")";
    } catch (const EComError &E) {
      EXPECT_STREQ(E.what(), "Can't perform this operation on a closed port");
      // The literal above fixes the wording, and this line ties the constant to it, so a change to
      // either shows up.
      EXPECT_STREQ(E.what(), ClosedPortMsg);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ops, ClosedPortTest,
                         ::testing::Values(TClosedCase{"ReadAll", [](TQtComPort &P) { P.ReadAll(); }},
                                           TClosedCase{"WriteByte", [](TQtComPort &P) { P.WriteByte(0x41); }}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// The first pair of calls meets a port that was never opened, the second one that was closed
// already. Unlike ReadAll and WriteByte, neither method raises an error in these states.
TEST_F(PortTest, CloseAndPurgeOnAClosedPortDoNothing) {
  EXPECT_NO_THROW(Port.Close());
  EXPECT_NO_THROW(Port.PurgeInput());
  OpenOn(Pty);
  Port.Close();
  EXPECT_NO_THROW(Port.Close());
  EXPECT_NO_THROW(Port.PurgeInput());
  EXPECT_FALSE(Port.IsOpen());
  EXPECT_EQ(Port.Device(), nullptr);
}

TEST_F(PortTest, VanishedDeviceStopsAtOnceAndFailsEveryLaterUse) {
  int RxCalls = 0;
  Port.SetOnRxChar([&] { ++RxCalls; });
  OpenOn(Pty);
  long Errors = 0;
  QObject::connect(Port.Device(), &QSerialPort::errorOccurred, [&](QSerialPort::SerialPortError E) {
    if (E != QSerialPort::NoError)
      ++Errors;
  });
  Pty.CloseMaster();
  ASSERT_TRUE(WaitUntil([&] { return Port.Broken(); }));
  // Without the stop Qt reports the error on every pass of the event loop,
  // hundreds of thousands of times a second.
  QTest::qWait(300);
  EXPECT_GE(Errors, 1);
  EXPECT_LE(Errors, 3);
  // Broken and open are separate states: a port whose device has vanished stays open until Close
  // is called, and Close clears both.
  EXPECT_TRUE(Port.IsOpen());
  // The hang-up must not be announced as received data.
  EXPECT_EQ(RxCalls, 0);

  // The list is longer than that for a closed port: there PurgeInput does nothing and the line
  // setters just keep their value, but on a vanished device they have to fail too.
  const std::vector<std::pair<const char *, TPortOp>> Ops{
      {"ReadAll", [](TQtComPort &P) { P.ReadAll(); }},
      {"WriteByte", [](TQtComPort &P) { P.WriteByte(0); }},
      {"PurgeInput", [](TQtComPort &P) { P.PurgeInput(); }},
      {"SetDTR", [](TQtComPort &P) { P.SetDTR(true); }},
      {"SetRTS", [](TQtComPort &P) { P.SetRTS(false); }},
  };
  for (const auto &[Name, Op] : Ops) {
    try {
      Op(Port);
      ADD_FAILURE() << Name << " succeeded on a vanished device";
    } catch (const EComError &E) {
      // A pty whose master is gone reads as hung up.
      EXPECT_EQ(E.ErrorCode(), EIO) << Name << ": " << E.what();
      EXPECT_EQ(E.Fault(), TPortFault::Gone) << Name;
      EXPECT_STRNE(E.what(), ClosedPortMsg) << Name;
    }
  }

  Port.Close();
  EXPECT_FALSE(Port.IsOpen());
  EXPECT_FALSE(Port.Broken());
  // The same object must serve a new device after the failure, with nothing left over from the
  // broken session.
  TPty Fresh;
  OpenOn(Fresh);
  Fresh.Write("ok");
  ASSERT_TRUE(WaitForInput(2));
  EXPECT_EQ(Port.ReadAll(), "ok");
}

// A write is handed to the driver at once, before the event loop has run:
// on a line that has just gone it fails there, with the system's reason.
TEST_F(PortTest, WriteOnALineJustGoneFailsAtOnceAndBreaksTheLine) {
  OpenOn(Pty);
  // A byte that gets through first shows that the line worked, so the failure below comes from
  // closing the master.
  Port.WriteByte(0x55);
  EXPECT_EQ(Pty.Read(1), "\x55");
  Pty.CloseMaster();
  try {
    Port.WriteByte(0xAA);
    ADD_FAILURE() << "a write to a line whose far end is gone succeeded";
  } catch (const EComError &E) {
    EXPECT_EQ(E.ErrorCode(), EIO) << E.what();
    EXPECT_EQ(E.Fault(), TPortFault::Gone);
  }
  // The failed write marks the line as broken by itself, without waiting for a notification from
  // Qt. The next write must then fail as well.
  EXPECT_TRUE(Port.Broken());
  EXPECT_THROW(Port.WriteByte(0x55), EComError);
}

TEST_F(PortTest, LateNotificationOfAClosedSessionReachesNobody) {
  TPty Next;
  int Calls = 0;
  Port.SetOnRxChar([&] { ++Calls; });
  OpenOn(Pty);
  // Fetched before the close, because Device() belongs to the new session afterwards. The pointer
  // may be used only until the event loop runs again and the deferred deletion can take place.
  QSerialPort *Old = Port.Device();
  Pty.Write("stale"); // not yet taken off the line
  Port.Close();
  OpenOn(Next);
  ASSERT_NE(Port.Device(), nullptr);
  // The old Qt port is deleted later; a notification it still raises
  // must not reach the new session.
  emit Old->readyRead();
  QTest::qWait(100);
  EXPECT_EQ(Calls, 0);
  EXPECT_EQ(Port.ReadAll(), "");

  Next.Write("fresh");
  ASSERT_TRUE(WaitUntil([&] { return Calls >= 1; }));
  EXPECT_EQ(Port.ReadAll(), "fresh");
}

TEST_F(PortTest, ConsoleIsNeverOpenedWhateverNameLeadsToIt) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const std::string Link = Dir.filePath("console").toStdString();
  std::filesystem::create_symlink(Pty.Path(), Link);
  SetConsoleSource([this] { return std::vector<std::string>{Pty.Path()}; });

  // Every open of the stand-in console would show up here.
  const int Watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(Watch, 0);
  ASSERT_GE(inotify_add_watch(Watch, Pty.Path().c_str(), IN_OPEN), 0);

  for (const std::string &Name : {Pty.Path(), Link}) {
    Port.SetDeviceName(Name);
    try {
      Port.Open();
      ADD_FAILURE() << Name << " was opened";
    } catch (const EComError &E) {
      // The console, never a device that is missing.
      EXPECT_EQ(E.Fault(), TPortFault::Console) << Name;
      EXPECT_EQ(E.ErrorCode(), 0) << Name;
    }
    EXPECT_FALSE(Port.IsOpen());
  }
  char Events[256];
  EXPECT_LT(::read(Watch, Events, sizeof Events), 0) << "the console was opened";
  ::close(Watch);

  // Other ports still open.
  TPty Other;
  EXPECT_NO_THROW(OpenOn(Other));
}

TEST_F(PortTest, RelativeNameIsAPathFromTheWorkingDirectory) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  std::filesystem::create_symlink(Pty.Path(), Dir.filePath("xedo-port").toStdString());
  const std::filesystem::path Was = std::filesystem::current_path();
  // The working directory belongs to the whole process. It is put back right after the open and
  // before the ASSERT, which leaves the test on failure and would otherwise keep the change for
  // the tests that follow.
  std::filesystem::current_path(Dir.path().toStdString());
  Port.SetDeviceName("xedo-port");
  EXPECT_NO_THROW(Port.Open());
  std::filesystem::current_path(Was);
  ASSERT_TRUE(Port.IsOpen());
  Pty.Write("r");
  ASSERT_TRUE(WaitForInput(1));
  EXPECT_EQ(Port.ReadAll(), "r");
}

struct TOpenFailCase {
  const char *Name;
  const char *Device;
  int Code;
  TPortFault Fault;
  const char *Message = nullptr; // nullptr: the system's message for Code
};

class OpenFailTest : public ::testing::TestWithParam<TOpenFailCase> {};

TEST_P(OpenFailTest, RaisesTheSystemsCodeAndMessage) {
  TQtComPort Port;
  Port.SetDeviceName(GetParam().Device);
  try {
    Port.Open();
    ADD_FAILURE() << "opened";
  } catch (const EComError &E) {
    EXPECT_EQ(E.ErrorCode(), GetParam().Code);
    EXPECT_EQ(E.Fault(), GetParam().Fault);
    EXPECT_EQ(std::string(E.what()),
              GetParam().Message ? GetParam().Message : std::system_category().message(GetParam().Code));
  }
  EXPECT_FALSE(Port.IsOpen());
  EXPECT_EQ(Port.Device(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Devices, OpenFailTest,
                         ::testing::Values(TOpenFailCase{"Missing", "/dev/xedo-no-such-port", ENOENT, TPortFault::Missing},
                                           TOpenFailCase{"EmptyName", "", ENOENT, TPortFault::Missing},
                                           // a device that is no serial line, a file, a
                                           // directory: not a serial port, in those words
                                           TOpenFailCase{"NotASerialLine", "/dev/null", ENOTTY, TPortFault::NotSerial,
                                                         "not a serial port"},
                                           TOpenFailCase{"File", "/proc/version", ENOTTY, TPortFault::NotSerial,
                                                         "not a serial port"},
                                           TOpenFailCase{"Directory", "/", ENOTTY, TPortFault::NotSerial,
                                                         "not a serial port"}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
