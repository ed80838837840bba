// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The history record's line without Qt (the web page writes and reads it):
// every key always there and sorted, text escaped as JSON wants it, the
// line read back to the same fields, and lines that are not records refused
// with a reason, never a crash.
#include "historyline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

THistoryRecord Sample() {
  THistoryRecord F;
  F.Time = "2024-05-01T12:30:05.250Z";
  F.Program = "progXEDO-web";
  F.Version = "1.1.3";
  F.Host = "Chromium 126";
  F.Port = "USB 0403:6001";
  F.Firmware = "Update Korvanelle server v1.1.3a";
  F.Source = "built-in";
  F.ImageSha256 = std::string(64, 'a');
  F.Outcome = "updated";
  F.Reason = "none";
  F.DurationMs = 61234;
  return F;
}

TEST(HistoryLine, UpdatedRecordAsTheProgramsWriteIt) {
  EXPECT_EQ(HistoryLine(Sample()),
            "{\"block\":null,\"duration_ms\":61234,\"firmware\":\"Update Korvanelle server v1.1.3a\","
            "\"host\":\"Chromium 126\",\"identity\":null,\"image_sha256\":\"" +
                std::string(64, 'a') +
                "\",\"outcome\":\"updated\",\"phase\":null,\"port\":\"USB 0403:6001\",\"position\":null,"
                "\"program\":\"progXEDO-web\",\"reason\":\"none\",\"signed\":null,\"signer\":null,"
                "\"source\":\"built-in\",\"station\":null,\"time\":\"2024-05-01T12:30:05.250Z\",\"version\":\"1.1.3\"}");
}

TEST(HistoryLine, FailureFieldsEscapesAndRoundTrip) {
  THistoryRecord F = Sample();
  F.Outcome = "error";
  F.Reason = "verify-failed";
  F.Phase = "verifying";
  F.Block = 0x1a0;
  F.Identity = "1.1.3a\0\n"s;
  F.Source = "C:\\releases\\\"new\"\tone\x01.hex";
  F.Firmware = "caf\xC3\xA9";
  F.Signed = false;
  F.Signer = "Key";
  const std::string Line = HistoryLine(F);
  EXPECT_NE(Line.find("\"block\":\"0x01A0\""), std::string::npos);
  EXPECT_NE(Line.find("\"identity\":\"1.1.3a\\\\x00\\\\x0a\""), std::string::npos) << Line;
  EXPECT_NE(Line.find("\"source\":\"C:\\\\releases\\\\\\\"new\\\"\\tone\\u0001.hex\""), std::string::npos) << Line;
  EXPECT_NE(Line.find("\"signed\":false"), std::string::npos);
  EXPECT_EQ(Line.find('\n'), std::string::npos);

  THistoryRecord Back;
  std::string Error;
  ASSERT_TRUE(ReadHistoryLine(Line, Back, Error)) << Error;
  EXPECT_EQ(HistoryLine(Back), Line);
  EXPECT_EQ(Back.Identity, F.Identity);
  EXPECT_EQ(Back.Source, F.Source);
  EXPECT_EQ(Back.Block, 0x1a0);
  EXPECT_EQ(Back.Signed, std::optional<bool>(false));
}

// An update station's record: its name and the unit's position, in their
// places among the sorted keys, read back; every other record has them null.
TEST(HistoryLine, StationAndPosition) {
  THistoryRecord F = Sample();
  F.Station = "Line 3";
  F.Position = "5";
  const std::string Line = HistoryLine(F);
  EXPECT_NE(Line.find("\"port\":\"USB 0403:6001\",\"position\":\"5\",\"program\""), std::string::npos) << Line;
  EXPECT_NE(Line.find("\"source\":\"built-in\",\"station\":\"Line 3\",\"time\""), std::string::npos) << Line;
  THistoryRecord Back;
  std::string Error;
  ASSERT_TRUE(ReadHistoryLine(Line, Back, Error)) << Error;
  EXPECT_EQ(Back.Station, "Line 3");
  EXPECT_EQ(Back.Position, "5");
  // A line written before the station's keys existed.
  THistoryRecord Old;
  ASSERT_TRUE(ReadHistoryLine("{\"port\":\"COM1\",\"outcome\":\"updated\"}", Old, Error)) << Error;
  EXPECT_TRUE(Old.Station.empty());
  EXPECT_TRUE(Old.Position.empty());
  EXPECT_NE(HistoryLine(Old).find("\"station\":null"), std::string::npos);
}

