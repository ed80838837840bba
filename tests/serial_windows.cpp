// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Windows' side of the serial layer: what the system's error codes mean for a
// COM port and how COM port names are written. The tables are plain functions
// over numbers and names, so they run on every build; the cases at the end
// run only in the Windows build (under wine on Linux), where they go through
// the system, Qt Serial Port and the programs' COM port (TWinComPort) for
// real: on port names that lead nowhere and, when wine_comport_test.py runs
// them in a prefix of its own, on COM ports linked to pseudo-terminals.
#include "portnames.h"
#include "winerrors.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include "anyport.h"
#include "portsys.h"
#include "qt_wait.h"
#include "wincomport.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <QThread>
#include <windows.h>

#include <setupapi.h>

#include <cstdlib>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>
#endif

#include <ostream>

namespace {

struct TCodeCase {
  unsigned long Code;
  TPortFault Fault; // when opening fails with Code
  bool LineGone;    // when a read, write or line request fails with Code
};

std::ostream &operator<<(std::ostream &Out, const TCodeCase &C) { return Out << "code " << C.Code; }

class WinErrorTest : public ::testing::TestWithParam<TCodeCase> {};

TEST_P(WinErrorTest, SaysWhatTheCodeMeansForTheEnd) {
  EXPECT_EQ(WinError::FaultOfCode(GetParam().Code), GetParam().Fault);
  EXPECT_EQ(WinError::IsLineGoneCode(GetParam().Code), GetParam().LineGone);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, WinErrorTest,
    ::testing::Values(
        // a port held by another program: busy, never a missing permission;
        // on a port that was open, the adapter has gone
        TCodeCase{5, TPortFault::Busy, true},   // ERROR_ACCESS_DENIED
        TCodeCase{32, TPortFault::Busy, false}, // ERROR_SHARING_VIOLATION
        // no such port
        TCodeCase{2, TPortFault::Missing, false},   // ERROR_FILE_NOT_FOUND
        TCodeCase{3, TPortFault::Missing, false},   // ERROR_PATH_NOT_FOUND
        TCodeCase{123, TPortFault::Missing, false}, // ERROR_INVALID_NAME
        // an adapter pulled out, in its drivers' various words
        TCodeCase{22, TPortFault::Gone, true},   // ERROR_BAD_COMMAND
        TCodeCase{31, TPortFault::Gone, true},   // ERROR_GEN_FAILURE
        TCodeCase{55, TPortFault::Gone, true},   // ERROR_DEV_NOT_EXIST
        TCodeCase{995, TPortFault::Gone, true},  // ERROR_OPERATION_ABORTED
        TCodeCase{1167, TPortFault::Gone, true}, // ERROR_DEVICE_NOT_CONNECTED
        TCodeCase{1617, TPortFault::Gone, true}, // ERROR_DEVICE_REMOVED
        // the same under wine, whose COM port is a Linux device
        TCodeCase{21, TPortFault::Gone, true},  // ERROR_NOT_READY
        TCodeCase{109, TPortFault::Gone, true}, // ERROR_BROKEN_PIPE
        // anything else: the system's message says what
        TCodeCase{0, TPortFault::Other, false},
        TCodeCase{6, TPortFault::Other, false},    // ERROR_INVALID_HANDLE
        TCodeCase{87, TPortFault::Other, false},   // ERROR_INVALID_PARAMETER
        TCodeCase{121, TPortFault::Other, false},  // ERROR_SEM_TIMEOUT
        TCodeCase{1460, TPortFault::Other, false}, // ERROR_TIMEOUT
        // Linux's EBUSY and EACCES numbers mean nothing special here
        TCodeCase{16, TPortFault::Other, false}, TCodeCase{13, TPortFault::Other, false}));

struct TComNameCase {
  const char *Name;
  const char *Com; // "" when the name is no COM port's
};

class ComPortNameTest : public ::testing::TestWithParam<TComNameCase> {};

TEST_P(ComPortNameTest, WritesTheNameAsWindowsShowsIt) { EXPECT_EQ(ComPortName(GetParam().Name), GetParam().Com); }

INSTANTIATE_TEST_SUITE_P(
    Names, ComPortNameTest,
    ::testing::Values(TComNameCase{"COM3", "COM3"}, TComNameCase{"COM10", "COM10"}, TComNameCase{"COM256", "COM256"},
                      TComNameCase{"com7", "COM7"}, TComNameCase{"Com12", "COM12"},
                      TComNameCase{"\\\\.\\COM10", "COM10"}, TComNameCase{"\\\\.\\com4", "COM4"},
                      TComNameCase{"//./COM22", "COM22"},
                      // not a COM port: used as it stands
                      TComNameCase{"COM0", ""}, TComNameCase{"COM03", ""}, TComNameCase{"COM257", ""},
                      TComNameCase{"COM", ""}, TComNameCase{"\\\\.\\COM", ""}, TComNameCase{"COM1x", ""},
                      TComNameCase{"COM-1", ""}, TComNameCase{"\\\\.\\CNCA0", ""}, TComNameCase{"\\\\?\\COM3", ""},
                      TComNameCase{"LPT1", ""}, TComNameCase{"/dev/ttyS0", ""}, TComNameCase{"", ""}));

#if defined(_WIN32)

TEST(WindowsPortNames, ComNamesOpenAsWindowsShowsThem) {
  EXPECT_EQ(DevicePath("\\\\.\\COM10"), "COM10");
  EXPECT_EQ(OpenPathOf("com3"), "COM3");
  // not made into a file of the working folder
  EXPECT_EQ(OpenPathOf("\\\\.\\CNCA0"), "\\\\.\\CNCA0");
}

TEST(WindowsPortErrors, TheSystemsWordsAreQtSerialPortsWords) {
  // The serial layer tells the system's errors from Qt's own by their words.
  QSerialPort Port;
  Port.setPortName(QStringLiteral("COM219"));
  ASSERT_FALSE(Port.open(QIODevice::ReadWrite));
  EXPECT_EQ(Port.error(), QSerialPort::DeviceNotFoundError);
  EXPECT_EQ(Port.errorString().toStdString(), PortSys::SystemMessage(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(PortSys::SystemMessage(ERROR_ACCESS_DENIED).empty());
  EXPECT_NE(PortSys::SystemMessage(ERROR_ACCESS_DENIED), PortSys::SystemMessage(ERROR_FILE_NOT_FOUND));
}

TEST(WindowsComPort, APortThatIsNotThereIsMissing) {
  for (const char *Name : {"COM219", "\\\\.\\COM219", "com219"}) {
    TWinComPort Port;
    Port.SetDeviceName(Name);
    try {
      Port.Open();
      ADD_FAILURE() << Name << " opened";
    } catch (const EComError &E) {
      EXPECT_EQ(E.Fault(), TPortFault::Missing) << Name << ": " << E.what();
      EXPECT_EQ(E.ErrorCode(), ERROR_FILE_NOT_FOUND) << Name;
      EXPECT_EQ(E.what(), PortSys::SystemMessage(ERROR_FILE_NOT_FOUND)) << Name;
      EXPECT_TRUE(E.Detail().empty()) << Name;
    }
    EXPECT_FALSE(Port.IsOpen());
  }
}

TEST(WindowsComPort, ADeviceThatIsNoCommunicationsPortIsRefusedAndLetGo) {
  // The null device opens, but takes no line settings: refused, and its
  // handle released, so that the same name fails the same way again.
  TWinComPort Port;
  Port.SetDeviceName("\\\\.\\NUL");
  for (int Attempt = 0; Attempt < 2; ++Attempt) {
    try {
      Port.Open();
      ADD_FAILURE() << "the null device opened as a port";
    } catch (const EComError &E) {
      EXPECT_NE(E.ErrorCode(), 0) << E.what();
      EXPECT_NE(E.Fault(), TPortFault::Gone) << E.what();
    }
    EXPECT_FALSE(Port.IsOpen());
  }
}

TEST(WindowsComPort, AClosedPortRaisesOnReadAndWriteAndKeepsTheLines) {
  TWinComPort Port;
  for (const std::function<void()> &Use : {std::function<void()>([&] { Port.ReadAll(); }),
                                          std::function<void()>([&] { Port.WriteByte(0x41); })}) {
    try {
      Use();
      ADD_FAILURE() << "no error on a closed port";
    } catch (const EComError &E) {
      EXPECT_STREQ(E.what(), ClosedPortMsg);
    }
  }
  Port.PurgeInput();
  Port.Close();
  Port.SetDTR(true);
  Port.SetRTS(false);
  EXPECT_TRUE(Port.DTR());
  EXPECT_FALSE(Port.RTS());
  EXPECT_FALSE(Port.Broken());
  EXPECT_FALSE(Port.Polling());
}

TEST(WindowsComPort, EveryLocalNameOpensThroughTheProgramsPort) {
  // MakePort() and the wizard's port take local names with the port over the
  // system's communications functions, not with Qt Serial Port's.
  TAnyPort Port;
  EXPECT_NE(dynamic_cast<TWinComPort *>(&Port.Device()), nullptr);
  Port.SetDeviceName("COM219");
  EXPECT_THROW(Port.Open(), EComError);
  EXPECT_EQ(Port.Chosen(), &Port.Device());
}

TEST(WindowsPortErrors, AccessDeniedIsAnotherProgramNeverAGroup) {
  const EComError E = PortSys::ErrorOf(ERROR_ACCESS_DENIED, "COM3");
  EXPECT_EQ(E.Fault(), TPortFault::Busy);
  EXPECT_TRUE(E.Detail().empty()); // the words say "another program"
  EXPECT_EQ(E.what(), PortSys::SystemMessage(ERROR_ACCESS_DENIED));
  EXPECT_EQ(PortSys::LockError("COM3").Fault(), TPortFault::Busy);
  EXPECT_EQ(PortSys::ErrorOf(ERROR_BAD_COMMAND, "COM3").Fault(), TPortFault::Gone);
}

// FTDI adapters as their driver records them, made in the prefix's registry
// for the test and removed after it: two instances of one device and one of
// another, each with its port and its latency timer.
class FtdiRegistry : public ::testing::Test {
protected:
  static constexpr const wchar_t *Bus = L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
  static constexpr const wchar_t *Devices[] = {L"VID_0403+PID_6001+XEDOTST1A", L"VID_0403+PID_6015+XEDOTST2A"};

  void SetUp() override {
    Add(Devices[0], L"0000", L"COM41", 16);
    Add(Devices[0], L"0001", L"COM42", 2);
    Add(Devices[1], L"0000", L"COM43", -1); // a port without the value
  }
  void TearDown() override {
    for (const wchar_t *D : Devices)
      ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(Bus) + L"\\" + D).c_str());
  }
  void Add(const wchar_t *Device, const wchar_t *Instance, const wchar_t *Port, int Timer) {
    const std::wstring Path = std::wstring(Bus) + L"\\" + Device + L"\\" + Instance + L"\\Device Parameters";
    HKEY Key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, Path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &Key, nullptr),
              ERROR_SUCCESS);
    const DWORD PortBytes = static_cast<DWORD>((std::wcslen(Port) + 1) * sizeof(wchar_t));
    EXPECT_EQ(::RegSetValueExW(Key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE *>(Port), PortBytes),
              ERROR_SUCCESS);
    if (Timer >= 0) {
      const DWORD Value = static_cast<DWORD>(Timer);
      EXPECT_EQ(::RegSetValueExW(Key, L"LatencyTimer", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&Value),
                                 sizeof Value),
                ERROR_SUCCESS);
    }
    ::RegCloseKey(Key);
  }
};

