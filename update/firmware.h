// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The firmware xedo-update sends: the built-in release or a release file
// given with --firmware, and the figures --info shows about it.
#pragma once

#include "fwimage.h"
#include "minisig.h"
#include "releasefile.h"
#include "releaseread.h"

#include <cstddef>
#include <string>

// Largest release file read (releaseread.h).
constexpr std::size_t MaxFirmwareFileBytes = MaxReleaseFileBytes;

// Reads the release file Path and its signature Path + ".minisig" (checked
// against Keys) and judges them (releasefile.h) under Policy. Only a
// regular file is read: a device or a pipe named here is refused without
// being opened. False: refused, with Message the error in the compilers'
// form ("FILE:LINE: error: ..."). True: accepted, with Verdict's image and
// signature, and Message a warning to show when not empty (a file not
// signed, or a signature this build cannot check).
bool LoadFirmwareFile(const std::string &Path, TSignaturePolicy Policy, const std::vector<TTrustedKey> &Keys,
                      TReleaseVerdict &Verdict, std::string &Message);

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
