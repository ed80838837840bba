// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The words of the reason line (see reasontexts.h). Each reason has one
// pattern per language; %P is the port, %D the detail (group, program or the
// system's message), %L the list of ports tried; a block address, where the
// failure has one, follows in brackets.
#include "reasontexts.h"

#include "portkind.h"

#include <array>
#include <cstdio>

namespace {

using TPatterns = std::array<const char *, ReasonLangCount>;

// NoPermission, with and without the group that owns the device.
constexpr TPatterns NoPermissionGroup = {
    "No access to %P: join group %D, then log in again",
    "Geen toegang tot %P: word lid van %D, log opnieuw in",
    "Kein Zugriff auf %P: Gruppe %D beitreten, neu anmelden",
};
constexpr TPatterns NoPermission = {
    "No access to %P for this user",
    "Geen toegang tot %P voor deze gebruiker",
    "Kein Zugriff auf %P für diesen Benutzer",
};
// PortBusy, with and without the program that holds the device.
constexpr TPatterns BusyBy = {
    "%P is in use by %D",
    "%P is in gebruik door %D",
    "%P wird von %D benutzt",
};
constexpr TPatterns Busy = {
    "%P is in use by another program",
    "%P is in gebruik door een ander programma",
    "%P wird von einem anderen Programm benutzt",
};
// NotDeviceServer: a network address that answers, but not as a serial
// device server does, with and without the first printable bytes it sent.
// The verdict comes last: a line too long for the window loses its middle,
// and the port and the verdict stay.
constexpr TPatterns NotDeviceServerSent = {
    "%P sent \"%D\", unlike a serial device server",
    "%P stuurde \"%D\", anders dan een seriële device server",
    "%P sendete \"%D\", anders als ein serieller Geräteserver",
};
constexpr TPatterns NotDeviceServer = {
    "%P does not behave like a serial device server",
    "%P gedraagt zich niet als seriële device server",
    "%P verhält sich nicht wie ein serieller Geräteserver",
};
constexpr TPatterns WrongDevice = {
    "%P answered, but it is not this kind of server",
    "%P antwoordde, maar is geen server van dit type",
    "%P antwortet, ist aber kein Server dieser Art",
};
constexpr TPatterns NoAnswer = {
    "No answer on %L",
    "Geen antwoord op %L",
    "Keine Antwort an %L",
};
// PortFailed: the device went away, or could not be opened for a reason the
// system's message gives.
constexpr TPatterns PortGone = {
    "%P has gone: %D",
    "%P is verdwenen: %D",
    "%P ist verschwunden: %D",
};
// PortFailed on a device name that leads nowhere: the adapter is most
// likely out.
constexpr TPatterns PortMissing = {
    "%P is not there: check that the adapter is plugged in",
    "%P is er niet: controleer of de adapter is aangesloten",
    "%P ist nicht vorhanden: prüfen, ob der Adapter steckt",
};
// PortFailed on the system's console, which is never opened: it is there,
// but not for the server.
constexpr TPatterns PortConsole = {
    "%P is this computer's console, not the server's port",
    "%P is de console van deze PC, niet de poort van de server",
    "%P ist die Konsole dieses Rechners, kein Server-Port",
};
// A scan that found no port to open at all (TPortFailedAs::NoPortFound).
constexpr TPatterns NoPortFound = {
    "No serial port was found on this computer",
    "Geen seriële poort gevonden op deze computer",
    "Kein serieller Port an diesem Rechner gefunden",
};
// PortFailed on a name that leads to a file, a directory or a device of
// another kind.
constexpr TPatterns PortNotSerial = {
    "%P is not a serial port",
    "%P is geen seriële poort",
    "%P ist kein serieller Port",
};
constexpr TPatterns PortFailed = {
    "%P could not be opened: %D",
    "%P kon niet worden geopend: %D",
    "%P lässt sich nicht öffnen: %D",
};
// The update's failures once programming had begun.
constexpr TPatterns ServerSilent = {
    "%P: the server stopped answering",
    "%P: de server antwoordt niet meer",
    "%P: der Server antwortet nicht mehr",
};
constexpr TPatterns WrongAnswer = {
    "%P: the server answered wrongly",
    "%P: de server gaf een verkeerd antwoord",
    "%P: falsche Antwort vom Server",
};
constexpr TPatterns BlockRefused = {
    "%P: the server refused a block",
    "%P: de server weigerde een blok",
    "%P: der Server lehnte einen Block ab",
};
constexpr TPatterns VerifyFailed = {
    "%P: a block failed verification",
    "%P: controle van een blok mislukt",
    "%P: Prüfung eines Blocks fehlgeschlagen",
};
constexpr TPatterns LineLost = {
    "%P: the line to the server was lost",
    "%P: de verbinding met de server is verbroken",
    "%P: Verbindung zum Server verloren",
};
// The block address, after the update's failures.
constexpr TPatterns AtBlock = {
    " (block 0x%04X)",
    " (blok 0x%04X)",
    " (Block 0x%04X)",
};

// How many characters of port names the list of ports tried may take before
// the rest is only counted.
constexpr std::size_t PortListBudget = 36;

// "COM1, COM2, COM3", or "COM1, COM2, ... +10" when the names would not fit.
std::string PortList(const std::vector<std::string> &Ports) {
  std::string List;
  std::size_t Shown = 0;
  for (const std::string &Port : Ports) {
    const std::string Name = OneLine(Port);
    const std::size_t Extra = (List.empty() ? 0 : 2) + Name.size();
    if (Shown > 0 && List.size() + Extra > PortListBudget)
      break;
    if (!List.empty())
      List += ", ";
    List += Name;
    ++Shown;
  }
  if (Shown < Ports.size())
    List += ", ... +" + std::to_string(Ports.size() - Shown);
  return List;
}

std::string Fill(const char *Pattern, const std::string &Port, const std::string &Detail, const std::string &List) {
  std::string Result;
  for (const char *C = Pattern; *C; ++C) {
    if (C[0] == '%' && (C[1] == 'P' || C[1] == 'D' || C[1] == 'L')) {
      Result += C[1] == 'P' ? Port : C[1] == 'D' ? Detail : List;
      ++C;
    } else {
      Result += *C;
    }
  }
  return Result;
}

const TPatterns *PortFailedPattern(const TFailure &F) {
  switch (PortFailedAs(F)) {
  case TPortFailedAs::SystemWords: break;
  case TPortFailedAs::Gone: return &PortGone;
  case TPortFailedAs::Missing: return &PortMissing;
  case TPortFailedAs::Console: return &PortConsole;
  case TPortFailedAs::NotSerial: return &PortNotSerial;
  case TPortFailedAs::NoPortFound: return &NoPortFound;
  }
  return &PortFailed;
}

} // namespace