TEST_F(FtdiRegistry, LatencyTimerOfThePortIsReadWhereTheDriverKeepsIt) {
  struct TCase {
    const char *Name; // as the user gives it
    const char *Port; // as the notice names it
    int TimerMs;
  };
  for (const TCase &C : {TCase{"COM41", "COM41", 16}, TCase{"com42", "COM42", 2},
                         TCase{"\\\\.\\COM42", "COM42", 2},
                         TCase{"COM43", "COM43", -1},   // FTDI's, without the value
                         TCase{"COM44", "COM44", -1}}) { // not an FTDI adapter
    const TLineHold Hold = PortSys::LineHold(C.Name, PortSys::TLowLatency::NotAsked);
    EXPECT_EQ(Hold.Fix, THoldFix::LatencyTimer) << C.Name;
    EXPECT_EQ(Hold.Port, C.Port) << C.Name;
    EXPECT_EQ(Hold.TimerMs, C.TimerMs) << C.Name;
  }
}

// COM ports of the prefix linked to pseudo-terminals whose far end sends
// back every byte it gets (XEDO_ECHO_PORT) or ends the line at its first
// byte (XEDO_HANGUP_PORT): wine_comport_test.py makes them and runs these.
// wine's COM port on a pseudo-terminal has no modem lines and mostly ends a
// wait for events at once; the port then watches the driver's input queue.
class LinkedComPort : public ::testing::Test {
protected:
  static std::string PortOf(const char *Variable) {
    const char *Value = std::getenv(Variable);
    return Value ? Value : "";
  }
  void SetUp() override {
    Echo = PortOf("XEDO_ECHO_PORT");
    if (Echo.empty())
      GTEST_SKIP() << "needs COM ports linked to pseudo-terminals: run by wine_comport_test.py";
    Port.SetDeviceName(Echo);
    Port.Open();
  }
  // Waits, without running the event loop, until the port's thread has
  // handed over Count reports: they wait for the loop, unhandled.
  bool WaitForReports(int Count) const {
    for (int I = 0; I < 6000 && Port.Reports() < Count; ++I)
      QThread::msleep(5);
    return Port.Reports() >= Count;
  }
  // Everything posted to this thread so far (the reports are window
  // messages) handled; the sessions let go of deleted.
  static void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::string Echo;
  TWinComPort Port;
  int Calls = 0;
  std::string Got;
};

