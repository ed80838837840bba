// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The firmware xedo-update sends: the built-in release or a release file
// given with --firmware, and the figures --info shows about it.
#pragma once

#include "fwimage.h"
#include "minisig.h"

#include <cstddef>
#include <string>

// Largest release file read. A release of the whole program memory as Intel
// HEX is under 100 KB; anything far larger is not a release.
constexpr std::size_t MaxFirmwareFileBytes = 4u << 20;

// Reads and checks a release file with the build's own reader. On failure
// returns false with Message in the compilers' form, "FILE:LINE: error: ...".
// Only a regular file is read: a device or a pipe named here is refused
// without being opened. Bytes, when given, gets the file's bytes as read
// (the ones its signature is checked against).
bool LoadFirmwareFile(const std::string &Path, TFwImage &Image, std::string &Message, std::string *Bytes = nullptr);

// Whether a release file with signature check Check may be sent. False:
// refused, with Message the error in the compilers' form ("FILE: error:
// ..."). True: accepted, with Message a warning to show when not empty (a
// file not signed, or a signature this build cannot check).
// RequireSigned: only a file signed by a release key is accepted.
bool AcceptSignature(const TSignatureCheck &Check, bool RequireSigned, const std::string &Path,
                     std::string &Message);

struct TFwFigures {
  std::string Title;
  int Blocks = 0;              // four-word blocks written (and verified)
  std::size_t Commands = 0;    // commands of the update queue
  std::size_t CommandBytes = 0; // their bytes with one checksum byte each
  int ProgressSteps = 0;       // the progress bar's maximum
};

// Counts what an update with Image sends, from the update queue the link
// sends for it (MakeUpdateQueue).
TFwFigures FirmwareFigures(const TFwImage &Image);
