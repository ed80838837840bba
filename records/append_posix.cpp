// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The history's file operations on POSIX systems: the line goes out in one
// write(2) to a descriptor opened with O_APPEND, which the kernel places at
// the end of the file as one piece, whatever other programs append at the
// same time.
#include "history.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool AppendOnce(const QString &Path, const QByteArray &Bytes, QString &Error) {
  const QByteArray Name = QFile::encodeName(Path);
  const int Fd = ::open(Name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (Fd < 0) {
    Error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  ssize_t Written;
  do
    Written = ::write(Fd, Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
  while (Written < 0 && errno == EINTR);
  const int WriteErrno = errno;
  const bool Closed = ::close(Fd) == 0;
  if (Written < 0) {
    Error = QString::fromLocal8Bit(std::strerror(WriteErrno));
    return false;
  }
  if (Written != Bytes.size()) {
    // A full disk or a quota: part of the line may be there, without its
    // line break; the reader skips it.
    Error = QStringLiteral("only %1 of %2 bytes written").arg(Written).arg(Bytes.size());
    return false;
  }
  if (!Closed) {
    Error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  return true;
}

bool ReplaceFile(const QString &From, const QString &To, QString &Error) {
  if (std::rename(QFile::encodeName(From).constData(), QFile::encodeName(To).constData()) != 0) {
    Error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  return true;
}
