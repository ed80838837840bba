// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What the slow-line notice learns of a local port from sysfs: the device a
// name leads to (through links, as /dev/serial/by-id/ names adapters), its
// adapter's latency timer and its UART's receive trigger level, and the fix
// and file named from them. Each case builds a sysfs of its own in a
// temporary directory, with plain files standing in for the devices; no
// device is opened.
#include "slowtexts.h"
#include "ttysysfs.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A temporary tree: dev/ with the device files, by-id/ with links to them,
// sys/ as sysfs, with a tty directory for each device given.
class TFakeSys {
public:
  TFakeSys() {
    if (!Dir.isValid())
      throw std::runtime_error("no temporary directory");
    Root = Dir.path().toStdString();
    fs::create_directories(Root + "/dev");
    fs::create_directories(Root + "/by-id");
    fs::create_directories(Root + "/sys/class/tty");
  }
  std::string Sys() const { return Root + "/sys"; }
  // A device file named Name, with its tty directory in sysfs; returns its
  // path.
  std::string Device(const std::string &Name) {
    const std::string Path = Root + "/dev/" + Name;
    std::ofstream(Path).put('\n');
    fs::create_directories(TtyDir(Name) + "/device");
    return Path;
  }
  // Writes Text into the attribute File of the tty Name (relative to its
  // directory).
  void Attribute(const std::string &Name, const std::string &File, const std::string &Text) {
    std::ofstream(TtyDir(Name) + "/" + File) << Text;
  }
  std::string TtyDir(const std::string &Name) const { return Sys() + "/class/tty/" + Name; }
  // A link in by-id/ named Name, pointing at Target as given (relative or
  // absolute); returns the link's path.
  std::string Link(const std::string &Name, const std::string &Target) {
    const std::string Path = Root + "/by-id/" + Name;
    fs::create_symlink(Target, Path);
    return Path;
  }

private:
  QTemporaryDir Dir;
  std::string Root;
};

