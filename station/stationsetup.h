// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What a station checks before it starts, for both of its front ends: the
// release its file names (the built-in one, or a release file that a
// release key signed: a station sends nothing else, and a file whose
// signature fails is refused), and its ports (none is the system's
// console, no two lead to the same device). A station that fails either
// does not start; the messages are in the compilers' form.
#pragma once

#include "fwimage.h"
#include "historyline.h"
#include "minisig.h"
#include "stationfile.h"

#include <optional>
#include <string>
#include <vector>

struct TStationRelease {
  TFwImage Image = FwImage;        // the built-in release unless a file is named
  std::string Source = "built-in"; // or the release file's path
  std::optional<TSignatureCheck> Signature; // a release file's (none: the built-in release)
};

// Reads the release the station file names. False with Errors when it is
// refused: unreadable, not a release, not signed by one of Keys (the
// program's release keys, ReleaseKeys()), or its signature does not hold.
bool LoadStationRelease(const TStationSetup &Setup, const std::vector<TTrustedKey> &Keys, TStationRelease &Release,
                        std::vector<std::string> &Errors);

// False with Errors when a port is the system's console or leads to the
// same device as another of the station's ports.
bool CheckStationPorts(const TStationSetup &Setup, std::vector<std::string> &Errors);

// The fields every record of the station shares: the program, its version,
// the computer, the release; the station's name.
THistoryRecord StationTemplate(const std::string &Program, const TStationSetup &Setup,
                               const TStationRelease &Release);
