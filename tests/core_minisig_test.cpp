// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Signatures of release files: minisign's own signatures of a small file
// (tests/data/signing, made with the test key) checked as they are and with
// one thing changed at a time. A build without the signature library (a
// Windows build made without libsodium) must read the same files, refuse what it can refuse
// without the arithmetic (malformed, unknown key) and call the rest
// unchecked, never signed.
#include "minisig.h"
#include "releasekeys.h"
#include "sigcrypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string DataDir = XEDO_SOURCE_DIR "/tests/data/signing/";
constexpr const char *TestKeyId = "E3CF4477DFE9A572";
constexpr const char *SignedComment = "Korvanelle server test build 9.9.9, signed for the tests";
constexpr const char *LegacyComment = "legacy signature for the tests";

std::string ReadAll(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// The second line of a minisign .pub file.
std::string KeyLine(const std::string &PubPath) {
  std::ifstream In(PubPath);
  std::string Line;
  std::getline(In, Line);
  std::getline(In, Line);
  return Line;
}

std::vector<TTrustedKey> TestKeys() {
  TTrustedKey K;
  std::string Error;
  EXPECT_TRUE(ParsePublicKey(KeyLine(DataDir + "test-only.pub"), "Test key", K, Error)) << Error;
  return {K};
}

// Line N (0-based) of a signature's text, and the text with it replaced.
std::string LineOf(const std::string &Text, int N) {
  std::size_t Start = 0;
  for (int I = 0; I < N; ++I)
    Start = Text.find('\n', Start) + 1;
  return Text.substr(Start, Text.find('\n', Start) - Start);
}
std::string WithLine(const std::string &Text, int N, const std::string &Line) {
  std::size_t Start = 0;
  for (int I = 0; I < N; ++I)
    Start = Text.find('\n', Start) + 1;
  return Text.substr(0, Start) + Line + Text.substr(Text.find('\n', Start));
}

const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
std::string Decode(const std::string &B64) {
  std::string Out;
  unsigned Bits = 0;
  int N = 0;
  for (char C : B64) {
    if (C == '=')
      break;
    Bits = (Bits << 6) | static_cast<unsigned>(std::string(Alphabet).find(C));
    if ((N += 6) >= 8) {
      N -= 8;
      Out.push_back(static_cast<char>((Bits >> N) & 0xFF));
    }
  }
  return Out;
}
std::string Encode(const std::string &Raw) {
  std::string Out;
  for (std::size_t I = 0; I < Raw.size(); I += 3) {
    const std::size_t N = std::min<std::size_t>(3, Raw.size() - I);
    unsigned V = 0;
    for (std::size_t K = 0; K < 3; ++K)
      V = V << 8 | (K < N ? static_cast<unsigned char>(Raw[I + K]) : 0u);
    for (std::size_t K = 0; K < 4; ++K)
      Out.push_back(K <= N ? Alphabet[(V >> (18 - 6 * K)) & 63] : '=');
  }
  return Out;
}
// The signature line's bytes ("ED" | key id | signature), changed by Change.
std::string WithSigBytes(const std::string &Text, const std::function<void(std::string &)> &Change) {
  std::string Raw = Decode(LineOf(Text, 1));
  Change(Raw);
  return WithLine(Text, 1, Encode(Raw));
}

struct TCase {
  const char *Name;
  const char *SigFile; // in tests/data/signing; nullptr: no signature
  // Changes the file's bytes and the signature's text before the check.
  std::function<void(std::string &Data, std::string &Sig)> Change;
  TSignatureState Expected;        // with the signature library
  TSignatureState ExpectedNoCrypto; // a build without it
  const char *Words;                // in the problem, when Bad
  const char *Comment = SignedComment; // the trusted comment shown, when not Bad
};

void PrintTo(const TCase &C, std::ostream *Os) { *Os << C.Name; }

const auto NoChange = [](std::string &, std::string &) {};
constexpr auto Verified = TSignatureState::Verified;
constexpr auto Unchecked = TSignatureState::Unchecked;
constexpr auto Bad = TSignatureState::Bad;

class SignatureCheck : public ::testing::TestWithParam<TCase> {};

TEST_P(SignatureCheck, FindsWhatTheCaseSays) {
  const TCase &C = GetParam();
  std::string Data = ReadAll(DataDir + "sample.hex");
  ASSERT_FALSE(Data.empty());
  std::string Sig = C.SigFile ? ReadAll(DataDir + C.SigFile) : std::string();
  C.Change(Data, Sig);
  const TSignatureCheck R = CheckSignature(Data, C.SigFile ? &Sig : nullptr, TestKeys());
  const TSignatureState Expected = SigCrypto::Available() ? C.Expected : C.ExpectedNoCrypto;
  EXPECT_EQ(SignatureStateName(R.State), std::string(SignatureStateName(Expected))) << R.Problem;
  EXPECT_EQ(R.Signed(), Expected == Verified);
  if (Expected == Bad) {
    EXPECT_NE(R.Problem.find(C.Words), std::string::npos) << R.Problem;
  } else if (Expected != TSignatureState::None) {
    EXPECT_EQ(R.KeyId, TestKeyId);
    EXPECT_EQ(R.Signer, "Test key");
    EXPECT_EQ(R.TrustedComment, C.Comment);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignatureCheck,
    ::testing::Values(
        TCase{"NoSignature", nullptr, NoChange, TSignatureState::None, TSignatureState::None, ""},
        TCase{"Prehashed", "sample.hex.minisig", NoChange, Verified, Unchecked, ""},
        TCase{"Legacy", "sample.hex.legacy.minisig", NoChange, Verified, Unchecked, "", LegacyComment},
        TCase{"CrLfLines", "sample.hex.minisig",
              [](std::string &, std::string &S) {
                std::string Out;
                for (char Ch : S)
                  Out += Ch == '\n' ? std::string("\r\n") : std::string(1, Ch);
                S = Out;
              },
              Verified, Unchecked, ""},
        TCase{"TrailingEmptyLines", "sample.hex.minisig", [](std::string &, std::string &S) { S += "\n\n"; },
              Verified, Unchecked, ""},
        TCase{"TamperedByte", "sample.hex.minisig", [](std::string &D, std::string &) { D[20] ^= 0x01; }, Bad,
              Unchecked, "does not match the file"},
        TCase{"TamperedByteLegacy", "sample.hex.legacy.minisig", [](std::string &D, std::string &) { D[20] ^= 0x01; },
              Bad, Unchecked, "does not match the file", LegacyComment},
        TCase{"ByteAppended", "sample.hex.minisig", [](std::string &D, std::string &) { D += '\n'; }, Bad, Unchecked,
              "does not match the file"},
        TCase{"TrustedCommentChanged", "sample.hex.minisig",
              [](std::string &, std::string &S) { S.replace(S.find("9.9.9"), 5, "9.9.8"); }, Bad, Unchecked,
              "trusted comment", "Korvanelle server test build 9.9.8, signed for the tests"},
        TCase{"LegacyMarkedPrehashed", "sample.hex.legacy.minisig",
              [](std::string &, std::string &S) { S = WithSigBytes(S, [](std::string &R) { R[1] = 'D'; }); }, Bad,
              Unchecked, "does not match the file", LegacyComment},
        TCase{"OtherKey", "sample.hex.other.minisig", NoChange, Bad, Bad, "6CD01BB5980ABC82, which is not a key"},
        TCase{"OtherKeyUnderTestKeyId", "sample.hex.other.minisig",
              [](std::string &, std::string &S) {
                const std::string Ours = Decode(LineOf(ReadAll(DataDir + "sample.hex.minisig"), 1)).substr(2, 8);
                S = WithSigBytes(S, [&](std::string &R) { R.replace(2, 8, Ours); });
              },
              Bad, Unchecked, "does not match the file"},
        TCase{"UnknownAlgorithm", "sample.hex.minisig",
              [](std::string &, std::string &S) { S = WithSigBytes(S, [](std::string &R) { R[1] = 'X'; }); }, Bad,
              Bad, "not an Ed25519 signature"},
        TCase{"CutInHalf", "sample.hex.minisig", [](std::string &, std::string &S) { S.resize(S.size() / 2); }, Bad,
              Bad, "incomplete"},
        TCase{"SignatureLineCut", "sample.hex.minisig",
              [](std::string &, std::string &S) { S = WithLine(S, 1, LineOf(S, 1).substr(0, 96)); }, Bad, Bad,
              "line 2 is not a signature"},
        TCase{"CommentSignatureCut", "sample.hex.minisig",
              [](std::string &, std::string &S) { S = WithLine(S, 3, LineOf(S, 3).substr(0, 84)); }, Bad, Bad,
              "line 4"},
        TCase{"NotBase64", "sample.hex.minisig",
              [](std::string &, std::string &S) {
                std::string L = LineOf(S, 1);
                L[10] = '*';
                S = WithLine(S, 1, L);
              },
              Bad, Bad, "line 2 is not a signature"},
        TCase{"NoTrustedCommentLine", "sample.hex.minisig",
              [](std::string &, std::string &S) { S = WithLine(S, 2, "comment: x"); }, Bad, Bad, "line 3"},
        TCase{"NoUntrustedCommentLine", "sample.hex.minisig",
              [](std::string &, std::string &S) { S = S.substr(S.find('\n') + 1); }, Bad, Bad, "incomplete"},
        TCase{"ALineTooMany", "sample.hex.minisig", [](std::string &, std::string &S) { S += "more\n"; }, Bad, Bad,
              "more than the four lines"},
        TCase{"Empty", "sample.hex.minisig", [](std::string &, std::string &S) { S.clear(); }, Bad, Bad,
              "incomplete"},
        TCase{"Huge", "sample.hex.minisig",
              [](std::string &, std::string &S) { S = WithLine(S, 0, "untrusted comment: " + std::string(9000, 'x')); },
              Bad, Bad, "too large"}),
    [](const ::testing::TestParamInfo<TCase> &Info) { return std::string(Info.param.Name); });

// The cases above take their expectation from Available(): a build that
// linked libsodium (every build but a Windows one made without it) must be
// able to check, or each of them would quietly expect "unchecked". Here, on
// the arithmetic itself: the test key's own signature of the sample checks,
// the same with one bit of the message changed does not.
TEST(SignatureArithmetic, WorksWhereTheBuildLinkedLibsodium) {
  ASSERT_EQ(SigCrypto::Available(), XEDO_SIGCRYPTO_LINKED == 1);
  if (!SigCrypto::Available())
    GTEST_SKIP() << "this build has no signature arithmetic";
  const std::string Sig = ReadAll(DataDir + "sample.hex.minisig");
  const std::string Raw = Decode(LineOf(Sig, 1));
  const std::string Key = Decode(KeyLine(DataDir + "test-only.pub"));
  ASSERT_EQ(Raw.size(), 74u);
  ASSERT_EQ(Key.size(), 42u);
  std::array<std::uint8_t, 64> Signature{};
  std::array<std::uint8_t, 32> PublicKey{};
  std::copy_n(Raw.begin() + 10, 64, Signature.begin());
  std::copy_n(Key.begin() + 10, 32, PublicKey.begin());
  // minisign's "ED" signatures sign the BLAKE2b-512 hash of the file.
  std::string Data = ReadAll(DataDir + "sample.hex");
  std::array<std::uint8_t, 64> Hash{};
  ASSERT_TRUE(SigCrypto::Blake2b512(reinterpret_cast<const std::uint8_t *>(Data.data()), Data.size(), Hash));
  EXPECT_TRUE(SigCrypto::VerifyEd25519(Signature, Hash.data(), Hash.size(), PublicKey));
  Hash[0] ^= 1;
  EXPECT_FALSE(SigCrypto::VerifyEd25519(Signature, Hash.data(), Hash.size(), PublicKey));
}

// The shipped programs' keys: each parses, no two share an id, and the
// test key (whose secret half is in the tree) is not among them.
TEST(ReleaseKeys, AreDistinctAndExcludeTheTestKey) {
  const std::vector<TTrustedKey> &Keys = ReleaseKeys();
  ASSERT_FALSE(Keys.empty());
  for (std::size_t I = 0; I < Keys.size(); ++I) {
    EXPECT_NE(KeyIdText(Keys[I].Id), TestKeyId);
    for (std::size_t J = 0; J < I; ++J)
      EXPECT_NE(Keys[I].Id, Keys[J].Id);
  }
  // A file signed by the test key is refused by them.
  const std::string Data = ReadAll(DataDir + "sample.hex");
  const std::string Sig = ReadAll(DataDir + "sample.hex.minisig");
  const TSignatureCheck R = CheckSignature(Data, &Sig, Keys);
  EXPECT_EQ(R.State, Bad);
  EXPECT_NE(R.Problem.find(std::string(TestKeyId) + ", which is not a key"), std::string::npos) << R.Problem;
}

// The key id reads as minisign prints it in the .pub file's first line.
TEST(ReleaseKeys, KeyIdAsMinisignPrintsIt) {
  EXPECT_EQ(KeyIdText(TestKeys().front().Id), TestKeyId);
  EXPECT_NE(ReadAll(DataDir + "test-only.pub").find(std::string("minisign public key ") + TestKeyId),
            std::string::npos);
  TTrustedKey K;
  std::string Error;
  EXPECT_FALSE(ParsePublicKey("RWRypenfd0TP48SD3K1HwHuwZQKrjmylVfWXbCOmOx6Ggwzx1ISYzpD", "cut", K, Error));
  EXPECT_FALSE(ParsePublicKey(LineOf(ReadAll(DataDir + "sample.hex.minisig"), 1), "a signature", K, Error));
}

// The .minisig beside a file: none, a folder, too large.
TEST(SignatureOfFile, ReadsOnlyARegularFileOfSignatureSize) {
  const std::filesystem::path Dir = std::filesystem::temp_directory_path() / "xedo-minisig-test";
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
  const std::string File = (Dir / "release.hex").string();
  const std::string Data = ReadAll(DataDir + "sample.hex");

  TSignatureCheck R = CheckSignatureOfFile(File, Data, TestKeys());
  EXPECT_EQ(R.State, TSignatureState::None);

  std::filesystem::copy_file(DataDir + "sample.hex.minisig", File + ".minisig");
  R = CheckSignatureOfFile(File, Data, TestKeys());
  EXPECT_EQ(R.State, SigCrypto::Available() ? Verified : Unchecked) << R.Problem;
  EXPECT_EQ(R.SigPath, File + ".minisig");

  std::filesystem::remove(File + ".minisig");
  std::filesystem::create_directory(File + ".minisig");
  R = CheckSignatureOfFile(File, Data, TestKeys());
  EXPECT_EQ(R.State, Bad);
  EXPECT_NE(R.Problem.find("not a regular file"), std::string::npos) << R.Problem;

  std::filesystem::remove(File + ".minisig");
  std::ofstream(File + ".minisig", std::ios::binary) << std::string(MaxMinisigBytes + 1, 'x');
  R = CheckSignatureOfFile(File, Data, TestKeys());
  EXPECT_EQ(R.State, Bad);
  EXPECT_NE(R.Problem.find("too large"), std::string::npos) << R.Problem;
  std::filesystem::remove_all(Dir);
}

// Text from a signature is safe to print on a terminal.
TEST(SignatureWords, EscapeWhatCannotBePrinted) {
  EXPECT_EQ(EscapedText("release 1.2\tC:\\fw"), "release 1.2 C:\\fw");
  EXPECT_EQ(EscapedText(std::string("\x1b[2J\n\xC3\xA9\x7F", 8)), "\\x1B[2J\\x0A\\xC3\\xA9\\x7F");
  TSignatureCheck C;
  C.State = Verified;
  C.KeyId = TestKeyId;
  C.Signer = "Test key";
  C.TrustedComment = "build\x1b]0;x\a";
  EXPECT_EQ(SignatureWords(C), "signed by Test key, key E3CF4477DFE9A572: \"build\\x1B]0;x\\x07\"");
}

} // namespace
