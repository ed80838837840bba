// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The web page's words (see webtexts.h): one row per item, the languages in
// the table's order.
#include "webtexts.h"

#include <array>
#include <cctype>

namespace {

using TRow = std::array<const char *, WebLangCount>;

// The value of a TWebText item is the index of its row, so rows follow the enum and columns follow
// the language order. Long texts are split into adjacent literals, which the compiler joins; only
// a comma ends a text. A comma lost between two languages would join them and leave the last
// column null, and that still compiles, so count three texts in each row after an edit. The square
// brackets in ProgramsToo pass through FillText unchanged and mark the link for the caller, so
// each language needs its own pair.
constexpr TRow Rows[] = {
    // ChoosePort
    {"Choose in the browser…", "Kiezen in de browser…", "Im Browser auswählen…"},
    // NoPortChosen
    {"No serial port was chosen", "Er is geen seriële poort gekozen", "Es wurde kein serieller Port ausgewählt"},
    // SerialPortN
    {"serial port %N", "seriële poort %N", "serieller Port %N"},
    // SimulatedServer
    {"simulated server", "gesimuleerde server", "simulierter Server"},
    // Demo
    {"Try it without a server", "Probeer het zonder server", "Ohne Server ausprobieren"},
    // DemoNote
    {"Without a server: a simulated server inside this page answers, and no serial port is used.",
     "Zonder server: een gesimuleerde server in deze pagina antwoordt, en er wordt geen seriële poort gebruikt.",
     "Ohne Server: Ein simulierter Server in dieser Seite antwortet, und kein serieller Port wird benutzt."},
    // DemoDone
    {"That was a try without a server: nothing was sent to a serial port.",
     "Dat was een proef zonder server: er is niets naar een seriële poort verzonden.",
     "Das war ein Versuch ohne Server: Es wurde nichts an einen seriellen Port gesendet."},
    // Done
    {"The server has been updated. This tab may be closed now.",
     "De server is bijgewerkt. Dit tabblad mag nu worden gesloten.",
     "Der Server wurde aktualisiert. Dieser Tab kann jetzt geschlossen werden."},
    // Ended
    {"The wizard has ended. This tab may be closed now.", "De wizard is beëindigd. Dit tabblad mag nu worden gesloten.",
     "Der Assistent wurde beendet. Dieser Tab kann jetzt geschlossen werden."},
    // ReleaseCaption
    {"Firmware", "Firmware", "Firmware"},
    // BuiltIn
    {"Built into this page: %T", "Ingebouwd in deze pagina: %T", "In diese Seite eingebaut: %T"},
    // FileVerified
    {"%F: %T, signed by %S (key %K): \"%C\"", "%F: %T, ondertekend door %S (sleutel %K): \"%C\"",
     "%F: %T, signiert von %S (Schlüssel %K): \"%C\""},
    // ChooseFile
    {"Another release: choose its .hex file and its .minisig signature together, or drop both here",
     "Een andere release: kies het .hex-bestand en de .minisig-handtekening samen, of sleep beide hierheen",
     "Eine andere Release: ihre .hex-Datei und ihre .minisig-Signatur zusammen auswählen oder beide hier ablegen"},
    // UseBuiltIn
    {"Use the built-in release", "Ingebouwde release gebruiken", "Eingebaute Release verwenden"},
    // NothingSent
    {"Nothing is sent until a signed release file, or the built-in release, is chosen.",
     "Er wordt niets verzonden totdat een ondertekend releasebestand, of de ingebouwde release, is gekozen.",
     "Es wird nichts gesendet, bis eine signierte Release-Datei oder die eingebaute Release gewählt ist."},
    // ReleaseRefused
    {"The release file chosen was refused: nothing is sent", "Het gekozen releasebestand is geweigerd: er wordt "
     "niets verzonden", "Die gewählte Release-Datei wurde abgelehnt: Es wird nichts gesendet"},
    // NotSigned
    {"%F is refused: it is not signed (no %F.minisig came with it), and this page sends only signed releases",
     "%F is geweigerd: het is niet ondertekend (er kwam geen %F.minisig mee), en deze pagina verzendt alleen "
     "ondertekende releases",
     "%F wird abgelehnt: Die Datei ist nicht signiert (keine %F.minisig dabei), und diese Seite sendet nur signierte "
     "Releases"},
    // SigMalformed
    {"%F is refused: %F.minisig is not a valid signature (%D)",
     "%F is geweigerd: %F.minisig is geen geldige handtekening (%D)",
     "%F wird abgelehnt: %F.minisig ist keine gültige Signatur (%D)"},
    // SigUnknownKey
    {"%F is refused: it is signed by key %K, which is not a release key of this page",
     "%F is geweigerd: het is ondertekend met sleutel %K, die geen releasesleutel van deze pagina is",
     "%F wird abgelehnt: Die Datei ist mit dem Schlüssel %K signiert, der kein Release-Schlüssel dieser Seite ist"},
    // SigMismatch
    {"%F is refused: it does not match its signature (it was changed after signing, or key %K did not sign it)",
     "%F is geweigerd: het komt niet overeen met de handtekening (na ondertekening gewijzigd, of niet ondertekend met "
     "sleutel %K)",
     "%F wird abgelehnt: Die Datei passt nicht zu ihrer Signatur (nach dem Signieren geändert oder nicht mit dem "
     "Schlüssel %K signiert)"},
    // SigComment
    {"%F is refused: the trusted comment of its signature was changed after signing",
     "%F is geweigerd: het vertrouwde commentaar van de handtekening is na ondertekening gewijzigd",
     "%F wird abgelehnt: Der vertrauenswürdige Kommentar der Signatur wurde nach dem Signieren geändert"},
    // SigUnreadable
    {"%F is refused: its signature could not be read", "%F is geweigerd: de handtekening kon niet worden gelezen",
     "%F wird abgelehnt: Die Signatur konnte nicht gelesen werden"},
    // CannotCheck
    {"%F is refused: this page cannot check signatures", "%F is geweigerd: deze pagina kan geen handtekeningen controleren",
     "%F wird abgelehnt: Diese Seite kann keine Signaturen prüfen"},
    // HexRefused
    {"%F is refused: it is not a valid release file (%D)", "%F is geweigerd: het is geen geldig releasebestand (%D)",
     "%F wird abgelehnt: Das ist keine gültige Release-Datei (%D)"},
    // TooLarge
    {"%F is refused: it is too large for a release file", "%F is geweigerd: het is te groot voor een releasebestand",
     "%F wird abgelehnt: Die Datei ist zu groß für eine Release-Datei"},
    // Unreadable
    {"%F could not be read", "%F kon niet worden gelezen", "%F konnte nicht gelesen werden"},
    // SigOnly
    {"%F is a signature: choose the release file together with it",
     "%F is een handtekening: kies het releasebestand er samen mee",
     "%F ist eine Signatur: die Release-Datei zusammen mit ihr auswählen"},
    // HistoryCaption
    {"Updates from this browser", "Updates vanuit deze browser", "Updates aus diesem Browser"},
    // HistoryEmpty
    {"None yet.", "Nog geen.", "Noch keine."},
    // SaveHistory
    {"Save as JSON lines", "Opslaan als JSON-regels", "Als JSON-Zeilen speichern"},
    // SaveTrace
    {"Save the line trace", "Lijnverloop opslaan", "Leitungsprotokoll speichern"},
    // OutcomeUpdated
    {"updated", "bijgewerkt", "aktualisiert"},
    // OutcomeError
    {"failed", "mislukt", "fehlgeschlagen"},
    // OutcomeNotFound
    {"server not found", "server niet gevonden", "Server nicht gefunden"},
    // OutcomeInterrupted
    {"interrupted", "onderbroken", "unterbrochen"},
    // UnsupportedTitle
    {"This browser cannot reach serial ports", "Deze browser kan geen seriële poorten bereiken",
     "Dieser Browser kann keine seriellen Ports erreichen"},
    // NoWebSerial
    {"Updating a server from this page needs Web Serial, which this browser does not have. It works in Chrome and "
     "Edge on a desktop computer (Windows, macOS, Linux, ChromeOS).",
     "Een server bijwerken vanuit deze pagina vraagt Web Serial, en dat heeft deze browser niet. Het werkt in Chrome "
     "en Edge op een desktopcomputer (Windows, macOS, Linux, ChromeOS).",
     "Einen Server von dieser Seite aus zu aktualisieren braucht Web Serial, und das hat dieser Browser nicht. Es "
     "funktioniert in Chrome und Edge auf einem Desktop-Rechner (Windows, macOS, Linux, ChromeOS)."},
    // NotSecure
    {"Browsers reach serial ports only from pages opened over HTTPS (or from this computer itself). Open this page "
     "by its https:// address; Chrome and Edge on a desktop computer then update the server from it.",
     "Browsers bereiken seriële poorten alleen vanuit pagina's die via HTTPS zijn geopend (of vanaf deze computer "
     "zelf). Open deze pagina via haar https://-adres; Chrome en Edge op een desktopcomputer werken de server dan "
     "bij.",
     "Browser erreichen serielle Ports nur aus Seiten, die über HTTPS geöffnet wurden (oder von diesem Rechner "
     "selbst). Diese Seite über ihre https://-Adresse öffnen; Chrome und Edge auf einem Desktop-Rechner "
     "aktualisieren den Server dann."},
    // ProgramsToo
    {"On Windows and Linux [the update programs] work too.", "Op Windows en Linux werken ook [de updateprogramma's].",
     "Unter Windows und Linux funktionieren auch [die Update-Programme]."},
    // DemoStill
    {"Trying it without a server works here all the same.", "Zonder server proberen werkt hier wel.",
     "Ohne Server ausprobieren geht hier trotzdem."},
    // ThirdParty
    {"Third-party notices", "Licenties van derden", "Lizenzen Dritter"},
};

// Compares the number of rows with Count_, the last name in the enum, at compile time. It catches
// an item added without its row, but not a row put in the wrong place or a text in the wrong
// column, so add the item and the row at the same position.
static_assert(sizeof Rows / sizeof Rows[0] == static_cast<std::size_t>(TWebText::Count_),
              "one row for every item");

} // namespace

