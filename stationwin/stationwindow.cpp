// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The update station's window (see stationwindow.h).
#include "stationwindow.h"

#include "langtexts.h"
#include "stationtexts.h"
#include "tilewidget.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString S(const std::string &Text) { return QString::fromStdString(Text); }

QString Words(TStationText Item, std::uint8_t L, TTextFill Fill = {}) { return S(StationText(Item, L, Fill)); }

QFont BenchFont(int PixelSize, bool Bold) {
  QFont Font;
  Font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("Arial")});
  Font.setStyleHint(QFont::SansSerif);
  Font.setPixelSize(PixelSize);
  Font.setBold(Bold);
  return Font;
}

// Columns of the tiles: a bench of N ports in rows that fill a wide screen.
int ColumnsFor(std::size_t N) {
  if (N <= 3)
    return static_cast<int>(std::max<std::size_t>(N, 1));
  if (N == 4)
    return 2;
  if (N <= 6)
    return 3;
  if (N <= 16)
    return 4;
  if (N <= 25)
    return 5;
  return 8;
}

} // namespace

TStation::TStation(TStationRun &StationRun, const TStationRelease &StationRelease, std::uint8_t Lang,
                   QWidget *Parent)
    : QWidget(Parent), Run(StationRun), Release(StationRelease), LangIdx(Lang) {
  setObjectName(QStringLiteral("Station"));
  auto *Top = new QVBoxLayout(this);
  Top->setContentsMargins(16, 12, 16, 12);
  Top->setSpacing(10);

  // The station's name and the release, the language at the right.
  auto *Head = new QHBoxLayout;
  auto *Names = new QVBoxLayout;
  TitleTxt = new QLabel(this);
  TitleTxt->setObjectName(QStringLiteral("TitleTxt"));
  TitleTxt->setFont(BenchFont(30, true));
  ReleaseTxt = new QLabel(this);
  ReleaseTxt->setObjectName(QStringLiteral("ReleaseTxt"));
  ReleaseTxt->setFont(BenchFont(18, false));
  ReleaseTxt->setWordWrap(true);
  Names->addWidget(TitleTxt);
  Names->addWidget(ReleaseTxt);
  Head->addLayout(Names, 1);
  LangTxt = new QLabel(this);
  LangTxt->setFont(BenchFont(16, false));
  LangCombo = new QComboBox(this);
  LangCombo->setObjectName(QStringLiteral("LangCombo"));
  LangCombo->setFont(BenchFont(16, false));
  for (std::uint8_t L = 0; L < StationLangCount; ++L)
    LangCombo->addItem(QString::fromStdU16String(Cp1252ToUtf16(LangText(L, liLangName))));
  LangCombo->setCurrentIndex(LangIdx < StationLangCount ? LangIdx : 0);
  LangTxt->setBuddy(LangCombo);
  Head->addWidget(LangTxt, 0, Qt::AlignTop);
  Head->addWidget(LangCombo, 0, Qt::AlignTop);
  Top->addLayout(Head);

  // The tiles.
  auto *Grid = new QGridLayout;
  Grid->setSpacing(8);
  const int Columns = ColumnsFor(Run.PortCount());
  for (std::size_t I = 0; I < Run.PortCount(); ++I) {
    auto *Tile = new TTileWidget(this);
    Tile->setObjectName(QStringLiteral("Tile%1").arg(I));
    Grid->addWidget(Tile, static_cast<int>(I) / Columns, static_cast<int>(I) % Columns);
    TileList.push_back(Tile);
  }
  Top->addLayout(Grid, 1);

  // The counts, and saving the shift.
  auto *Foot = new QHBoxLayout;
  CountsTxt = new QLabel(this);
  CountsTxt->setObjectName(QStringLiteral("CountsTxt"));
  CountsTxt->setFont(BenchFont(22, true));
  CountsTxt->setWordWrap(true);
  SavedTxt = new QLabel(this);
  SavedTxt->setObjectName(QStringLiteral("SavedTxt"));
  SavedTxt->setFont(BenchFont(14, false));
  auto *CountsBox = new QVBoxLayout;
  CountsBox->addWidget(CountsTxt);
  CountsBox->addWidget(SavedTxt);
  Foot->addLayout(CountsBox, 1);
  SaveBut = new QPushButton(this);
  SaveBut->setObjectName(QStringLiteral("SaveBut"));
  SaveBut->setFont(BenchFont(16, false));
  Foot->addWidget(SaveBut, 0, Qt::AlignBottom);
  Top->addLayout(Foot);

  connect(LangCombo, &QComboBox::currentIndexChanged, this,
          [this](int I) { SetLanguage(static_cast<std::uint8_t>(std::max(0, I))); });
  connect(SaveBut, &QPushButton::clicked, this, &TStation::ChooseShiftFile);
  Protection = new TUpdateGuard(*this, LangIdx);
  connect(&Run, &TStationRun::TileChanged, this, &TStation::PaintTile);
  connect(&Run, &TStationRun::ProgrammingChanged, Protection, &TUpdateGuard::Protect);
  connect(&Run, &TStationRun::UnitEnded, this, [this] { PaintCounts(); });
  connect(&Run, &TStationRun::HistoryFailed, this, [this] { PaintCounts(); });
  connect(&Run, &TStationRun::AllPortsStopped, this, &TStation::CloseWhenStopped);
  resize(1280, 800);
  Paint();
}

