// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Kept apart from the image helpers: only what uses the built-in release
// needs the release table linked in.
#include "fwimage.h"

std::string ImageTitle() { return ImageTitle(FwImage); }
