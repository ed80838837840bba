// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The image's fingerprint the history keeps (release/imagehash.h), the same
// in every program and on the web page.
#include "fwimage.h"
#include "imagehash.h"

#include <gtest/gtest.h>

namespace {

// The image's SHA-256 is of its words, two bytes each, low byte first.
TEST(HistoryRecordHash, ImageWordsLowByteFirst) {
  TFwImage A = TFwImage::Blank();
  TFwImage B = A;
  B[0x0100] = 0x0102;
  TFwImage C = A;
  C[0x0100] = 0x0201; // the same bytes the other way round
  #if XEDO_SIGCRYPTO_LINKED
  EXPECT_EQ(ImageSha256(A).size(), 64u);
#else
  GTEST_SKIP() << "a build without libsodium has no SHA-256";
#endif
  EXPECT_NE(ImageSha256(A), ImageSha256(B));
  EXPECT_NE(ImageSha256(B), ImageSha256(C));
  EXPECT_EQ(ImageSha256(A), ImageSha256(TFwImage::Blank()));
}

// Lower-case hex, as the history has always written it.
TEST(HistoryRecordHash, LowerCaseHex) {
  const std::string H = ImageSha256(FwImage);
  for (const char C : H)
    EXPECT_TRUE((C >= '0' && C <= '9') || (C >= 'a' && C <= 'f')) << H;
}

} // namespace
