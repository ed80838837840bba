// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Reading a station file (see stationfile.h).
#include "stationfile.h"

#include "escape.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace {

// Turns the text of a station file into a TStationSetup, or into messages that say what is wrong
// and where. ReadStationFile checks and loads the file, then hands its bytes to ParseStationFile,
// which cuts them into lines and feeds these in order to one TReader. The reader carries the
// current section and the keys seen from line to line, so End must follow the last line to report
// what never came. A bad line does not stop the reading, but a single error fails the parse and
// empties the setup except for its path.
enum class TSection { None, Station, Release, Ports, Unknown };

// Folds A to Z alone, so the bytes of a multi-byte UTF-8 character pass unchanged and the locale
// plays no part.
std::string Lower(std::string_view S) {
  std::string L(S);
  for (char &C : L)
    if (C >= 'A' && C <= 'Z')
      C = static_cast<char>(C - 'A' + 'a');
  return L;
}

std::string_view Trim(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t'))
    S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t'))
    S.remove_suffix(1);
  return S;
}

// Whether Text is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view Text) {
  std::size_t I = 0;
  while (I < Text.size()) {
    const auto B = static_cast<unsigned char>(Text[I]);
    // N is the number of continuation bytes to follow, Min the smallest code point that needs this
    // length, Cp the bits gathered so far. For E2 82 AC, N is 2 and Cp goes from 2 to 0x82 to
    // 0x20AC, which is not below 0x800 and passes.
    std::size_t N = 0;
    std::uint32_t Min = 0, Cp = 0;
    if (B < 0x80) {
      ++I;
      continue;
    } else if ((B & 0xE0) == 0xC0) {
      N = 1, Min = 0x80, Cp = B & 0x1Fu;
    } else if ((B & 0xF0) == 0xE0) {
      N = 2, Min = 0x800, Cp = B & 0x0Fu;
    } else if ((B & 0xF8) == 0xF0) {
      N = 3, Min = 0x10000, Cp = B & 0x07u;
    } else {
      return false;
    }
    for (std::size_t K = 1; K <= N; ++K) {
      if (I + K >= Text.size())
        return false;
      const auto C = static_cast<unsigned char>(Text[I + K]);
      if ((C & 0xC0) != 0x80)
        return false;
      Cp = (Cp << 6) | (C & 0x3Fu);
    }
    // Refuses what the bit patterns allow but UTF-8 does not: C0 80 gives 0, below its Min of
    // 0x80; ED A0 80 gives 0xD800, a surrogate; F4 90 80 80 gives 0x110000, past the last code
    // point.
    if (Cp < Min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF))
      return false;
    I += N + 1;
  }
  return true;
}

// The index of the first control character (a tab counts as none), or npos.
std::size_t ControlAt(std::string_view S) {
  for (std::size_t I = 0; I < S.size(); ++I) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, fall below
    // 0x20, and make an accented letter a control character.
    const auto B = static_cast<unsigned char>(S[I]);
    if ((B < 0x20 && B != '\t') || B == 0x7F)
      return I;
  }
  return std::string_view::npos;
}

// What the file's text shows of a bad piece, on the message's one line.
std::string Shown(std::string_view S) {
  // Counts bytes of the source before escaping, so the result can be longer. A piece of 40 bytes
  // is shown whole; one of 41 is cut and gets "...".
  constexpr std::size_t Most = 40;
  std::string Out = EscapedBytes(S.substr(0, Most), EscapeControls);
  if (S.size() > Most)
    Out += "...";
  return Out;
}

bool ValidPosition(std::string_view Name) {
  if (Name.empty() || Name.size() > MaxPositionChars)
    return false;
  return std::all_of(Name.begin(), Name.end(), [](char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' || C == '_' ||
           C == '.';
  });
}

// yes/no in the forms QSettings and people write.
bool ReadYesNo(std::string_view V, bool &Value) {
  // Value is written only for a known word, so after a false the caller's default still stands.
  const std::string L = Lower(V);
  if (L == "yes" || L == "true" || L == "on" || L == "1") {
    Value = true;
    return true;
  }
  if (L == "no" || L == "false" || L == "off" || L == "0") {
    Value = false;
    return true;
  }
  return false;
}

bool ReadLanguage(std::string_view V, std::uint8_t &Value) {
  const std::string L = Lower(V);
  if (L == "en" || L == "english")
    Value = 0;
  else if (L == "nl" || L == "nederlands" || L == "dutch")
    Value = 1;
  else if (L == "de" || L == "deutsch" || L == "german")
    Value = 2;
  else
    return false;
  return true;
}

