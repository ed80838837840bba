// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The language table and its lookup: every entry of every language, the
// walk past the end of the table, and the code page the texts are stored in.
#include "langtexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace {

// The texts as the user reads them, written here in UTF-8 with "\r" where the
// table breaks a line; the lookup's bytes are decoded from code page 1252
// before they are compared, so both the table and the decoder must be right.
using TLangBlock = std::array<const char *, LangItemCount>;

constexpr TLangBlock English = {
  "English",
  "&Next =>",
  "Exit",
  "&Advanced",
  "&Port",
  "Auto-scan",
  "An error has occurred while\rreprogramming the server.\r\rClick Next to retry.",
  "Connect the server to the serial port\rof your computer and ensure it is\r"
  "connected to a mains power source.\r\rClick Next.",
  "Now connecting to server,\rplease wait...",
  "Now reprogramming server,\rplease wait...",
  "The server has been successfully\rreprogrammed!\rThis program will exit now.\r\rClick Next.",
  "",
  "Server could not be found.\rMake sure it is properly connected.\r\rPress Next to retry.",
};

constexpr TLangBlock Nederlands = {
  "Nederlands",
  "&Verder =>",
  "Einde",
  "Ge&avanceerd",
  "&Poort",
  "Automatisch",
  "Er is een communicatie-fout opgetreden,\rhet programma zal nu een herstart maken.\r\rKlik op Verder...",
  "Sluit de server aan op deze PC en zorg\rervoor dat deze gevoed wordt middels\r"
  "de meegeleverde netadapter.\r\rKlik vervolgens op Verder...",
  "Verbinding maken met de server -\reven geduld alstublieft...",
  "De server wordt nu geprogrammeerd -\reven geduld alstublieft...",
  "De besturingssoftware van de server\ris met succes vernieuwd!\r\r"
  "Het programma wordt nu afgesloten.\rKlik op Verder...",
  "",
  "De server is niet gevonden,\rhet programma zal nu een herstart maken.\r\rKlik op Verder...",
};

constexpr TLangBlock Deutsch = {
  "Deutsch",
  "&Weiter =>",
  "Schliessen",
  "&Fortschrittlich",
  "&Port",
  "automatisch",
  "Bei der Konfiguration des Servers ist\rein Fehler aufgetreten.\rMit \"Weiter\" neuen Versuch starten.",
  "Server mit Seriell Port am Rechner\rverbinden. Stromanschluss mittels\r"
  "Adapter muss hergestellt sein.\rDann Weiter.",
  "Server wird verbunden.\rBitte warten...",
  "Server wird neu konfiguriert.\rBitte warten...",
  "Konfiguration des Servers erfolgreich.\rDas Programm schließt jetzt.\rFortfahren mit Weiter.",
  "",
  "Server wurde nicht erkannt. Überprüfen,\rob Server richtig angeschlossen.\rMit Weiter neuen Versuch starten.",
};

struct TLangCase {
  std::uint8_t LangIdx;
  const TLangBlock *Texts;
};

class LangTextTest : public ::testing::TestWithParam<TLangCase> {};

TEST_P(LangTextTest, EveryItemOfTheLanguage) {
  const TLangCase &C = GetParam();
  for (std::uint8_t K = 1; K <= LangItemCount; ++K)
    EXPECT_EQ(Cp1252ToUtf8(LangText(C.LangIdx, K)), (*C.Texts)[K - 1]) << "item " << int(K);
}

INSTANTIATE_TEST_SUITE_P(Languages, LangTextTest,
                         ::testing::Values(TLangCase{0, &English}, TLangCase{1, &Nederlands},
                                           TLangCase{2, &Deutsch}),
                         [](const auto &Info) { return std::string(Info.param.Texts == &English ? "English"
                                                                   : Info.param.Texts == &Nederlands ? "Nederlands"
                                                                                                     : "Deutsch"); });

TEST(LangTexts, TableIs1681BytesOf39NulEndedEntries) {
  EXPECT_EQ(LangTexts.size(), 1681u);
  EXPECT_EQ(std::count(LangTexts.begin(), LangTexts.end(), '\0'), 39);
  ASSERT_FALSE(LangTexts.empty());
  EXPECT_EQ(LangTexts.back(), '\0');
}

TEST(LangTexts, BeyondTheLastLanguageEveryItemIsEmpty) {
  // LangIdx 3 is what ends the language list at start-up.
  for (unsigned K = 1; K <= 255; ++K)
    EXPECT_EQ(LangText(3, static_cast<std::uint8_t>(K)), "") << "item " << K;
  EXPECT_EQ(LangText(255, 13), "");
}