TEST(TtySysfs, ReadsTheAdaptersTimerOfTheDeviceALinkLeadsTo) {
  TFakeSys S;
  const std::string Device = S.Device("ttyUSB3");
  S.Attribute("ttyUSB3", "device/latency_timer", "16\n");
  const std::string Link = S.Link("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "../dev/ttyUSB3");
  // And a link to that link, as by-path and by-id may chain.
  const std::string Chained = S.Link("pci-0000:00:14.0-usb-0:2:1.0-port0", Link);
  for (const std::string &Name : {Device, Link, Chained}) {
    const TTtyFiles F = ReadTtyFiles(Name, S.Sys());
    EXPECT_EQ(F.Name, "ttyUSB3") << Name;
    EXPECT_EQ(F.TimerMs, 16) << Name;
    EXPECT_EQ(F.TimerFile, S.TtyDir("ttyUSB3") + "/device/latency_timer") << Name;
    EXPECT_EQ(F.TriggerBytes, -1) << Name;
    EXPECT_TRUE(F.TriggerFile.empty()) << Name;
  }
}

TEST(TtySysfs, NamesNothingForALinkThatLeadsNowhere) {
  TFakeSys S;
  const std::string Dangling = S.Link("usb-gone-if00-port0", "../dev/ttyUSB9");
  const TTtyFiles F = ReadTtyFiles(Dangling, S.Sys());
  EXPECT_TRUE(F.Name.empty());
  EXPECT_TRUE(F.TimerFile.empty());
  EXPECT_TRUE(F.TriggerFile.empty());
  const TLineHold Hold = TtyLineHold(Dangling, false, S.Sys());
  EXPECT_EQ(Hold.Fix, THoldFix::LowLatencyOff);
  EXPECT_EQ(Hold.Port, Dangling);
  EXPECT_TRUE(Hold.SysFile.empty());
}

// What each kind of tty shows in sysfs, and the fix that follows, with the
// driver on low latency or not.
struct THoldCase {
  const char *Name;
  const char *Timer;   // device/latency_timer's text; nullptr: no such file
  const char *Trigger; // rx_trig_bytes' text; nullptr: no such file
  bool LowLatency;
  THoldFix Fix;
  int TimerMs, FifoBytes;
  const char *File; // the file the fix names, in the tty's directory; "" none
};

std::ostream &operator<<(std::ostream &Out, const THoldCase &C) { return Out << C.Name; }

class TtyHoldTest : public ::testing::TestWithParam<THoldCase> {};

TEST_P(TtyHoldTest, NamesTheFixAndTheFileOfThatDevice) {
  const THoldCase &C = GetParam();
  TFakeSys S;
  S.Device("ttyX0");
  if (C.Timer)
    S.Attribute("ttyX0", "device/latency_timer", C.Timer);
  if (C.Trigger)
    S.Attribute("ttyX0", "rx_trig_bytes", C.Trigger);
  const std::string Port = S.Link("port-by-name", "../dev/ttyX0");
  const TLineHold Hold = TtyLineHold(Port, C.LowLatency, S.Sys());
  EXPECT_EQ(Hold.Fix, C.Fix);
  EXPECT_EQ(Hold.Port, Port) << "the port as the user named it";
  EXPECT_EQ(Hold.TimerMs, C.TimerMs);
  EXPECT_EQ(Hold.FifoBytes, C.FifoBytes);
  EXPECT_EQ(Hold.SysFile, *C.File ? S.TtyDir("ttyX0") + "/" + C.File : std::string());
  EXPECT_EQ(FifoHolds(Hold), C.Fix == THoldFix::FifoTrigger);
}

INSTANTIATE_TEST_SUITE_P(
    Ttys, TtyHoldTest,
    ::testing::Values(
        // ftdi_sio's adapter, its driver taking low latency or not
        THoldCase{"AdapterLowLatency", "16\n", nullptr, true, THoldFix::LowLatencyOn, 16, -1,
                  "device/latency_timer"},
        THoldCase{"AdapterRefused", "16\n", nullptr, false, THoldFix::LowLatencyOff, 16, -1,
                  "device/latency_timer"},
        // the 8250 driver's 16550: its trigger level decides, whatever the
        // driver said to the low-latency request
        THoldCase{"UartTrigger8", nullptr, "8\n", true, THoldFix::FifoTrigger, -1, 8, "rx_trig_bytes"},
        THoldCase{"UartTrigger14Refused", nullptr, "14\n", false, THoldFix::FifoTrigger, -1, 14, "rx_trig_bytes"},
        THoldCase{"UartTrigger1", nullptr, "1\n", true, THoldFix::LowLatencyOn, -1, 1, ""},
        // a UART whose driver will not say (no FIFO: the read fails, here an
        // empty file), and numbers beyond what the drivers keep
        THoldCase{"UartNoFifo", nullptr, "", true, THoldFix::LowLatencyOn, -1, -1, ""},
        THoldCase{"TriggerOutOfRange", nullptr, "0\n", true, THoldFix::LowLatencyOn, -1, -1, ""},
        THoldCase{"TimerOutOfRange", "300\n", nullptr, true, THoldFix::LowLatencyOn, -1, -1, ""},
        THoldCase{"TimerNotANumber", "fast\n", nullptr, false, THoldFix::LowLatencyOff, -1, -1, ""},
        // a CDC ACM modem, a pseudo-terminal: nothing in sysfs to set
        THoldCase{"NothingShown", nullptr, nullptr, false, THoldFix::LowLatencyOff, -1, -1, ""}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The notice for an adapter named through /dev/serial/by-id/ names the
// device's own timer file, never one made of the link's name.
TEST(TtySysfs, NoticeOfALinkedAdapterNamesTheDevicesFile) {
  TFakeSys S;
  S.Device("ttyUSB0");
  S.Attribute("ttyUSB0", "device/latency_timer", "16\n");
  const std::string Port = S.Link("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "../dev/ttyUSB0");
  TSlowLine N;
  N.AnswerUs = 16'000;
  N.WireUs = 2292;
  N.UpdateMs = 446'000;
  N.WireUpdateMs = 63'900;
  N.Hold = TtyLineHold(Port, true, S.Sys());
  for (std::uint8_t L = 0; L < 3; ++L) {
    const std::string Text = SlowLineText(N, L);
    EXPECT_NE(Text.find(S.TtyDir("ttyUSB0") + "/device/latency_timer"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("/class/tty/usb-FTDI"), std::string::npos) << Text;
  }
}

} // namespace
