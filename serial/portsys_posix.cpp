// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The serial layer's system part on POSIX systems: errno codes, device
// groups, the holder of a busy device found through the lock file and /proc,
// the tty driver requests, the COM names of the serial ports, the consoles
// and the device numbers. What only Linux has (the pseudo-terminals' device
// numbers, the low-latency request, /dev/ttyS names, the active consoles) is
// kept to Linux within this file; other POSIX systems go without it.
#include "portsys.h"
#include "portnames.h"
#include "syserror.h"
#include "ttysysfs.h"

#include <QSerialPortInfo>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#endif

namespace {

// Directories where Qt Serial Port (and other programs following the same
// custom) keep the lock file of a device, in the order Qt looks at them.
const char *const LockDirs[] = {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp",
                                "/var/tmp",  "/var/lock/lockdev", "/run/lock"};

// Bounds of the search through the process table: it gives up rather than
// keep a user waiting for a name that only decorates a message.
constexpr int MaxProcesses = 65536;
constexpr int MaxFdsPerProcess = 4096;
constexpr auto MaxSearchTime = std::chrono::milliseconds(200);

// The name of the lock file Qt makes for a device: the path without "/dev/",
// each '/' turned into '_', after "LCK..".
std::string LockFileName(const std::string &Path) {
  std::string Name = Path.compare(0, 5, "/dev/") == 0 ? Path.substr(5) : Path;
  for (char &C : Name)
    if (C == '/')
      C = '_';
  return "LCK.." + Name;
}

// A process number written as plain digits; 0 when it is none.
pid_t ParsePid(const std::string &Text) {
  std::size_t First = Text.find_first_not_of(" \t");
  if (First == std::string::npos)
    return 0;
  std::size_t Last = Text.find_first_not_of("0123456789", First);
  if (Last == std::string::npos)
    Last = Text.size();
  long Pid = 0;
  const auto [End, Err] = std::from_chars(Text.data() + First, Text.data() + Last, Pid);
  return Err == std::errc() && End != Text.data() + First && Pid > 0 && Pid <= INT_MAX ? static_cast<pid_t>(Pid) : 0;
}

// The short name of a running process (its "comm"); empty when it is gone.
std::string ProgramOf(pid_t Pid) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/comm");
  std::string Name;
  std::getline(In, Name);
  return Name;
}

// True when some lock directory holds a lock file of the device.
bool HasLockFile(const std::string &Path) {
  const std::string File = LockFileName(Path);
  struct stat St;
  for (const char *Dir : LockDirs)
    if (::lstat((std::string(Dir) + "/" + File).c_str(), &St) == 0)
      return true;
  return false;
}

// The program named by a live lock file of the device.
std::string LockHolder(const std::string &Path) {
  const std::string File = LockFileName(Path);
  for (const char *Dir : LockDirs) {
    std::ifstream In(std::string(Dir) + "/" + File);
    if (!In)
      continue;
    // Qt writes the number as text on the first line; the old UUCP custom
    // also wrote it as a binary int. Only the text form is read.
    std::string Line;
    std::getline(In, Line);
    if (const pid_t Pid = ParsePid(Line); Pid != 0)
      if (std::string Name = ProgramOf(Pid); !Name.empty())
        return Name;
  }
  return {};
}

// The first process found with the device open. Only links into /dev are
// looked at, so no slow file system is ever touched.
std::string OpenHolder(const std::string &Path) {
  struct stat Dev;
  if (::stat(Path.c_str(), &Dev) != 0 || !S_ISCHR(Dev.st_mode))
    return {};
  DIR *Proc = ::opendir("/proc");
  if (!Proc)
    return {};
  const auto Deadline = std::chrono::steady_clock::now() + MaxSearchTime;
  std::string Found;
  int Processes = 0;
  while (const dirent *P = ::readdir(Proc)) {
    if (++Processes > MaxProcesses || std::chrono::steady_clock::now() > Deadline)
      break;
    const pid_t Pid = ParsePid(P->d_name);
    if (Pid == 0 || std::to_string(Pid) != P->d_name)
      continue;
    const std::string FdDir = "/proc/" + std::to_string(Pid) + "/fd";
    DIR *Fds = ::opendir(FdDir.c_str()); // fails for other users' processes
    if (!Fds)
      continue;
    int Count = 0;
    while (const dirent *F = ::readdir(Fds)) {
      if (++Count > MaxFdsPerProcess)
        break;
      if (F->d_name[0] == '.')
        continue;
      const std::string Link = FdDir + "/" + F->d_name;
      char Target[PATH_MAX];
      const ssize_t N = ::readlink(Link.c_str(), Target, sizeof Target - 1);
      if (N < 5 || std::memcmp(Target, "/dev/", 5) != 0)
        continue;
      struct stat St;
      if (::stat(Link.c_str(), &St) == 0 && S_ISCHR(St.st_mode) && St.st_rdev == Dev.st_rdev) {
        Found = ProgramOf(Pid);
        break;
      }
    }
    ::closedir(Fds);
    if (!Found.empty())
      break;
  }
  ::closedir(Proc);
  return Found;
}

} // namespace