TEST_F(LinkedComPort, TheEchoComesBackThroughTheReports) {
  Port.SetOnRxChar([&] {
    ++Calls;
    Got += Port.ReadAll();
  });
  const std::string Sent("\x00\x55\x0d\xff\x11\x13", 6);
  for (char C : Sent)
    Port.WriteByte(static_cast<std::uint8_t>(C));
  ASSERT_TRUE(RunUntil([&] { return Got.size() >= Sent.size(); }, 30000)) << Got.size() << " bytes received";
  EXPECT_EQ(Got, Sent);
  EXPECT_GE(Calls, 1);
  // Nothing left: an empty read, at once.
  EXPECT_EQ(Port.ReadAll(), "");
}

TEST_F(LinkedComPort, APurgeDropsWhatTheDriverHolds) {
  Port.SetOnRxChar([&] {
    ++Calls;
    Got += Port.ReadAll();
  });
  Port.WriteByte(0x41);
  // The echo is in the driver's queue; its report waits for the loop.
  ASSERT_TRUE(WaitForReports(1));
  Port.PurgeInput();
  Settle();
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(Got, "");
  // The line goes on.
  Port.WriteByte(0x42);
  ASSERT_TRUE(RunUntil([&] { return !Got.empty(); }, 30000));
  EXPECT_EQ(Got, "B");
}