TEST(LangTexts, ClosingTextIsEmptyInEveryLanguage) {
  for (std::uint8_t L = 0; L < 3; ++L)
    EXPECT_EQ(LangText(L, StepText(5)), "") << "language " << int(L);
}

// The named items stand where the window takes them from.
TEST(LangTexts, NamedItemsAndStepTexts) {
  EXPECT_EQ(LangText(0, liLangName), "English");
  EXPECT_EQ(LangText(1, liNextCaption), "&Verder =>");
  EXPECT_EQ(LangText(2, liExitCaption), "Schliessen");
  EXPECT_EQ(LangText(1, liAdvCaption), "Ge&avanceerd");
  EXPECT_EQ(LangText(1, liPortCaption), "&Poort");
  EXPECT_EQ(LangText(0, liAutoScan), "Auto-scan");
  // Step 0 (error) is the first step text, step 6 (not found) the last item.
  EXPECT_EQ(StepText(0), liFirstStep);
  EXPECT_EQ(LangText(0, StepText(0)).rfind("An error has occurred", 0), 0u);
  EXPECT_EQ(StepText(6), LangItemCount);
  EXPECT_EQ(LangText(0, StepText(6)).rfind("Server could not be found.", 0), 0u);
}

TEST(LangTexts, ItemNumbersRunOnAcrossLanguageBlocks) {
  // The entry number is LangIdx * 13 + K, so item 14 of one language is the
  // name of the next, and item 0 the last text of the one before.
  EXPECT_EQ(LangText(0, 14), "Nederlands");
  EXPECT_EQ(LangText(1, 0), LangText(0, 13));
  EXPECT_EQ(LangText(0, 39), LangText(2, 13));
  EXPECT_EQ(LangText(0, 40), "");
  // Entry 0 does not exist: counting down from 0 in 16 bits never reaches 0
  // within the table.
  EXPECT_EQ(LangText(0, 0), "");
}

TEST(LangTexts, GermanLettersAreSingleCodePageBytes) {
  const std::string Success = LangText(2, 11);
  EXPECT_NE(Success.find("schlie\xDFt"), std::string::npos);
  const std::string NotFound = LangText(2, 13);
  EXPECT_EQ(NotFound.substr(0, 39), "Server wurde nicht erkannt. \xDC" "berpr\xFC" "fen,");
}

TEST(Cp1252, DecodesGermanLettersToUnicode) {
  EXPECT_EQ(Cp1252ToUtf8("schlie\xDFt"), "schließt");
  EXPECT_EQ(Cp1252ToUtf8("\xDC" "berpr\xFC" "fen"), "Überprüfen");
  EXPECT_EQ(Cp1252ToUtf16("schlie\xDFt"), u"schließt");
  EXPECT_EQ(Cp1252ToUtf16("\xDC" "berpr\xFC" "fen"), u"Überprüfen");
}

TEST(Cp1252, UsesTheCodePageTableFrom0x80To0x9F) {
  struct TCase {
    char Byte;
    char16_t Unicode;
    const char *Utf8;
  };
  const TCase Cases[] = {
    {'\x80', u'\u20AC', "\u20AC"}, // euro sign
    {'\x8A', u'\u0160', "\u0160"}, // S with caron
    {'\x92', u'\u2019', "\u2019"}, // right single quotation mark
    {'\x99', u'\u2122', "\u2122"}, // trade mark sign
    {'\x9F', u'\u0178', "\u0178"}, // Y with diaeresis
    {'\x81', u'\u0081', "\xC2\x81"}, // unassigned bytes stand for themselves
    {'\x9D', u'\u009D', "\xC2\x9D"},
    {'\xA0', u'\u00A0', "\xC2\xA0"}, // from 0xA0 on: Latin-1
    {'\xFF', u'\u00FF', "\xC3\xBF"},
    {'\x7F', u'\u007F', "\x7F"},
    {'\r', u'\r', "\r"},
  };
  for (const TCase &C : Cases) {
    const std::string In(1, C.Byte);
    EXPECT_EQ(Cp1252ToUtf16(In), std::u16string(1, C.Unicode)) << "byte " << int(static_cast<unsigned char>(C.Byte));
    EXPECT_EQ(Cp1252ToUtf8(In), C.Utf8) << "byte " << int(static_cast<unsigned char>(C.Byte));
  }
  EXPECT_EQ(Cp1252ToUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

} // namespace
