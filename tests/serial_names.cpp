// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Port names, console detection and the filter of the port list. Consoles are
// always injected: pseudo-terminals stand in for them, and no test here ever
// opens a device or asks the system for its real list of ports.
#include "portnames.h"
#include "serial_pty.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace {

// Device is the path expected for Name. Where the two are equal, the case says that the name must
// pass through unchanged.
struct TNameCase {
  const char *Name;
  const char *Device;
};

class DevicePathTest : public ::testing::TestWithParam<TNameCase> {};

TEST_P(DevicePathTest, MapsComNamesAndKeepsOthers) {
  EXPECT_EQ(DevicePath(GetParam().Name), GetParam().Device);
}

// COM1 to COM256 map to /dev/ttyS with the number less one, so COM12 gives /dev/ttyS11. COM0 and
// COM257 lie just outside that range. A leading zero, a missing number, a sign or a trailing
// letter also stops the mapping.
INSTANTIATE_TEST_SUITE_P(Names, DevicePathTest,
                         ::testing::Values(TNameCase{"COM1", "/dev/ttyS0"}, TNameCase{"COM3", "/dev/ttyS2"},
                                           TNameCase{"COM12", "/dev/ttyS11"}, TNameCase{"COM256", "/dev/ttyS255"},
                                           // not a port number: the name is a path as it stands
                                           TNameCase{"COM0", "COM0"}, TNameCase{"COM257", "COM257"},
                                           TNameCase{"COM03", "COM03"}, TNameCase{"COM", "COM"},
                                           TNameCase{"COM1x", "COM1x"}, TNameCase{"COM-1", "COM-1"},
                                           TNameCase{"/dev/ttyUSB0", "/dev/ttyUSB0"},
                                           TNameCase{"/dev/pts/7", "/dev/pts/7"}, TNameCase{"", ""}));

TEST(ActiveConsoles, ReadsEveryNameOfTheActiveFile) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const std::string File = Dir.filePath("active").toStdString();
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is read. Opening it again below truncates it, so the second read must not find the
  // first names.
  std::ofstream(File) << "tty0 ttyS0\n";
  EXPECT_EQ(ReadActiveConsoles(File), (std::vector<std::string>{"/dev/tty0", "/dev/ttyS0"}));
  std::ofstream(File) << "ttyUSB1\n";
  EXPECT_EQ(ReadActiveConsoles(File), (std::vector<std::string>{"/dev/ttyUSB1"}));
  // A file that can't be read gives an empty list, not an error.
  EXPECT_TRUE(ReadActiveConsoles(Dir.filePath("missing").toStdString()).empty());
}

// Installs an injected console list for one test and restores the system's.
class ConsoleTest : public ::testing::Test {
protected:
  void UseConsoles(std::vector<std::string> List) {
    // The source keeps its own copy of the list, because it is called after this method has
    // returned.
    SetConsoleSource([List] { return List; });
  }
  void TearDown() override {
    // Both sources are shared by the whole process. Left in place, they would feed the lists of
    // this test to the next one.
    SetConsoleSource(nullptr);
    SetPortSource(nullptr);
  }
};

TEST_F(ConsoleTest, SourceIsInjectableAndRestorable) {
  UseConsoles({"/dev/pts/99"});
  EXPECT_EQ(ConsoleDevices(), (std::vector<std::string>{"/dev/pts/99"}));
  SetConsoleSource(nullptr);
  // Reads the kernel's list (a file in sysfs), touching no device.
  EXPECT_EQ(ConsoleDevices(), ReadActiveConsoles("/sys/class/tty/console/active"));
}