TEST_F(LinkedComPort, AReportHandedOverJustBeforeCloseDoesNothing) {
  Port.SetOnRxChar([&] { ++Calls; });
  Port.WriteByte(0x43);
  ASSERT_TRUE(WaitForReports(1));
  Port.Close();
  Settle();
  EXPECT_EQ(Calls, 0);
  // The device was let go: it opens again at once, and the next session
  // hears only its own bytes.
  Port.Open();
  Port.SetOnRxChar([&] {
    ++Calls;
    Got += Port.ReadAll();
  });
  Port.WriteByte(0x44);
  ASSERT_TRUE(RunUntil([&] { return !Got.empty(); }, 30000));
  EXPECT_EQ(Got, "D");
}

TEST_F(LinkedComPort, AReportPendingWhenThePortGoesAwayDoesNothing) {
  Port.Close();
  {
    TWinComPort Gone;
    Gone.SetDeviceName(Echo);
    Gone.Open();
    Gone.SetOnRxChar([&] { ++Calls; });
    Gone.WriteByte(0x45);
    for (int I = 0; I < 6000 && Gone.Reports() < 1; ++I)
      QThread::msleep(5);
    ASSERT_GE(Gone.Reports(), 1);
  }
  Settle();
  EXPECT_EQ(Calls, 0);
}

