// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "updatequeue.h"

#include "protocol.h"

namespace {

// A DataRecord for address 0x0100 with four words 0x3405, sent first.
constexpr char PrefixRecord[] = {cmdData, 0x01, 0x00, 0x34, 0x05, 0x34, 0x05, 0x34, 0x05, 0x34, 0x05};

void Put(std::string &To, std::uint8_t B) { To.push_back(static_cast<char>(B)); }

// Address high, address low and the four words of the block at Base; a word
// goes out as the low 6 bits of its high byte, then its low byte.
std::string BlockBytes(const TFwImage &Image, std::uint16_t Base) {
  std::string Block;
  Block.push_back(static_cast<char>(Base >> 8));
  Block.push_back(static_cast<char>(Base & 0xFF));
  for (unsigned I = 0; I < 4; ++I) {
    const std::uint16_t Word = Image[Base + I];
    Block.push_back(static_cast<char>((Word >> 8) & 0x3F));
    Block.push_back(static_cast<char>(Word & 0xFF));
  }
  return Block;
}

} // namespace

TUpdateQueue MakeUpdateQueue(const TFwImage &Image) {
  TUpdateQueue Q;
  Put(Q.Bytes, qmAdvance);
  Q.Bytes.append(PrefixRecord, sizeof PrefixRecord);

  // Blocks of four words in descending address order: the DataRecords go
  // into the queue now, the KRecords that verify them into a second pass.
  std::string SecondPass;
  std::uint16_t A = FwProgLast;
  while (A > FwProgFirst - 1) {
    if (Image[A] == FwEmptyWord) {
      --A;
      continue;
    }
    const auto Base = static_cast<std::uint16_t>(A & ~3u);
    const std::string Block = BlockBytes(Image, Base);
    Put(Q.Bytes, cmdData);
    Q.Bytes += Block;
    Put(Q.Bytes, qmCount);
    Put(SecondPass, cmdKRecord);
    Put(SecondPass, 0x00);
    SecondPass += Block;
    Put(SecondPass, qmCount);
    ++Q.Blocks;
    A = static_cast<std::uint16_t>(Base - 1);
  }
  Q.Bytes += SecondPass;
  for (std::uint8_t B : {std::uint8_t(cmdA), std::uint8_t(0x00), std::uint8_t(qmCheckReply), std::uint8_t(qmFinish)})
    Put(Q.Bytes, B);
  Q.ProgressSteps = 2 + 2 * Q.Blocks;

  // The commands as the link takes them off the front: a marker is one
  // byte, a command byte c takes (c AND cmdLenMask) more.
  for (std::size_t I = 0; I < Q.Bytes.size();) {
    const auto C = static_cast<std::uint8_t>(Q.Bytes[I]);
    if (C >= qmFirstMarker) {
      ++I;
      continue;
    }
    const std::size_t Len = (C & cmdLenMask) + 1u;
    ++Q.Commands;
    Q.CommandBytes += Len + 1;
    I += Len;
  }
  return Q;
}
