// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What xedo-update needs to know about the console it writes to: whether
// the stream is a terminal that takes the control sequences of the redrawn
// lines, how wide it is, and that a reader going away does not end the
// program. One file per system (console_posix.cpp, console_win.cpp).
#pragma once

#include <cstdio>

// True when Out is a terminal that the redrawn lines can be written to. On
// Windows this switches on the console's processing of the control
// sequences, and is false where that fails (then plain lines are written).
bool IsRedrawTerminal(std::FILE *Out);

// The width in columns of the terminal Out writes to; 80 when it is not a
// terminal or reports less than 20.
int TerminalWidth(std::FILE *Out);

// A reader of the program's output that went away (the other end of a pipe
// closed) must not end the program in mid-update: a write then only fails.
// On POSIX systems SIGPIPE is ignored; Windows ends no program for that.
void KeepOnWhenReaderGoes();
