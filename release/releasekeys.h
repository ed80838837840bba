// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The public keys whose signatures on a release file the program trusts.
// One definition per program: releasekeys.cpp holds the vendor's keys, which
// every shipped program carries; the tests build a copy of xedo-update with a
// key list of their own (tests/testkeys.cpp).
#pragma once

#include "minisig.h"

#include <vector>

const std::vector<TTrustedKey> &ReleaseKeys();
