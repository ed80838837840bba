// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The history record's line, written and read with JSON for Modern C++.
#include "historyline.h"

#include "identity.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

// One kind of JSON value for the line and the web page's view alike (one copy
// of the library's code in the page's module): the keys stay in the order
// they are put in, which here is sorted.
using TJson = nlohmann::ordered_json;

// Nested arrays and objects (of keys the reader skips) go this deep.
constexpr int MaxDepth = 16;

TJson TextOrNull(const std::string &Text) { return Text.empty() ? TJson(nullptr) : TJson(Text); }

// A text key: a string, or null where the writer writes null.
bool ReadText(const TJson &V, const char *Key, std::string &Out, std::string &Error) {
  if (V.is_string())
    Out = V.get<std::string>();
  else if (!V.is_null()) {
    Error = std::string("\"") + Key + "\" is not a string";
    return false;
  }
  return true;
}

} // namespace

std::string HistoryLine(const THistoryRecord &R) {
  TJson J = TJson::object(); // its keys sorted
  if (R.Block < 0) {
    J["block"] = nullptr;
  } else {
    char Buf[16];
    std::snprintf(Buf, sizeof Buf, "0x%04X", static_cast<unsigned>(R.Block) & 0xFFFFu);
    J["block"] = Buf;
  }
  J["duration_ms"] = R.DurationMs < 0 ? TJson(nullptr) : TJson(R.DurationMs);
  J["firmware"] = R.Firmware;
  J["host"] = TextOrNull(R.Host);
  J["identity"] = TextOrNull(R.Identity.empty() ? std::string() : EscapedBytes(R.Identity));
  J["image_sha256"] = TextOrNull(R.ImageSha256);
  J["outcome"] = R.Outcome;
  J["phase"] = TextOrNull(R.Phase);
  J["port"] = TextOrNull(R.Port);
  J["position"] = TextOrNull(R.Position);
  J["program"] = R.Program;
  J["reason"] = R.Reason;
  J["signed"] = R.Signed ? TJson(*R.Signed) : TJson(nullptr);
  J["signer"] = TextOrNull(R.Signer);
  J["source"] = R.Source;
  J["station"] = TextOrNull(R.Station);
  J["time"] = R.Time;
  J["version"] = R.Version;
  return J.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

bool ReadHistoryLine(std::string_view Line, THistoryRecord &Record, std::string &Error) {
  if (Line.size() > MaxHistoryLineBytes) {
    Error = "longer than a record (" + std::to_string(Line.size()) + " bytes)";
    return false;
  }
  bool TooDeep = false;
  TJson J;
  try {
    J = TJson::parse(Line, [&TooDeep](int Depth, TJson::parse_event_t, TJson &) {
      if (Depth > MaxDepth)
        TooDeep = true;
      return !TooDeep;
    });
  } catch (const TJson::exception &E) {
    Error = E.what();
    return false;
  }
  if (TooDeep) {
    Error = "nested too deep";
    return false;
  }
  if (!J.is_object()) {
    Error = "not a JSON object";
    return false;
  }
  THistoryRecord R;
  const struct {
    const char *Key;
    std::string THistoryRecord::*Field;
  } Texts[] = {
      {"time", &THistoryRecord::Time},         {"program", &THistoryRecord::Program},
      {"version", &THistoryRecord::Version},   {"host", &THistoryRecord::Host},
      {"port", &THistoryRecord::Port},         {"firmware", &THistoryRecord::Firmware},
      {"source", &THistoryRecord::Source},     {"image_sha256", &THistoryRecord::ImageSha256},
      {"outcome", &THistoryRecord::Outcome},   {"reason", &THistoryRecord::Reason},
      {"phase", &THistoryRecord::Phase},       {"signer", &THistoryRecord::Signer},
      {"station", &THistoryRecord::Station},   {"position", &THistoryRecord::Position},
  };
  for (const auto &T : Texts)
    if (const auto It = J.find(T.Key); It != J.end() && !ReadText(*It, T.Key, R.*T.Field, Error))
      return false;
  if (const auto It = J.find("identity"); It != J.end()) {
    if (It->is_string()) {
      if (!UnescapeBytes(It->get<std::string>(), R.Identity)) {
        Error = "\"identity\" has a bad escape";
        return false;
      }
    } else if (!It->is_null()) {
      Error = "\"identity\" is not a string";
      return false;
    }
  }
  if (const auto It = J.find("block"); It != J.end()) {
    if (It->is_string()) {
      const std::string V = It->get<std::string>();
      char *End = nullptr;
      const long A = V.size() > 2 && V[0] == '0' && (V[1] == 'x' || V[1] == 'X') && HexDigitValue(V[2]) >= 0
                         ? std::strtol(V.c_str() + 2, &End, 16)
                         : -1;
      if (A < 0 || A > 0xFFFF || !End || *End != '\0') {
        Error = "\"block\" is not an address";
        return false;
      }
      R.Block = static_cast<int>(A);
    } else if (!It->is_null()) {
      Error = "\"block\" is not an address";
      return false;
    }
  }
  if (const auto It = J.find("duration_ms"); It != J.end()) {
    if (It->is_number() && It->get<double>() >= 0 && It->get<double>() < 9.0e15)
      R.DurationMs = static_cast<long long>(It->get<double>());
    else if (!It->is_null()) {
      Error = "\"duration_ms\" is not a duration";
      return false;
    }
  }
  if (const auto It = J.find("signed"); It != J.end()) {
    if (It->is_boolean())
      R.Signed = It->get<bool>();
    else if (!It->is_null()) {
      Error = "\"signed\" is not true, false or null";
      return false;
    }
  }
  Record = std::move(R);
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