// The release file's path as the program opens it: relative to the station
// file's folder when not absolute (a path from "/" or "\\", or with a
// drive letter).
std::string ReleasePath(const std::string &StationPath, const std::string &Value) {
  // Value must not be empty, as its first character is read at once; Release refuses an empty one
  // before calling this.
  const bool Absolute = Value[0] == '/' || Value[0] == '\\' ||
                        (Value.size() >= 2 && Value[1] == ':' &&
                         ((Value[0] >= 'A' && Value[0] <= 'Z') || (Value[0] >= 'a' && Value[0] <= 'z')));
  // The cut keeps the slash: "/srv/bench/b3.station" with "fw/r2.hex" gives
  // "/srv/bench/fw/r2.hex". A station path without a folder leaves Value as written.
  const std::size_t Slash = StationPath.find_last_of("/\\");
  if (Absolute || Slash == std::string::npos)
    return Value;
  return StationPath.substr(0, Slash + 1) + Value;
}

class TReader {
public:
  TReader(const std::string &Path, TStationSetup &Setup, std::vector<std::string> &Errors)
      : Path(Path), S(Setup), Errors(Errors) {}

  void Line(int No, std::string_view Raw);
  void End();
  bool Failed() const { return Count > 0; }

private:
  void Error(int No, const std::string &What) {
    // Count rises for unlisted errors too, so Failed and End can rely on it: of 23 errors 20 are
    // listed, and End adds "and 3 more".
    if (Count++ < MaxStationMessages)
      Errors.push_back(StationError(Path, No, What));
  }
  // Takes the value of Key once; false (with a message) when it was given before.
  // ShownKey: the key as the message names it.
  bool Once(int No, const std::string &Key, const std::string &ShownKey);
  void Station(int No, const std::string &Key, const std::string &Value);
  void Release(int No, const std::string &Key, const std::string &Value);
  void Port(int No, const std::string &Key, const std::string &Value);

  const std::string &Path;
  TStationSetup &S;
  std::vector<std::string> &Errors;
  std::size_t Count = 0;
  TSection Section = TSection::None;
  std::vector<std::pair<std::string, int>> Seen; // "section/key" and where
  std::vector<std::string> SectionsSeen;
  // Set as soon as the key appears, even with a bad value, so that End does not also call the name
  // missing.
  bool HaveName = false;
  bool HavePorts = false;
};

// Callers record the key before they check its value, so a second line is a duplicate even when
// the first one's value was refused.
bool TReader::Once(int No, const std::string &Key, const std::string &ShownKey) {
  for (const auto &[K, Where] : Seen)
    if (K == Key) {
      Error(No, "\"" + ShownKey + "\" is given twice (first on line " + std::to_string(Where) + ")");
      return false;
    }
  Seen.emplace_back(Key, No);
  return true;
}