TPortFailedAs PortFailedAs(const TFailure &F) {
  // A device server's address that cannot be read keeps the system's words:
  // there is no adapter to plug in.
  const bool Missing = F.Fault == TPortFault::Missing && PortKindOf(F.Port) == TPortKind::Device;
  if ((Missing || F.Fault == TPortFault::Console) && F.PortsTried.size() > 1)
    return TPortFailedAs::NoPortFound;
  if (Missing)
    return TPortFailedAs::Missing;
  switch (F.Fault) {
  case TPortFault::Gone: return TPortFailedAs::Gone;
  case TPortFault::Console: return TPortFailedAs::Console;
  case TPortFault::NotSerial: return TPortFailedAs::NotSerial;
  default: return TPortFailedAs::SystemWords;
  }
}

std::string ReasonText(const TFailure &F, std::uint8_t LangIdx) {
  const std::size_t L = LangIdx < ReasonLangCount ? LangIdx : 0;
  const std::string Port = OneLine(F.Port);
  const std::string Detail = OneLine(F.Detail);
  const TPatterns *Pattern = nullptr;
  std::string Fills = Detail;
  bool Block = false;
  switch (F.Reason) {
  case TReason::None: return {};
  case TReason::NoPermission: Pattern = Detail.empty() ? &NoPermission : &NoPermissionGroup; break;
  case TReason::PortBusy: Pattern = Detail.empty() ? &Busy : &BusyBy; break;
  case TReason::NotDeviceServer: Pattern = Detail.empty() ? &NotDeviceServer : &NotDeviceServerSent; break;
  case TReason::WrongDevice: Pattern = &WrongDevice; break;
  case TReason::NoAnswer: Pattern = &NoAnswer; break;
  case TReason::PortFailed:
    Pattern = PortFailedPattern(F);
    Fills = OneLine(F.SysText);
    break;
  case TReason::ServerSilent: Pattern = &ServerSilent; Block = true; break;
  case TReason::WrongAnswer: Pattern = &WrongAnswer; Block = true; break;
  case TReason::BlockRefused: Pattern = &BlockRefused; Block = true; break;
  case TReason::VerifyFailed: Pattern = &VerifyFailed; Block = true; break;
  case TReason::LineLost: Pattern = &LineLost; Block = true; break;
  }
  if (!Pattern)
    return {};
  // A failure without the port it happened on names the ports tried.
  const std::vector<std::string> Tried = F.PortsTried.empty() && !F.Port.empty() ? std::vector<std::string>{F.Port}
                                                                                : F.PortsTried;
  std::string Text = Fill((*Pattern)[L], Port, Fills, PortList(Tried));
  // Without the system's message the line ends at the colon's place.
  if (Text.size() >= 2 && Text.compare(Text.size() - 2, 2, ": ") == 0)
    Text.resize(Text.size() - 2);
  if (Block && F.Address >= 0 && F.Address <= 0xFFFF) {
    char Buf[32];
    std::snprintf(Buf, sizeof Buf, AtBlock[L], static_cast<unsigned>(F.Address));
    Text += Buf;
  }
  return Text;
}

