// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The history's system part on Windows: the file's place under the user's
// local application data; the file opened for appending
// (FILE_APPEND_DATA), so that every WriteFile goes to the end of the file; it
// is shared for reading, writing and renaming, so that other programs can
// append and a full file can be renamed while it is open. Every writer takes
// a lock on one byte far past any line before it writes: not every Windows
// file system (nor wine) places concurrent appends as whole pieces, and with
// the lock two programs' lines can never mix.
#include "history.h"

#include "syserror.h"

#include <QDir>

#include <windows.h>

// windows.h names its own ReplaceFile (a macro for ReplaceFileW); the one
// defined here is the history's, declared in history.h.
#undef ReplaceFile

namespace {

QString SystemText(DWORD Code) {
  const QString Text = QString::fromStdString(SystemErrorText(static_cast<int>(Code))).trimmed();
  return Text.isEmpty() ? QStringLiteral("error %1").arg(Code) : Text;
}

} // namespace

QString THistory::DefaultPath() {
  const QString Base = qEnvironmentVariable("LOCALAPPDATA");
  if (Base.isEmpty())
    return {};
  return QDir::cleanPath(Base + QStringLiteral("/Korvanelle/Update/history.jsonl"));
}

bool AppendOnce(const QString &Path, const QByteArray &Bytes, QString &Error) {
  const std::wstring Name = QDir::toNativeSeparators(Path).toStdWString();
  // Read access as well: locking a range needs it.
  const HANDLE H = CreateFileW(Name.c_str(), FILE_APPEND_DATA | FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (H == INVALID_HANDLE_VALUE) {
    Error = SystemText(GetLastError());
    return false;
  }
  // The writers' lock: the byte at 2^63 - 1, which no history reaches. It
  // waits for another writer's line (one short write) and ends with the handle.
  OVERLAPPED At{};
  At.Offset = 0xFFFFFFFEu;
  At.OffsetHigh = 0x7FFFFFFFu;
  if (!LockFileEx(H, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &At)) {
    Error = SystemText(GetLastError());
    CloseHandle(H);
    return false;
  }
  DWORD Written = 0;
  const BOOL Ok = WriteFile(H, Bytes.constData(), static_cast<DWORD>(Bytes.size()), &Written, nullptr);
  const DWORD Code = GetLastError();
  UnlockFileEx(H, 0, 1, 0, &At);
  CloseHandle(H);
  if (!Ok) {
    Error = SystemText(Code);
    return false;
  }
  if (Written != static_cast<DWORD>(Bytes.size())) {
    Error = QStringLiteral("only %1 of %2 bytes written").arg(Written).arg(Bytes.size());
    return false;
  }
  return true;
}

bool ReplaceFile(const QString &From, const QString &To, QString &Error) {
  const std::wstring F = QDir::toNativeSeparators(From).toStdWString();
  const std::wstring T = QDir::toNativeSeparators(To).toStdWString();
  if (!MoveFileExW(F.c_str(), T.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    Error = SystemText(GetLastError());
    return false;
  }
  return true;
}
