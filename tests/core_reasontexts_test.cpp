// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The words of the reason line: every reason in every language, with what
// it must name (the port, the group, the program, the system's message, the
// ports tried, the block address), and texts from the system kept on one line.
#include "reasontexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

TFailure Failure(TReason Reason) {
  TFailure F;
  F.Reason = Reason;
  F.Port = "/dev/ttyUSB0";
  F.PortsTried = {"/dev/ttyUSB0", "/dev/ttyACM0"};
  return F;
}

// A port of its own that could not be opened, tried alone.
TFailure PortFailure(const std::string &Port, TPortFault Fault, const std::string &SysText) {
  TFailure F = Failure(TReason::PortFailed);
  F.Port = Port;
  F.PortsTried = {Port};
  F.Fault = Fault;
  F.SysText = SysText;
  return F;
}

struct TReasonCase {
  const char *Name;
  TFailure F;
  std::vector<std::string> Names;       // what every language's line must contain
  std::vector<std::string> Absent = {}; // what no language's line may contain
};

std::vector<TReasonCase> Cases() {
  std::vector<TReasonCase> C;
  TFailure F = Failure(TReason::NoPermission);
  F.Detail = "dialout";
  C.push_back({"NoPermissionWithGroup", F, {"/dev/ttyUSB0", "dialout"}});
  C.push_back({"NoPermission", Failure(TReason::NoPermission), {"/dev/ttyUSB0"}});
  F = Failure(TReason::PortBusy);
  F.Detail = "minicom";
  C.push_back({"BusyByProgram", F, {"/dev/ttyUSB0", "minicom"}});
  C.push_back({"Busy", Failure(TReason::PortBusy), {"/dev/ttyUSB0"}});
  C.push_back({"WrongDevice", Failure(TReason::WrongDevice), {"/dev/ttyUSB0"}});
  // An address where something else answers: what it sent, in quotes, and
  // the system's own sentence left out.
  F = Failure(TReason::NotDeviceServer);
  F.Port = "rfc2217://lab-pc:22";
  F.Fault = TPortFault::NotDeviceServer;
  F.SysText = "lab-pc:22 does not behave like a serial device server: it sent \"SSH-2.0-OpenSSH_9.2p1\"";
  F.Detail = "SSH-2.0-OpenSSH_9.2p1";
  C.push_back({"NotDeviceServerSent", F, {"rfc2217://lab-pc:22", "\"SSH-2.0-OpenSSH_9.2p1\""}, {"does not behave"}});
  F.Detail.clear();
  C.push_back({"NotDeviceServer", F, {"rfc2217://lab-pc:22"}, {"\"", "it sent"}});
  C.push_back({"NoAnswer", Failure(TReason::NoAnswer), {"/dev/ttyUSB0, /dev/ttyACM0"}});
  F = Failure(TReason::PortFailed);
  F.Fault = TPortFault::Gone;
  F.SysText = "Input/output error";
  C.push_back({"PortGone", F, {"/dev/ttyUSB0", "Input/output error"}});
  F.Fault = TPortFault::Other;
  C.push_back({"PortFailed", F, {"/dev/ttyUSB0", "Input/output error"}});
  // A device that is not there: the line says so, and not in the system's
  // words; a device server's address that cannot be read keeps them.
  F.Fault = TPortFault::Missing;
  F.SysText = "No such file or directory";
  F.PortsTried = {F.Port};
  C.push_back({"PortMissing", F, {"/dev/ttyUSB0", "dapter" /* Adapter in German */}, {"No such file"}});
  // A scan of several ports none of which could be opened, the first not
  // there: this computer has no serial port, and no port is named.
  F.PortsTried = {"/dev/ttyUSB0", "/dev/ttyACM0"};
  C.push_back({"NoPortFound", F, {}, {"/dev/tty", "dapter"}});
  // The system's console is never opened, and never called missing: named
  // by hand it is the console; first of the fallback names (COM1 on Linux)
  // the scan found no port.
  TFailure Console = PortFailure("/dev/ttyS0", TPortFault::Console, "the system's console, which is never opened as a port");
  C.push_back({"PortConsole", Console, {"/dev/ttyS0"}, {"dapter", "never opened"}});
  Console.Port = "COM1";
  Console.PortsTried.clear();
  for (int N = 1; N <= 12; ++N)
    Console.PortsTried.push_back("COM" + std::to_string(N));
  C.push_back({"ConsoleFirstOfTheFallback", Console, {}, {"COM1", "dapter"}});
  // A file or another kind of device: not a serial port, without the
  // system's words for the terminal request that failed.
  C.push_back({"PortNotSerial", PortFailure("/home/ann/notes.txt", TPortFault::NotSerial, "not a serial port"),
               {"/home/ann/notes.txt"}, {"dapter", "Inappropriate"}});
  F.PortsTried = {F.Port};
  F.Port = "rfc2217://bad_host:2000";
  F.SysText = "not a host name";
  C.push_back({"NetworkAddressUnreadable", F, {"rfc2217://bad_host:2000", "not a host name"}, {"dapter"}});
  // So does an address of another kind, which is tried as a device.
  F.Port = "telnet://lab-pc:23";
  F.SysText = "No such file or directory";
  C.push_back({"OtherAddressMissing", F, {"telnet://lab-pc:23", "No such file"}, {"dapter"}});
  const std::pair<const char *, TReason> Update[] = {{"ServerSilent", TReason::ServerSilent},
                                                     {"WrongAnswer", TReason::WrongAnswer},
                                                     {"BlockRefused", TReason::BlockRefused},
                                                     {"VerifyFailed", TReason::VerifyFailed},
                                                     {"LineLost", TReason::LineLost}};
  for (const auto &[Name, Reason] : Update) {
    F = Failure(Reason);
    F.Address = 0x0A4C;
    C.push_back({Name, F, {"/dev/ttyUSB0", "0x0A4C"}});
  }
  return C;
}

