// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The fingerprint of a firmware image that the history keeps of every
// update, the same in every program and on the web page.
#pragma once

#include "fwimage.h"

#include <string>

// SHA-256 (lower-case hex) of Image: its words 0x00C0..0x20FF, two bytes
// each, low byte first, the title included. Empty in a build that has no
// hash arithmetic (a Windows build made without libsodium, sigcrypto.h).
std::string ImageSha256(const TFwImage &Image);
