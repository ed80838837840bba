// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The words of the slow-line notice: for every kind of port, in every
// language of the window and in xedo-update's English, the pace, the time
// at this pace and the fix that belongs to that port, with nothing left
// unfilled.
#include "slowline.h"
#include "slowtexts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct TFixCase {
  const char *Name;
  TLineHold Hold;
  std::vector<const char *> Says; // in every language (names, commands, paths)
  std::vector<const char *> English;
  std::vector<const char *> Never = {}; // in no language
};

// The files sysfs shows for an FTDI adapter and for a 16550 UART.
constexpr const char *UsbTimer = "/sys/class/tty/ttyUSB0/device/latency_timer";
constexpr const char *UartTrigger = "/sys/class/tty/ttyS1/rx_trig_bytes";

// Lets gtest print a failing row by its name; it has to stay in the namespace of TFixCase to be
// found by argument lookup.
std::ostream &operator<<(std::ostream &Out, const TFixCase &C) { return Out << C.Name; }

// The figures are the same for every row, so only Hold can change the wording. Multiplying before
// dividing keeps the precision: 27'900 * 15'920 / 1000 is 444'168 ms.
TSlowLine At16(const TLineHold &Hold) {
  TSlowLine N;
  N.AnswerUs = 15'920;
  N.WireUs = 2292;
  N.UpdateMs = 27'900LL * 15'920 / 1000; // 444 s
  N.WireUpdateMs = 27'900LL * 2292 / 1000; // 63.9 s
  N.Hold = Hold;
  return N;
}

class SlowTextsTest : public ::testing::TestWithParam<TFixCase> {};

TEST_P(SlowTextsTest, NamesThePaceAndTheFixOfThatPort) {
  const TFixCase &C = GetParam();
  const TSlowLine N = At16(C.Hold);
  std::vector<std::string> Seen;
  for (std::uint8_t L = 0; L < 3; ++L) {
    const std::string Text = SlowLineText(N, L);
    EXPECT_EQ(Text.find('%'), std::string::npos) << Text;
    EXPECT_NE(Text.find("16 ms"), std::string::npos) << Text;
    EXPECT_NE(Text.find("7 min"), std::string::npos) << Text;
    EXPECT_NE(Text.find("64 s"), std::string::npos) << Text;
    EXPECT_NE(Text.find(L == 0 ? "2.3 ms" : "2,3 ms"), std::string::npos) << Text;
    for (const char *Word : C.Says)
      EXPECT_NE(Text.find(Word), std::string::npos) << "\"" << Word << "\" in: " << Text;
    for (const char *Word : C.Never)
      EXPECT_EQ(Text.find(Word), std::string::npos) << "no \"" << Word << "\" in: " << Text;
    for (const std::string &Other : Seen)
      EXPECT_NE(Text, Other) << "each language its own words";
    Seen.push_back(Text);
  }
  const std::string English = SlowLineText(N, 0);
  for (const char *Word : C.English)
    EXPECT_NE(English.find(Word), std::string::npos) << "\"" << Word << "\" in: " << English;
  // A language beyond the three gets English.
  EXPECT_EQ(SlowLineText(N, 7), English);
}