class ReasonTextTest : public ::testing::TestWithParam<TReasonCase> {};

TEST_P(ReasonTextTest, EveryLanguageSaysItOnOneLine) {
  const TReasonCase &C = GetParam();
  std::set<std::string> Lines;
  for (std::uint8_t L = 0; L < ReasonLangCount; ++L) {
    const std::string Line = ReasonText(C.F, L);
    ASSERT_FALSE(Line.empty()) << "language " << int(L);
    for (const std::string &Name : C.Names)
      EXPECT_NE(Line.find(Name), std::string::npos) << "language " << int(L) << ": " << Line;
    for (const std::string &Name : C.Absent)
      EXPECT_EQ(Line.find(Name), std::string::npos) << "language " << int(L) << ": " << Line;
    EXPECT_EQ(Line.find('\n'), std::string::npos) << Line;
    Lines.insert(Line);
  }
  // Three languages, three wordings.
  EXPECT_EQ(Lines.size(), ReasonLangCount);
  // A language the table does not have gets English.
  EXPECT_EQ(ReasonText(C.F, 7), ReasonText(C.F, 0));
}

INSTANTIATE_TEST_SUITE_P(Reasons, ReasonTextTest, ::testing::ValuesIn(Cases()),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST(ReasonText, WordsOfTheEnglishLines) {
  TFailure F = Failure(TReason::NoPermission);
  F.Detail = "dialout";
  EXPECT_EQ(ReasonText(F), "No access to /dev/ttyUSB0: join group dialout, then log in again");
  F = Failure(TReason::VerifyFailed);
  F.Address = 0x0100;
  EXPECT_EQ(ReasonText(F), "/dev/ttyUSB0: a block failed verification (block 0x0100)");
  // Without an address the bracket is left out.
  F.Address = -1;
  EXPECT_EQ(ReasonText(F), "/dev/ttyUSB0: a block failed verification");
  // Without the system's message the line ends with what happened.
  F = Failure(TReason::PortFailed);
  EXPECT_EQ(ReasonText(F), "/dev/ttyUSB0 could not be opened");
  // A device that is not there: what to check, not the system's words.
  F.Fault = TPortFault::Missing;
  F.SysText = "No such file or directory";
  F.PortsTried = {F.Port};
  EXPECT_EQ(ReasonText(F), "/dev/ttyUSB0 is not there: check that the adapter is plugged in");
  // Every port of a scan failed to open, the first not there.
  F.PortsTried = {"/dev/ttyUSB0", "/dev/ttyACM0"};
  EXPECT_EQ(ReasonText(F), "No serial port was found on this computer");
  F.Fault = TPortFault::Console;
  EXPECT_EQ(ReasonText(F), "No serial port was found on this computer");
  F.PortsTried = {F.Port};
  EXPECT_EQ(ReasonText(F), "/dev/ttyUSB0 is this computer's console, not the server's port");
  F.Fault = TPortFault::NotSerial;
  EXPECT_EQ(ReasonText(F), "/dev/ttyUSB0 is not a serial port");
}

TEST(ReasonText, NoReasonNoLine) {
  EXPECT_EQ(ReasonText(TFailure{}), "");
  EXPECT_EQ(ReasonText(TFailure{}, 2), "");
}

TEST(ReasonText, TextsFromTheSystemStayOnOneLine) {
  TFailure F = Failure(TReason::PortBusy);
  F.Port = "/dev/tty\nUSB0";
  F.Detail = "evil\r\x1b[2Jprogram";
  const std::string Line = ReasonText(F);
  for (char C : Line)
    EXPECT_GE(static_cast<unsigned char>(C), 0x20) << Line;
  EXPECT_NE(Line.find("/dev/tty USB0"), std::string::npos) << Line;
}

TEST(ReasonText, ALongScanListsTheFirstPortsAndCountsTheRest) {
  TFailure F = Failure(TReason::NoAnswer);
  F.PortsTried.clear();
  for (int N = 1; N <= 12; ++N)
    F.PortsTried.push_back("COM" + std::to_string(N));
  const std::string Line = ReasonText(F);
  EXPECT_EQ(Line.rfind("No answer on COM1, COM2, ", 0), 0u) << Line;
  EXPECT_NE(Line.find(", ... +"), std::string::npos) << Line;
  EXPECT_LT(Line.size(), 60u) << Line;
  // The count is of the names left out: a comma follows every name listed.
  const auto Listed = static_cast<std::size_t>(std::count(Line.begin(), Line.end(), ','));
  EXPECT_NE(Line.find("+" + std::to_string(12 - Listed)), std::string::npos) << Line;
  // One very long name is shown all the same.
  F.PortsTried = {std::string(80, 'x')};
  EXPECT_NE(ReasonText(F).find(std::string(80, 'x')), std::string::npos);
}

// Every reason has a fix in every language, distinct from one language to
// the next; none for no reason, but for an update stopped once programming
// had begun.
TEST(ReasonFix, EveryReasonInEveryLanguage) {
  for (int R = 1; R <= static_cast<int>(TReason::LineLost); ++R)
    for (std::uint8_t L = 0; L < ReasonLangCount; ++L) {
      const std::string Fix = ReasonFixText(static_cast<TReason>(R), false, L);
      EXPECT_FALSE(Fix.empty()) << R << " " << int(L);
      EXPECT_NE(Fix.back(), '.');
      if (L > 0) {
        EXPECT_NE(Fix, ReasonFixText(static_cast<TReason>(R), false, 0)) << R << " " << int(L);
      }
    }
  EXPECT_TRUE(ReasonFixText(TReason::None, false, 0).empty());
  EXPECT_FALSE(ReasonFixText(TReason::None, true, 2).empty());
  EXPECT_EQ(ReasonFixText(TReason::NoAnswer, false, 9), ReasonFixText(TReason::NoAnswer, false, 0));
}

} // namespace
