// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "ttysysfs.h"

#include <climits>
#include <cstdlib>
#include <fstream>

namespace {

// The number a sysfs attribute holds, within Min..Max; -1 when the file
// cannot be read (it is not there, or the driver refuses to say: the 8250
// driver fails rx_trig_bytes on a UART without a FIFO) or holds no such
// number.
int ReadNumber(const std::string &File, int Min, int Max) {
  std::ifstream In(File);
  long Value = -1;
  if (!(In >> Value) || Value < Min || Value > Max)
    return -1;
  return static_cast<int>(Value);
}

} // namespace

TTtyFiles ReadTtyFiles(const std::string &Device, const std::string &SysRoot) {
  TTtyFiles Files;
  char Real[PATH_MAX];
  if (!::realpath(Device.c_str(), Real))
    return Files;
  const std::string Resolved = Real;
  Files.Name = Resolved.substr(Resolved.find_last_of('/') + 1);
  if (Files.Name.empty())
    return Files;
  const std::string Dir = SysRoot + "/class/tty/" + Files.Name;
  if (const int Ms = ReadNumber(Dir + "/device/latency_timer", 0, 255); Ms >= 0) {
    Files.TimerFile = Dir + "/device/latency_timer";
    Files.TimerMs = Ms;
  }
  if (const int Bytes = ReadNumber(Dir + "/rx_trig_bytes", 1, 256); Bytes >= 0) {
    Files.TriggerFile = Dir + "/rx_trig_bytes";
    Files.TriggerBytes = Bytes;
  }
  return Files;
}

TLineHold TtyLineHold(const std::string &Port, bool LowLatency, const std::string &SysRoot) {
  const TTtyFiles Files = ReadTtyFiles(Port, SysRoot);
  TLineHold Hold;
  Hold.Port = Port;
  Hold.FifoBytes = Files.TriggerBytes;
  if (Files.TriggerBytes > 1) {
    Hold.Fix = THoldFix::FifoTrigger;
    Hold.SysFile = Files.TriggerFile;
    return Hold;
  }
  Hold.Fix = LowLatency ? THoldFix::LowLatencyOn : THoldFix::LowLatencyOff;
  Hold.TimerMs = Files.TimerMs;
  Hold.SysFile = Files.TimerFile;
  return Hold;
}