// The first check that fails ends the line, so a line gives at most one message. The byte checks
// come before the comment test: a comment too must keep to the length limit, be UTF-8 and hold no
// control characters.
void TReader::Line(int No, std::string_view Raw) {
  if (Raw.size() > MaxStationLineChars) {
    Error(No, "line longer than " + std::to_string(MaxStationLineChars) + " characters");
    return;
  }
  if (!IsUtf8(Raw)) {
    Error(No, "not UTF-8 text");
    return;
  }
  if (ControlAt(Raw) != std::string_view::npos) {
    Error(No, "a control character in the line");
    return;
  }
  const std::string_view T = Trim(Raw);
  if (T.empty() || T.front() == ';' || T.front() == '#')
    return;
  if (T.front() == '[') {
    if (T.back() != ']') {
      Error(No, "a section's name must end with \"]\": " + Shown(T));
      return;
    }
    // A lone "[" has failed the test above, so T holds both brackets and size - 2 cannot wrap. "[
    // Ports ]" gives "ports".
    const std::string Name = Lower(Trim(T.substr(1, T.size() - 2)));
    // Section changes before the checks below. Lines under an unknown name are then passed over in
    // silence, while lines under a repeated section are still read, with Once catching repeated
    // keys.
    Section = Name == "station" ? TSection::Station
              : Name == "release" ? TSection::Release
              : Name == "ports"   ? TSection::Ports
                                  : TSection::Unknown;
    if (Section == TSection::Unknown) {
      Error(No, "unknown section [" + Shown(Name) + "] (sections: [station], [release], [ports])");
      return;
    }
    if (std::find(SectionsSeen.begin(), SectionsSeen.end(), Name) != SectionsSeen.end()) {
      Error(No, "section [" + Name + "] is given twice");
      return;
    }
    SectionsSeen.push_back(Name);
    if (Section == TSection::Ports)
      HavePorts = true;
    return;
  }
  // The first "=" splits the line, so a value may hold more of them. A comment after a value is
  // not cut off: "name = A ; x" gives the name "A ; x".
  const std::size_t Eq = T.find('=');
  if (Eq == std::string_view::npos) {
    Error(No, "not \"key = value\": " + Shown(T));
    return;
  }
  const std::string RawKey(Trim(T.substr(0, Eq)));
  const std::string Key = Lower(RawKey);
  std::string_view V = Trim(T.substr(Eq + 1));
  if (Key.empty()) {
    Error(No, "a value without a key: " + Shown(T));
    return;
  }
  // A value in double quotes keeps its spaces; nothing may follow it.
  if (!V.empty() && V.front() == '"') {
    // The size test catches a value that is one lone quote, which is both its front and its back.
    // Two quotes with nothing between them pass and give an empty value.
    if (V.size() < 2 || V.back() != '"') {
      Error(No, "the value's closing double quote is missing");
      return;
    }
    V = V.substr(1, V.size() - 2);
    if (V.find('"') != std::string_view::npos) {
      Error(No, "a double quote inside a quoted value");
      return;
    }
  }
  const std::string Value(V);
  switch (Section) {
  case TSection::None: Error(No, "\"" + Shown(Key) + "\" before any section ([station], [release], [ports])"); break;
  case TSection::Station: Station(No, Key, Value); break;
  case TSection::Release: Release(No, Key, Value); break;
  case TSection::Ports: Port(No, RawKey, Value); break;
  case TSection::Unknown: break; // said once, at the section
  }
}

void TReader::Station(int No, const std::string &Key, const std::string &Value) {
  if (Key == "name") {
    if (!Once(No, "station/" + Key, Key))
      return;
    HaveName = true;
    if (Value.empty())
      Error(No, "the station's name is empty");
    else if (Value.size() > MaxStationNameChars)
      Error(No, "the station's name is longer than " + std::to_string(MaxStationNameChars) + " bytes");
    else
      S.Name = Value;
  } else if (Key == "record_every_unit") {
    // For a repeated key the && stops at Once, so the later value neither replaces the first nor
    // adds a second message.
    if (Once(No, "station/" + Key, Key) && !ReadYesNo(Value, S.RecordEveryUnit))
      Error(No, "record_every_unit wants yes or no, not \"" + Shown(Value) + "\"");
  } else if (Key == "language") {
    if (Once(No, "station/" + Key, Key) && !ReadLanguage(Value, S.Language))
      Error(No, "language wants en, nl or de, not \"" + Shown(Value) + "\"");
  } else {
    Error(No, "unknown key \"" + Shown(Key) + "\" in [station] (keys: name, record_every_unit, language)");
  }
}

void TReader::Release(int No, const std::string &Key, const std::string &Value) {
  if (Key != "file") {
    Error(No, "unknown key \"" + Shown(Key) + "\" in [release] (key: file)");
    return;
  }
  if (!Once(No, "release/" + Key, Key))
    return;
  S.ReleaseLine = No;
  // Only the bare word, in any case, means the built-in release; a file of that name can be given
  // as "./built-in".
  if (Value.empty())
    Error(No, "the release is empty: write \"built-in\" or the release file's path");
  else if (Lower(Value) == BuiltInRelease)
    S.Release.clear();
  else
    S.Release = ReleasePath(Path, Value);
}

void TReader::Port(int No, const std::string &Key, const std::string &Value) {
  if (!ValidPosition(Key)) {
    Error(No, "a position is 1 to " + std::to_string(MaxPositionChars) +
                  " letters, digits, \"-\", \"_\" or \".\", not \"" + Shown(Key) + "\"");
    return;
  }
  // A position keeps its letters as written (it names the fixture); two
  // that differ only in case are one.
  if (!Once(No, "ports/" + Lower(Key), "position " + Key))
    return;
  if (Value.empty()) {
    Error(No, "position " + Key + " has no port");
    return;
  }
  for (const TStationPosition &P : S.Positions)
    if (P.Port == Value) {
      Error(No, "port " + Shown(Value) + " is given twice (first for position " + P.Name + " on line " +
                    std::to_string(P.Line) + ")");
      return;
    }
  // Tested after the duplicates, so a repeated port is reported as such even when the list is
  // full. The 32nd port is taken, the 33rd refused.
  if (S.Positions.size() == MaxStationPorts) {
    Error(No, "more than " + std::to_string(MaxStationPorts) + " ports");
    return;
  }
  S.Positions.push_back({Key, Value, No});
}

