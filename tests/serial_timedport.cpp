// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// An update session's timed port against ports that say what holds their
// answers: a UART whose receive FIFO holds every one-byte answer for its
// timeout is noticed at the pace that FIFO gives (on a real 16550 and on a
// virtual machine's, which does not pace the line), while other ports keep
// the general bound; the notice carries what the port said as programming
// began. The line is the simulated server on virtual time, each answer a
// given time after its byte.
#include "session_rig.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace {

struct TTimedCase {
  const char *Name;
  TLineHold Hold;
  int AnswerUs; // from a byte written to its answer read
  bool Noticed;
};

std::ostream &operator<<(std::ostream &Out, const TTimedCase &C) { return Out << C.Name; }

class TimedPortTest : public ::testing::TestWithParam<TTimedCase> {};

TEST_P(TimedPortTest, JudgesAPortKnownToHoldAgainstItsHold) {
  const TTimedCase &C = GetParam();
  TSessionRig R;
  R.Port.AnswerDelayUs = static_cast<std::uint64_t>(C.AnswerUs);
  int Asked = 0;
  R.Session.SetLineHold([&](const TComPort &) {
    ++Asked;
    return C.Hold;
  });
  R.Session.Next();
  R.Session.Next();
  ASSERT_TRUE(R.RunToEnd());
  EXPECT_EQ(R.View().Step, stSuccess);
  EXPECT_EQ(Asked, 1) << "the port is asked once, as programming begins";
  EXPECT_EQ(R.Log.Notices.size(), C.Noticed ? 1u : 0u);
  if (R.Log.Notices.empty())
    return;
  const TSlowLine &Notice = R.Log.Notices.front();
  EXPECT_GE(Notice.AnswerUs, C.AnswerUs);
  EXPECT_LT(Notice.AnswerUs, C.AnswerUs + 1000);
  EXPECT_EQ(Notice.Hold.Fix, C.Hold.Fix) << "what the port said as timing began";
  EXPECT_EQ(Notice.Hold.SysFile, C.Hold.SysFile);
  EXPECT_EQ(Notice.Hold.FifoBytes, C.Hold.FifoBytes);
}

const TLineHold Uart8(THoldFix::FifoTrigger, "/dev/ttyS1", -1, "/sys/class/tty/ttyS1/rx_trig_bytes", 8);
const TLineHold Uart1(THoldFix::LowLatencyOn, "/dev/ttyS1", -1, "", 1);
const TLineHold Adapter(THoldFix::LowLatencyOn, "/dev/ttyUSB0", 1, "/sys/class/tty/ttyUSB0/device/latency_timer");
const TLineHold Com1(THoldFix::FifoBuffer, "COM1", -1, "", 14);

INSTANTIATE_TEST_SUITE_P(
    Ports, TimedPortTest,
    ::testing::Values(
        // a 16550 at trigger level 8: the line's 2.3 ms and the FIFO's
        // timeout of 4.6 ms, under the general bound of 7 ms
        TTimedCase{"UartTrigger8", Uart8, 6'880, true},
        // the same in a virtual machine, whose UART does not pace the line
        TTimedCase{"UartTrigger8Unpaced", Uart8, 5'000, true},
        // at trigger level 1 the FIFO holds nothing
        TTimedCase{"UartTrigger1", Uart1, 2'400, false},
        TTimedCase{"UartTrigger1Unpaced", Uart1, 270, false},
        // Windows' own UART driver with its Receive Buffer at 14
        TTimedCase{"ComPortFifo", Com1, 6'880, true},
        // a FIFO port whose answers come at the line's pace all the same
        TTimedCase{"UartTrigger8AtTheLinesPace", Uart8, 2'400, false},
        // other ports keep the general bound
        TTimedCase{"AdapterAt5ms", Adapter, 5'000, false},
        TTimedCase{"AdapterAt16ms", Adapter, 16'000, true}),
    [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
