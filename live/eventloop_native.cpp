// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The event loop on Windows and the other systems: Qt has one loop there,
// the system's own, and it stays as it is.
#include "eventloop.h"

void ChooseEventLoop() {}
