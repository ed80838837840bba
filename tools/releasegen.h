// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The firmware release of this version, "Update Korvanelle server v1.1.3a".
//
// The release file firmware/korvanelle-server-1.1.3a.hex is made from this
// generator (mkrelease) and committed; the build turns that file into the
// built-in table. The generator is deterministic, so the committed file can
// be remade byte for byte.
#pragma once

#include "fwimage.h"

// The release image: its title, program words at 0x0100-0x074B, 0x0800-0x0F17,
// 0x1800-0x1867 and 0x1900-0x1C9F (each range's code followed by 1..3 fill
// words 0x3FFF up to its 4-word boundary), 0xFFFF everywhere else.
TFwImage MakeReleaseImage();
