// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The update station's words (see stationtexts.h).
#include "stationtexts.h"

#include <array>

namespace {

using TRow = std::array<const char *, StationLangCount>;

// The numeric value of a TStationText item picks its row, so the rows must stand in the order of
// the enum and the columns in the order English, Nederlands, Deutsch. A new item needs its row at
// the same place here. One Fill serves whichever language is picked, so the %-letters of a row
// have to be the same in all three of its texts, though their place in the sentence may differ.
constexpr TRow Rows[] = {
    // Title
    {"Update station: %N", "Updatestation: %N", "Update-Station: %N"},
    // Language
    {"Language", "Taal", "Sprache"},
    // ReleaseBuiltIn
    {"Release: %T (built-in)", "Release: %T (ingebouwd)", "Release: %T (eingebaut)"},
    // ReleaseFile
    {"Release: %T from %F, signed by %S", "Release: %T uit %F, ondertekend door %S",
     "Release: %T aus %F, signiert von %S"},
    // Waiting
    {"Waiting for a server", "Wacht op een server", "Wartet auf einen Server"},
    // WaitingHint
    {"Connect the next server", "Sluit de volgende server aan", "Nächsten Server anschließen"},
    // Updating
    {"Reprogramming", "Wordt geprogrammeerd", "Wird programmiert"},
    // Starting
    {"Starting…", "Bezig met starten…", "Wird gestartet…"},
    // KeepConnected
    {"Do not disconnect", "Niet loskoppelen", "Nicht trennen"},
    // Updated
    {"Updated", "Bijgewerkt", "Aktualisiert"},
    // Server
    {"Server %I", "Server %I", "Server %I"},
    // TakeAway
    {"Take the server away", "Haal de server weg", "Server abnehmen"},
    // Failed
    {"Failed", "Mislukt", "Fehlgeschlagen"},
    // Interrupted
    {"The update was stopped before its end", "De update is voor het einde gestopt",
     "Das Update wurde vor seinem Ende angehalten"},
    // FailedFix
    {"To try again: take it away and connect it again", "Opnieuw proberen: haal hem weg en sluit hem weer aan",
     "Neuer Versuch: abnehmen und wieder anschließen"},
    // PortProblem
    {"Port not usable", "Poort niet bruikbaar", "Port nicht nutzbar"},
    // PortRetry
    {"Tried again every few seconds", "Wordt om de paar seconden opnieuw geprobeerd",
     "Wird alle paar Sekunden erneut versucht"},
    // Stopped
    {"Stopped", "Gestopt", "Angehalten"},
    // StoppedHint
    {"No more servers are updated here", "Hier worden geen servers meer bijgewerkt",
     "Hier werden keine Server mehr aktualisiert"},
    // CountUpdated
    {"Updated: %N", "Bijgewerkt: %N", "Aktualisiert: %N"},
    // CountFailed
    {"Failed: %N", "Mislukt: %N", "Fehlgeschlagen: %N"},
    // CountTime
    {"Time per unit: %T", "Tijd per stuk: %T", "Zeit pro Gerät: %T"},
    // CountNoTime
    {"Time per unit: –", "Tijd per stuk: –", "Zeit pro Gerät: –"},
    // Since
    {"Since %T", "Sinds %T", "Seit %T"},
    // SaveShift
    {"Save shift…", "Dienst opslaan…", "Schicht speichern…"},
    // SaveTitle
    {"Save the shift", "Dienst opslaan", "Schicht speichern"},
    // FilterJson
    {"JSON lines (*.jsonl)", "JSON-regels (*.jsonl)", "JSON-Zeilen (*.jsonl)"},
    // FilterCsv
    {"CSV (*.csv)", "CSV (*.csv)", "CSV (*.csv)"},
    // Saved
    {"Shift saved to %F", "Dienst opgeslagen in %F", "Schicht gespeichert in %F"},
    // SaveFailed
    {"%F could not be saved: %D", "%F kon niet worden opgeslagen: %D", "%F konnte nicht gespeichert werden: %D"},
    // RecordsFailed
    {"The history cannot be written (%D): no more servers are updated",
     "De geschiedenis kan niet worden geschreven (%D): er worden geen servers meer bijgewerkt",
     "Der Verlauf kann nicht geschrieben werden (%D): Es werden keine Server mehr aktualisiert"},
    // CannotStart
    {"The station cannot start", "Het station kan niet starten", "Die Station kann nicht starten"},
};
// Count_ stands last in the enum, so its value is the number of items, and a row left out or added
// stops the build. Two rows in swapped order still pass, and each item would then show the other's
// words.
static_assert(sizeof Rows / sizeof Rows[0] == static_cast<std::size_t>(TStationText::Count_),
              "one row for every item");

// These rows are found by Name, not by position, so they may stand in any order. If a name stood
// here twice, the first row would win.
struct TReasonWords {
  const char *Name;
  TRow Words;
};

// A reason without a row here still builds and is shown by its raw name. That is why no
// static_assert guards this table as one guards Rows.
constexpr TReasonWords Reasons[] = {
    {"no-permission", {"no access", "geen toegang", "kein Zugriff"}},
    {"port-busy", {"port in use", "poort in gebruik", "Port belegt"}},
    {"not-device-server", {"not a device server", "geen device server", "kein Geräteserver"}},
    {"wrong-device", {"wrong device", "verkeerd apparaat", "falsches Gerät"}},
    {"no-answer", {"no answer", "geen antwoord", "keine Antwort"}},
    {"port-failed", {"port failed", "poortfout", "Portfehler"}},
    {"server-silent", {"server silent", "server zweeg", "Server stumm"}},
    {"wrong-answer", {"wrong answer", "verkeerd antwoord", "falsche Antwort"}},
    {"block-refused", {"block refused", "blok geweigerd", "Block abgelehnt"}},
    {"verify-failed", {"verification failed", "controle mislukt", "Prüfung fehlgeschlagen"}},
    {"line-lost", {"line lost", "verbinding verbroken", "Verbindung verloren"}},
    {"interrupted", {"stopped", "gestopt", "angehalten"}},
};

} // namespace

// Walks the table and compares the whole name, case included: "port-busy" with LangIdx 2 gives
// "Port belegt", while "Port-Busy" matches no row and comes back unchanged.
std::string StationReasonWords(const std::string &Name, std::uint8_t LangIdx) {
  for (const TReasonWords &R : Reasons)
    if (Name == R.Name)
      return R.Words[LangIdx < StationLangCount ? LangIdx : 0];
  // No row matched, so the caller gets its own name back as the label; an empty name therefore
  // gives an empty label.
  return Name;
}

// Fill is only a view of the caller's list of pairs. It is used up before this returns, so a
// braced list written in the call lives long enough; it must not be kept for later.
std::string StationText(TStationText Item, std::uint8_t LangIdx, TTextFill Fill) {
  const auto Row = static_cast<std::size_t>(Item);
  // Count_ and any larger value cast to the enum would read past the end of Rows, so they give an
  // empty string. The type is unsigned, so there is no lower bound to test.
  if (Row >= static_cast<std::size_t>(TStationText::Count_))
    return {};
  // A language index of 3 or more falls back to column 0: LangIdx 7 shows English instead of
  // reading outside the row.
  return FillText(Rows[Row][LangIdx < StationLangCount ? LangIdx : 0], Fill);
}