// These problems belong to no line, hence the 0. The message about an empty [ports] is held back
// after other errors, since a refused port line also leaves Positions empty and has had its own
// message.
void TReader::End() {
  if (!HaveName)
    Error(0, "no station name: add \"name = ...\" under [station]");
  if (!HavePorts)
    Error(0, "no [ports] section: add one line \"POSITION = PORT\" for every port");
  else if (S.Positions.empty() && !Failed())
    Error(0, "no ports under [ports]: add one line \"POSITION = PORT\" for every port");
  // Goes straight into Errors: with the limit reached, Error would count this line and drop it.
  if (Count > MaxStationMessages)
    Errors.push_back(StationError(Path, 0, "and " + std::to_string(Count - MaxStationMessages) + " more"));
}

} // namespace

std::string StationError(const std::string &Path, int Line, const std::string &What) {
  std::string M = Path;
  if (Line > 0) {
    M += ':';
    M += std::to_string(Line);
  }
  M += ": error: ";
  return M + What;
}

bool ParseStationFile(std::string_view Text, const std::string &Path, TStationSetup &Setup,
                      std::vector<std::string> &Errors) {
  // Nothing of an earlier parse stays in Setup, but Errors is not cleared: messages are added to
  // what it holds.
  Setup = TStationSetup{};
  Setup.Path = Path;
  if (Text.size() > MaxStationFileBytes) {
    Errors.push_back(StationError(Path, 0, "larger than a station file may be (" +
                                               std::to_string(MaxStationFileBytes) + " bytes)"));
    return false;
  }
  // A byte order mark in front is what some editors write.
  if (Text.substr(0, 3) == "\xEF\xBB\xBF")
    Text.remove_prefix(3);
  TReader R(Path, Setup, Errors);
  int No = 0;
  while (!Text.empty()) {
    ++No;
    const std::size_t Nl = Text.find('\n');
    std::string_view L = Text.substr(0, Nl);
    Text.remove_prefix(Nl == std::string_view::npos ? Text.size() : Nl + 1);
    if (!L.empty() && L.back() == '\r')
      L.remove_suffix(1);
    R.Line(No, L);
  }
  R.End();
  if (R.Failed()) {
    // Copied out first, because the reset clears it. The caller is left with defaults and the
    // path, not a half-read setup.
    const std::string KeepPath = Setup.Path;
    Setup = TStationSetup{};
    Setup.Path = KeepPath;
    return false;
  }
  return true;
}

bool ReadStationFile(const std::string &Path, TStationSetup &Setup, std::vector<std::string> &Errors) {
  struct stat St;
  if (::stat(Path.c_str(), &St) != 0) {
    Errors.push_back(StationError(Path, 0, std::string("cannot read the file: ") + std::strerror(errno)));
    return false;
  }
  // Refused before opening, since opening a named pipe for reading could wait for a writer.
  if (!S_ISREG(St.st_mode)) {
    Errors.push_back(StationError(Path, 0, "not a regular file"));
    return false;
  }
  if (static_cast<unsigned long long>(St.st_size) > MaxStationFileBytes) {
    Errors.push_back(StationError(Path, 0, "larger than a station file may be (" +
                                               std::to_string(MaxStationFileBytes) + " bytes)"));
    return false;
  }
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    Errors.push_back(StationError(Path, 0, std::string("cannot read the file: ") + std::strerror(errno)));
    return false;
  }
  std::string Text;
  char Buf[8192];
  // A short last block makes read fail, yet gcount tells how many bytes came and they must be
  // kept. The next read then gives 0 and ends the loop.
  while (In.read(Buf, sizeof Buf) || In.gcount() > 0) {
    Text.append(Buf, static_cast<std::size_t>(In.gcount()));
    // The file can grow after stat. Reading stops at the first block past the limit, and
    // ParseStationFile refuses the text.
    if (Text.size() > MaxStationFileBytes)
      break;
  }
  // The end of the file sets eof and fail, which is normal here; bad is what marks a read error.
  if (In.bad()) {
    Errors.push_back(StationError(Path, 0, "cannot read the file"));
    return false;
  }
  return ParseStationFile(Text, Path, Setup, Errors);
}
