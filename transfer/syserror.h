// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The system's own words for one of its error codes, for the messages of
// the serial layer and of the history. One file per system
// (syserror_posix.cpp, syserror_win.cpp).
#pragma once

#include <string>

// The words for Code (errno, or GetLastError() on Windows) as Qt words the
// system's errors: in the user's language, without a line end, UTF-8.
// Empty when the system has none for Code (a code Windows has no message
// for); the caller says what it says then.
std::string SystemErrorText(int Code);