INSTANTIATE_TEST_SUITE_P(
    Fixes, SlowTextsTest,
    ::testing::Values(
        TFixCase{"WindowsTimerRead",
                 {THoldFix::LatencyTimer, "COM5", 16},
                 {"COM5", "16 ms", "→ COM5 →", "Latency Timer", "1 ms"},
                 {"Device Manager → COM5 → Port Settings → Advanced → Latency Timer to 1 ms"}},
        TFixCase{"WindowsTimerUnknown",
                 {THoldFix::LatencyTimer, "COM5", -1},
                 {"→ COM5 →", "Latency Timer", "1 ms"},
                 {"probably", "Device Manager"}},
        TFixCase{"WindowsTimerAlreadyOne",
                 {THoldFix::LatencyTimer, "COM5", 1},
                 {"→ COM5 →", "Latency Timer"},
                 {"probably"}},
        TFixCase{"LinuxLowLatencyRefused",
                 {THoldFix::LowLatencyOff, "/dev/ttyUSB0", 16, UsbTimer},
                 {"setserial /dev/ttyUSB0 low_latency", UsbTimer},
                 {"did not take the request for low latency"}},
        TFixCase{"LinuxLowLatencyTaken",
                 {THoldFix::LowLatencyOn, "/dev/ttyUSB0", 16, UsbTimer},
                 {"/dev/ttyUSB0", "16 ms)", UsbTimer},
                 {"is on low latency"}},
        // On low latency ftdi_sio shows its timer as 1 ms: that is no hold
        // to name.
        TFixCase{"LinuxLowLatencyTakenTimerAtOne",
                 {THoldFix::LowLatencyOn, "/dev/ttyUSB0", 1, UsbTimer},
                 {"/dev/ttyUSB0", UsbTimer},
                 {"is on low latency"},
                 {"atency timer 1 ms", "atency Timer 1 ms"}},
        // A port named by a link: the file is the device's own, as the
        // serial layer found it, never one made of the link's name.
        TFixCase{"LinuxLinkedPort",
                 {THoldFix::LowLatencyOn, "/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0", 16, UsbTimer},
                 {"/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0", UsbTimer},
                 {"is on low latency"},
                 {"/sys/class/tty/usb-FTDI"}},
        // A device without a latency timer in sysfs (a pseudo-terminal, a
        // CDC ACM modem): no file is named.
        TFixCase{"LinuxLowLatencyRefusedNoTimer",
                 {THoldFix::LowLatencyOff, "/dev/pts/7", -1},
                 {"setserial /dev/pts/7 low_latency"},
                 {"did not take the request for low latency"},
                 {"/sys/", "latency_timer", "-1"}},
        TFixCase{"LinuxLowLatencyTakenNoTimer",
                 {THoldFix::LowLatencyOn, "/dev/ttyACM0", -1},
                 {"/dev/ttyACM0", "1 ms"},
                 {"is on low latency"},
                 {"/sys/", "-1"}},
        // A 16550's receive FIFO at its trigger level 8: the FIFO and its
        // setting, never the adapter's timer.
        TFixCase{"LinuxFifo",
                 {THoldFix::FifoTrigger, "/dev/ttyS1", -1, UartTrigger, 8},
                 {"/dev/ttyS1", "UART", "FIFO", "8", UartTrigger},
                 {"receive FIFO (trigger level 8 bytes)", "set /sys/class/tty/ttyS1/rx_trig_bytes to 1"},
                 {"latency", "Latency", "USB", "-1"}},
        TFixCase{"WindowsFifo",
                 {THoldFix::FifoBuffer, "COM1", -1, "", 14},
                 {"COM1", "UART", "FIFO", "14", "→ COM1 →", "(1)"},
                 {"Device Manager → COM1 → Port Settings → Advanced → Receive Buffer to Low (1)"},
                 {"latency", "Latency", "USB", "/sys/", "-1"}},
        TFixCase{"DeviceServer",
                 {THoldFix::Network, "rfc2217://bench-3:4001", -1},
                 {"rfc2217://bench-3:4001"},
                 {"device server", "round trip"}},
        TFixCase{"Unknown", {THoldFix::Unknown, "", -1}, {"1 ms"}, {"latency timer"}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Up to and including 90'000 ms the result is in seconds, above that in minutes, both rounded to
// nearest: 90'001 ms is just over 1.5 minutes and gives 2. A negative duration counts as zero.
TEST(SlowTexts, DurationsInSecondsThenMinutes) {
  EXPECT_EQ(SlowDuration(63'948), "64 s");
  EXPECT_EQ(SlowDuration(90'000), "90 s");
  EXPECT_EQ(SlowDuration(90'001), "2 min");
  EXPECT_EQ(SlowDuration(444'168), "7 min");
  EXPECT_EQ(SlowDuration(-5), "0 s");
}

} // namespace
