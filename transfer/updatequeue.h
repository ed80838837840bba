// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The update queue of a firmware image: the bytes the link sends, laid out
// once, before any port is opened, and what they amount to. A pure function
// of the image: the link, xedo-update --info and the tests all take the
// queue from here.
#pragma once

#include "fwimage.h"

#include <cstddef>
#include <string>

struct TUpdateQueue {
  // qmAdvance, the fixed record for 0x0100, a DataRecord and qmCount per
  // block, a KRecord and qmCount per block, the ACommand, qmCheckReply and
  // qmFinish.
  std::string Bytes;
  int ProgressSteps = 0;        // the progress bar's maximum: 2 + 2 per block
  int Blocks = 0;               // four-word blocks of the image (written, then verified)
  std::size_t Commands = 0;     // commands in the queue, the fixed record included
  std::size_t CommandBytes = 0; // their bytes with one checksum byte each
};

TUpdateQueue MakeUpdateQueue(const TFwImage &Image);
