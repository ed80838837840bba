// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The history of updates: the record's line, the dates --since takes, the
// bound with its ".1" file, several programs appending to one file at once,
// and a place that cannot be written.
#include "history.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

#ifdef Q_OS_WIN
const QString WriterProgram = QStringLiteral(XEDO_BINARY_DIR "/bin/xedo-histwriter.exe");
#else
const QString WriterProgram = QStringLiteral(XEDO_BINARY_DIR "/tests/xedo-histwriter");
#endif

using namespace std::string_literals;

THistoryRecord Sample() {
  THistoryRecord R;
  R.Time = HistoryTimeText(QDateTime(QDate(2024, 5, 1), QTime(12, 30, 5, 250), Qt::UTC).toMSecsSinceEpoch());
  R.Program = "xedo-update";
  R.Version = "1.1.3";
  R.Host = "bench-3";
  R.Port = "/dev/ttyUSB0";
  R.Firmware = "Korvanelle server 1.1.3a";
  R.Source = "built-in";
  R.ImageSha256 = std::string(64, 'a');
  R.Outcome = "updated";
  R.Reason = "none";
  R.DurationMs = 61234;
  return R;
}

// ------------------------------------------------------------ the record

struct TRecordCase {
  const char *Name;
  std::function<void(THistoryRecord &)> Change;
  // Keys whose values differ from Sample()'s line, with their JSON text.
  std::vector<std::pair<const char *, const char *>> Expect;
};

void PrintTo(const TRecordCase &C, std::ostream *Os) { *Os << C.Name; }

class HistoryRecord : public ::testing::TestWithParam<TRecordCase> {};

// Every key is always there; unknown values are null; the identity is
// escaped; the time is UTC with milliseconds.
TEST_P(HistoryRecord, LineHoldsEveryField) {
  THistoryRecord R = Sample();
  if (GetParam().Change)
    GetParam().Change(R);
  // Read by Qt's own JSON reader, as a reader of the file would.
  const QJsonObject O = QJsonDocument::fromJson(QByteArray::fromStdString(HistoryLine(R))).object();
  const QStringList Keys{"time",    "program",     "version", "host",   "port",    "identity", "firmware",
                         "source",  "image_sha256", "outcome", "reason", "phase",   "block",    "duration_ms",
                         "signed",  "signer",      "station", "position"};
  EXPECT_EQ(O.keys().size(), Keys.size());
  for (const QString &K : Keys)
    EXPECT_TRUE(O.contains(K)) << K.toStdString();
  for (const auto &[Key, Json] : GetParam().Expect) {
    const QJsonValue V = O.value(QLatin1String(Key));
    const QByteArray Got = QJsonDocument(QJsonObject{{"v", V}}).toJson(QJsonDocument::Compact);
    EXPECT_EQ(Got.mid(5, Got.size() - 6).toStdString(), Json) << Key;
  }
  // One line: no line break inside, whatever the fields hold.
  EXPECT_FALSE(QJsonDocument(O).toJson(QJsonDocument::Compact).contains('\n'));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryRecord,
    ::testing::Values(
        TRecordCase{"Updated",
                    nullptr,
                    {{"time", "\"2024-05-01T12:30:05.250Z\""},
                     {"identity", "null"},
                     {"phase", "null"},
                     {"block", "null"},
                     {"duration_ms", "61234"},
                     {"signed", "null"},
                     {"signer", "null"},
                     {"station", "null"},
                     {"position", "null"}}},
        TRecordCase{"FailedAtABlock",
                    [](THistoryRecord &R) {
                      R.Outcome = "error";
                      R.Reason = "verify-failed";
                      R.Phase = "verifying";
                      R.Block = 0x1a0;
                      R.Identity = "1.1.3a\0\0"s;
                    },
                    {{"outcome", "\"error\""},
                     {"phase", "\"verifying\""},
                     {"block", "\"0x01A0\""},
                     {"identity", "\"1.1.3a\\\\x00\\\\x00\""}}},
        TRecordCase{"ScanFoundNone",
                    [](THistoryRecord &R) {
                      R.Port.clear();
                      R.Outcome = "not-found";
                      R.Reason = "no-answer";
                      R.Phase = "sync";
                      R.DurationMs = -1;
                    },
                    {{"port", "null"}, {"identity", "null"}, {"duration_ms", "null"}}},
        TRecordCase{"ControlBytesInIdentityAndPath",
                    [](THistoryRecord &R) {
                      R.Identity = "\n\"\\\x1b\xff"s;
                      R.Source = "/tmp/a\nb.hex";
                    },
                    {{"identity", "\"\\\\x0a\\\"\\\\\\\\\\\\x1b\\\\xff\""}, {"source", "\"/tmp/a\\nb.hex\""}}},
        TRecordCase{"SignedFile",
                    [](THistoryRecord &R) {
                      R.Signed = true;
                      R.Signer = "Korvanelle release key";
                    },
                    {{"signed", "true"}, {"signer", "\"Korvanelle release key\""}}},
        TRecordCase{"StationUnit",
                    [](THistoryRecord &R) {
                      R.Station = "Line 3";
                      R.Position = "5";
                    },
                    {{"station", "\"Line 3\""}, {"position", "\"5\""}}}),
    [](const ::testing::TestParamInfo<TRecordCase> &Info) { return std::string(Info.param.Name); });

