// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The station's shift: the running counts (updated, failed by reason, the
// time per unit) and the shift saved as JSON lines (the history's own line,
// read back) or as CSV, with cells from outside quoted and kept from being
// read as formulas.
#include "historyline.h"
#include "shiftcounts.h"
#include "shiftfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ShiftCounts, CountsUnitsAndFailuresByReason) {
  TShiftCounts C;
  // With no timed unit yet the mean is -1, so a caller can tell "no figure" from a real time of 0
  // ms.
  EXPECT_EQ(C.MeanUnitMs(), -1);
  C.Add(true, "none", 64000);
  C.Add(false, "verify-failed", 30000);
  C.Add(true, "none", 65001);
  C.Add(false, "server-silent", 1000);
  C.Add(false, "verify-failed", 2000);
  C.Add(true, "none", -1); // a unit whose time is not known counts, untimed
  EXPECT_EQ(C.Updated(), 3);
  EXPECT_EQ(C.Failed(), 3);
  EXPECT_EQ(C.Units(), 6);
  // Only the two timed successes enter: (64000 + 65001) / 2 = 64500.5, rounded up to 64501. The
  // untimed unit raises Updated() but not the divisor, and its -1 must not become the fastest time
  // below.
  EXPECT_EQ(C.MeanUnitMs(), 64501); // failures do not count in the time per unit
  EXPECT_EQ(C.FastestUnitMs(), 64000);
  EXPECT_EQ(C.SlowestUnitMs(), 65001);
  const auto By = C.FailedByReason();
  // Stops the test here on a wrong size, since By[0] and By[1] are read next.
  ASSERT_EQ(By.size(), 2u);
  EXPECT_EQ(By[0], (std::pair<std::string, int>{"verify-failed", 2}));
  EXPECT_EQ(By[1], (std::pair<std::string, int>{"server-silent", 1}));
}

TEST(ShiftCounts, ClockDurations) {
  EXPECT_EQ(ClockDuration(0), "0:00");
  EXPECT_EQ(ClockDuration(499), "0:00");
  // Rounds to the nearest second, halves up: 64.5 s becomes 65 s, shown as 1:05, while 499 ms
  // stays 0:00. Hours appear only once there are some, and then the minutes take two digits.
  EXPECT_EQ(ClockDuration(64'500), "1:05");
  EXPECT_EQ(ClockDuration(3'723'000), "1:02:03");
  EXPECT_EQ(ClockDuration(-5), "0:00");
}

std::vector<THistoryRecord> Units() {
  THistoryRecord A;
  A.Time = "2027-01-04T08:00:05.250Z";
  A.Program = "xedo-station";
  A.Version = "1.1.3";
  A.Host = "bench";
  A.Port = "/dev/ttyUSB0";
  A.Identity = "SIM-0001";
  A.Firmware = "Update Korvanelle server v1.1.3a";
  A.Source = "built-in";
  A.ImageSha256 = std::string(64, 'a');
  A.Outcome = "updated";
  A.Reason = "none";
  A.DurationMs = 64123;
  A.Station = "Bench 3, \"Utrecht\"";
  A.Position = "A1";
  // B starts as a copy, so both rows share time, station, duration and hash. A keeps the defaults
  // for phase, block, signed and signer, which the CSV test expects as empty cells.
  THistoryRecord B = A;
  B.Identity = std::string("=cmd|'/c calc'!A") + '\x01';
  B.Outcome = "error";
  B.Reason = "verify-failed";
  B.Phase = "verifying";
  B.Block = 0x1A0;
  B.Position = "A2";
  B.Signed = true;
  B.Signer = "-key";
  return {A, B};
}

TEST(ShiftFile, JsonLinesAreTheHistorysOwnLines) {
  const std::vector<THistoryRecord> U = Units();
  const std::string Text = ShiftText(U, TShiftFormat::JsonLines);
  EXPECT_EQ(Text, HistoryLine(U[0]) + "\n" + HistoryLine(U[1]) + "\n");
  THistoryRecord Back;
  std::string Error;
  // The line is handed over without its newline. The station's comma and quotes must survive the
  // round trip.
  ASSERT_TRUE(ReadHistoryLine(Text.substr(0, Text.find('\n')), Back, Error)) << Error;
  EXPECT_EQ(Back.Station, U[0].Station);
  EXPECT_EQ(Back.Position, "A1");
}

TEST(ShiftFile, CsvQuotesAndKeepsCellsFromBeingFormulas) {
  const std::string Text = ShiftText(Units(), TShiftFormat::Csv);
  const std::string Header = "\xEF\xBB\xBFtime,station,position,port,identity,outcome,reason,phase,block,duration_ms,"
                             "firmware,source,image_sha256,signed,signer,program,version,host\r\n";
  // Must hold before the rows are cut off: substr throws when the text is shorter than the header.
  ASSERT_EQ(Text.substr(0, Header.size()), Header);
  const std::string Rows = Text.substr(Header.size());
  const std::string Sha(64, 'a');
  // A cell with a comma or a quote is quoted and its quotes doubled. A leading = or - gets an
  // apostrophe in front, the control byte becomes the four characters \x01, and block 0x1A0 is
  // padded to 0x01A0.
  EXPECT_EQ(Rows, "2027-01-04T08:00:05.250Z,\"Bench 3, \"\"Utrecht\"\"\",A1,/dev/ttyUSB0,SIM-0001,updated,none,,,"
                  "64123,Update Korvanelle server v1.1.3a,built-in," + Sha + ",,,xedo-station,1.1.3,bench\r\n"
                  "2027-01-04T08:00:05.250Z,\"Bench 3, \"\"Utrecht\"\"\",A2,/dev/ttyUSB0,'=cmd|'/c calc'!A\\x01,"
                  "error,verify-failed,verifying,0x01A0,64123,Update Korvanelle server v1.1.3a,built-in," + Sha +
                  ",true,'-key,xedo-station,1.1.3,bench\r\n");
  // Nothing but the header for an empty shift.
  EXPECT_EQ(ShiftText({}, TShiftFormat::Csv), Header);
  EXPECT_EQ(ShiftText({}, TShiftFormat::JsonLines), "");
}

TEST(ShiftFile, FormatByName) {
  EXPECT_EQ(ShiftFormatOf("shift.CSV"), TShiftFormat::Csv);
  EXPECT_EQ(ShiftFormatOf("shift.csv"), TShiftFormat::Csv);
  EXPECT_EQ(ShiftFormatOf("shift.jsonl"), TShiftFormat::JsonLines);
  // The extension counts, in either case; a bare "csv" has no dot and falls back to JSON lines.
  EXPECT_EQ(ShiftFormatOf("csv"), TShiftFormat::JsonLines);
}

} // namespace