// Picks the row by item and the column by language, then lets FillText put the texts in. For
// example, SerialPortN with LangIdx 1 and N as "2" starts from "seriële poort %N" and gives
// "seriële poort 2". Fill refers to the caller's list without owning it, and it is read only
// during this call. The result is a new string, so it may outlive the arguments.
std::string WebText(TWebText Item, std::uint8_t LangIdx, TWebFill Fill) {
  const auto Row = static_cast<std::size_t>(Item);
  // This test must come before Rows is read, because the index is not checked there. Count_ is a
  // value of the enum but has no row, so it gives an empty string, as does any larger number cast
  // to TWebText.
  if (Row >= static_cast<std::size_t>(TWebText::Count_))
    return {};
  // A letter may occur more than once in a pattern and is filled each time: NotSigned with F as
  // "a.hex" names both "a.hex" and "a.hex.minisig" from one entry in Fill. If Fill holds the same
  // letter twice, its first text is used. A file name that contains "%K" is shown as it is, since
  // filled-in texts are not searched for letters. A LangIdx outside the table takes the English
  // column.
  return FillText(Rows[Row][LangIdx < WebLangCount ? LangIdx : 0], Fill);
}

// Reduces the tag to its first part in lower case and compares that with the three codes the table
// has. "de-AT" becomes "de" and gives 2; "EN_us" becomes "en" and gives 0; "fr" gives -1. The
// numbers returned are the column numbers of Rows, so they can go to WebText as LangIdx once -1
// has been dealt with.
int LanguageOfTag(const std::string &Tag) {
  std::string Primary;
  for (const char C : Tag) {
    // Both separators end the language part, so region and script do not matter. A tag without a
    // separator is taken whole, and one that begins with a separator leaves Primary empty.
    if (C == '-' || C == '_')
      break;
    // std::tolower is defined only for values of unsigned char and EOF. Where char is signed, a
    // byte above 127 would reach it as a negative number, hence the inner cast; the outer one
    // turns the int result back into a char.
    Primary.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(C))));
  }
  // The whole first part must match, not just its beginning: "eng" is not "en" and falls through
  // to -1. A new language needs a test here, a column in the tables and a higher language count,
  // all with the same index.
  if (Primary == "en")
    return 0;
  if (Primary == "nl")
    return 1;
  if (Primary == "de")
    return 2;
  // An empty tag ends here too. The result is kept apart from 0 so that the caller can tell an
  // unknown language from English, for instance to try another tag. Converted to std::uint8_t
  // without a test, -1 becomes 255, which WebText shows as English.
  return -1;
}