TEST_F(LinkedComPort, TheFarEndGoingAwayBreaksTheLine) {
  const std::string Hangup = PortOf("XEDO_HANGUP_PORT");
  ASSERT_FALSE(Hangup.empty());
  Port.Close();
  Port.SetDeviceName(Hangup);
  Port.Open();
  // The far end ends the line when it gets this byte.
  Port.WriteByte(0x46);
  ASSERT_TRUE(RunUntil([&] { return Port.Broken(); }, 30000));
  try {
    Port.WriteByte(0x47);
    ADD_FAILURE() << "a write on a broken line";
  } catch (const EComError &E) {
    EXPECT_EQ(E.Fault(), TPortFault::Gone) << E.what();
    EXPECT_TRUE(PortSys::IsLineGoneCode(E.ErrorCode())) << E.ErrorCode() << " " << E.what();
  }
  EXPECT_THROW(Port.ReadAll(), EComError);
  Port.Close();
  EXPECT_FALSE(Port.Broken());
}

// COM ports as Windows' device setup records them, made in the prefix for
// the test and removed after it: UARTs that Microsoft's Serial driver runs,
// with a Receive Buffer of their own or without (the Serial service's
// then), at trigger level 1, a card whose driver has Serial below it, and a
// USB adapter's port under its own driver.
class PortDevices : public ::testing::Test {
protected:
  static constexpr GUID PortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