TStation::~TStation() = default;

void TStation::SetLanguage(std::uint8_t NewLang) {
  LangIdx = NewLang < StationLangCount ? NewLang : 0;
  if (LangCombo->currentIndex() != LangIdx)
    LangCombo->setCurrentIndex(LangIdx);
  Run.SetLanguage(LangIdx);
  Paint();
}

void TStation::Paint() {
  const TStationSetup &Setup = Run.Setup();
  setWindowTitle(Words(TStationText::Title, LangIdx, {{'N', Setup.Name}}));
  TitleTxt->setText(S(Setup.Name));
  const std::string Title = ImageTitle(Release.Image);
  if (Release.Signature)
    ReleaseTxt->setText(Words(TStationText::ReleaseFile, LangIdx,
                              {{'T', Title},
                               {'F', QFileInfo(S(Release.Source)).fileName().toStdString()},
                               {'S', EscapedText(Release.Signature->Signer)}}));
  else
    ReleaseTxt->setText(Words(TStationText::ReleaseBuiltIn, LangIdx, {{'T', Title}}));
  LangTxt->setText(Words(TStationText::Language, LangIdx));
  SaveBut->setText(Words(TStationText::SaveShift, LangIdx));
  for (std::size_t I = 0; I < TileList.size(); ++I)
    PaintTile(static_cast<int>(I));
  PaintCounts();
}

void TStation::PaintTile(int Index) {
  TileList[static_cast<std::size_t>(Index)]->Show(Run.Port(static_cast<std::size_t>(Index)).Tile(), LangIdx);
}

void TStation::PaintCounts() {
  const TShiftCounts &C = Run.Counts();
  QString Failed = Words(TStationText::CountFailed, LangIdx, {{'N', std::to_string(C.Failed())}});
  QStringList By;
  for (const auto &[Reason, N] : C.FailedByReason())
    By << S(StationReasonWords(Reason, LangIdx) + " " + std::to_string(N));
  if (!By.isEmpty())
    Failed += QStringLiteral(" (") + By.join(QStringLiteral(", ")) + QLatin1Char(')');
  const QString Time = C.MeanUnitMs() < 0
                           ? Words(TStationText::CountNoTime, LangIdx)
                           : Words(TStationText::CountTime, LangIdx, {{'T', ClockDuration(C.MeanUnitMs())}});
  QString Since;
  if (Run.StartedMs() > 0)
    Since = Words(TStationText::Since, LangIdx,
                  {{'T', QDateTime::fromMSecsSinceEpoch(Run.StartedMs()).toString(QStringLiteral("HH:mm")).toStdString()}});
  const QString Gap = QStringLiteral("     ");
  CountsTxt->setText(Words(TStationText::CountUpdated, LangIdx, {{'N', std::to_string(C.Updated())}}) + Gap +
                     Failed + QLatin1Char('\n') + Time + Gap + Since);
  if (!Run.HaltReason().empty())
    SavedTxt->setText(Words(TStationText::RecordsFailed, LangIdx, {{'D', Run.HaltReason()}}));
}

void TStation::ChooseShiftFile() {
  const QString Json = Words(TStationText::FilterJson, LangIdx), Csv = Words(TStationText::FilterCsv, LangIdx);
  QString Filter;
  QString Path = QFileDialog::getSaveFileName(this, Words(TStationText::SaveTitle, LangIdx), QString(),
                                              Json + QStringLiteral(";;") + Csv, &Filter);
  if (Path.isEmpty())
    return;
  // The filter chosen names the format when the name does not.
  const QString Ext = Filter == Csv ? QStringLiteral(".csv") : QStringLiteral(".jsonl");
  if (QFileInfo(Path).suffix().isEmpty())
    Path += Ext;
  QString Error;
  SaveShiftTo(Path, Error);
}

bool TStation::SaveShiftTo(const QString &Path, QString &Error) {
  const bool Ok = Run.SaveShift(Path, Error);
  SavedTxt->setText(Ok ? Words(TStationText::Saved, LangIdx, {{'F', Path.toStdString()}})
                       : Words(TStationText::SaveFailed, LangIdx, {{'F', Path.toStdString()}, {'D', Error.toStdString()}}));
  return Ok;
}

QMessageBox *TStation::Question() const { return Protection->Question(); }

void TStation::closeEvent(QCloseEvent *Event) {
  if (MayClose) {
    Event->accept();
    return;
  }
  Event->ignore();
  // While a unit is being reprogrammed the guard asks first; it closes the
  // window again on "Yes".
  if (Closing || !Protection->CloseRequested())
    return;
  Closing = true;
  // "Yes" while reprogramming stops those units too; otherwise the ports
  // stop between units.
  if (Protection->Reprogramming())
    Run.StopNow();
  else
    Run.StopRequested();
  CloseWhenStopped();
}

void TStation::EndRequested(int Signal) {
  // No more units from now; a second request cuts the units being
  // reprogrammed. The guard closes the window once they have ended (at
  // once on a second request).
  Run.StopRequested();
  Closing = true;
  Protection->EndRequested(Signal);
  CloseWhenStopped();
}

void TStation::CloseWhenStopped() {
  if (!Closing || !Run.AllStopped())
    return;
  MayClose = true;
  // On the next pass of the event loop, out of the handler that told it.
  QTimer::singleShot(0, this, [this] { close(); });
}
