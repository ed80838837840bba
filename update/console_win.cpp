// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The console on Windows: the console's screen buffer behind the stream,
// whose window gives the width; its virtual-terminal processing is switched
// on for the redrawn lines. A stream redirected to a file or a pipe, or a
// console too old for control sequences, gets plain lines.
#include "console.h"

#include <io.h>
#include <windows.h>

namespace {

HANDLE ConsoleOf(std::FILE *Out) {
  const HANDLE Handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(Out)));
  DWORD Mode = 0;
  if (Handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(Handle, &Mode))
    return nullptr;
  return Handle;
}

} // namespace

bool IsRedrawTerminal(std::FILE *Out) {
  const HANDLE Console = ConsoleOf(Out);
  DWORD Mode = 0;
  if (Console == nullptr || !::GetConsoleMode(Console, &Mode))
    return false;
  if (Mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
    return true;
  return ::SetConsoleMode(Console, Mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int TerminalWidth(std::FILE *Out) {
  const HANDLE Console = ConsoleOf(Out);
  CONSOLE_SCREEN_BUFFER_INFO Info{};
  if (Console == nullptr || !::GetConsoleScreenBufferInfo(Console, &Info))
    return 80;
  const int Width = Info.srWindow.Right - Info.srWindow.Left + 1;
  return Width >= 20 ? Width : 80;
}

void KeepOnWhenReaderGoes() {}
