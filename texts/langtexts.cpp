// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "langtexts.h"

namespace {

// Every entry stands on a line of its own, its NUL written out; an escape
// followed by a letter that could continue it ends its literal.
constexpr char LangTextsData[] =
  // ---- English ----
  "English\0"
  "&Next =>\0"
  "Exit\0"
  "&Advanced\0"
  "&Port\0"
  "Auto-scan\0"
  "An error has occurred while\rreprogramming the server.\r\rClick Next to retry.\0"
  "Connect the server to the serial port\rof your computer and ensure it is\r"
  "connected to a mains power source.\r\rClick Next.\0"
  "Now connecting to server,\rplease wait...\0"
  "Now reprogramming server,\rplease wait...\0"
  "The server has been successfully\rreprogrammed!\rThis program will exit now.\r\rClick Next.\0"
  "\0"
  "Server could not be found.\rMake sure it is properly connected.\r\rPress Next to retry.\0"
  // ---- Nederlands ----
  "Nederlands\0"
  "&Verder =>\0"
  "Einde\0"
  "Ge&avanceerd\0"
  "&Poort\0"
  "Automatisch\0"
  "Er is een communicatie-fout opgetreden,\rhet programma zal nu een herstart maken.\r\r"
  "Klik op Verder...\0"
  "Sluit de server aan op deze PC en zorg\rervoor dat deze gevoed wordt middels\r"
  "de meegeleverde netadapter.\r\rKlik vervolgens op Verder...\0"
  "Verbinding maken met de server -\reven geduld alstublieft...\0"
  "De server wordt nu geprogrammeerd -\reven geduld alstublieft...\0"
  "De besturingssoftware van de server\ris met succes vernieuwd!\r\r"
  "Het programma wordt nu afgesloten.\rKlik op Verder...\0"
  "\0"
  "De server is niet gevonden,\rhet programma zal nu een herstart maken.\r\rKlik op Verder...\0"
  // ---- Deutsch ----
  "Deutsch\0"
  "&Weiter =>\0"
  "Schliessen\0"
  "&Fortschrittlich\0"
  "&Port\0"
  "automatisch\0"
  "Bei der Konfiguration des Servers ist\rein Fehler aufgetreten.\r"
  "Mit \"Weiter\" neuen Versuch starten.\0"
  "Server mit Seriell Port am Rechner\rverbinden. Stromanschluss mittels\r"
  "Adapter muss hergestellt sein.\rDann Weiter.\0"
  "Server wird verbunden.\rBitte warten...\0"
  "Server wird neu konfiguriert.\rBitte warten...\0"
  "Konfiguration des Servers erfolgreich.\rDas Programm schlie\xDF" "t jetzt.\r"
  "Fortfahren mit Weiter.\0"
  "\0"
  "Server wurde nicht erkannt. \xDC" "berpr\xFC" "fen,\rob Server richtig angeschlossen.\r"
  "Mit Weiter neuen Versuch starten.\0";

// The literal's own terminating zero is not part of the table.
constexpr std::size_t LangTextsSize = sizeof(LangTextsData) - 1;
// LangText() finds an entry by counting NULs, so one lost or extra NUL would shift every later
// text. The size catches that, and also a letter swallowed by the hex escape before it.
static_assert(LangTextsSize == 1681, "the text table is 1681 bytes");
// LangText() returns an entry only on reaching its NUL; without this one the last text could not
// be found.
static_assert(LangTextsData[LangTextsSize - 1] == '\0', "the last entry ends with a NUL");

// Unicode of the bytes 0x80..0x9F; the unassigned 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D stand for themselves.
constexpr char16_t Cp1252High[32] = {
  0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The cast to unsigned comes first, since a signed char would make these bytes negative and miss
// the range. Outside 0x80..0x9F the code page agrees with Latin-1, whose values are the Unicode
// ones: 0xFC stays U+00FC, while 0x80 becomes Cp1252High[0], U+20AC.
char16_t Cp1252Char(char C) {
  const auto B = static_cast<unsigned char>(C);
  return (B >= 0x80 && B <= 0x9F) ? Cp1252High[B - 0x80] : static_cast<char16_t>(B);
}

} // namespace

// The length is given because the table is full of NULs; built from the pointer alone, the view
// would end after "English".
const std::string_view LangTexts(LangTextsData, LangTextsSize);

// Finds entry K of a language by counting NULs from the start of the table. K counts from 1 and
// must not exceed LangItemCount, or the count runs on into the next language. With the table's 13
// entries per language, LangIdx 1 and K 2 give N = 15, "&Verder =>".
std::string LangText(std::uint8_t LangIdx, std::uint8_t K) {
  auto N = static_cast<std::uint16_t>(LangIdx * LangItemCount + K);
  std::size_t Start = 0;
  for (std::size_t I = 0; I < LangTexts.size(); ++I) {
    if (LangTexts[I] != '\0')
      continue;
    // Each NUL closes one entry, an empty one included, so the empty texts keep their place in the
    // numbering. Start is the first byte after the previous NUL.
    if (--N == 0)
      return std::string(LangTexts.substr(Start, I - Start));
    Start = I + 1;
  }
  // Reached when N lies beyond the last entry, or was 0: the first decrement then wraps to 65535,
  // far more than the table's 39 NULs can count down.
  return {};
}

// Each byte gives exactly one UTF-16 unit, so the reserved size is final. Carriage returns pass
// through unchanged.
std::u16string Cp1252ToUtf16(std::string_view Text) {
  std::u16string Result;
  Result.reserve(Text.size());
  for (char C : Text)
    Result.push_back(Cp1252Char(C));
  return Result;
}

std::string Cp1252ToUtf8(std::string_view Text) {
  std::string Result;
  // Only a lower bound: a byte can become up to three, and the string grows as needed.
  Result.reserve(Text.size());
  for (char C : Text) {
    const char16_t U = Cp1252Char(C);
    if (U < 0x80) {
      Result.push_back(static_cast<char>(U));
    } else if (U < 0x800) {
      // Two bytes, 5 and 6 bits: 0xFC (ü) gives 0xC0 | 3 = 0xC3 and 0x80 | 0x3C = 0xBC.
      Result.push_back(static_cast<char>(0xC0 | (U >> 6)));
      Result.push_back(static_cast<char>(0x80 | (U & 0x3F)));
    } else {
      // Three bytes, 4, 6 and 6 bits: U+20AC gives 0xE2 0x82 0xAC. A fourth byte is never needed,
      // as the highest value in Cp1252High is 0x2122.
      Result.push_back(static_cast<char>(0xE0 | (U >> 12)));
      Result.push_back(static_cast<char>(0x80 | ((U >> 6) & 0x3F)));
      Result.push_back(static_cast<char>(0x80 | (U & 0x3F)));
    }
  }
  return Result;
}

// ------------------------------------------------------------ beyond the table

namespace {

// One row per language, in the table's order; code page 1252, a carriage
// return breaks the line.
constexpr const char *GuardTexts[][GuardItemCount] = {
  // ---- English ----
  {"The server is being reprogrammed.\r\r"
   "Stop the update now? The server will then be unusable until it has been reprogrammed.",
   "&Yes",
   "&No",
   "The server is being reprogrammed: the program will end as soon as the update has ended. "
   "Send the signal again to stop at once; the server will then be unusable until it has been reprogrammed."},
  // ---- Nederlands ----
  {"De server wordt nu geprogrammeerd.\r\r"
   "De update nu stoppen? De server is dan onbruikbaar totdat hij opnieuw is geprogrammeerd.",
   "&Ja",
   "&Nee",
   "De server wordt nu geprogrammeerd: het programma stopt zodra de update klaar is. "
   "Stuur het signaal nogmaals om direct te stoppen; de server is dan onbruikbaar totdat hij opnieuw is "
   "geprogrammeerd."},
  // ---- Deutsch ----
  {"Der Server wird gerade neu konfiguriert.\r\r"
   "Die Konfiguration jetzt abbrechen? Der Server ist dann unbrauchbar, bis er erneut konfiguriert wurde.",
   "&Ja",
   "&Nein",
   "Der Server wird gerade neu konfiguriert: Das Programm endet, sobald die Konfiguration beendet ist. "
   "Das Signal erneut senden, um sofort abzubrechen; der Server ist dann unbrauchbar, bis er erneut "
   "konfiguriert wurde."},
};

// Taken from the rows themselves, so the range check in GuardText() follows when a language is
// added.
constexpr std::size_t GuardLangCount = sizeof GuardTexts / sizeof GuardTexts[0];

} // namespace

// An unknown language or item gives an empty string. Each row must fill all GuardItemCount
// columns: a missing one would be a null pointer, from which no std::string may be built.
std::string GuardText(std::uint8_t LangIdx, TGuardItem Item) {
  if (LangIdx >= GuardLangCount || Item >= GuardItemCount)
    return {};
  return GuardTexts[LangIdx][Item];
}

std::string OwnText(TOwnText Item, std::uint8_t LangIdx) {
  static constexpr const char *Progress[] = {"Progress", "Voortgang", "Fortschritt"};
  // Unlike GuardText(), an unknown language falls back to English: LangIdx 5 gives row 0,
  // "Progress". The 3 must match the number of words in each row above.
  const std::size_t L = LangIdx < 3 ? LangIdx : 0;
  switch (Item) {
  case TOwnText::otProgress: return Progress[L];
  }
  // Reached only by a value that has no case. As the switch has no default, compilers can warn
  // about an enumerator that was left out.
  return {};
}
