// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The station file: a supervisor's file read as QSettings reads an INI file,
// with the ports kept in the file's order and a message naming the line of
// every bad line, never a station started from half a file.
#include "stationfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

const std::string Good = "; Bench 3\n"
                         "[station]\n"
                         "name = Bench 3, Utrecht\n"
                         "record_every_unit = yes\n"
                         "language = NL\n"
                         "\n"
                         "[Release]\n"
                         "file = releases/v1.2.hex\n"
                         "\n"
                         "[ports]\n"
                         "A2 = /dev/ttyUSB1\n"
                         "A1 = /dev/ttyUSB0\n"
                         "B10 = \"rfc2217://bench3:4001\"\n"
                         "# the last fixture\n"
                         "b2 = COM7\n";

TEST(StationFile, ReadsEveryKeyAndKeepsThePortsInTheFilesOrder) {
  TStationSetup S;
  std::vector<std::string> Errors;
  // ASSERT rather than EXPECT: the checks that follow mean nothing for a file that was refused.
  ASSERT_TRUE(ParseStationFile(Good, "/srv/benches/bench3.station", S, Errors)) << Errors.front();
  EXPECT_TRUE(Errors.empty());
  EXPECT_EQ(S.Name, "Bench 3, Utrecht");
  EXPECT_TRUE(S.RecordEveryUnit);
  // "NL" gives 1 in spite of its capitals; a file that sets no language gives 0, as the next test
  // shows.
  EXPECT_EQ(S.Language, 1);
  // A release file named relative to the station file is found beside it.
  EXPECT_EQ(S.Release, "/srv/benches/releases/v1.2.hex");
  EXPECT_EQ(S.ReleaseLine, 8);
  ASSERT_EQ(S.Positions.size(), 4u);
  EXPECT_EQ(S.Positions[0].Name, "A2");
  EXPECT_EQ(S.Positions[0].Port, "/dev/ttyUSB1");
  // Sorted by name, A1 would come first; finding it second is what proves that the file's order is
  // kept.
  EXPECT_EQ(S.Positions[1].Name, "A1");
  EXPECT_EQ(S.Positions[2].Name, "B10");
  // The quotes around the value are taken off, and the colons within it are left alone.
  EXPECT_EQ(S.Positions[2].Port, "rfc2217://bench3:4001");
  EXPECT_EQ(S.Positions[2].Line, 13);
  // A position keeps its letters as written.
  EXPECT_EQ(S.Positions[3].Name, "b2");
}

// Three accepted files go through the same S and Errors, so each parse has to come out right after
// an earlier one.
TEST(StationFile, DefaultsAndTheBuiltInRelease) {
  TStationSetup S;
  std::vector<std::string> Errors;
  // Starts with a UTF-8 byte order mark and ends its lines in CR LF. Were the mark not skipped,
  // the first line would not begin with "["; were the CR kept, the port checked below would be
  // "/dev/pts/9" with a stray character at its end.
  ASSERT_TRUE(ParseStationFile("\xEF\xBB\xBF[station]\r\nname=S\r\n[release]\r\nfile = Built-In\r\n[ports]\r\n1=/dev/pts/9\r\n",
                               "s.station", S, Errors));
  EXPECT_FALSE(S.RecordEveryUnit);
  EXPECT_EQ(S.Language, 0);
  // "Built-In", in whatever case, leaves the path empty, and so does a file without the section:
  // empty stands for the built-in release.
  EXPECT_TRUE(S.Release.empty());
  ASSERT_EQ(S.Positions.size(), 1u);
  EXPECT_EQ(S.Positions[0].Port, "/dev/pts/9");

  // Without a [release] section: the built-in one; an absolute path stays.
  ASSERT_TRUE(ParseStationFile("[station]\nname=S\n[ports]\n1=/dev/pts/9\n", "s.station", S, Errors));
  EXPECT_TRUE(S.Release.empty());
  ASSERT_TRUE(ParseStationFile("[station]\nname=S\n[release]\nfile=/opt/r.hex\n[ports]\n1=/dev/pts/9\n", "a/s.station",
                               S, Errors));
  // The station file is given as "a/s.station", so a path wrongly joined to its directory would
  // show an "a/" in front.
  EXPECT_EQ(S.Release, "/opt/r.hex");
}

struct TBadCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char *Name;
  std::string Text;
  std::string Message; // the whole first message
};

