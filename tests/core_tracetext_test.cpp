// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The line trace's text, which the programs and the web page share: one
// line per event after the timestamp and the port, a flood cut short.
#include "protocol.h"
#include "tracetext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TraceText, LinesOfEveryEvent) {
  long long Ms = 150;
  std::vector<std::string> Lines;
  TTextTrace Trace([&] { return Ms; }, [&](const std::string &L) { Lines.push_back(L); });
  Trace.SetPort("USB 0403:6001");
  Trace.Sent(0x0A);
  Trace.Received(std::string("\x58\x00", 2), true);
  Trace.Received("U", false);
  Ms = 61250;
  Trace.StateChanged(4, 5);
  Trace.PortEvent("reset: DTR on, RTS off");
  TFailure F;
  F.Reason = TReason::BlockRefused;
  F.Phase = TPhase::Programming;
  F.Address = 0x1A0;
  Trace.Outcome(resTransferFail, F, "SIM-0001");
  Trace.SetPort("");
  Trace.Outcome(resDone, TFailure{}, "");
  EXPECT_EQ(Lines, (std::vector<std::string>{
                       "     0.150 USB 0403:6001 -> 0a",
                       "     0.150 USB 0403:6001 <- 58 00",
                       "     0.150 USB 0403:6001 <- 55 (outside the answer window, dropped)",
                       "    61.250 USB 0403:6001 state 4 -> 5",
                       "    61.250 USB 0403:6001 port: reset: DTR on, RTS off",
                       "    61.250 USB 0403:6001 outcome: transfer failure, reason block-refused, phase programming, "
                       "block 0x01a0 (server XEDOSERV SIM-0001)",
                       "    61.250 outcome: done",
                   }));
}

TEST(TraceText, AFloodIsCutToItsFirstBytes) {
  const std::string Text = TTextTrace::ReceivedText(std::string(1000, '\xff'), true);
  EXPECT_EQ(Text.size(), 3 + TTextTrace::ChunkShown * 3 - 1 + std::string(" ... (1000 bytes in all)").size());
  EXPECT_NE(Text.find(" ... (1000 bytes in all)"), std::string::npos);
}

} // namespace
