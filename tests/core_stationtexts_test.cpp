// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The update station's words: every item in each of the three languages,
// each translation with the same %-letters as the English (a letter lost in
// a translation would drop a port or a time from what the operator reads),
// the fill itself, and English for a language beyond the three.
#include "reasons.h"
#include "stationtexts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The %-letters of an item, read with a fill that shows each letter.
std::multiset<char> Letters(TStationText Item, std::uint8_t Lang) {
  const std::string Marked = StationText(Item, Lang,
                                         {{'N', "\x01N"}, {'T', "\x01T"}, {'I', "\x01I"}, {'P', "\x01P"},
                                          {'F', "\x01F"}, {'S', "\x01S"}, {'D', "\x01D"}});
  std::multiset<char> L;
  for (std::size_t I = 0; I + 1 < Marked.size(); ++I)
    if (Marked[I] == '\x01')
      L.insert(Marked[I + 1]);
  return L;
}

TEST(StationTexts, EveryItemInEveryLanguageWithTheSameLetters) {
  for (int I = 0; I < static_cast<int>(TStationText::Count_); ++I) {
    const auto Item = static_cast<TStationText>(I);
    SCOPED_TRACE("item " + std::to_string(I) + ": " + StationText(Item, 0));
    const std::multiset<char> English = Letters(Item, 0);
    for (std::uint8_t Lang = 0; Lang < StationLangCount; ++Lang) {
      EXPECT_FALSE(StationText(Item, Lang).empty()) << "language " << int(Lang);
      EXPECT_EQ(Letters(Item, Lang), English) << "language " << int(Lang);
      // No letter is left unfilled by the full fill.
      EXPECT_EQ(StationText(Item, Lang, {{'N', "n"}, {'T', "t"}, {'I', "i"}, {'P', "p"}, {'F', "f"}, {'S', "s"},
                                         {'D', "d"}})
                    .find('%' + std::string(1, 'N')),
                std::string::npos);
    }
  }
}

TEST(StationTexts, FillsAndFallsBackToEnglish) {
  EXPECT_EQ(StationText(TStationText::Saved, 2, {{'F', "a.csv"}}), "Schicht gespeichert in a.csv");
  EXPECT_EQ(StationText(TStationText::Server, 7, {{'I', "SIM-0001"}}), "Server SIM-0001");
  EXPECT_EQ(StationText(TStationText::Count_, 0), "");
  // A letter not given is left out.
  EXPECT_EQ(StationText(TStationText::Title, 1), "Updatestation: ");
}

// Every reason a failure can have, and "interrupted", has its few words in
// each language; they tell the reasons apart.
TEST(StationTexts, EveryReasonInAFewWords) {
  std::vector<std::string> Names{"interrupted"};
  for (int R = static_cast<int>(TReason::None) + 1; R <= static_cast<int>(TReason::LineLost); ++R)
    Names.push_back(ReasonName(static_cast<TReason>(R)));
  for (std::uint8_t Lang = 0; Lang < StationLangCount; ++Lang) {
    std::set<std::string> Words;
    for (const std::string &N : Names) {
      const std::string W = StationReasonWords(N, Lang);
      EXPECT_NE(W, N) << "no words for " << N << " in language " << int(Lang);
      Words.insert(W);
    }
    EXPECT_EQ(Words.size(), Names.size());
  }
  EXPECT_EQ(StationReasonWords("something-new", 1), "something-new");
}

} // namespace
