// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The number of blocks an update of an image sends, counted independently of
// the link: aligned groups of four words in the program region that hold at
// least one word. The progress bar takes two steps per block.
#pragma once

#include "fwimage.h"

inline int ReleaseBlocks(const TFwImage &Image = FwImage) {
  int Blocks = 0;
  for (unsigned Base = FwProgFirst; Base <= FwProgLast; Base += 4) {
    bool Data = false;
    for (unsigned A = Base; A < Base + 4; ++A)
      Data = Data || Image[A] != FwEmptyWord;
    Blocks += Data ? 1 : 0;
  }
  return Blocks;
}