const std::string Head = "[station]\nname = S\n[ports]\n";

class BadStationFile : public ::testing::TestWithParam<TBadCase> {};

TEST_P(BadStationFile, IsRefusedWithItsLineNamed) {
  const TBadCase &C = GetParam();
  TStationSetup S;
  std::vector<std::string> Errors;
  EXPECT_FALSE(ParseStationFile(C.Text, "b.station", S, Errors));
  ASSERT_FALSE(Errors.empty());
  EXPECT_EQ(Errors.front(), C.Message);
  // Nothing of a refused file is kept.
  EXPECT_TRUE(S.Positions.empty());
  EXPECT_TRUE(S.Name.empty());
}

// Some inputs need a second look. LongName is one byte over its limit of 64. NameTwice and
// PositionTwice differ only in case, so doubles are found without regard to it. Overlong is "/"
// spelled in two bytes, which UTF-8 forbids, and CutSequence ends inside a three-byte character.
// Binary splits its literal after \x7f because the E of "ELF" would otherwise be read as one more
// hex digit.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadStationFile,
    ::testing::Values(
        TBadCase{"NoKeyValue", Head + "1 /dev/ttyUSB0\n", "b.station:4: error: not \"key = value\": 1 /dev/ttyUSB0"},
        TBadCase{"UnclosedSection", "[station\nname=S\n", "b.station:1: error: a section's name must end with \"]\": [station"},
        TBadCase{"UnknownSection", "[stations]\n", "b.station:1: error: unknown section [stations] (sections: [station], [release], [ports])"},
        TBadCase{"KeyBeforeSection", "name = S\n", "b.station:1: error: \"name\" before any section ([station], [release], [ports])"},
        TBadCase{"UnknownKey", "[station]\nname=S\nrecord=yes\n",
                 "b.station:3: error: unknown key \"record\" in [station] (keys: name, record_every_unit, language)"},
        TBadCase{"BadYesNo", "[station]\nname=S\nrecord_every_unit = sometimes\n",
                 "b.station:3: error: record_every_unit wants yes or no, not \"sometimes\""},
        TBadCase{"BadLanguage", "[station]\nname=S\nlanguage = fr\n", "b.station:3: error: language wants en, nl or de, not \"fr\""},
        TBadCase{"EmptyName", "[station]\nname =\n", "b.station:2: error: the station's name is empty"},
        TBadCase{"LongName", "[station]\nname=" + std::string(65, 'x') + "\n",
                 "b.station:2: error: the station's name is longer than 64 bytes"},
        TBadCase{"NameTwice", "[station]\nname=S\nNAME=T\n", "b.station:3: error: \"name\" is given twice (first on line 2)"},
        TBadCase{"SectionTwice", Head + "1=/dev/a\n[ports]\n", "b.station:5: error: section [ports] is given twice"},
        TBadCase{"EmptyRelease", "[station]\nname=S\n[release]\nfile=\n[ports]\n1=/dev/a\n",
                 "b.station:4: error: the release is empty: write \"built-in\" or the release file's path"},
        TBadCase{"ReleaseKey", "[release]\nsigned=no\n", "b.station:2: error: unknown key \"signed\" in [release] (key: file)"},
        TBadCase{"BadPosition", Head + "A 1 = /dev/a\n",
                 "b.station:4: error: a position is 1 to 16 letters, digits, \"-\", \"_\" or \".\", not \"A 1\""},
        TBadCase{"PositionTwice", Head + "A1=/dev/a\na1=/dev/b\n",
                 "b.station:5: error: \"position a1\" is given twice (first on line 4)"},
        TBadCase{"PortTwice", Head + "A1=/dev/a\nA2=/dev/a\n",
                 "b.station:5: error: port /dev/a is given twice (first for position A1 on line 4)"},
        TBadCase{"NoPort", Head + "A1 =\n", "b.station:4: error: position A1 has no port"},
        TBadCase{"OpenQuote", Head + "A1 = \"/dev/a\n", "b.station:4: error: the value's closing double quote is missing"},
        TBadCase{"QuoteInside", Head + "A1 = \"/dev/\"a\"\n", "b.station:4: error: a double quote inside a quoted value"},
        TBadCase{"Control", Head + "A1 = /dev/a\x1b[2J\n", "b.station:4: error: a control character in the line"},
        TBadCase{"NotUtf8", "[station]\nname = Caf\xE9\n", "b.station:2: error: not UTF-8 text"},
        TBadCase{"Overlong", "[station]\nname = \xC0\xAF\n", "b.station:2: error: not UTF-8 text"},
        TBadCase{"CutSequence", "[station]\nname = \xE2\x82", "b.station:2: error: not UTF-8 text"},
        TBadCase{"LongLine", Head + "A1 = /" + std::string(1100, 'x') + "\n",
                 "b.station:4: error: line longer than 1024 characters"},
        TBadCase{"NoName", "[ports]\n1=/dev/a\n", "b.station: error: no station name: add \"name = ...\" under [station]"},
        TBadCase{"NoPortsSection", "[station]\nname=S\n",
                 "b.station: error: no [ports] section: add one line \"POSITION = PORT\" for every port"},
        TBadCase{"NoPorts", Head, "b.station: error: no ports under [ports]: add one line \"POSITION = PORT\" for every port"},
        TBadCase{"Binary", "\x7f" "ELF\x02\x01\x01", "b.station:1: error: a control character in the line"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(StationFile, EveryBadLineIsSaidAndTheRestCounted) {
  std::string Text = "[station]\nname=S\nwhat\n[ports]\n";
  for (int I = 0; I < 30; ++I)
    Text += "bad position " + std::to_string(I) + " = /dev/x\n";
  TStationSetup S;
  std::vector<std::string> Errors;
  EXPECT_FALSE(ParseStationFile(Text, "b.station", S, Errors));
  // One more than the limit: the last entry is not a message of its own but the count of those
  // left out.
  ASSERT_EQ(Errors.size(), MaxStationMessages + 1);
  EXPECT_EQ(Errors[0], "b.station:3: error: not \"key = value\": what");
  // rfind from position 0 asks whether the message starts with this text; the rest of it is left
  // unchecked.
  EXPECT_EQ(Errors[1].rfind("b.station:5: error: a position is", 0), 0u) << Errors[1];
  EXPECT_EQ(Errors.back(), "b.station: error: and 11 more");
}

TEST(StationFile, BoundsOnSizeAndPorts) {
  std::string Many = Head;
  // "<=" writes one port more than allowed, P0 up to P followed by the limit itself.
  for (std::size_t I = 0; I <= MaxStationPorts; ++I)
    Many += std::string("P") + std::to_string(I) + " = /dev/pts/" + std::to_string(I) + "\n";
  TStationSetup S;
  std::vector<std::string> Errors;
  EXPECT_FALSE(ParseStationFile(Many, "b.station", S, Errors));
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0], "b.station:" + std::to_string(4 + MaxStationPorts) + ": error: more than 32 ports");

  Errors.clear();
  // One byte too large and nothing but blank lines. The single message about size, with none about
  // a missing name, shows that the contents were not judged.
  EXPECT_FALSE(ParseStationFile(std::string(MaxStationFileBytes + 1, '\n'), "b.station", S, Errors));
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0], "b.station: error: larger than a station file may be (65536 bytes)");
}

