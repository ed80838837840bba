// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The event loop a program of the engine runs on, chosen before its
// application object exists.
#pragma once

// On Linux Qt's own loop rather than GLib's, which wakes itself several
// times for every byte written and so slows the one-byte exchange with the
// server; elsewhere the system's loop as it is. A choice already made in
// the environment (QT_NO_GLIB) stands.
// One file per system (eventloop_linux.cpp, eventloop_native.cpp).
void ChooseEventLoop();
