// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The line trace: off unless the logging rules turn it on; when on, one line
// per byte out and per chunk in, the port events and the outcome with its
// reason, for a whole update against the simulated server.
#include "linktrace.h"
#include "simrig.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A Qt message handler is a plain function without state of its own, so it hands the lines to the
// tests through this list. SetUp empties it, which lets a test count its own lines only.
QStringList Captured;

void Capture(QtMsgType, const QMessageLogContext &Context, const QString &Message) {
  // The category may be null, so it is tested before the comparison. Messages of other categories
  // are dropped here, not passed on to the previous handler.
  if (Context.category && QLatin1String(Context.category) == QLatin1String("xedo.link"))
    Captured << Message;
}

class LinkTrace : public ::testing::Test {
protected:
  void SetUp() override {
    Captured.clear();
    Previous = qInstallMessageHandler(Capture);
  }
  void TearDown() override {
    qInstallMessageHandler(Previous);
    // Filter rules hold for the whole process: a test that turned the trace on would otherwise
    // leave it on for the tests after it.
    QLoggingCategory::setFilterRules(QString());
  }
  static long Count(const QString &Needle) {
    return std::count_if(Captured.begin(), Captured.end(), [&](const QString &L) { return L.contains(Needle); });
  }
  // Counts lines, not occurrences: a line that matches twice adds one. The pattern may match
  // anywhere in a line, so callers need not describe what stands before it, but must write the $
  // themselves to pin its end.
  static long Matching(const QString &Pattern) {
    const QRegularExpression Re(Pattern);
    return std::count_if(Captured.begin(), Captured.end(), [&](const QString &L) { return Re.match(L).hasMatch(); });
  }
  QtMessageHandler Previous = nullptr;
};

TEST_F(LinkTrace, IsOffByDefault) {
  QLoggingCategory::setFilterRules(QString());
  EXPECT_FALSE(TQtLinkTrace::Enabled());
  TQtLinkTrace Trace;
  Trace.Sent(0x55);
  Trace.PortEvent("opened");
  EXPECT_TRUE(Captured.isEmpty()) << Captured.join(QLatin1Char('\n')).toStdString();
}

TEST_F(LinkTrace, RecordsEveryByteAndTheOutcomeOfAWholeUpdate) {
  QLoggingCategory::setFilterRules(QStringLiteral("xedo.link.debug=true"));
  ASSERT_TRUE(TQtLinkTrace::Enabled());
  TSimRig Rig(FwImage);
  Rig.SetPorts({"COM1"});
  TQtLinkTrace Trace(QStringLiteral("COM1"));
  Rig.Link.SetTrace(&Trace);
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);
  ASSERT_EQ(Rig.FinalStep(), stSuccess);

  const auto HostBytes = static_cast<long>(Rig.Port.HostBytes().size());
  // The $ right after two hex digits keeps a line with two bytes from matching, so the equality
  // holds only if every byte sent has a line to itself.
  EXPECT_EQ(Matching(QStringLiteral("COM1 -> [0-9a-f]{2}$")), HostBytes);
  // A received line may hold several bytes, such as "COM1 <- 55 aa", and still counts once against
  // the size of ServerBytes().
  EXPECT_EQ(Matching(QStringLiteral("COM1 <- [0-9a-f]{2}( [0-9a-f]{2})*$")),
            static_cast<long>(Rig.Port.ServerBytes().size()));
  EXPECT_GT(Matching(QStringLiteral("state 2 -> 2$")), 0);
  EXPECT_EQ(Count(QStringLiteral("port: opened COM1")), 1);
  EXPECT_EQ(Count(QStringLiteral("port: reset: DTR on, RTS off")), 1);
  EXPECT_EQ(Count(QStringLiteral("port: closed")), 1);
  // The outcome names the server by the identity it sent.
  EXPECT_EQ(Matching(QStringLiteral("outcome: done \\(server XEDOSERV SIM-0001\\)$")), 1)
      << Captured.join(QLatin1Char('\n')).toStdString();
  // Every line carries the port and a timestamp with milliseconds.
  for (const QString &Line : Captured)
    EXPECT_TRUE(Line.contains(QStringLiteral(" COM1 "))) << Line.toStdString();
  EXPECT_TRUE(Captured.front().contains(QLatin1Char('.')));
}

TEST_F(LinkTrace, NamesTheReasonOfAFailure) {
  QLoggingCategory::setFilterRules(QStringLiteral("xedo.link.debug=true"));
  TSimRig Rig(FwImage);
  Rig.SetPorts({"COM1"});
  TSimFault Fault;
  ASSERT_TRUE(ParseSimFault("wrongbyte@status,cmd=D,index=1,value=8", Fault));
  // The fault has to be in the server before StartUpdate for the run to end in stError.
  Rig.Server.AddFault(Fault);
  TQtLinkTrace Trace;
  Rig.Link.SetTrace(&Trace);
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);
  ASSERT_EQ(Rig.FinalStep(), stError);
  // The text searched for stops at 0x, so the number of the refused block may change without
  // failing the test.
  EXPECT_EQ(Count(QStringLiteral("outcome: transfer failure, reason block-refused, phase programming, block 0x")), 1)
      << Captured.join(QLatin1Char('\n')).toStdString();
}

} // namespace
