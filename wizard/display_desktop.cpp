// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The display on Windows (and macOS): a program started in a user's session
// always has the desktop to show its window on.
#include "application.h"

bool HasDisplay() { return true; }
