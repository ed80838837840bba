// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The shift as JSON lines or CSV (see shiftfile.h).
#include "shiftfile.h"

#include "escape.h"

#include <cstdio>

namespace {

// Turns history records into one text, a JSON line per record or a CSV table, and picks the format
// from a file name. In CSV a heading row comes first, then each record becomes a row whose fields
// are escaped cell by cell. These headings pair with the field list in Row by position alone, so
// both must change together.
constexpr const char *Columns[] = {"time",   "station",  "position", "port",         "identity", "outcome",
                                   "reason", "phase",    "block",    "duration_ms",  "firmware", "source",
                                   "image_sha256", "signed", "signer", "program", "version", "host"};

std::string Cell(const std::string &Text) {
  std::string V = Text;
  // Spreadsheets may run a cell with such a start as a formula; the apostrophe makes it text. It
  // goes in before the quoting, so it lands inside the quotes.
  if (!V.empty() && (V[0] == '=' || V[0] == '+' || V[0] == '-' || V[0] == '@' || V[0] == '\t' || V[0] == '\r'))
    V.insert(V.begin(), '\'');
  if (V.find_first_of(",\"\r\n") == std::string::npos)
    return V;
  std::string Q = "\"";
  for (const char C : V) {
    if (C == '"')
      Q += '"';
    Q += C;
  }
  return Q + '"';
}

std::string Row(const THistoryRecord &R) {
  char Block[16] = "";
  // A negative block leaves the cell empty; 300 gives 0x012C.
  if (R.Block >= 0)
    std::snprintf(Block, sizeof Block, "0x%04X", static_cast<unsigned>(R.Block) & 0xFFFFu);
  const std::string Fields[] = {R.Time,
                                R.Station,
                                R.Position,
                                R.Port,
                                R.Identity.empty() ? std::string() : EscapedBytes(R.Identity),
                                R.Outcome,
                                R.Reason,
                                R.Phase,
                                Block,
                                R.DurationMs < 0 ? std::string() : std::to_string(R.DurationMs),
                                R.Firmware,
                                R.Source,
                                R.ImageSha256,
                                !R.Signed ? std::string() : *R.Signed ? "true" : "false",
                                R.Signer,
                                R.Program,
                                R.Version,
                                R.Host};
  // Catches a differing count at compile time, but not two fields swapped.
  static_assert(std::size(Fields) == std::size(Columns));
  std::string Line;
  for (std::size_t I = 0; I < std::size(Fields); ++I) {
    if (I > 0)
      Line += ',';
    Line += Cell(Fields[I]);
  }
  return Line + "\r\n";
}

} // namespace

std::string ShiftText(const std::vector<THistoryRecord> &Units, TShiftFormat Format) {
  std::string Text;
  if (Format == TShiftFormat::JsonLines) {
    for (const THistoryRecord &R : Units)
      Text += HistoryLine(R) + "\n";
    return Text;
  }
  // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding.
  Text = "\xEF\xBB\xBF";
  for (const char *C : Columns) {
    if (C != Columns[0])
      Text += ',';
    Text += C;
  }
  Text += "\r\n";
  for (const THistoryRecord &R : Units)
    Text += Row(R);
  return Text;
}

TShiftFormat ShiftFormatOf(const std::string &Name) {
  // The length check keeps the subtraction from wrapping round. Case is ignored, so SHIFT.CSV
  // selects CSV; any other ending gives JSON lines.
  if (Name.size() >= 4) {
    std::string Tail = Name.substr(Name.size() - 4);
    for (char &C : Tail)
      if (C >= 'A' && C <= 'Z')
        C = static_cast<char>(C - 'A' + 'a');
    if (Tail == ".csv")
      return TShiftFormat::Csv;
  }
  return TShiftFormat::JsonLines;
}