TEST(SameDevice, FollowsLinksAndAliasesWithoutOpening) {
  TPty A, B;
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const std::string Link = Dir.filePath("port").toStdString();
  std::filesystem::create_symlink(A.Path(), Link);

  EXPECT_TRUE(SameDevice(A.Path(), A.Path()));
  EXPECT_TRUE(SameDevice(Link, A.Path()));
  EXPECT_TRUE(SameDevice(A.Path(), Link));
  EXPECT_FALSE(SameDevice(B.Path(), A.Path()));
  EXPECT_FALSE(SameDevice(Link, B.Path()));
  // Missing devices are compared by their names.
  EXPECT_TRUE(SameDevice("/dev/xedo-missing", "/dev/../dev/xedo-missing"));
  EXPECT_FALSE(SameDevice("/dev/xedo-missing", "/dev/xedo-other"));
  // Only one of the two exists here, and such a pair must count as different.
  EXPECT_FALSE(SameDevice("/dev/xedo-missing", A.Path()));
}

TEST_F(ConsoleTest, FilterLeavesOutEveryNameOfAConsoleAndKeepsOrder) {
  TPty Console, P1, P2;
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const std::string Link = Dir.filePath("console-link").toStdString();
  std::filesystem::create_symlink(Console.Path(), Link);

  // The console is in the list twice, by its own path and by the link. Both entries must go, while
  // P2 stays ahead of P1, which shows that the result isn't sorted by name or by age.
  const std::vector<std::string> Ports{P2.Path(), Console.Path(), P1.Path(), Link};
  EXPECT_EQ(LeaveOutConsoles(Ports, {Console.Path()}), (std::vector<std::string>{P2.Path(), P1.Path()}));
  // With no consoles to leave out, the list comes back whole, the link included.
  EXPECT_EQ(LeaveOutConsoles(Ports, {}), Ports);
  EXPECT_TRUE(LeaveOutConsoles({}, {Console.Path()}).empty());

  // The calls above got their consoles as an argument. IsConsoleDevice with a single argument
  // takes them from the injected source instead.
  UseConsoles({Console.Path()});
  EXPECT_TRUE(IsConsoleDevice(Link));
  EXPECT_FALSE(IsConsoleDevice(P1.Path()));
}

TEST_F(ConsoleTest, PortListLeavesOutConsolesInTheSystemsOrder) {
  TPty Console, P1, P2;
  UseConsoles({Console.Path()});
  // The source is asked again on every listing: replacing it below changes the next result at
  // once.
  SetPortSource([&] { return std::vector<std::string>{P2.Path(), Console.Path(), P1.Path()}; });
  EXPECT_EQ(EnumSerialPorts(), (std::vector<std::string>{P2.Path(), P1.Path()}));
  SetPortSource([] { return std::vector<std::string>{}; });
  EXPECT_TRUE(EnumSerialPorts().empty());
}

// The defaults describe a port of which only the path is known: empty texts, and -1 for a USB
// number that is absent. Info(Path) is therefore also the entry expected when the source supplies
// paths alone.
TPortInfo Info(std::string Path, std::string Description = {}, std::string Manufacturer = {},
               std::string Serial = {}, int Vendor = -1, int Product = -1) {
  TPortInfo P;
  P.Path = std::move(Path);
  P.Description = std::move(Description);
  P.Manufacturer = std::move(Manufacturer);
  P.SerialNumber = std::move(Serial);
  P.VendorId = Vendor;
  P.ProductId = Product;
  return P;
}

TEST_F(ConsoleTest, PortInfoListLeavesOutConsolesAndKeepsTheDescriptions) {
  TPty Console, P1, P2;
  UseConsoles({Console.Path()});
  const TPortInfo A = Info(P2.Path(), "FT232R USB UART", "FTDI", "A50285BI", 0x0403, 0x6001);
  const TPortInfo B = Info(P1.Path());
  // The lambda refers to locals of this test, so the source may be called only while the body
  // runs. The console has a description too, which must not save it from the filter.
  SetPortInfoSource([&] { return std::vector<TPortInfo>{A, Info(Console.Path(), "console"), B}; });
  EXPECT_EQ(EnumSerialPortInfo(), (std::vector<TPortInfo>{A, B}));
  // The list of plain paths is drawn from the source of descriptions as well, with the same filter
  // and order.
  EXPECT_EQ(EnumSerialPorts(), (std::vector<std::string>{P2.Path(), P1.Path()}));

  // A source of paths describes nothing, and replaces the source of descriptions.
  SetPortSource([&] { return std::vector<std::string>{P1.Path(), Console.Path()}; });
  EXPECT_EQ(EnumSerialPortInfo(), std::vector<TPortInfo>{Info(P1.Path())});
}

