// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Why an update failed: the reason, port, phase and block address the link
// hands to the window just before stNotFound or stError, for whole updates
// against the simulated server and for ports that cannot be opened.
#include "core_fakes.h"
#include "simrig.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Base address of the highest block of the release that holds data: the
// first block the update writes, and the first one it verifies.
int FirstBlock() {
  // A is unsigned, so the loop can only end if FwProgFirst is above zero. Clearing the two low
  // bits turns a word address into the base of its four-word block: data found at 0x1FFE gives
  // 0x1FFC.
  for (unsigned A = FwProgLast; A >= FwProgFirst; --A)
    if (FwImage[A] != FwEmptyWord)
      return static_cast<int>(A & ~3u);
  // An image without data gives -1, which is no block address.
  return -1;
}

// ---------------------------------------------------- failures in mid-update

struct TUpdateCase {
  const char *Name;
  // Parsed by ParseSimFault() in the test body; cmd=D means command byte 0x0A and cmd=K means
  // 0x4B.
  const char *Fault; // xedo-sim fault syntax
  TReason Reason;
  TPhase Phase;
  // Other values are compared as they stand, including -1 for a failure that involves no block, so
  // the markers must stay values that no failure reports.
  int Address; // -2: any block above the first one; -3: the first block
};

class UpdateFailure : public ::testing::TestWithParam<TUpdateCase> {};

TEST_P(UpdateFailure, IsReportedWithPortPhaseAndBlock) {
  const TUpdateCase &C = GetParam();
  TSimRig Rig(FwImage);
  Rig.SetPorts({"COM1"});
  TSimFault Fault;
  // A mistyped fault has to stop the test here: with no fault set the update would run to success
  // and the later checks would blame the link.
  ASSERT_TRUE(ParseSimFault(C.Fault, Fault));
  Rig.Server.AddFault(Fault);
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);

  ASSERT_EQ(Rig.FinalStep(), stError);
  // Told once, before the error page was shown.
  ASSERT_EQ(Rig.View.Failures.size(), 1u);
  // back() on an empty vector is undefined, so this check must come first and must be an ASSERT.
  ASSERT_FALSE(Rig.View.Steps.empty());
  EXPECT_EQ(Rig.View.Steps.back(), stError);
  const TFailure &F = Rig.View.Failures.front();
  EXPECT_EQ(F.Reason, C.Reason) << ReasonName(F.Reason);
  EXPECT_EQ(F.Phase, C.Phase) << PhaseName(F.Phase);
  EXPECT_EQ(F.Port, "COM1");
  if (C.Address == -2)
    EXPECT_GT(F.Address, FirstBlock() - 0x1000) << "a block address";
  else if (C.Address == -3)
    EXPECT_EQ(F.Address, FirstBlock());
  else
    EXPECT_EQ(F.Address, C.Address);
}

// Index 0 is the prefix record, so BlockRefused strikes at index=1, the first block of the image,
// and expects -3. The status value 8 appears twice: for a D command it means a refused block, for
// a K command a failed verification. Each Name becomes part of a test name, so it must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Link, UpdateFailure,
    ::testing::Values(
        // The first command is the prefix record at 0x0100.
        TUpdateCase{"SilentAfterPrefix", "silence@status,index=0", TReason::ServerSilent, TPhase::Programming, 0x0100},
        TUpdateCase{"BlockRefused", "wrongbyte@status,cmd=D,index=1,value=8", TReason::BlockRefused,
                    TPhase::Programming, -3},
        TUpdateCase{"VerifyFailed", "wrongbyte@status,cmd=K,value=8", TReason::VerifyFailed, TPhase::Verifying, -3},
        TUpdateCase{"WrongAcknowledgement", "wrongbyte@command,cmd=D,index=2,pos=3", TReason::WrongAnswer,
                    TPhase::Programming, -2},
        TUpdateCase{"LineLost", "vanish@command,cmd=D,index=4", TReason::LineLost, TPhase::Programming, -2},
        // The closing command answered by a plain status: no block involved.
        TUpdateCase{"ClosingCommandPlainStatus", "wrongbyte@status,cmd=A,value=7", TReason::WrongAnswer,
                    TPhase::Finishing, -1}),
    [](const ::testing::TestParamInfo<TUpdateCase> &Info) { return std::string(Info.param.Name); });

TEST(UpdateSuccess, ReportsNoFailure) {
  TSimRig Rig(FwImage);
  Rig.SetPorts({"COM1"});
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);
  ASSERT_EQ(Rig.FinalStep(), stSuccess);
  EXPECT_TRUE(Rig.View.Failures.empty());
  // It is not enough that the view was told nothing: the link's own record of the attempt must be
  // empty too.
  EXPECT_EQ(Rig.Link.AttemptFailure().Reason, TReason::None) << ReasonName(Rig.Link.AttemptFailure().Reason);
}

