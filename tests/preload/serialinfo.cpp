// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// A serial driver's settings for pseudo-terminals, loaded with LD_PRELOAD
// into the programs under test: TIOCGSERIAL and TIOCSSERIAL, which the kernel
// refuses on a pseudo-terminal, answered from a record that outlives the
// program's descriptors and the program itself, as a real driver keeps a
// port's flags (ASYNC_LOW_LATENCY among them) from one open to the next.
//
// The record is the file named by XEDO_SERIAL_INFO, one line for each
// change of a device's flags:
//
//     <major>:<minor> <flags in hex>
//
// the last line of a device being its flags now (none: 0). A test writes a
// line to give a device flags before the program runs, and reads what the
// program left. Without XEDO_SERIAL_INFO, and on anything but a
// pseudo-terminal, every request goes to the system unchanged.
#include <dlfcn.h>

#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using TIoctl = int (*)(int, unsigned long, ...);

// The device number of a pseudo-terminal slave; 0 for anything else.
dev_t PtyDevice(int Fd) {
  struct stat St;
  if (fstat(Fd, &St) != 0 || !S_ISCHR(St.st_mode))
    return 0;
  const unsigned Major = major(St.st_rdev);
  return Major >= 136 && Major <= 143 ? St.st_rdev : 0;
}

// The flags the record holds for Device: its last line, else 0. The record
// is locked by the caller.
int RecordedFlags(int RecordFd, dev_t Device) {
  char Want[32];
  snprintf(Want, sizeof Want, "%u:%u ", major(Device), minor(Device));
  FILE *In = fdopen(dup(RecordFd), "r");
  if (!In)
    return 0;
  rewind(In);
  int Flags = 0;
  char Line[128];
  while (fgets(Line, sizeof Line, In))
    if (strncmp(Line, Want, strlen(Want)) == 0)
      Flags = static_cast<int>(strtol(Line + strlen(Want), nullptr, 16));
  fclose(In);
  return Flags;
}

} // namespace

extern "C" int ioctl(int Fd, unsigned long Request, ...) noexcept {
  static const TIoctl Real = reinterpret_cast<TIoctl>(dlsym(RTLD_NEXT, "ioctl"));
  va_list Args;
  va_start(Args, Request);
  void *Arg = va_arg(Args, void *);
  va_end(Args);

  const char *Record = getenv("XEDO_SERIAL_INFO");
  const dev_t Device = (Request == TIOCGSERIAL || Request == TIOCSSERIAL) && Record && *Record ? PtyDevice(Fd) : 0;
  if (Device == 0)
    return Real(Fd, Request, Arg);
  if (!Arg) {
    errno = EFAULT;
    return -1;
  }
  const int RecordFd = open(Record, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (RecordFd < 0) {
    errno = EIO;
    return -1;
  }
  flock(RecordFd, LOCK_EX);
  const int Flags = RecordedFlags(RecordFd, Device);
  auto *Ser = static_cast<serial_struct *>(Arg);
  if (Request == TIOCGSERIAL) {
    memset(Ser, 0, sizeof *Ser);
    Ser->type = PORT_16550A;
    Ser->line = static_cast<int>(minor(Device));
    Ser->baud_base = 115200;
    Ser->xmit_fifo_size = 16;
    Ser->flags = Flags;
  } else if (Ser->flags != Flags) {
    char Line[64];
    const int N = snprintf(Line, sizeof Line, "%u:%u %x\n", major(Device), minor(Device),
                           static_cast<unsigned>(Ser->flags));
    if (write(RecordFd, Line, static_cast<size_t>(N)) != N) {
      // a lost line shows in the test
    }
  }
  flock(RecordFd, LOCK_UN);
  close(RecordFd);
  return 0;
}
