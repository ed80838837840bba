// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The system's words for an errno code: strerror's, which names an unknown
// code itself ("Unknown error 1234").
#include "syserror.h"

#include <system_error>

std::string SystemErrorText(int Code) { return std::system_category().message(Code); }
