// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "historyview.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// A value of a record as a table cell: text without control characters,
// "-" for null.
std::string Cell(const QJsonValue &V) {
  // A key the record lacks reads as undefined and is shown like null.
  if (V.isNull() || V.isUndefined())
    return "-";
  // A value that is neither number nor string, such as true, turns into an empty string here and
  // ends up as "-".
  std::string Text = V.isDouble() ? QString::number(V.toDouble()).toStdString() : V.toString().toStdString();
  for (char &C : Text)
    if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F)
      C = '?';
  return Text.empty() ? "-" : Text;
}

// Turns milliseconds into seconds with one decimal, cut off and not rounded: 61250 gives 61, then
// 250 / 100 = 2, so "61.2s".
std::string Seconds(const QJsonValue &V) {
  if (!V.isDouble())
    return "-";
  const qint64 Ms = static_cast<qint64>(V.toDouble());
  return std::to_string(Ms / 1000) + "." + std::to_string(Ms % 1000 / 100) + "s";
}

} // namespace

int PrintHistory(const THistory &History, const std::optional<QDateTime> &Since, bool Json, std::FILE *Out,
                 std::FILE *Err) {
  std::vector<QByteArray> Lines;
  QString Error;
  if (!History.ReadLines(Lines, Error)) {
    std::fprintf(Err, "xedo-update: cannot read the history: %s\n", qPrintable(Error));
    return 2;
  }
  constexpr std::size_t Columns = 9;
  using TRow = std::array<std::string, Columns>;
  // The headings are the first row, so they take part in the column widths below. Their order must
  // match the cells pushed for each record.
  std::vector<TRow> Rows{{"TIME (UTC)", "PROGRAM", "HOST", "PORT", "SERVER", "FIRMWARE", "OUTCOME", "REASON",
                          "TIME TAKEN"}};
  long Unreadable = 0;
  for (const QByteArray &Line : Lines) {
    const QJsonDocument D = QJsonDocument::fromJson(Line);
    const QJsonObject O = D.object();
    const QDateTime When = QDateTime::fromString(O.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    // Text that does not parse gives a null document, whose object is empty and so has no valid
    // time. Both tests come before the date filter, so unreadable lines are counted whatever Since
    // is.
    if (!D.isObject() || !When.isValid()) {
      ++Unreadable;
      continue;
    }
    // A record made exactly at Since is kept.
    if (Since && When < *Since)
      continue;
    // The stored bytes are written, not the parsed object, so key order and unknown keys survive.
    if (Json) {
      std::fwrite(Line.constData(), 1, static_cast<std::size_t>(Line.size()), Out);
      std::fputc('\n', Out);
      continue;
    }
    const QString Source = O.value(QStringLiteral("source")).toString();
    std::string Firmware = Cell(O.value(QStringLiteral("firmware")));
    // Any source but the built-in one is named after the firmware title; a record without a source
    // shows "(-)".
    if (Source != QStringLiteral("built-in"))
      Firmware += " (" + Cell(Source) + ")";
    Rows.push_back({When.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString(),
                    Cell(O.value(QStringLiteral("program"))) + " " + Cell(O.value(QStringLiteral("version"))),
                    Cell(O.value(QStringLiteral("host"))), Cell(O.value(QStringLiteral("port"))),
                    Cell(O.value(QStringLiteral("identity"))), Firmware, Cell(O.value(QStringLiteral("outcome"))),
                    Cell(O.value(QStringLiteral("reason"))), Seconds(O.value(QStringLiteral("duration_ms")))});
  }
  if (!Json) {
    // Widths are known only after all rows are collected, so the table is printed in a second
    // pass.
    std::array<std::size_t, Columns> Width{};
    for (const TRow &R : Rows)
      for (std::size_t C = 0; C < Columns; ++C)
        Width[C] = std::max(Width[C], R[C].size());
    for (const TRow &R : Rows) {
      std::string Text;
      for (std::size_t C = 0; C < Columns; ++C) {
        Text += R[C];
        // Width is the largest size in the column, so the subtraction cannot wrap below zero. With
        // a width of 8, a 5-byte cell gets 3 + 2 spaces. The last column gets no padding.
        if (C + 1 < Columns)
          Text.append(Width[C] - R[C].size() + 2, ' ');
      }
      std::fprintf(Out, "%s\n", Text.c_str());
    }
  }
  // Flushed before the note on Err, so that the note follows the records when both streams go to
  // the same place.
  std::fflush(Out);
  if (Unreadable > 0)
    std::fprintf(Err, "xedo-update: %ld line%s of the history %s not a record and left out\n", Unreadable,
                 Unreadable == 1 ? "" : "s", Unreadable == 1 ? "is" : "are");
  return 0;
}
