// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The console on POSIX systems: the terminal's own size.
#include "console.h"

#include <csignal>

#include <sys/ioctl.h>
#include <unistd.h>

bool IsRedrawTerminal(std::FILE *Out) { return ::isatty(::fileno(Out)) != 0; }

int TerminalWidth(std::FILE *Out) {
  winsize Ws{};
  if (::ioctl(::fileno(Out), TIOCGWINSZ, &Ws) == 0 && Ws.ws_col >= 20)
    return Ws.ws_col;
  return 80;
}

void KeepOnWhenReaderGoes() { std::signal(SIGPIPE, SIG_IGN); }
