// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The slow-line notice of the window: the server's answers take far longer
// than the line needs (TAnswerPace). One text in each language of the
// window (English, Nederlands, Deutsch): the pace, what the update takes at
// this pace, and the fix for this kind of port. Plain C++, no widgets.
#pragma once

#include "slowline.h"

#include <cstdint>
#include <string>

// The notice in language LangIdx (0 English, 1 Nederlands, 2 Deutsch; any
// other index gets English), UTF-8, two sentences.
std::string SlowLineText(const TSlowLine &Notice, std::uint8_t LangIdx = 0);

// How long an update of Ms milliseconds takes, as the notice says it:
// "64 s" up to 90 s, whole minutes above.
std::string SlowDuration(long long Ms);