struct TDescribeCase {
  const char *Name;
  TPortInfo Port;
  const char *Line;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case by its name in a
// failure message, not as a dump of its bytes.
void PrintTo(const TDescribeCase &C, std::ostream *Os) { *Os << C.Name; }

class DescribePortTest : public ::testing::TestWithParam<TDescribeCase> {};

TEST_P(DescribePortTest, SaysWhatIsKnownOnOneLine) { EXPECT_EQ(DescribePort(GetParam().Port), GetParam().Line); }

INSTANTIATE_TEST_SUITE_P(
    Ports, DescribePortTest,
    ::testing::Values(
        TDescribeCase{"Everything", Info("/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A50285BI", 0x0403, 0x6001),
                      "/dev/ttyUSB0: FT232R USB UART (FTDI), USB 0403:6001, serial A50285BI"},
        TDescribeCase{"PathOnly", Info("/dev/ttyS4"), "/dev/ttyS4"},
        TDescribeCase{"DescriptionOnly", Info("/dev/ttyACM0", "USB Serial"), "/dev/ttyACM0: USB Serial"},
        TDescribeCase{"ManufacturerOnly", Info("/dev/ttyACM0", "", "Prolific"), "/dev/ttyACM0: Prolific"},
        TDescribeCase{"SameTwice", Info("/dev/ttyACM0", "Acme", "Acme"), "/dev/ttyACM0: Acme"},
        // numbers written with four hex digits, small ones padded
        TDescribeCase{"SmallIds", Info("/dev/ttyUSB1", "", "", "", 0x1a, 0x7), "/dev/ttyUSB1: USB 001a:0007"},
        TDescribeCase{"HighIds", Info("/dev/ttyUSB1", "", "", "", 0xffff, 0xabcd), "/dev/ttyUSB1: USB ffff:abcd"},
        TDescribeCase{"VendorOnly", Info("/dev/ttyUSB1", "", "", "", 0x10c4), "/dev/ttyUSB1: USB 10c4:????"},
        TDescribeCase{"OutOfRangeIdsAreLeftOut", Info("/dev/ttyUSB1", "", "", "", 0x10000, -5), "/dev/ttyUSB1"},
        TDescribeCase{"SerialOnly", Info("/dev/ttyUSB2", "", "", "0001"), "/dev/ttyUSB2: serial 0001"},
        // texts from a device's descriptors never break the line
        TDescribeCase{"ControlCharacters", Info("/dev/ttyUSB3", "Evil\nline\r\tnext", "  Maker\x7f ", "S\x01N"),
                      "/dev/ttyUSB3: Evil line next (Maker), serial S N"},
        TDescribeCase{"Blank", Info("/dev/ttyUSB3", " \t ", "\n"), "/dev/ttyUSB3"},
        TDescribeCase{"Utf8Kept", Info("COM7", "Gerät für Prüfung"), "COM7: Gerät für Prüfung"}),
    [](const auto &I) { return std::string(I.param.Name); });

TEST(ConsoleNames, Com1IsTheConsoleNamedTtyS0) {
  // Only names and file status are compared; /dev/ttyS0 is never opened.
  EXPECT_TRUE(IsConsoleDevice(DevicePath("COM1"), {"/dev/ttyS0"}));
  // COM2 maps to /dev/ttyS1, which is not in the list given. The list is passed in, so the
  // injected source plays no part here.
  EXPECT_FALSE(IsConsoleDevice(DevicePath("COM2"), {"/dev/ttyS0"}));
}

} // namespace
