// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The history of updates: one JSON object a line in a file of the user's
// own, written by the wizard and by xedo-update alike, so that afterwards
// one can tell which server got which firmware, when, from which computer
// and with what result. Nothing of it leaves the machine.
//
//   Linux    $XDG_STATE_HOME/korvanelle-update/history.jsonl
//            (~/.local/state/korvanelle-update/history.jsonl by default)
//   Windows  %LOCALAPPDATA%\Korvanelle\Update\history.jsonl
//
// Each record goes to the file in one append (O_APPEND, FILE_APPEND_DATA)
// of the whole line, so that programs writing at the same time never mix
// or lose lines. The file holds at most MaxRecords records: the append that
// fills it renames it to "history.jsonl.1" (replacing the older one), so
// the newest MaxRecords to 2 * MaxRecords records are kept. Only the rename
// is done under a lock file ("history.jsonl.lock"), so that two programs
// that fill the file at once rename it once; a program that appends while
// it is renamed writes its line into the ".1" file, where it is kept.
#pragma once

#include "historyline.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// A date ("2024-05-01", midnight UTC) or a date and time in ISO 8601
// ("2024-05-01T12:00", "2024-05-01 12:00:30Z", "...+02:00"; UTC when no
// zone is given); nullopt for anything else.
std::optional<QDateTime> ParseHistoryTime(const QString &Text);

// A record of Program (this build's version) on this computer, now (the
// record's line, historyline.h; the rest is filled in from the update's
// outcome, session/record.h).
THistoryRecord NewHistoryRecord(const std::string &Program);

class THistory {
public:
  static constexpr int DefaultMaxRecords = 10000;

  // This user's history file (see above); empty when the system names no
  // place for it (no home folder).
  static QString DefaultPath();
  // XEDO_NO_HISTORY set to anything but empty or "0": nothing is written.
  static bool OffByEnvironment();

  explicit THistory(QString Path = DefaultPath(), int MaxRecords = DefaultMaxRecords);

  const QString &Path() const { return File; }
  QString RotatedPath() const { return File + QStringLiteral(".1"); }

  // True when the folder is there (made when missing) and the file can be
  // opened for appending (it is made when missing, and nothing is written).
  bool CanWrite(QString &Error);

  // Appends one record in one write, making the folder when it is missing;
  // then renames a full file. False, with Error saying why, when the record
  // could not be written (a failed rename is not an error: the next append
  // tries again).
  bool Append(const THistoryRecord &Record, QString &Error);
  // The same for a line already made (one JSON object, no line break).
  bool AppendLine(const QByteArray &Line, QString &Error);

  // The lines of the ".1" file, then of the file, oldest first; missing
  // files count as empty. False with Error when a file exists but cannot
  // be read.
  bool ReadLines(std::vector<QByteArray> &Lines, QString &Error) const;

private:
  // The history's folder, made when it is missing; false, with why, when it
  // cannot be.
  bool MakeFolder(QString &Error) const;

  void RotateIfFull();

  QString File;
  int MaxRecords;
};

// What platforms differ in (one file each, history_posix.cpp and
// history_win.cpp): THistory::DefaultPath() above; one append of the whole
// of Bytes to the file at Path, created when missing; and a rename that
// replaces To.
bool AppendOnce(const QString &Path, const QByteArray &Bytes, QString &Error);
bool ReplaceFile(const QString &From, const QString &To, QString &Error);