// ------------------------------------------------------------ --since

struct TSinceCase {
  const char *Text;
  const char *Utc; // ISO text of the time meant; nullptr: refused
};

void PrintTo(const TSinceCase &C, std::ostream *Os) { *Os << '"' << C.Text << '"'; }

class HistorySince : public ::testing::TestWithParam<TSinceCase> {};

TEST_P(HistorySince, ReadsDatesAndTimes) {
  const auto When = ParseHistoryTime(QString::fromLatin1(GetParam().Text));
  if (!GetParam().Utc) {
    EXPECT_FALSE(When.has_value()) << When->toString(Qt::ISODate).toStdString();
    return;
  }
  ASSERT_TRUE(When.has_value());
  EXPECT_EQ(When->toUTC().toString(Qt::ISODate).toStdString(), GetParam().Utc);
}

INSTANTIATE_TEST_SUITE_P(Dates, HistorySince,
                         ::testing::Values(TSinceCase{"2024-05-01", "2024-05-01T00:00:00Z"},
                                           TSinceCase{"2024-05-01T12:30", "2024-05-01T12:30:00Z"},
                                           TSinceCase{"2024-05-01 12:30:05", "2024-05-01T12:30:05Z"},
                                           TSinceCase{"2024-05-01T12:30:05Z", "2024-05-01T12:30:05Z"},
                                           TSinceCase{"2024-05-01T12:30:05+02:00", "2024-05-01T10:30:05Z"},
                                           TSinceCase{"2024-05-01T00:30-01:00", "2024-05-01T01:30:00Z"},
                                           TSinceCase{"2024-02-30", nullptr}, TSinceCase{"2024-13-01", nullptr},
                                           TSinceCase{"2024-05-01T25:00", nullptr}, TSinceCase{"yesterday", nullptr},
                                           TSinceCase{"1714566000", nullptr}, TSinceCase{"2024-5-1", nullptr},
                                           TSinceCase{"", nullptr}, TSinceCase{"2024-05-01T12:30:05+2", nullptr}));

// ------------------------------------------------------------ the file

std::vector<QByteArray> LinesOf(const QString &Path) {
  QFile F(Path);
  std::vector<QByteArray> Lines;
  if (!F.open(QIODevice::ReadOnly))
    return Lines;
  const QByteArray All = F.readAll();
  EXPECT_TRUE(All.isEmpty() || All.endsWith('\n')) << Path.toStdString() << " ends inside a line";
  for (const QByteArray &L : All.split('\n'))
    if (!L.isEmpty())
      Lines.push_back(L);
  return Lines;
}

QString PortOf(const QByteArray &Line) {
  return QJsonDocument::fromJson(Line).object().value(QStringLiteral("port")).toString();
}

// The folder is made; the file that fills up becomes ".1", replacing the
// older one; reading gives ".1" then the file, oldest first.
TEST(HistoryFile, KeepsTheNewestAndRotatesOnce) {
  QTemporaryDir Dir;
  THistory History(Dir.filePath(QStringLiteral("state/korvanelle-update/history.jsonl")), 4);
  THistoryRecord R = Sample();
  for (int I = 0; I < 10; ++I) {
    R.Port = std::to_string(I);
    QString Error;
    ASSERT_TRUE(History.Append(R, Error)) << Error.toStdString();
  }
  // 0..3 went to ".1" and were replaced by 4..7; 8 and 9 are in the file.
  const auto Rotated = LinesOf(History.RotatedPath());
  const auto Current = LinesOf(History.Path());
  ASSERT_EQ(Rotated.size(), 4u);
  ASSERT_EQ(Current.size(), 2u);
  EXPECT_EQ(PortOf(Rotated.front()), QStringLiteral("4"));
  EXPECT_EQ(PortOf(Current.back()), QStringLiteral("9"));
  std::vector<QByteArray> All;
  QString Error;
  ASSERT_TRUE(History.ReadLines(All, Error));
  ASSERT_EQ(All.size(), 6u);
  for (std::size_t I = 0; I < All.size(); ++I)
    EXPECT_EQ(PortOf(All[I]), QString::number(static_cast<int>(I) + 4));
}

