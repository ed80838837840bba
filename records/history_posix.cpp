// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The history's system part on POSIX systems: the file's place by the XDG
// base directories; the line goes out in one write(2) to a descriptor opened
// with O_APPEND, which the kernel places at the end of the file as one piece,
// whatever other programs append at the same time.
#include "history.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

QString THistory::DefaultPath() {
  // A relative XDG_STATE_HOME is not valid and counts as unset.
  QString Base = qEnvironmentVariable("XDG_STATE_HOME");
  if (Base.isEmpty() || !QDir::isAbsolutePath(Base)) {
    const QString Home = qEnvironmentVariable("HOME");
    if (Home.isEmpty())
      return {};
    Base = Home + QStringLiteral("/.local/state");
  }
  return QDir::cleanPath(Base + QStringLiteral("/korvanelle-update/history.jsonl"));
}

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
