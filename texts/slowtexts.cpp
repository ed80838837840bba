// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The words of the slow-line notice (see slowtexts.h). Each part has one
// pattern per language: %A the answer time, %W the line's own time (in
// milliseconds), %T the update at this pace, %U at the line's pace, %P the
// port, %M the adapter's latency timer, %S the file in sysfs of the setting
// to change (of the device the port's name leads to), %F the receive FIFO's
// trigger level.
#include "slowtexts.h"

#include "reasontexts.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::size_t Langs = 3;
using TPatterns = std::array<const char *, Langs>;

constexpr TPatterns Pace = {
    "The server's answers take %A ms each where the line needs %W ms: this update takes about %T instead of %U.",
    "De antwoorden van de server duren elk %A ms waar de lijn %W ms nodig heeft: deze update duurt ongeveer %T in "
    "plaats van %U.",
    "Die Antworten des Servers dauern je %A ms, wo die Leitung %W ms braucht: dieses Update dauert etwa %T statt %U.",
};

// Windows: the adapter's timer is a setting of the port in Device Manager.
constexpr TPatterns TimerKnown = {
    "The adapter of %P holds each byte for its latency timer of %M ms: set Device Manager → %P → Port Settings → "
    "Advanced → Latency Timer to 1 ms.",
    "De adapter van %P houdt elke byte vast voor zijn latency timer van %M ms: zet Apparaatbeheer → %P → "
    "Poortinstellingen → Geavanceerd → Latency Timer op 1 ms.",
    "Der Adapter von %P hält jedes Byte für seinen Latency Timer von %M ms zurück: Geräte-Manager → %P → "
    "Anschlusseinstellungen → Erweitert → Latency Timer auf 1 ms stellen.",
};
constexpr TPatterns TimerUnknown = {
    "A USB adapter probably holds each byte for its latency timer: set Device Manager → %P → Port Settings → "
    "Advanced → Latency Timer to 1 ms.",
    "Een USB-adapter houdt waarschijnlijk elke byte vast voor zijn latency timer: zet Apparaatbeheer → %P → "
    "Poortinstellingen → Geavanceerd → Latency Timer op 1 ms.",
    "Ein USB-Adapter hält wohl jedes Byte für seinen Latency Timer zurück: Geräte-Manager → %P → "
    "Anschlusseinstellungen → Erweitert → Latency Timer auf 1 ms stellen.",
};
// Linux: what the driver said to the low-latency request.
constexpr TPatterns LowLatencyOff = {
    "The driver of %P did not take the request for low latency: run \"setserial %P low_latency\", or set %S to 1.",
    "Het stuurprogramma van %P nam het verzoek om lage latentie niet aan: voer \"setserial %P low_latency\" uit, of "
    "zet %S op 1.",
    "Der Treiber von %P nahm die Anfrage nach niedriger Latenz nicht an: \"setserial %P low_latency\" ausführen oder "
    "%S auf 1 setzen.",
};
constexpr TPatterns LowLatencyOn = {
    "The driver of %P is on low latency, yet the adapter holds each byte%M: set %S to 1.",
    "Het stuurprogramma van %P staat op lage latentie, toch houdt de adapter elke byte vast%M: zet %S op 1.",
    "Der Treiber von %P läuft mit niedriger Latenz, doch der Adapter hält jedes Byte zurück%M: %S auf 1 setzen.",
};
// The same for a device that shows no latency timer in sysfs: no file to
// name.
constexpr TPatterns LowLatencyOffNoFile = {
    "The driver of %P did not take the request for low latency: run \"setserial %P low_latency\".",
    "Het stuurprogramma van %P nam het verzoek om lage latentie niet aan: voer \"setserial %P low_latency\" uit.",
    "Der Treiber von %P nahm die Anfrage nach niedriger Latenz nicht an: \"setserial %P low_latency\" ausführen.",
};
constexpr TPatterns LowLatencyOnNoFile = {
    "The driver of %P is on low latency, yet something on the line holds each byte: a USB adapter's latency timer "
    "should be 1 ms.",
    "Het stuurprogramma van %P staat op lage latentie, toch houdt iets op de lijn elke byte vast: de latency timer "
    "van een USB-adapter hoort op 1 ms te staan.",
    "Der Treiber von %P läuft mit niedriger Latenz, doch etwas auf der Leitung hält jedes Byte zurück: der Latency "
    "Timer eines USB-Adapters sollte auf 1 ms stehen.",
};
// A UART's receive FIFO above one byte: Linux sets its level in sysfs,
// Windows in the port's advanced settings in Device Manager.
constexpr TPatterns FifoTrigger = {
    "The UART of %P holds each answer in its receive FIFO (trigger level %F bytes) until the FIFO's timeout: set %S "
    "to 1.",
    "De UART van %P houdt elk antwoord in zijn ontvangst-FIFO (triggerniveau %F bytes) vast tot de time-out van de "
    "FIFO: zet %S op 1.",
    "Der UART von %P hält jede Antwort in seinem Empfangs-FIFO (Triggerschwelle %F Bytes) bis zu dessen Timeout "
    "zurück: %S auf 1 setzen.",
};
constexpr TPatterns FifoBuffer = {
    "The UART of %P holds each answer in its receive FIFO (trigger level %F bytes) until the FIFO's timeout: set "
    "Device Manager → %P → Port Settings → Advanced → Receive Buffer to Low (1).",
    "De UART van %P houdt elk antwoord in zijn ontvangst-FIFO (triggerniveau %F bytes) vast tot de time-out van de "
    "FIFO: zet Apparaatbeheer → %P → Poortinstellingen → Geavanceerd → Ontvangstbuffer op Laag (1).",
    "Der UART von %P hält jede Antwort in seinem Empfangs-FIFO (Triggerschwelle %F Bytes) bis zu dessen Timeout "
    "zurück: Geräte-Manager → %P → Anschlusseinstellungen → Erweitert → Empfangspuffer auf Niedrig (1) stellen.",
};
constexpr TPatterns TimerAside = {
    " (latency timer %M ms)",
    " (latency timer %M ms)",
    " (Latency Timer %M ms)",
};
// A serial device server.
constexpr TPatterns Network = {
    "%P is a device server: the network's round trip adds to every byte. One nearer this computer, or a local port, "
    "is faster.",
    "%P is een device server: de rondreis over het netwerk komt bij elke byte. Een die dichter bij deze computer "
    "staat, of een lokale poort, is sneller.",
    "%P ist ein Geräteserver: die Laufzeit über das Netz kommt zu jedem Byte hinzu. Einer näher an diesem Rechner "
    "oder ein lokaler Anschluss ist schneller.",
};
constexpr TPatterns Unknown = {
    "Something on the line holds every answer: a USB adapter's latency timer should be 1 ms.",
    "Iets op de lijn houdt elk antwoord vast: de latency timer van een USB-adapter hoort op 1 ms te staan.",
    "Etwas auf der Leitung hält jede Antwort zurück: der Latency Timer eines USB-Adapters sollte auf 1 ms stehen.",
};

