// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The server's identity: the eight bytes after "XEDOSERV", kept by the link
// as they came and shown escaped, so that any byte is safe to print.
#include "identity.h"
#include "simrig.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TEscapeCase {
  const char *Name;
  std::string Bytes;
  std::string Shown;
};

void PrintTo(const TEscapeCase &C, std::ostream *Os) { *Os << C.Name; }

class IdentityEscape : public ::testing::TestWithParam<TEscapeCase> {};

TEST_P(IdentityEscape, ShowsEveryByteSafelyAndReadsItBack) {
  const TEscapeCase &C = GetParam();
  EXPECT_EQ(EscapedBytes(C.Bytes), C.Shown);
  std::string Back;
  ASSERT_TRUE(UnescapeBytes(C.Shown, Back));
  EXPECT_EQ(Back, C.Bytes);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Bytes, IdentityEscape,
    ::testing::Values(TEscapeCase{"Printable", "1.1.3a  ", "1.1.3a  "},
                      TEscapeCase{"NulAndHigh", "1.1\0\xff"s "ab\x7f", "1.1\\x00\\xffab\\x7f"},
                      TEscapeCase{"Backslash", "a\\xb\\", "a\\\\xb\\\\"},
                      TEscapeCase{"ControlCharacters", "\x1b[2J\r\n\t", "\\x1b[2J\\x0d\\x0a\\x09"},
                      TEscapeCase{"Edges", "\x1f \x7e\x80", "\\x1f ~\\x80"}, TEscapeCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<TEscapeCase> &Info) { return std::string(Info.param.Name); });

// Hand-written escapes (xedo-sim --identity): either case of hex digit; a
// backslash that starts nothing known is refused, and the output untouched.
TEST(IdentityUnescape, TakesUpperCaseAndRefusesBrokenEscapes) {
  std::string Bytes = "kept";
  ASSERT_TRUE(UnescapeBytes("\\xAb\\x0F", Bytes));
  EXPECT_EQ(Bytes, "\xab\x0f");
  for (const char *Bad : {"\\", "a\\", "\\x", "\\x1", "\\xg0", "\\n", "ab\\x4"}) {
    Bytes = "kept";
    EXPECT_FALSE(UnescapeBytes(Bad, Bytes)) << Bad;
    EXPECT_EQ(Bytes, "kept") << Bad;
  }
}

// The link keeps the eight bytes after "XEDOSERV" as they came, any byte
// value, for the attempt, through the update's end; an identity that is not
// "XEDOSERV" leaves none.
TEST(IdentityLink, KeptFromIdentificationToTheEnd) {
  TSimConfig Config;
  Config.Identity = "XEDOSERV\0\xff\\Ab\x01 z"s;
  TSimRig Rig(FwImage, Config);
  Rig.SetPorts({"COM1"});
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);
  ASSERT_EQ(Rig.FinalStep(), stSuccess);
  EXPECT_EQ(Rig.Link.AttemptIdentity(), "\0\xff\\Ab\x01 z"s);
}

TEST(IdentityLink, NoneForAnotherDevice) {
  TSimConfig Config;
  Config.Identity = "XEDOSERW12345678";
  TSimRig Rig(FwImage, Config);
  Rig.SetPorts({"COM1"});
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);
  ASSERT_EQ(Rig.FinalStep(), stNotFound);
  EXPECT_TRUE(Rig.Link.AttemptIdentity().empty());
  EXPECT_TRUE(Rig.Link.ScanIdentity().empty());
}

} // namespace