  void SetUp() override {
    Set = ::SetupDiCreateDeviceInfoList(&PortsClass, nullptr);
    ASSERT_NE(Set, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    for (SP_DEVINFO_DATA &Info : Made)
      ::SetupDiRemoveDevice(Set, &Info);
    ::SetupDiDestroyDeviceInfoList(Set);
    if (ServiceValue)
      DeleteServiceRx();
  }
  // A port named Port run by the service Service (with the lower filter
  // Filter, unless null), its own RxFIFO when RxFifo >= 0.
  void Add(const wchar_t *Port, const wchar_t *Service, const wchar_t *Filter, int RxFifo) {
    SP_DEVINFO_DATA Info{};
    Info.cbSize = sizeof Info;
    ASSERT_TRUE(::SetupDiCreateDeviceInfoW(Set, L"XEDOTESTPORT", &PortsClass, nullptr, nullptr, DICD_GENERATE_ID,
                                           &Info));
    ASSERT_TRUE(::SetupDiRegisterDeviceInfo(Set, &Info, 0, nullptr, nullptr, nullptr));
    Made.push_back(Info);
    ASSERT_TRUE(::SetupDiSetDeviceRegistryPropertyW(Set, &Info, SPDRP_SERVICE, Bytes(Service),
                                                    static_cast<DWORD>((std::wcslen(Service) + 1) * sizeof(wchar_t))))
        << ::GetLastError();
    if (Filter) {
      std::wstring Multi = std::wstring(L"xedotestfilter") + L'\0' + Filter + L'\0' + L'\0';
      ASSERT_TRUE(::SetupDiSetDeviceRegistryPropertyW(Set, &Info, SPDRP_LOWERFILTERS, Bytes(Multi.c_str()),
                                                      static_cast<DWORD>(Multi.size() * sizeof(wchar_t))));
    }
    const HKEY Key = ::SetupDiCreateDevRegKeyW(Set, &Info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    ASSERT_NE(Key, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::RegSetValueExW(Key, L"PortName", 0, REG_SZ, Bytes(Port),
                               static_cast<DWORD>((std::wcslen(Port) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    if (RxFifo >= 0) {
      const DWORD Value = static_cast<DWORD>(RxFifo);
      EXPECT_EQ(::RegSetValueExW(Key, L"RxFIFO", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&Value), sizeof Value),
                ERROR_SUCCESS);
    }
    ::RegCloseKey(Key);
  }
  // The Serial service's own RxFIFO, as an administrator may set it.
  void SetServiceRx(DWORD Value) {
    HKEY Key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, ServiceKey, 0, nullptr, 0, KEY_WRITE, nullptr, &Key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(::RegSetValueExW(Key, L"RxFIFO", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&Value), sizeof Value),
              ERROR_SUCCESS);
    ::RegCloseKey(Key);
    ServiceValue = true;
  }

private:
  static constexpr const wchar_t *ServiceKey = L"SYSTEM\\CurrentControlSet\\Services\\Serial";
  static const BYTE *Bytes(const wchar_t *Text) { return reinterpret_cast<const BYTE *>(Text); }
  void DeleteServiceRx() {
    HKEY Key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, ServiceKey, 0, KEY_WRITE, &Key) == ERROR_SUCCESS) {
      ::RegDeleteValueW(Key, L"RxFIFO");
      ::RegCloseKey(Key);
    }
  }
  HDEVINFO Set = INVALID_HANDLE_VALUE;
  std::vector<SP_DEVINFO_DATA> Made;
  bool ServiceValue = false;
};

TEST_F(PortDevices, AUartsReceiveFifoIsNamedWithItsOwnFix) {
  Add(L"COM51", L"Serial", nullptr, 14);
  Add(L"COM52", L"Serial", nullptr, -1); // no Receive Buffer of its own
  Add(L"COM53", L"Serial", nullptr, 1);
  Add(L"COM54", L"xedotestcard", L"Serial", 4);
  Add(L"COM55", L"FTSER2K", nullptr, -1); // FTDI's driver: a USB adapter
  Add(L"COM56", L"usbser", nullptr, 14);  // Windows' own USB modem driver
  struct TCase {
    const char *Name;
    THoldFix Fix;
    int FifoBytes;
  };
  for (const TCase &C : {TCase{"COM51", THoldFix::FifoBuffer, 14}, TCase{"com51", THoldFix::FifoBuffer, 14},
                         TCase{"COM52", THoldFix::FifoBuffer, 8}, // the driver's default
                         TCase{"COM53", THoldFix::LatencyTimer, -1}, TCase{"COM54", THoldFix::FifoBuffer, 4},
                         TCase{"COM55", THoldFix::LatencyTimer, -1}, TCase{"COM56", THoldFix::LatencyTimer, -1},
                         TCase{"COM57", THoldFix::LatencyTimer, -1}}) { // no such port
    const TLineHold Hold = PortSys::LineHold(C.Name, PortSys::TLowLatency::NotAsked);
    EXPECT_EQ(Hold.Fix, C.Fix) << C.Name;
    EXPECT_EQ(Hold.FifoBytes, C.FifoBytes) << C.Name;
    EXPECT_TRUE(Hold.SysFile.empty()) << C.Name;
  }
  // A port without a level of its own takes the Serial service's.
  SetServiceRx(4);
  EXPECT_EQ(PortSys::LineHold("COM52", PortSys::TLowLatency::NotAsked).FifoBytes, 4);
  SetServiceRx(1);
  EXPECT_EQ(PortSys::LineHold("COM52", PortSys::TLowLatency::NotAsked).Fix, THoldFix::LatencyTimer);
}

#endif

} // namespace