// Bytes that are not UTF-8 (a port name from the system) never make the
// line unreadable: each becomes U+FFFD.
TEST(HistoryLine, BytesThatAreNotUtf8AreReplaced) {
  THistoryRecord F = Sample();
  F.Port = "COM\xff\xfe";
  const std::string Line = HistoryLine(F);
  EXPECT_NE(Line.find("\"port\":\"COM\xEF\xBF\xBD\xEF\xBF\xBD\""), std::string::npos) << Line;
  THistoryRecord Back;
  std::string Error;
  ASSERT_TRUE(ReadHistoryLine(Line, Back, Error)) << Error;
}

// Lines of another writer: any order, spaces, unknown keys (nested too),
// \u escapes and surrogate pairs.
TEST(HistoryLine, ReadsAnyWriterOfTheRecord) {
  THistoryRecord F;
  std::string Error;
  ASSERT_TRUE(ReadHistoryLine(" { \"version\" : \"2\", \"extra\": {\"a\": [1, {\"b\": null}]}, \"port\": \"\\u00e9\\ud83d\\ude00\","
                              " \"duration_ms\": 12.0, \"signed\": true, \"block\": \"0xffff\" } ",
                              F, Error))
      << Error;
  EXPECT_EQ(F.Version, "2");
  EXPECT_EQ(F.Port, "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(F.DurationMs, 12);
  EXPECT_EQ(F.Signed, std::optional<bool>(true));
  EXPECT_EQ(F.Block, 0xFFFF);
}

struct TBadLine {
  const char *Name;
  std::string Line;
};

class HistoryLineBad : public testing::TestWithParam<TBadLine> {};

TEST_P(HistoryLineBad, IsRefusedAndLeavesTheFieldsAlone) {
  THistoryRecord F = Sample();
  std::string Error;
  EXPECT_FALSE(ReadHistoryLine(GetParam().Line, F, Error));
  EXPECT_FALSE(Error.empty());
  EXPECT_EQ(HistoryLine(F), HistoryLine(Sample()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryLineBad,
    testing::Values(TBadLine{"Empty", ""}, TBadLine{"NotAnObject", "[1,2]"}, TBadLine{"CutShort", "{\"time\":\"2024"},
                    TBadLine{"NoColon", "{\"time\" \"x\"}"}, TBadLine{"TrailingText", "{} x"},
                    TBadLine{"WrongType", "{\"port\": 5}"}, TBadLine{"BlockNotAnAddress", "{\"block\": \"0x1G\"}"},
                    TBadLine{"BlockTooLarge", "{\"block\": \"0x10000\"}"}, TBadLine{"NegativeDuration", "{\"duration_ms\": -1}"},
                    TBadLine{"BadEscape", "{\"port\": \"\\q\"}"}, TBadLine{"BadIdentityEscape", "{\"identity\": \"\\\\xZZ\"}"},
                    TBadLine{"ControlInString", "{\"port\": \"a\nb\"}"},
                    TBadLine{"TooDeep", "{\"x\":" + std::string(40, '[') + std::string(40, ']') + "}"},
                    TBadLine{"TooLong", "{\"port\": \"" + std::string(MaxHistoryLineBytes, 'a') + "\"}"}),
    [](const testing::TestParamInfo<TBadLine> &I) { return std::string(I.param.Name); });

TEST(HistoryLine, TimeTextIsUtcWithMilliseconds) {
  EXPECT_EQ(HistoryTimeText(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(HistoryTimeText(1714566605250), "2024-05-01T12:30:05.250Z");
  EXPECT_EQ(HistoryTimeText(951782400000 + 86399999), "2000-02-29T23:59:59.999Z");
  EXPECT_EQ(HistoryTimeText(-1), "1969-12-31T23:59:59.999Z");
}

} // namespace