namespace PortSys {

int LastError() { return errno; }

std::string SystemMessage(int Code) { return SystemErrorText(Code); }

int MissingCode() { return ENOENT; }

int LineFailedCode() { return EIO; }

int CodeOfKind(QSerialPort::SerialPortError Kind) {
  switch (Kind) {
  case QSerialPort::DeviceNotFoundError:
    return ENOENT;
  case QSerialPort::PermissionError: // the device is locked by another program
  case QSerialPort::OpenError:
    return EBUSY;
  case QSerialPort::UnsupportedOperationError:
    return EINVAL;
  case QSerialPort::TimeoutError:
    return ETIMEDOUT;
  case QSerialPort::NotOpenError:
    return EBADF;
  default:
    return EIO;
  }
}

// A line that hung up reads as end of file, which sets no code at all; these
// are the codes with which a read or write says the device is gone.
bool IsLineGoneCode(int Code) { return Code == EIO || Code == ENXIO || Code == ENODEV || Code == EPIPE; }

TPortFault FaultOfCode(int Code) {
  switch (Code) {
  case EACCES:
  case EPERM:
    return TPortFault::NoPermission;
  case EBUSY:
    return TPortFault::Busy;
  case ENOENT:
  case ENXIO:
    return TPortFault::Missing;
  case ENODEV:
  case EIO:
    return TPortFault::Gone;
  case ENOTTY: // the terminal requests do not apply: no serial device
    return TPortFault::NotSerial;
  default:
    return TPortFault::Other;
  }
}

int CheckDevice(const std::string &Path) {
  // A serial port is a character device (a pseudo-terminal's slave side
  // too); a file or a directory is not, and opening it would only fail at
  // the first terminal request.
  struct stat St;
  if (::stat(Path.c_str(), &St) != 0)
    return errno;
  return S_ISCHR(St.st_mode) ? 0 : ENOTTY;
}

std::string DeviceGroup(const std::string &Path) {
  struct stat St;
  if (::stat(Path.c_str(), &St) != 0)
    return {};
  long Size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> Buf(static_cast<std::size_t>(Size > 0 ? Size : 4096));
  group Group;
  group *Result = nullptr;
  int Err;
  while ((Err = ::getgrgid_r(St.st_gid, &Group, Buf.data(), Buf.size(), &Result)) == ERANGE && Buf.size() < (1u << 20))
    Buf.resize(Buf.size() * 2);
  if (Err == 0 && Result && Result->gr_name && *Result->gr_name)
    return Result->gr_name;
  return std::to_string(St.st_gid);
}

std::string DeviceHolder(const std::string &Path) {
  std::string Name = LockHolder(Path);
  return Name.empty() ? OpenHolder(Path) : Name;
}

EComError ErrorOf(int Code, const std::string &Path) {
  const TPortFault Fault = FaultOfCode(Code);
  // The system's words for it ("Inappropriate ioctl for device") name the
  // request that failed, not what is wrong with the port.
  if (Fault == TPortFault::NotSerial)
    return EComError("not a serial port", Code, Fault);
  std::string Detail;
  if (Fault == TPortFault::NoPermission)
    Detail = DeviceGroup(Path);
  else if (Fault == TPortFault::Busy)
    Detail = DeviceHolder(Path);
  return EComError(SystemMessage(Code), Code, Fault, std::move(Detail));
}

EComError LockError(const std::string &Path) {
  // Qt takes the lock before it opens the device, so a device this user may
  // not open at all fails here as well: that is the more useful thing to say.
  if (::faccessat(AT_FDCWD, Path.c_str(), R_OK | W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM))
    return ErrorOf(errno, Path);
  // Qt also fails this way when no lock directory may be written: with
  // neither a lock file nor a holder to show for it, the device is not
  // busy, and the fault is the lock directory's permission.
  std::string Holder = DeviceHolder(Path);
  if (Holder.empty() && !HasLockFile(Path))
    return EComError(SystemMessage(EACCES), EACCES, TPortFault::Other);
  return EComError(SystemMessage(EBUSY), EBUSY, TPortFault::Busy, std::move(Holder));
}

bool IsPseudoTerminal([[maybe_unused]] TPortHandle Handle) {
#if defined(__linux__)
  struct stat St;
  if (::fstat(static_cast<int>(Handle), &St) != 0 || !S_ISCHR(St.st_mode))
    return false;
  const unsigned Major = major(St.st_rdev);
  return Major >= 136 && Major <= 143;
#else
  return false;
#endif
}

TLowLatency AskLowLatency([[maybe_unused]] TPortHandle Handle) {
#if defined(__linux__)
  // Set when the flag reads back as set: a driver that does not know the
  // request fails it, or quietly drops the flag.
  struct serial_struct Ser;
  const int Fd = static_cast<int>(Handle);
  if (::ioctl(Fd, TIOCGSERIAL, &Ser) != 0)
    return TLowLatency::Refused;
  if (Ser.flags & ASYNC_LOW_LATENCY)
    return TLowLatency::Taken;
  Ser.flags |= ASYNC_LOW_LATENCY;
  if (::ioctl(Fd, TIOCSSERIAL, &Ser) != 0 || ::ioctl(Fd, TIOCGSERIAL, &Ser) != 0)
    return TLowLatency::Refused;
  return Ser.flags & ASYNC_LOW_LATENCY ? TLowLatency::Set : TLowLatency::Refused;
#else
  return TLowLatency::NotAsked;
#endif
}

void RestoreLowLatency([[maybe_unused]] TPortHandle Handle, TLowLatency Asked) {
#if defined(__linux__)
  if (Asked != TLowLatency::Set)
    return;
  // Only the flag this program set is taken back; a device that has gone
  // fails the request, and there is nothing left to restore.
  struct serial_struct Ser;
  const int Fd = static_cast<int>(Handle);
  if (::ioctl(Fd, TIOCGSERIAL, &Ser) != 0 || !(Ser.flags & ASYNC_LOW_LATENCY))
    return;
  Ser.flags &= ~ASYNC_LOW_LATENCY;
  (void)::ioctl(Fd, TIOCSSERIAL, &Ser);
#endif
}

// The fix on Linux follows the driver's answer and what sysfs shows of the
// device the name leads to (ttysysfs.h): a UART's receive FIFO that holds
// every answer, else a driver that refused the request wants it given by
// hand (setserial), and one that took it may still hold bytes in the
// adapter, whose timer ftdi_sio shows in sysfs.
TLineHold LineHold(const std::string &Path, TLowLatency Asked) {
  return TtyLineHold(Path, Asked == TLowLatency::Taken || Asked == TLowLatency::Set);
}

bool WriteNow(TPortHandle Handle, std::uint8_t Byte) {
  const char C = static_cast<char>(Byte);
  ssize_t N = 0;
  do
    N = ::write(static_cast<int>(Handle), &C, 1);
  while (N < 0 && errno == EINTR);
  return N == 1;
}

std::string ComDevice([[maybe_unused]] const std::string &Name) {
#if defined(__linux__)
  // "COM" and a number 1..256 written without leading zeros.
  if (Name.size() > 3 && Name.size() <= 6 && Name.compare(0, 3, "COM") == 0 && Name[3] != '0') {
    unsigned N = 0;
    const char *First = Name.data() + 3, *Last = Name.data() + Name.size();
    auto [End, Err] = std::from_chars(First, Last, N);
    if (Err == std::errc() && End == Last && N >= 1 && N <= 256)
      return "/dev/ttyS" + std::to_string(N - 1);
  }
#endif
  return {};
}

std::string OpenPath(const std::string &Path) {
  std::error_code Err;
  const std::filesystem::path Full = std::filesystem::absolute(Path, Err);
  return Err ? Path : Full.string();
}

std::string DeviceFile(const std::string &Path) {
  std::error_code Err;
  const std::filesystem::path Device = std::filesystem::canonical(Path, Err);
  return Err ? Path : Device.string();
}

std::vector<std::string> ActiveConsoles() {
#if defined(__linux__)
  return ReadActiveConsoles("/sys/class/tty/console/active");
#else
  return {};
#endif
}

std::string ListedName(const QSerialPortInfo &Info) { return Info.systemLocation().toStdString(); }

int SameDeviceNumber(const std::string &A, const std::string &B) {
  struct stat StA, StB;
  if (::stat(A.c_str(), &StA) != 0 || ::stat(B.c_str(), &StB) != 0)
    return -1;
  if (S_ISCHR(StA.st_mode) || S_ISBLK(StA.st_mode))
    return (StA.st_mode & S_IFMT) == (StB.st_mode & S_IFMT) && StA.st_rdev == StB.st_rdev ? 1 : 0;
  return StA.st_dev == StB.st_dev && StA.st_ino == StB.st_ino ? 1 : 0;
}

} // namespace PortSys
