// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The history file: the record's line, the append and the rename of a full
// file. The file's place and the system's own calls are in history_posix.cpp
// and history_win.cpp.
#include "history.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSysInfo>

namespace {

// How long an append waits for another program's rename of a full file.
constexpr int RotateLockWaitMs = 2000;
// No record is shorter than this (its keys alone are longer): a file
// smaller than MaxRecords times this cannot be full, and is not counted.
constexpr qint64 MinRecordBytes = 200;

qint64 CountLines(const QString &Path) {
  QFile F(Path);
  if (!F.open(QIODevice::ReadOnly))
    return 0;
  qint64 Lines = 0;
  while (!F.atEnd()) {
    const QByteArray Chunk = F.read(1 << 16);
    if (Chunk.isEmpty())
      break;
    Lines += Chunk.count('\n');
  }
  return Lines;
}

bool ReadFileLines(const QString &Path, std::vector<QByteArray> &Lines, QString &Error) {
  QFile F(Path);
  if (!F.exists())
    return true;
  if (!F.open(QIODevice::ReadOnly)) {
    Error = Path + QStringLiteral(": ") + F.errorString();
    return false;
  }
  const QByteArray All = F.readAll();
  for (const QByteArray &L : All.split('\n'))
    if (!L.trimmed().isEmpty())
      Lines.push_back(L);
  return true;
}

} // namespace

THistoryRecord NewHistoryRecord(const std::string &Program) {
  THistoryRecord R;
  R.Time = HistoryTimeText(QDateTime::currentMSecsSinceEpoch());
  R.Program = Program;
  R.Version = XEDO_VERSION;
  R.Host = QSysInfo::machineHostName().toStdString();
  return R;
}

std::optional<QDateTime> ParseHistoryTime(const QString &Text) {
  QString T = Text.trimmed();
  static const QRegularExpression Shape(
      QStringLiteral(R"(^\d{4}-\d{2}-\d{2}([T ]\d{2}:\d{2}(:\d{2}(\.\d{1,3})?)?(Z|[+-]\d{2}:\d{2})?)?$)"));
  if (!Shape.match(T).hasMatch())
    return std::nullopt;
  T.replace(QLatin1Char(' '), QLatin1Char('T'));
  if (T.size() == 10) {
    const QDate D = QDate::fromString(T, Qt::ISODate);
    if (!D.isValid())
      return std::nullopt;
    return QDateTime(D, QTime(0, 0), Qt::UTC);
  }
  const bool Zoned = T.endsWith(QLatin1Char('Z')) || T.at(T.size() - 6) == QLatin1Char('+') ||
                     T.at(T.size() - 6) == QLatin1Char('-');
  QDateTime When = QDateTime::fromString(T, Qt::ISODateWithMs);
  if (!When.isValid())
    return std::nullopt;
  if (!Zoned)
    When.setTimeSpec(Qt::UTC);
  return When.toUTC();
}

bool THistory::OffByEnvironment() {
  const QByteArray V = qgetenv("XEDO_NO_HISTORY");
  return !V.isEmpty() && V != "0";
}

THistory::THistory(QString Path, int Max) : File(std::move(Path)), MaxRecords(Max > 0 ? Max : 1) {}

bool THistory::MakeFolder(QString &Error) const {
  if (File.isEmpty()) {
    Error = QStringLiteral("no place for the history (no home folder)");
    return false;
  }
  const QString Folder = QFileInfo(File).absolutePath();
  if (!QDir().mkpath(Folder)) {
    Error = Folder + QStringLiteral(": cannot make the folder");
    return false;
  }
  return true;
}

bool THistory::CanWrite(QString &Error) {
  if (!MakeFolder(Error))
    return false;
  if (!AppendOnce(File, QByteArray(), Error)) {
    Error = File + QStringLiteral(": ") + Error;
    return false;
  }
  return true;
}

bool THistory::Append(const THistoryRecord &Record, QString &Error) {
  return AppendLine(QByteArray::fromStdString(HistoryLine(Record)), Error);
}

bool THistory::AppendLine(const QByteArray &Line, QString &Error) {
  if (!MakeFolder(Error))
    return false;
  if (!AppendOnce(File, Line + '\n', Error)) {
    Error = File + QStringLiteral(": ") + Error;
    return false;
  }
  RotateIfFull();
  return true;
}

void THistory::RotateIfFull() {
  const QFileInfo Info(File);
  if (Info.size() < static_cast<qint64>(MaxRecords) * MinRecordBytes)
    return;
  if (CountLines(File) < MaxRecords)
    return;
  QLockFile Lock(File + QStringLiteral(".lock"));
  if (!Lock.tryLock(RotateLockWaitMs))
    return; // the next append tries again
  // Counted again under the lock: another program may have renamed it just now.
  if (CountLines(File) < MaxRecords)
    return;
  QString Ignored;
  ReplaceFile(File, RotatedPath(), Ignored);
}

bool THistory::ReadLines(std::vector<QByteArray> &Lines, QString &Error) const {
  if (File.isEmpty()) {
    Error = QStringLiteral("no place for the history (no home folder)");
    return false;
  }
  return ReadFileLines(RotatedPath(), Lines, Error) && ReadFileLines(File, Lines, Error);
}