// A place that cannot be made: said, never thrown; nothing is read either.
TEST(HistoryFile, UnwritablePlaceIsAnError) {
  QTemporaryDir Dir;
  QFile Blocker(Dir.filePath(QStringLiteral("not-a-folder")));
  ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
  Blocker.close();
  THistory History(Dir.filePath(QStringLiteral("not-a-folder/korvanelle-update/history.jsonl")));
  QString Error;
  EXPECT_FALSE(History.CanWrite(Error));
  EXPECT_FALSE(Error.isEmpty());
  Error.clear();
  EXPECT_FALSE(History.Append(Sample(), Error));
  EXPECT_TRUE(Error.contains(QStringLiteral("not-a-folder"))) << Error.toStdString();
  std::vector<QByteArray> Lines;
  EXPECT_TRUE(History.ReadLines(Lines, Error)); // nothing there yet is not an error
  EXPECT_TRUE(Lines.empty());
}

// Where the history lives: XDG_STATE_HOME when it is an absolute path, else
// ~/.local/state; no home, no place.
#ifndef Q_OS_WIN
TEST(HistoryFile, PlaceFollowsTheEnvironment) {
  const QByteArray OldState = qgetenv("XDG_STATE_HOME"), OldHome = qgetenv("HOME");
  qputenv("XDG_STATE_HOME", "/srv/state");
  qputenv("HOME", "/home/tech");
  EXPECT_EQ(THistory::DefaultPath(), QStringLiteral("/srv/state/korvanelle-update/history.jsonl"));
  qputenv("XDG_STATE_HOME", "relative/state");
  EXPECT_EQ(THistory::DefaultPath(), QStringLiteral("/home/tech/.local/state/korvanelle-update/history.jsonl"));
  qunsetenv("XDG_STATE_HOME");
  EXPECT_EQ(THistory::DefaultPath(), QStringLiteral("/home/tech/.local/state/korvanelle-update/history.jsonl"));
  qunsetenv("HOME");
  EXPECT_TRUE(THistory::DefaultPath().isEmpty());
  qputenv("HOME", OldHome);
  if (OldState.isNull())
    qunsetenv("XDG_STATE_HOME");
  else
    qputenv("XDG_STATE_HOME", OldState);
}
#endif

// ------------------------------------------------------------ at once

struct TWritersCase {
  const char *Name;
  int Writers;
  int Each;       // records each writer appends
  int MaxRecords; // the bound of the file
};

void PrintTo(const TWritersCase &C, std::ostream *Os) { *Os << C.Name; }

class HistoryWriters : public ::testing::TestWithParam<TWritersCase> {};

// Several programs append as fast as they can to one file. Every line is a
// whole record. Below the bound nothing is lost; at the bound the file is
// renamed once each time it fills (a second rename by another program would
// leave ".1" short: the newest MaxRecords would not all be kept).
TEST_P(HistoryWriters, NeverMixOrLoseLines) {
  const TWritersCase &C = GetParam();
  QTemporaryDir Dir;
  const QString Path = Dir.filePath(QStringLiteral("history.jsonl"));
  std::vector<std::unique_ptr<QProcess>> Writers;
  for (int W = 0; W < C.Writers; ++W) {
    auto P = std::make_unique<QProcess>();
    P->setProgram(WriterProgram);
    P->setArguments({Path, QString::number(C.MaxRecords), QString::number(C.Each), QStringLiteral("w%1").arg(W)});
    Writers.push_back(std::move(P));
  }
  // All started before any is waited for.
  for (auto &P : Writers)
    P->start();
  for (auto &P : Writers) {
    ASSERT_TRUE(P->waitForFinished(120000)) << "a writer did not end";
    EXPECT_EQ(P->exitCode(), 0) << P->readAllStandardError().toStdString();
  }
  const auto Rotated = LinesOf(Path + QStringLiteral(".1"));
  const auto Current = LinesOf(Path);
  QSet<QString> Seen;
  for (const auto *Lines : {&Rotated, &Current})
    for (const QByteArray &L : *Lines) {
      QJsonParseError E{};
      const QJsonDocument D = QJsonDocument::fromJson(L, &E);
      ASSERT_TRUE(E.error == QJsonParseError::NoError && D.isObject()) << "mixed line: " << L.toStdString();
      EXPECT_FALSE(Seen.contains(PortOf(L))) << "twice: " << L.toStdString();
      Seen.insert(PortOf(L));
    }
  const int Total = C.Writers * C.Each;
  if (Total < C.MaxRecords) {
    EXPECT_TRUE(Rotated.empty());
    EXPECT_EQ(static_cast<int>(Current.size()), Total);
  } else {
    EXPECT_GE(static_cast<int>(Rotated.size()), C.MaxRecords);
    // The file holds fewer than the bound, but for appends that came while
    // it was being renamed (at most one a writer).
    EXPECT_LT(static_cast<int>(Current.size()), C.MaxRecords + C.Writers);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HistoryWriters,
                         ::testing::Values(TWritersCase{"BelowTheBound", 6, 400, 10000},
                                           TWritersCase{"RotatingOften", 6, 1500, 1000}),
                         [](const ::testing::TestParamInfo<TWritersCase> &Info) { return std::string(Info.param.Name); });

} // namespace
