// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Reading a release file from disk, for the programs that are given one by
// name (xedo-update --firmware, an update station's release), before its
// verdict (releasefile.h): only a regular file, of a release's size at most;
// and the HEX reader's refusal placed at its file and line as compilers do.
#pragma once

#include "ihex.h"

#include <cstddef>
#include <string>

// Largest release file read. A release of the whole program memory as Intel
// HEX is under 100 KB; anything far larger is not a release.
constexpr std::size_t MaxReleaseFileBytes = 4u << 20;

// The bytes of the file at Path. A device or a pipe named here is refused
// without being opened. False with Message ("FILE: error: ...") when it
// cannot be read.
bool ReadReleaseFile(const std::string &Path, std::string &Bytes, std::string &Message);

// "FILE:LINE: error: address 0x01A0: ..." from the reader's refusal.
std::string HexRefusalLine(const THexError &Error);
