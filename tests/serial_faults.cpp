// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What the serial layer makes of the system's errors: the kind of fault, the
// group that owns a device this user may not open, and the program that
// holds a busy device. Real failures, on pseudo-terminals: a permission
// failure through a child process without root's rights, a busy port held
// by another process.
#include "portcheck.h"
#include "portsys.h"
#include "qtcomport.h"
#include "serial_pty.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// ------------------------------------------------------------ the table

struct TCodeCase {
  const char *Name;
  int Code;
  TPortFault Fault;
};

class FaultOfCodeTest : public ::testing::TestWithParam<TCodeCase> {};

TEST_P(FaultOfCodeTest, MapsTheSystemsCode) { EXPECT_EQ(PortSys::FaultOfCode(GetParam().Code), GetParam().Fault); }

INSTANTIATE_TEST_SUITE_P(Codes, FaultOfCodeTest,
                         ::testing::Values(TCodeCase{"EACCES", EACCES, TPortFault::NoPermission},
                                           TCodeCase{"EPERM", EPERM, TPortFault::NoPermission},
                                           TCodeCase{"EBUSY", EBUSY, TPortFault::Busy},
                                           TCodeCase{"ENOENT", ENOENT, TPortFault::Missing},
                                           TCodeCase{"ENXIO", ENXIO, TPortFault::Missing},
                                           TCodeCase{"ENODEV", ENODEV, TPortFault::Gone},
                                           TCodeCase{"EIO", EIO, TPortFault::Gone},
                                           TCodeCase{"ENOTTY", ENOTTY, TPortFault::NotSerial},
                                           TCodeCase{"EINVAL", EINVAL, TPortFault::Other},
                                           TCodeCase{"EAGAIN", EAGAIN, TPortFault::Other},
                                           TCodeCase{"None", 0, TPortFault::Other}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST(ErrorOf, KeepsTheSystemsMessageAndCode) {
  for (int Code : {EACCES, EBUSY, ENOENT, EIO}) {
    const EComError E = PortSys::ErrorOf(Code, "/dev/xedo-no-such-port");
    EXPECT_EQ(E.ErrorCode(), Code);
    EXPECT_EQ(std::string(E.what()), std::system_category().message(Code));
    EXPECT_EQ(E.Fault(), PortSys::FaultOfCode(Code));
  }
  // The system's words for a terminal request that does not apply name the
  // request, not the port's fault.
  const EComError E = PortSys::ErrorOf(ENOTTY, "/dev/null");
  EXPECT_EQ(E.ErrorCode(), ENOTTY);
  EXPECT_EQ(std::string(E.what()), "not a serial port");
  EXPECT_EQ(E.Fault(), TPortFault::NotSerial);
}

// ------------------------------------------------ groups of the devices

// The number of a group with Name; -1 when the system has none.
gid_t GroupId(const char *Name) {
  const group *G = ::getgrnam(Name);
  return G ? G->gr_gid : static_cast<gid_t>(-1);
}

// A group number no group has.
gid_t UnnamedGroup() {
  gid_t Gid = 4242;
  while (::getgrgid(Gid))
    ++Gid;
  return Gid;
}

TEST(DeviceGroup, IsTheGroupThatOwnsTheDevice) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "changing a device's group needs root";
  TPty Pty;
  for (const char *Name : {"dialout", "uucp", "tty"}) {
    const gid_t Gid = GroupId(Name);
    if (Gid == static_cast<gid_t>(-1))
      continue;
    ASSERT_EQ(::chown(Pty.Path().c_str(), 0, Gid), 0);
    EXPECT_EQ(PortSys::DeviceGroup(Pty.Path()), Name);
    const EComError E = PortSys::ErrorOf(EACCES, Pty.Path());
    EXPECT_EQ(E.Fault(), TPortFault::NoPermission);
    EXPECT_EQ(E.Detail(), Name);
  }
  // A group without a name is told by its number.
  const gid_t Gid = UnnamedGroup();
  ASSERT_EQ(::chown(Pty.Path().c_str(), 0, Gid), 0);
  EXPECT_EQ(PortSys::DeviceGroup(Pty.Path()), std::to_string(Gid));
  EXPECT_EQ(PortSys::DeviceGroup("/dev/xedo-no-such-port"), "");
}

// ------------------------------------------------ holders of the devices

// The lock file another program following Qt's custom would leave for Path.
class TLockFile {
public:
  TLockFile(const std::string &Path, qint64 Pid) {
    std::string Name = Path.substr(5); // without "/dev/"
    for (char &C : Name)
      if (C == '/')
        C = '_';
    File = "/var/lock/LCK.." + Name;
    std::ofstream(File) << Pid << "\nsomeprogram\nsomehost\n";
  }
  ~TLockFile() { std::remove(File.c_str()); }
  TLockFile(const TLockFile &) = delete;
  TLockFile &operator=(const TLockFile &) = delete;

private:
  std::string File;
};

TEST(DeviceHolder, IsTheLiveProgramNamedByTheLockFile) {
  if (::access("/var/lock", W_OK) != 0)
    GTEST_SKIP() << "no lock directory to write to";
  TPty Pty;
  QProcess Sleeper;
  Sleeper.start(QStringLiteral("sleep"), {QStringLiteral("600")});
  ASSERT_TRUE(Sleeper.waitForStarted(PortCheck::LimitMs));
  {
    TLockFile Lock(Pty.Path(), Sleeper.processId());
    EXPECT_EQ(PortSys::DeviceHolder(Pty.Path()), "sleep");
    EXPECT_EQ(PortSys::ErrorOf(EBUSY, Pty.Path()).Detail(), "sleep");
  }
  // A lock left by a program that has ended names nobody.
  const qint64 Gone = Sleeper.processId();
  Sleeper.kill();
  ASSERT_TRUE(Sleeper.waitForFinished(PortCheck::LimitMs));
  TLockFile Stale(Pty.Path(), Gone);
  EXPECT_EQ(PortSys::DeviceHolder(Pty.Path()), "");
}

TEST(DeviceHolder, IsTheProgramThatHasTheDeviceOpen) {
  TPty Pty, Other;
  PortCheck::THolder Holder({QStringLiteral("hold-excl"), QString::fromStdString(Pty.Path()), QStringLiteral("sleep"),
                             QStringLiteral("600")},
                            false);
  ASSERT_TRUE(Holder.IsHolding());
  // exec has run once the name is no longer the holder's own.
  ASSERT_TRUE(WaitUntil([&] { return PortSys::DeviceHolder(Pty.Path()) == "sleep"; }));
  EXPECT_EQ(PortSys::DeviceHolder(Other.Path()), "") << "a device nobody holds";
  EXPECT_EQ(PortSys::DeviceHolder("/dev/xedo-no-such-port"), "");
}

// Qt's refusal for a lock: busy when there is a lock file or a holder to
// show for it, otherwise no lock could be made at all.
TEST(LockError, IsBusyOnlyWithALockOrAHolder) {
  if (::access("/var/lock", W_OK) != 0)
    GTEST_SKIP() << "no lock directory to write to";
  TPty Pty;
  const EComError NoLock = PortSys::LockError(Pty.Path());
  EXPECT_EQ(NoLock.Fault(), TPortFault::Other);
  EXPECT_EQ(NoLock.ErrorCode(), EACCES);

  QProcess Sleeper;
  Sleeper.start(QStringLiteral("sleep"), {QStringLiteral("600")});
  ASSERT_TRUE(Sleeper.waitForStarted(PortCheck::LimitMs));
  {
    TLockFile Lock(Pty.Path(), Sleeper.processId());
    const EComError Locked = PortSys::LockError(Pty.Path());
    EXPECT_EQ(Locked.Fault(), TPortFault::Busy);
    EXPECT_EQ(Locked.ErrorCode(), EBUSY);
    EXPECT_EQ(Locked.Detail(), "sleep");
  }
  // A lock whose program cannot be named still makes the device busy.
  TLockFile Unnamed(Pty.Path(), 0);
  const EComError Anonymous = PortSys::LockError(Pty.Path());
  EXPECT_EQ(Anonymous.Fault(), TPortFault::Busy);
  EXPECT_EQ(Anonymous.Detail(), "");
  Sleeper.kill();
  Sleeper.waitForFinished(PortCheck::LimitMs);
}

// ------------------------------------- opening as another user or program

struct TUserCase {
  const char *Name;
  const char *Group; // the device's group: a name, "" for a group without one
  mode_t Mode;
  const char *Fault; // what the child reports; "" when it opens the device
};

class OrdinaryUserTest : public ::testing::TestWithParam<TUserCase> {
protected:
  void SetUp() override {
    if (const std::string Why = PortCheck::NoOrdinaryUser(); !Why.empty())
      GTEST_SKIP() << Why;
  }
};

// A device owned by root and a group: an ordinary user who is not in the
// group may not open it, and is told which group may.
TEST_P(OrdinaryUserTest, OpensOrIsToldTheDevicesGroup) {
  const TUserCase &C = GetParam();
  TPty Pty;
  gid_t Gid = *C.Group ? GroupId(C.Group) : UnnamedGroup();
  if (Gid == static_cast<gid_t>(-1))
    GTEST_SKIP() << "no group " << C.Group << " here";
  ASSERT_EQ(::chown(Pty.Path().c_str(), 0, Gid), 0);
  ASSERT_EQ(::chmod(Pty.Path().c_str(), C.Mode), 0);

  auto Out = PortCheck::Run({QStringLiteral("open"), QString::fromStdString(Pty.Path())}, true);
  ASSERT_EQ(Out.count("run"), 0u) << "the child did not end";
  if (!*C.Fault) {
    EXPECT_EQ(Out.count("opened"), 1u) << Out["message"];
    EXPECT_EQ(Out["exit"], "0");
    return;
  }
  EXPECT_EQ(Out["fault"], C.Fault) << Out["message"];
  EXPECT_EQ(Out["code"], std::to_string(EACCES));
  EXPECT_EQ(Out["message"], std::system_category().message(EACCES));
  EXPECT_EQ(Out["detail"], *C.Group ? std::string(C.Group) : std::to_string(Gid));
  EXPECT_EQ(Out["exit"], "1");
}

INSTANTIATE_TEST_SUITE_P(Devices, OrdinaryUserTest,
                         ::testing::Values(TUserCase{"DialoutGroup", "dialout", 0660, "no-permission"},
                                           TUserCase{"UucpGroup", "uucp", 0660, "no-permission"},
                                           TUserCase{"GroupWithoutName", "", 0660, "no-permission"},
                                           TUserCase{"OwnerOnly", "dialout", 0600, "no-permission"},
                                           // the same user opens a device open to everyone
                                           TUserCase{"OpenToEveryone", "dialout", 0666, ""}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(OrdinaryUserTest, MissingDeviceIsMissing) {
  auto Out = PortCheck::Run({QStringLiteral("open"), QStringLiteral("/dev/xedo-no-such-port")}, true);
  EXPECT_EQ(Out["fault"], "missing");
  EXPECT_EQ(Out["code"], std::to_string(ENOENT));
  EXPECT_EQ(Out["detail"], "");
}

// Another program holds the port through the serial layer (and with it Qt's
// lock file): busy, with that program's name.
TEST(BusyPort, HeldThroughTheSerialLayerByAnotherProgram) {
  TPty Pty;
  TQtComPort Port;
  Port.SetDeviceName(Pty.Path());
  {
    PortCheck::THolder Holder({QStringLiteral("hold"), QString::fromStdString(Pty.Path())}, false);
    ASSERT_TRUE(Holder.IsHolding());
    try {
      Port.Open();
      ADD_FAILURE() << "opened a port another program holds";
    } catch (const EComError &E) {
      EXPECT_EQ(E.Fault(), TPortFault::Busy) << E.what();
      EXPECT_EQ(E.ErrorCode(), EBUSY);
      EXPECT_EQ(std::string(E.what()), std::system_category().message(EBUSY));
      EXPECT_EQ(E.Detail(), "xedo-portcheck");
    }
    EXPECT_FALSE(Port.IsOpen());
  }
  // Once it has let go the port opens.
  EXPECT_NO_THROW(Port.Open());
  EXPECT_TRUE(Port.IsOpen());
}

// A program of the same ordinary user has the device open exclusively
// (TIOCEXCL, which root would ignore), without any lock file.
TEST_F(OrdinaryUserTest, HeldExclusivelyByAnotherProgramIsBusyWithItsName) {
  TPty Pty;
  ASSERT_EQ(::chmod(Pty.Path().c_str(), 0666), 0);
  PortCheck::THolder Holder({QStringLiteral("hold-excl"), QString::fromStdString(Pty.Path()), QStringLiteral("sleep"),
                             QStringLiteral("600")},
                            true);
  ASSERT_TRUE(Holder.IsHolding());
  ASSERT_TRUE(WaitUntil([&] { return PortSys::DeviceHolder(Pty.Path()) == "sleep"; }));

  auto Out = PortCheck::Run({QStringLiteral("open"), QString::fromStdString(Pty.Path())}, true);
  EXPECT_EQ(Out["fault"], "busy") << Out["message"];
  EXPECT_EQ(Out["code"], std::to_string(EBUSY));
  EXPECT_EQ(Out["message"], std::system_category().message(EBUSY));
  EXPECT_EQ(Out["detail"], "sleep");
}

// Qt takes its lock before it opens the device; a user who may not open the
// device at all is told so, not that it is busy.
TEST_F(OrdinaryUserTest, LockedAndNotPermittedIsNoPermission) {
  TPty Pty;
  ASSERT_EQ(::chown(Pty.Path().c_str(), 0, GroupId("dialout")), 0);
  ASSERT_EQ(::chmod(Pty.Path().c_str(), 0660), 0);
  PortCheck::THolder Holder({QStringLiteral("hold"), QString::fromStdString(Pty.Path())}, false);
  ASSERT_TRUE(Holder.IsHolding());

  auto Out = PortCheck::Run({QStringLiteral("open"), QString::fromStdString(Pty.Path())}, true);
  EXPECT_EQ(Out["fault"], "no-permission") << Out["message"];
  EXPECT_EQ(Out["detail"], "dialout");
}

} // namespace