// A text from the system on one line: control characters become spaces.
std::string OneLine(const std::string &Text) {
  std::string Result = Text;
  for (char &C : Result)
    if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F)
      C = ' ';
  return Result;
}

std::string ReasonFixText(TReason Reason, bool Programming, std::uint8_t LangIdx) {
  const std::size_t L = LangIdx < ReasonLangCount ? LangIdx : 0;
  // What to do, by the reason; a failure once programming had begun also
  // says that the server needs a new update.
  static constexpr TPatterns Access = {
      "Ask for access to the port",
      "Vraag toegang tot de poort",
      "Zugriff auf den Port erbitten",
  };
  static constexpr TPatterns CloseOther = {
      "Close the other program and try again",
      "Sluit het andere programma en probeer het opnieuw",
      "Das andere Programm schließen und erneut versuchen",
  };
  static constexpr TPatterns Address = {
      "Check the address and the port number",
      "Controleer het adres en het poortnummer",
      "Adresse und Portnummer prüfen",
  };
  static constexpr TPatterns OtherDevice = {
      "Connect a server of this kind to the port",
      "Sluit een server van dit type op de poort aan",
      "Einen Server dieser Art an den Port anschließen",
  };
  static constexpr TPatterns Power = {
      "Check that the server is connected and has mains power",
      "Controleer of de server is aangesloten en netstroom heeft",
      "Prüfen, ob der Server angeschlossen ist und Netzstrom hat",
  };
  static constexpr TPatterns Adapter = {
      "Check that the adapter is plugged in",
      "Controleer of de adapter is aangesloten",
      "Prüfen, ob der Adapter steckt",
  };
  static constexpr TPatterns Cable = {
      "Check the cable and the server's power, then update it again",
      "Controleer de kabel en de voeding van de server en werk hem opnieuw bij",
      "Kabel und Stromversorgung des Servers prüfen, dann erneut aktualisieren",
  };
  static constexpr TPatterns Again = {
      "Update the server again; if it fails again, it needs servicing",
      "Werk de server opnieuw bij; mislukt het weer, dan moet hij worden nagekeken",
      "Den Server erneut aktualisieren; schlägt es wieder fehl, muss er gewartet werden",
  };
  static constexpr TPatterns Unusable = {
      "Update the server again: it cannot be used until then",
      "Werk de server opnieuw bij: tot dan kan hij niet worden gebruikt",
      "Den Server erneut aktualisieren: bis dahin ist er nicht benutzbar",
  };
  const TPatterns *Fix = nullptr;
  switch (Reason) {
  case TReason::None: Fix = Programming ? &Unusable : nullptr; break;
  case TReason::NoPermission: Fix = &Access; break;
  case TReason::PortBusy: Fix = &CloseOther; break;
  case TReason::NotDeviceServer: Fix = &Address; break;
  case TReason::WrongDevice: Fix = &OtherDevice; break;
  case TReason::NoAnswer: Fix = &Power; break;
  case TReason::PortFailed: Fix = &Adapter; break;
  case TReason::ServerSilent:
  case TReason::WrongAnswer:
  case TReason::LineLost: Fix = &Cable; break;
  case TReason::BlockRefused:
  case TReason::VerifyFailed: Fix = &Again; break;
  }
  return Fix ? (*Fix)[L] : std::string();
}