// Milliseconds from microseconds: whole ones, or with one decimal below 10
// (a comma in Nederlands and Deutsch).
std::string Millis(int Us, std::size_t L) {
  char Buf[32];
  const int Tenths = (Us + 50) / 100;
  if (Tenths < 100)
    std::snprintf(Buf, sizeof Buf, "%d%c%d", Tenths / 10, L == 0 ? '.' : ',', Tenths % 10);
  else
    std::snprintf(Buf, sizeof Buf, "%d", (Us + 500) / 1000);
  return Buf;
}

std::string Fill(const char *Pattern, const TSlowLine &N, std::size_t L) {
  const std::string Port = OneLine(N.Hold.Port);
  std::string Result;
  for (const char *C = Pattern; *C; ++C) {
    if (C[0] != '%' || !C[1]) {
      Result += *C;
      continue;
    }
    switch (*++C) {
    case 'A': Result += Millis(N.AnswerUs, L); break;
    case 'W': Result += Millis(N.WireUs, L); break;
    case 'T': Result += SlowDuration(N.UpdateMs); break;
    case 'U': Result += SlowDuration(N.WireUpdateMs); break;
    case 'P': Result += Port; break;
    case 'M': Result += std::to_string(N.Hold.TimerMs); break;
    case 'S': Result += OneLine(N.Hold.SysFile); break;
    case 'F': Result += std::to_string(N.Hold.FifoBytes); break;
    default: Result += '%'; Result += *C; break;
    }
  }
  return Result;
}

} // namespace

std::string SlowDuration(long long Ms) {
  if (Ms < 0)
    Ms = 0;
  if (Ms <= 90'000)
    return std::to_string((Ms + 500) / 1000) + " s";
  return std::to_string((Ms + 30'000) / 60'000) + " min";
}

std::string SlowLineText(const TSlowLine &N, std::uint8_t LangIdx) {
  const std::size_t L = LangIdx < Langs ? LangIdx : 0;
  std::string Fix;
  switch (N.Hold.Fix) {
  case THoldFix::LatencyTimer:
    Fix = Fill((N.Hold.TimerMs > 1 ? TimerKnown : TimerUnknown)[L], N, L);
    break;
  case THoldFix::LowLatencyOff:
    Fix = Fill((N.Hold.SysFile.empty() ? LowLatencyOffNoFile : LowLatencyOff)[L], N, L);
    break;
  case THoldFix::LowLatencyOn: {
    if (N.Hold.SysFile.empty()) {
      Fix = Fill(LowLatencyOnNoFile[L], N, L);
      break;
    }
    // The timer, where the driver shows one that holds bytes, in brackets
    // after "holds" (on low latency ftdi_sio shows 1).
    std::string Pattern = LowLatencyOn[L];
    const std::string Aside = N.Hold.TimerMs > 1 ? TimerAside[L] : "";
    Pattern.replace(Pattern.find("%M"), 2, Aside);
    Fix = Fill(Pattern.c_str(), N, L);
    break;
  }
  case THoldFix::Network: Fix = Fill(Network[L], N, L); break;
  case THoldFix::FifoTrigger: Fix = Fill(FifoTrigger[L], N, L); break;
  case THoldFix::FifoBuffer: Fix = Fill(FifoBuffer[L], N, L); break;
  case THoldFix::Unknown: Fix = Fill(Unknown[L], N, L); break;
  }
  return Fill(Pace[L], N, L) + " " + Fix;
}
