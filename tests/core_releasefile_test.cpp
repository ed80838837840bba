// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The one verdict on a release file (release/releasefile.h) that
// xedo-update, the web page and an update station put into words: the HEX
// first, then the signature under the policy; and the HEX refusal's words.
#include "ihex.h"
#include "minisig.h"
#include "releasefile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// The built-in release's own file.
const std::string ReleaseHex = XEDO_SOURCE_DIR "/firmware/korvanelle-server-1.1.3a.hex";

std::string ReadAll(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

TSignatureCheck Check(TSignatureState State) {
  TSignatureCheck C;
  C.State = State;
  if (State == TSignatureState::Bad) {
    C.ProblemKind = TSignatureProblem::Mismatch;
    C.Problem = "the signature does not match the file";
  }
  return C;
}

struct TVerdictCase {
  const char *Name;
  bool GoodHex;
  TSignatureState Signature;
  TSignaturePolicy Policy;
  TReleaseRefusal Refusal;
  TReleaseWarning Warning;
};

constexpr TSignatureState Verified = TSignatureState::Verified, Unchecked = TSignatureState::Unchecked,
                          Bad = TSignatureState::Bad;
constexpr TReleaseRefusal NotSigned = TReleaseRefusal::NotSigned, CannotCheck = TReleaseRefusal::CannotCheck,
                          BadSignature = TReleaseRefusal::BadSignature, HexRefused = TReleaseRefusal::HexRefused;

const TVerdictCase VerdictCases[] = {
    {"VerifiedOptional", true, Verified, TSignaturePolicy::Optional, TReleaseRefusal::None, TReleaseWarning::None},
    {"VerifiedRequired", true, Verified, TSignaturePolicy::Required, TReleaseRefusal::None, TReleaseWarning::None},
    {"UnsignedOptional", true, TSignatureState::None, TSignaturePolicy::Optional, TReleaseRefusal::None,
     TReleaseWarning::NotSigned},
    {"UnsignedRequired", true, TSignatureState::None, TSignaturePolicy::Required, NotSigned, TReleaseWarning::None},
    {"UncheckedOptional", true, Unchecked, TSignaturePolicy::Optional, TReleaseRefusal::None,
     TReleaseWarning::Unchecked},
    {"UncheckedRequired", true, Unchecked, TSignaturePolicy::Required, CannotCheck, TReleaseWarning::None},
    {"BadOptional", true, Bad, TSignaturePolicy::Optional, BadSignature, TReleaseWarning::None},
    {"BadRequired", true, Bad, TSignaturePolicy::Required, BadSignature, TReleaseWarning::None},
    // The HEX comes first: a file the reader refuses is refused for that,
    // whatever its signature.
    {"BadHexVerified", false, Verified, TSignaturePolicy::Required, HexRefused, TReleaseWarning::None},
    {"BadHexBadSignature", false, Bad, TSignaturePolicy::Optional, HexRefused, TReleaseWarning::None},
};

class ReleaseVerdict : public testing::TestWithParam<TVerdictCase> {};

TEST_P(ReleaseVerdict, HexThenSignatureByThePolicy) {
  const TVerdictCase &C = GetParam();
  const std::string Hex = C.GoodHex ? ReadAll(ReleaseHex) : std::string(":10000000\n");
  ASSERT_FALSE(Hex.empty());
  const TReleaseVerdict V = JudgeRelease(Hex, "release.hex", Check(C.Signature), C.Policy);
  EXPECT_EQ(V.Refusal, C.Refusal) << V.Hex.What();
  EXPECT_EQ(V.Warning, C.Warning);
  EXPECT_EQ(V.Accepted(), C.Refusal == TReleaseRefusal::None);
  EXPECT_EQ(V.Signed(), V.Accepted() && C.Signature == Verified);
  // Only an accepted file has an image to send; a refused one leaves none.
  TFwImage Read = TFwImage::Blank();
  THexError Error;
  if (V.Accepted()) {
    ASSERT_TRUE(ParseImageHex(Hex, "release.hex", Read, Error));
    EXPECT_TRUE(V.Image.Words == Read.Words);
    EXPECT_TRUE(V.Image.Words == FwImage.Words) << "the built-in release";
  } else {
    EXPECT_TRUE(V.Image.Words == TFwImage::Blank().Words);
  }
  if (C.Refusal == HexRefused) {
    EXPECT_FALSE(V.Hex.Message.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ReleaseVerdict, testing::ValuesIn(VerdictCases),
                         [](const testing::TestParamInfo<TVerdictCase> &I) { return std::string(I.param.Name); });

// The words of a HEX refusal, the same wherever the file came from.
TEST(ReleaseVerdictWords, HexRefusalNamesTheAddressAndWhatIsWrong) {
  THexError E;
  E.File = "x.hex";
  E.Line = 12;
  E.Address = 0x1A0;
  E.Message = "checksum mismatch";
  EXPECT_EQ(HexRefusalWords(E), "address 0x01A0: checksum mismatch");
  E.Address = -1;
  EXPECT_EQ(HexRefusalWords(E), "checksum mismatch");
}

} // namespace
