// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The history record's line: written key by key in the order the file has
// always had them, read back by a small JSON reader that knows this one
// flat object.
#include "historyline.h"

#include "identity.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void AppendNullOr(std::string &Out, const std::string &Text) {
  if (Text.empty())
    Out += "null";
  else
    AppendJsonString(Out, Text);
}

// ------------------------------------------------------------ reading

// A JSON value of the line: what the record's keys can hold.
struct TValue {
  enum TKind { Null, Bool, Number, String, Other } Kind = Null;
  bool B = false;
  double N = 0;
  std::string S;
};

class TReader {
public:
  explicit TReader(std::string_view Text) : T(Text) {}

  bool Object(std::vector<std::pair<std::string, TValue>> &Members) {
    Space();
    if (!Take('{'))
      return Fail("not a JSON object");
    Space();
    if (Take('}'))
      return End();
    for (;;) {
      Space();
      std::string Key;
      if (!String(Key))
        return Fail("a key is not a string");
      Space();
      if (!Take(':'))
        return Fail("no ':' after a key");
      TValue V;
      if (!Value(V, 0))
        return false;
      Members.emplace_back(std::move(Key), std::move(V));
      Space();
      if (Take('}'))
        return End();
      if (!Take(','))
        return Fail("no ',' between members");
    }
  }

  const std::string &Error() const { return Why; }

private:
  // Nested arrays and objects (of keys this reader skips) go this deep.
  static constexpr int MaxDepth = 16;

  bool End() {
    Space();
    return P == T.size() || Fail("text after the object");
  }

  bool Fail(const char *What) {
    if (Why.empty())
      Why = What;
    return false;
  }

  void Space() {
    while (P < T.size() && (T[P] == ' ' || T[P] == '\t' || T[P] == '\r' || T[P] == '\n'))
      ++P;
  }

  bool Take(char C) {
    if (P < T.size() && T[P] == C) {
      ++P;
      return true;
    }
    return false;
  }

  bool Word(std::string_view W) {
    if (T.substr(P, W.size()) != W)
      return false;
    P += W.size();
    return true;
  }