// ------------------------------------------------------ scans finding nothing

TEST(ScanFailure, NothingAnsweredListsEveryPortTriedOnce) {
  TSimRig Rig(FwImage);
  // Both ports still open, but neither leads to the server, so the scan meets only silence.
  Rig.Port.ServerDevice.clear();
  Rig.SetPorts({"COM2", "COM3"});
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);
  ASSERT_EQ(Rig.FinalStep(), stNotFound);
  ASSERT_EQ(Rig.View.Failures.size(), 1u);
  const TFailure &F = Rig.View.Failures.front();
  EXPECT_EQ(F.Reason, TReason::NoAnswer);
  // The outer parentheses keep the macro from taking the commas inside the braces as argument
  // separators.
  EXPECT_EQ(F.PortsTried, (std::vector<std::string>{"COM2", "COM3"}));
}

TEST(ScanFailure, SomethingThatAnsweredWronglyBeatsSilence) {
  TSimConfig Config;
  // Only the eighth letter changes, V to W. substr(8) keeps the rest, so the identity has its
  // usual length and is rejected for its content.
  Config.Identity = "XEDOSERW" + Config.Identity.substr(8);
  TSimRig Rig(FwImage, Config);
  // The wrong device sits between two silent ports, so neither the first nor the last result can
  // win by position alone.
  Rig.SetPorts({"COM2", "COM1", "COM3"});
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);
  ASSERT_EQ(Rig.FinalStep(), stNotFound);
  ASSERT_EQ(Rig.View.Failures.size(), 1u);
  const TFailure &F = Rig.View.Failures.front();
  EXPECT_EQ(F.Reason, TReason::WrongDevice);
  EXPECT_EQ(F.Port, "COM1");
  EXPECT_EQ(F.Phase, TPhase::Identify);
  EXPECT_EQ(F.PortsTried, (std::vector<std::string>{"COM2", "COM1", "COM3"}));
}

TEST(ScanFailure, AMissingDeviceGivesTheSystemsMessageOnlyWhenNothingElseFailed) {
  TSimRig Rig(FwImage);
  Rig.Port.ServerDevice.clear();
  Rig.Port.FailOpen = {"COM2"};
  Rig.SetPorts({"COM2"});
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);
  ASSERT_EQ(Rig.View.Failures.size(), 1u);
  EXPECT_EQ(Rig.View.Failures.front().Reason, TReason::PortFailed);
  EXPECT_EQ(Rig.View.Failures.front().Phase, TPhase::Opening);
  EXPECT_FALSE(Rig.View.Failures.front().SysText.empty());

  // The same missing COM2, now beside a COM3 that opens and stays silent: silence outranks the
  // failed open. A new rig starts with an empty failure list.
  TSimRig Rig2(FwImage);
  Rig2.Port.ServerDevice.clear();
  Rig2.Port.FailOpen = {"COM2"};
  Rig2.SetPorts({"COM2", "COM3"});
  Rig2.StartUpdate();
  ASSERT_EQ(Rig2.RunUntilIdle(), TRunEnd::Idle);
  ASSERT_EQ(Rig2.View.Failures.size(), 1u);
  EXPECT_EQ(Rig2.View.Failures.front().Reason, TReason::NoAnswer);
}

TEST(ScanFailure, ANewScanForgetsTheLastOne) {
  TSimConfig Config;
  // Only the case of the first letter differs, and that must be enough for WrongDevice.
  Config.Identity = "xEDOSERV" + Config.Identity.substr(8);
  TSimRig Rig(FwImage, Config);
  Rig.SetPorts({"COM1"});
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);
  ASSERT_EQ(Rig.View.Failures.back().Reason, TReason::WrongDevice);
  // Next, Next: the server is unplugged now; silence is all there is.
  Rig.Port.ServerDevice.clear();
  Rig.Link.NextStep();
  Rig.Link.NextStep();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);
  ASSERT_EQ(Rig.View.Failures.size(), 2u);
  // Within one scan a wrong device beats silence, so NoAnswer can only come out if the first
  // scan's reason was dropped.
  EXPECT_EQ(Rig.View.Failures.back().Reason, TReason::NoAnswer);
}

// ----------------------------------------- ports the serial layer refuses

// A port whose devices fail to open the way the serial layer reports it.
class TRefusingPort : public TFakePort {
public:
  std::map<std::string, EComError> Refusals;
  void Open() override {
    const auto It = Refusals.find(Device);
    if (It != Refusals.end()) {
      // TFakePort::Open() is not reached for a refused device, so the attempt is recorded here,
      // before the throw.
      OpenAttempts.push_back(Device);
      // throw copies the stored error, so the entry stays and the device is refused again on the
      // next try.
      throw It->second;
    }
    TFakePort::Open();
  }
};

