#include "portnames.h"

#include <QSerialPortInfo>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

#if defined(__unix__)
#include <sys/stat.h>
#endif

namespace {

TConsoleSource ConsoleSource;
TPortSource PortSource;

#if defined(__linux__)
const char *const ActiveConsolesFile = "/sys/class/tty/console/active";
#endif

std::vector<std::string> SystemConsoles() {
#if defined(__linux__)
  return ReadActiveConsoles(ActiveConsolesFile);
#else
  return {};
#endif
}

std::vector<std::string> SystemPorts() {
  std::vector<std::string> Ports;
  for (const QSerialPortInfo &Info : QSerialPortInfo::availablePorts())
    Ports.push_back(Info.systemLocation().toStdString());
  return Ports;
}

// The path with every symbolic link of its existing part resolved.
std::filesystem::path Resolved(const std::string &Path) {
  std::error_code Err;
  std::filesystem::path P = std::filesystem::weakly_canonical(Path, Err);
  return Err ? std::filesystem::path(Path).lexically_normal() : P;
}

} // namespace

std::string DevicePath(const std::string &Name) {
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
  return Name;
}

std::vector<std::string> ReadActiveConsoles(const std::string &ActiveFile) {
  std::vector<std::string> Result;
  std::ifstream In(ActiveFile);
  std::string Word;
  while (In >> Word)
    Result.push_back(Word.front() == '/' ? Word : "/dev/" + Word);
  return Result;
}

void SetConsoleSource(TConsoleSource Source) { ConsoleSource = std::move(Source); }

std::vector<std::string> ConsoleDevices() { return ConsoleSource ? ConsoleSource() : SystemConsoles(); }

bool SameDevice(const std::string &A, const std::string &B) {
#if defined(__unix__)
  struct stat StA, StB;
  if (::stat(A.c_str(), &StA) == 0 && ::stat(B.c_str(), &StB) == 0) {
    if (S_ISCHR(StA.st_mode) || S_ISBLK(StA.st_mode))
      return (StA.st_mode & S_IFMT) == (StB.st_mode & S_IFMT) && StA.st_rdev == StB.st_rdev;
    return StA.st_dev == StB.st_dev && StA.st_ino == StB.st_ino;
  }
#endif
  // One of them is missing (or there are no device numbers): compare the
  // names with their links resolved as far as they go.
  return Resolved(A) == Resolved(B);
}

bool IsConsoleDevice(const std::string &Path, const std::vector<std::string> &Consoles) {
  for (const std::string &Console : Consoles)
    if (SameDevice(Path, Console))
      return true;
  return false;
}

bool IsConsoleDevice(const std::string &Path) { return IsConsoleDevice(Path, ConsoleDevices()); }

std::vector<std::string> LeaveOutConsoles(const std::vector<std::string> &Ports,
                                          const std::vector<std::string> &Consoles) {
  std::vector<std::string> Result;
  for (const std::string &Port : Ports)
    if (!IsConsoleDevice(Port, Consoles))
      Result.push_back(Port);
  return Result;
}

void SetPortSource(TPortSource Source) { PortSource = std::move(Source); }

std::vector<std::string> EnumSerialPorts() {
  return LeaveOutConsoles(PortSource ? PortSource() : SystemPorts(), ConsoleDevices());
}