  static void AppendUtf8(std::string &Out, std::uint32_t U) {
    if (U < 0x80) {
      Out.push_back(static_cast<char>(U));
    } else if (U < 0x800) {
      Out.push_back(static_cast<char>(0xC0 | (U >> 6)));
      Out.push_back(static_cast<char>(0x80 | (U & 0x3F)));
    } else if (U < 0x10000) {
      Out.push_back(static_cast<char>(0xE0 | (U >> 12)));
      Out.push_back(static_cast<char>(0x80 | ((U >> 6) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (U & 0x3F)));
    } else {
      Out.push_back(static_cast<char>(0xF0 | (U >> 18)));
      Out.push_back(static_cast<char>(0x80 | ((U >> 12) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | ((U >> 6) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (U & 0x3F)));
    }
  }

  bool Hex4(std::uint32_t &U) {
    if (P + 4 > T.size())
      return false;
    U = 0;
    for (int I = 0; I < 4; ++I) {
      const int D = HexDigitValue(T[P++]);
      if (D < 0)
        return false;
      U = U << 4 | static_cast<std::uint32_t>(D);
    }
    return true;
  }

  bool String(std::string &Out) {
    if (!Take('"'))
      return false;
    while (P < T.size()) {
      const char C = T[P++];
      if (C == '"')
        return true;
      if (static_cast<unsigned char>(C) < 0x20)
        return Fail("a control character inside a string");
      if (C != '\\') {
        Out.push_back(C);
        continue;
      }
      if (P >= T.size())
        break;
      const char E = T[P++];
      switch (E) {
      case '"': Out.push_back('"'); break;
      case '\\': Out.push_back('\\'); break;
      case '/': Out.push_back('/'); break;
      case 'b': Out.push_back('\b'); break;
      case 'f': Out.push_back('\f'); break;
      case 'n': Out.push_back('\n'); break;
      case 'r': Out.push_back('\r'); break;
      case 't': Out.push_back('\t'); break;
      case 'u': {
        std::uint32_t U = 0;
        if (!Hex4(U))
          return Fail("a bad \\u escape");
        // A surrogate pair makes one character; a lone half stands as U+FFFD.
        if (U >= 0xD800 && U <= 0xDBFF && T.substr(P, 2) == "\\u") {
          const std::size_t Back = P;
          P += 2;
          std::uint32_t Low = 0;
          if (Hex4(Low) && Low >= 0xDC00 && Low <= 0xDFFF)
            U = 0x10000 + ((U - 0xD800) << 10) + (Low - 0xDC00);
          else
            P = Back;
        }
        if (U >= 0xD800 && U <= 0xDFFF)
          U = 0xFFFD;
        AppendUtf8(Out, U);
        break;
      }
      default:
        return Fail("an unknown escape in a string");
      }
    }
    return Fail("a string without its end");
  }

  bool Number(double &N) {
    const std::size_t Start = P;
    Take('-');
    while (P < T.size() && ((T[P] >= '0' && T[P] <= '9') || T[P] == '.' || T[P] == 'e' || T[P] == 'E' ||
                            T[P] == '+' || T[P] == '-'))
      ++P;
    const std::string Text(T.substr(Start, P - Start));
    char *End = nullptr;
    N = std::strtod(Text.c_str(), &End);
    return !Text.empty() && End == Text.c_str() + Text.size() && std::isfinite(N);
  }

  bool Value(TValue &V, int Depth) {
    Space();
    if (P >= T.size())
      return Fail("the line ends inside the object");
    const char C = T[P];
    if (C == '"') {
      V.Kind = TValue::String;
      return String(V.S) || Fail("a bad string");
    }
    if (Word("null")) {
      V.Kind = TValue::Null;
      return true;
    }
    if (Word("true") || Word("false")) {
      V.Kind = TValue::Bool;
      V.B = T[P - 1] == 'e' && T[P - 2] == 'u';
      return true;
    }
    if (C == '-' || (C >= '0' && C <= '9')) {
      V.Kind = TValue::Number;
      return Number(V.N) || Fail("a bad number");
    }
    if (C == '[' || C == '{') {
      // Skipped whole: no key of the record holds one.
      if (Depth >= MaxDepth)
        return Fail("nested too deep");
      V.Kind = TValue::Other;
      const char Close = C == '[' ? ']' : '}';
      ++P;
      Space();
      if (Take(Close))
        return true;
      for (;;) {
        TValue Inner;
        if (C == '{') {
          Space();
          std::string Key;
          if (!String(Key))
            return Fail("a key is not a string");
          Space();
          if (!Take(':'))
            return Fail("no ':' after a key");
        }
        if (!Value(Inner, Depth + 1))
          return false;
        Space();
        if (Take(Close))
          return true;
        if (!Take(','))
          return Fail("no ',' between members");
      }
    }
    return Fail("not a JSON value");
  }

  std::string_view T;
  std::size_t P = 0;
  std::string Why;
};

} // namespace

void AppendJsonString(std::string &Out, std::string_view Text) {
  Out.push_back('"');
  for (const char Ch : Text) {
    const auto C = static_cast<unsigned char>(Ch);
    switch (C) {
    case '"': Out += "\\\""; break;
    case '\\': Out += "\\\\"; break;
    case '\b': Out += "\\b"; break;
    case '\f': Out += "\\f"; break;
    case '\n': Out += "\\n"; break;
    case '\r': Out += "\\r"; break;
    case '\t': Out += "\\t"; break;
    default:
      if (C < 0x20) {
        char Buf[8];
        std::snprintf(Buf, sizeof Buf, "\\u%04x", C);
        Out += Buf;
      } else {
        Out.push_back(Ch);
      }
    }
  }
  Out.push_back('"');
}

std::string HistoryLine(const THistoryFields &F) {
  std::string L = "{\"block\":";
  if (F.Block < 0) {
    L += "null";
  } else {
    char Buf[16];
    std::snprintf(Buf, sizeof Buf, "\"0x%04X\"", static_cast<unsigned>(F.Block) & 0xFFFFu);
    L += Buf;
  }
  L += ",\"duration_ms\":";
  L += F.DurationMs < 0 ? std::string("null") : std::to_string(F.DurationMs);
  L += ",\"firmware\":";
  AppendJsonString(L, F.Firmware);
  L += ",\"host\":";
  AppendNullOr(L, F.Host);
  L += ",\"identity\":";
  AppendNullOr(L, F.Identity.empty() ? std::string() : EscapedBytes(F.Identity));
  L += ",\"image_sha256\":";
  AppendNullOr(L, F.ImageSha256);
  L += ",\"outcome\":";
  AppendJsonString(L, F.Outcome);
  L += ",\"phase\":";
  AppendNullOr(L, F.Phase);
  L += ",\"port\":";
  AppendNullOr(L, F.Port);
  L += ",\"program\":";
  AppendJsonString(L, F.Program);
  L += ",\"reason\":";
  AppendJsonString(L, F.Reason);
  L += ",\"signed\":";
  L += !F.Signed ? "null" : *F.Signed ? "true" : "false";
  L += ",\"signer\":";
  AppendNullOr(L, F.Signer);
  L += ",\"source\":";
  AppendJsonString(L, F.Source);
  L += ",\"time\":";
  AppendJsonString(L, F.Time);
  L += ",\"version\":";
  AppendJsonString(L, F.Version);
  L += '}';
  return L;
}

bool ReadHistoryLine(std::string_view Line, THistoryFields &Fields, std::string &Error) {
  if (Line.size() > MaxHistoryLineBytes) {
    Error = "longer than a record (" + std::to_string(Line.size()) + " bytes)";
    return false;
  }
  std::vector<std::pair<std::string, TValue>> Members;
  TReader R(Line);
  if (!R.Object(Members)) {
    Error = R.Error();
    return false;
  }
  THistoryFields F;
  for (const auto &[Key, V] : Members) {
    // Text keys: a string, or null where the writer writes null.
    std::string *Text = Key == "time"           ? &F.Time
                        : Key == "program"      ? &F.Program
                        : Key == "version"      ? &F.Version
                        : Key == "host"         ? &F.Host
                        : Key == "port"         ? &F.Port
                        : Key == "firmware"     ? &F.Firmware
                        : Key == "source"       ? &F.Source
                        : Key == "image_sha256" ? &F.ImageSha256
                        : Key == "outcome"      ? &F.Outcome
                        : Key == "reason"       ? &F.Reason
                        : Key == "phase"        ? &F.Phase
                        : Key == "signer"       ? &F.Signer
                                                : nullptr;
    if (Text) {
      if (V.Kind == TValue::String)
        *Text = V.S;
      else if (V.Kind != TValue::Null) {
        Error = "\"" + Key + "\" is not a string";
        return false;
      }
    } else if (Key == "identity") {
      if (V.Kind == TValue::String) {
        if (!UnescapeBytes(V.S, F.Identity)) {
          Error = "\"identity\" has a bad escape";
          return false;
        }
      } else if (V.Kind != TValue::Null) {
        Error = "\"identity\" is not a string";
        return false;
      }
    } else if (Key == "block") {
      if (V.Kind == TValue::String) {
        char *End = nullptr;
        const long A = V.S.size() > 2 && V.S[0] == '0' && (V.S[1] == 'x' || V.S[1] == 'X')
                           ? std::strtol(V.S.c_str() + 2, &End, 16)
                           : -1;
        if (A < 0 || A > 0xFFFF || !End || *End != '\0') {
          Error = "\"block\" is not an address";
          return false;
        }
        F.Block = static_cast<int>(A);
      } else if (V.Kind != TValue::Null) {
        Error = "\"block\" is not an address";
        return false;
      }
    } else if (Key == "duration_ms") {
      if (V.Kind == TValue::Number && V.N >= 0 && V.N < 9.0e15)
        F.DurationMs = static_cast<long long>(V.N);
      else if (V.Kind != TValue::Null) {
        Error = "\"duration_ms\" is not a duration";
        return false;
      }
    } else if (Key == "signed") {
      if (V.Kind == TValue::Bool)
        F.Signed = V.B;
      else if (V.Kind != TValue::Null) {
        Error = "\"signed\" is not true, false or null";
        return false;
      }
    }
  }
  Fields = std::move(F);
  return true;
}

std::string HistoryTimeText(std::int64_t UnixMs) {
  // Days and the time of day by the calendar's arithmetic, not by the C
  // library's zone: UTC always.
  std::int64_t Secs = UnixMs / 1000;
  int Ms = static_cast<int>(UnixMs % 1000);
  if (Ms < 0) {
    Ms += 1000;
    --Secs;
  }
  std::int64_t Days = Secs / 86400;
  std::int64_t Rem = Secs % 86400;
  if (Rem < 0) {
    Rem += 86400;
    --Days;
  }
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
  Days += 719468;
  const std::int64_t Era = (Days >= 0 ? Days : Days - 146096) / 146097;
  const std::int64_t Doe = Days - Era * 146097;
  const std::int64_t Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
  const std::int64_t Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
  const std::int64_t Mp = (5 * Doy + 2) / 153;
  const std::int64_t D = Doy - (153 * Mp + 2) / 5 + 1;
  const std::int64_t M = Mp < 10 ? Mp + 3 : Mp - 9;
  const std::int64_t Y = Yoe + Era * 400 + (M <= 2 ? 1 : 0);
  char Buf[128];
  std::snprintf(Buf, sizeof Buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03dZ", static_cast<long long>(Y),
                static_cast<long long>(M), static_cast<long long>(D), static_cast<long long>(Rem / 3600),
                static_cast<long long>(Rem / 60 % 60), static_cast<long long>(Rem % 60), Ms);
  return Buf;
}