// Drives a TLink directly over a TRefusingPort. Shown.Out and the tick handler point into the
// object itself, so a rig must not be copied or moved.
struct TRefusalRig {
  TMainState S;
  TRefusingPort Port;
  TFakeTicker Ticker;
  std::vector<TFailure> Failures;
  struct TView : TFakeView {
    std::vector<TFailure> *Out = nullptr;
    void OnFailure(const TFailure &F) override { Out->push_back(F); }
  } Shown;
  // Declared last because it is built from the members above, which must be constructed before it
  // and destroyed after it.
  TLink Link{S, TEngineRig::BlankImage(), Port, Ticker, Shown};

  TRefusalRig() {
    Shown.Out = &Failures;
    Ticker.OnTick = [this] { Link.DoTmr(); };
  }
  // Scans Ports (nobody answers on the ones that open) until not found.
  void Scan(const std::vector<std::string> &Ports) {
    S.PortList = Ports;
    S.Step = stConnectPrompt;
    Link.NextStep();
    // Stops when the scan leaves stConnecting, when Tick() returns false, or after 100000 rounds,
    // so a stuck scan cannot hang the test. The last two can leave S.Step at stConnecting.
    for (int I = 0; I < 100000 && S.Step == stConnecting; ++I)
      if (!Ticker.Tick())
        break;
  }
};

// Message, system code, kind of fault and a detail: here the program holding the port, for Denied
// the group to join. Missing has none.
const EComError Busy("Device or resource busy", 16, TPortFault::Busy, "minicom");
const EComError Denied("Permission denied", 13, TPortFault::NoPermission, "dialout");
const EComError Missing("No such file or directory", 2, TPortFault::Missing);

struct TRefusalCase {
  const char *Name;
  // Devices that refuse to open, with pointers to the constants above, which the case does not
  // own.
  std::vector<std::pair<std::string, const EComError *>> Refused;
  std::vector<std::string> Ports;
  TReason Reason;
  std::string Port;
  std::string Detail;
};

class RefusedPorts : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(RefusedPorts, TheMostUsefulReasonWins) {
  const TRefusalCase &C = GetParam();
  TRefusalRig Rig;
  // emplace copies the error into the port's map; for a device listed twice the first entry would
  // stay.
  for (const auto &[Device, Error] : C.Refused)
    Rig.Port.Refusals.emplace(Device, *Error);
  Rig.Scan(C.Ports);
  ASSERT_EQ(Rig.S.Step, stNotFound);
  ASSERT_EQ(Rig.Failures.size(), 1u);
  const TFailure &F = Rig.Failures.front();
  EXPECT_EQ(F.Reason, C.Reason) << ReasonName(F.Reason);
  EXPECT_EQ(F.Port, C.Port);
  EXPECT_EQ(F.Detail, C.Detail);
  // Refused ports count as tried too, in the order of the list.
  EXPECT_EQ(F.PortsTried, C.Ports);
}

// The ranking is no permission, busy, silence, then a missing device. In the first case /dev/a is
// busy, /dev/b denied and /dev/c silent, and /dev/b wins from the middle. In the third, /dev/a is
// missing and /dev/b opens without an answer, so the port reported is /dev/b.
INSTANTIATE_TEST_SUITE_P(
    Link, RefusedPorts,
    ::testing::Values(
        TRefusalCase{"PermissionBeatsEverything",
                     {{"/dev/a", &Busy}, {"/dev/b", &Denied}},
                     {"/dev/a", "/dev/b", "/dev/c"},
                     TReason::NoPermission,
                     "/dev/b",
                     "dialout"},
        TRefusalCase{"BusyBeatsSilence", {{"/dev/b", &Busy}}, {"/dev/a", "/dev/b"}, TReason::PortBusy, "/dev/b", "minicom"},
        TRefusalCase{"SilenceBeatsAMissingDevice", {{"/dev/a", &Missing}}, {"/dev/a", "/dev/b"}, TReason::NoAnswer, "/dev/b", ""},
        TRefusalCase{"OnlyMissing", {{"/dev/a", &Missing}}, {"/dev/a"}, TReason::PortFailed, "/dev/a", ""}),
    [](const ::testing::TestParamInfo<TRefusalCase> &Info) { return std::string(Info.param.Name); });

TEST(RefusedPorts, TheSystemsMessageAndCodeAreKept) {
  TRefusalRig Rig;
  Rig.Port.Refusals.emplace("/dev/a", Missing);
  Rig.Scan({"/dev/a"});
  ASSERT_EQ(Rig.Failures.size(), 1u);
  // The table above does not compare the message, the code or the kind of fault, so they are
  // checked here.
  EXPECT_EQ(Rig.Failures.front().SysText, "No such file or directory");
  EXPECT_EQ(Rig.Failures.front().SysCode, 2);
  EXPECT_EQ(Rig.Failures.front().Fault, TPortFault::Missing);
}

} // namespace