TEST(StationFile, ReadsOnlyARegularFile) {
  TStationSetup S;
  std::vector<std::string> Errors;
  EXPECT_FALSE(ReadStationFile("/nonexistent/x.station", S, Errors));
  ASSERT_EQ(Errors.size(), 1u);
  // The words after the last colon are the system's own for a file that does not exist.
  EXPECT_EQ(Errors[0], "/nonexistent/x.station: error: cannot read the file: No such file or directory");

#ifndef _WIN32
  // A device named here is not opened.
  Errors.clear();
  // Reading it would give an empty text and a complaint about the missing name; the message must
  // be about the kind of file instead.
  EXPECT_FALSE(ReadStationFile("/dev/null", S, Errors));
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0], "/dev/null: error: not a regular file");
#endif

  const std::string Path = ::testing::TempDir() + "core_stationfile_test.station";
  {
    // Binary keeps the line ends as written on Windows too. The inner block closes the stream, so
    // the whole text is on disk before it is read back.
    std::ofstream F(Path, std::ios::binary);
    F << Good;
  }
  Errors.clear();
  // EXPECT, not ASSERT, here and on the next line, so that a failure still reaches the removal of
  // the file.
  EXPECT_TRUE(ReadStationFile(Path, S, Errors));
  EXPECT_EQ(S.Positions.size(), 4u);
  std::remove(Path.c_str());
}

} // namespace
