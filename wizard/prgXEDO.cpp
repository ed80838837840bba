// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// TMain, the wizard's window (prgXEDO.h).
#include "prgXEDO.h"

#include "fwimage.h"
#include "history.h"
#include "imagehash.h"
#include "langtexts.h"
#include "portnames.h"
#include "record.h"
#include "updateguard.h"

#include <QAccessible>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

namespace {

// The form's font is "MS Sans Serif" of 11 pixels. Where that font does not
// exist, a sans-serif of similar metrics stands in, then the default one.
QFont FormFont(int PixelSize, bool Bold) {
  QFont Font;
  Font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                    QStringLiteral("Sans Serif")});
  Font.setStyleHint(QFont::SansSerif);
  Font.setPixelSize(PixelSize);
  Font.setBold(Bold);
  return Font;
}

// A text of the table as the window shows it: decoded from the code page,
// each carriage return a line break.
QString DisplayText(const std::string &Cp1252) {
  QString Result = QString::fromStdU16String(Cp1252ToUtf16(Cp1252));
  Result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return Result;
}

// A button's caption as a screen reader should say it: without the arrow
// drawn beside it ("=>", "<=") and without the "&" of its accelerator letter
// ("&&" stands for one "&").
QString SpokenCaption(const QString &Caption) {
  QString Spoken;
  for (qsizetype I = 0; I < Caption.size(); ++I) {
    if (Caption[I] == QLatin1Char('&')) {
      if (I + 1 < Caption.size() && Caption[I + 1] == QLatin1Char('&'))
        Spoken += Caption[++I];
      continue;
    }
    Spoken += Caption[I];
  }
  Spoken.replace(QStringLiteral("=>"), QString()).replace(QStringLiteral("<="), QString());
  return Spoken.simplified();
}

} // namespace

TMain::TMain(std::unique_ptr<TComPort> Port, TPortEnumerator EnumPorts, QWidget *Parent)
    : QDialog(Parent), Live(FwImage, std::move(Port)), EnumPorts(std::move(EnumPorts)) {
  CreateControls();
  Guard = new TUpdateGuard(*this, LangIdx);
  // The engine's timer is a child of the window, found by its name like the
  // controls; it is a member, so it leaves the window's children before the
  // window goes.
  QTimer &SerTmr = Live.Timer();
  SerTmr.setObjectName(QStringLiteral("SerTmr"));
  SerTmr.setParent(this);
  // What the session shows, painted at once: every step shown, every
  // change of the view (the progress, the server found, the notice), the
  // bar as it moves; the outcome goes to the history.
  connect(&Live, &TLiveLink::StepChanged, this, [this] { RenderStep(); });
  // (Nothing is painted before start-up: the form shows as it was made.)
  connect(&Live, &TLiveLink::ViewChanged, this, [this] {
    if (StartUpDone)
      Paint();
  });
  connect(&Live, &TLiveLink::ProgressMaxSet, this, [this](int Max) {
    PrcBar->setMaximum(Max);
    emit ProgressChanged(PrcBar->value(), Max);
  });
  connect(&Live, &TLiveLink::Progressed, this, [this](int Pos) { PrcBar->setValue(Pos); });
  connect(&Live, &TLiveLink::Finished, this, [this](const TOutcome &Outcome) { RecordUpdate(Outcome); });
  if (!THistory::OffByEnvironment())
    History = std::make_unique<THistory>();
  connect(&Live, &TLiveLink::SlowLine, this, [this] {
    Paint();
    emit SlowLineShown(QString::fromStdString(View().Notice));
  });
  // The engine asks for the port at every attempt: it always has the list's
  // current choice.
  connect(PortCombo, &QComboBox::currentIndexChanged, this, [this] { Live.SetPortChoice(ChosenPort()); });
  Live.SetPortChoice(ChosenPort());
  DoInit();
}

// The engine stops with it (timer, port).
TMain::~TMain() = default;

// Controls, places and sizes of the form (left, top, width, height).
void TMain::CreateControls() {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(365, 237);
  move(192, 107);
  setFont(FormFont(11, false));

  NextBut = new QPushButton(QStringLiteral("&Verder =>"), this);
  NextBut->setObjectName(QStringLiteral("NextBut"));
  NextBut->setGeometry(280, 204, 75, 25);
  // Enter presses Next wherever the focus is: Next is the default button and
  // no button takes the default role by having the focus.
  NextBut->setAutoDefault(false);
  NextBut->setDefault(true);

  EndBut = new QPushButton(QStringLiteral("Einde"), this);
  EndBut->setObjectName(QStringLiteral("EndBut"));
  EndBut->setGeometry(8, 204, 75, 25);
  EndBut->setAutoDefault(false);

  InstrTxt = new QLabel(QStringLiteral("InstrTxt"), this);
  InstrTxt->setObjectName(QStringLiteral("InstrTxt"));
  InstrTxt->setTextFormat(Qt::PlainText);
  InstrTxt->setFont(FormFont(16, true));
  InstrTxt->setGeometry(8, 8, 62, 20);
  InstrTxt->hide();

  PrcBar = new QProgressBar(this);
  PrcBar->setObjectName(QStringLiteral("PrcBar"));
  PrcBar->setGeometry(8, 160, 347, 17);
  PrcBar->setRange(0, 100);
  PrcBar->setValue(0);
  PrcBar->setTextVisible(false);
  PrcBar->hide();

  Bevel1 = new QFrame(this);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(8, 194, 347, 2);

  LangGrp = new QGroupBox(QStringLiteral("Language "), this);
  LangGrp->setObjectName(QStringLiteral("LangGrp"));
  LangGrp->setGeometry(48, 32, 265, 113);

  LangCombo = new QComboBox(LangGrp);
  LangCombo->setObjectName(QStringLiteral("LangCombo"));
  LangCombo->setGeometry(40, 48, 185, 21);

  AdvChk = new QCheckBox(QStringLiteral("Advanced"), this);
  AdvChk->setObjectName(QStringLiteral("AdvChk"));
  AdvChk->setGeometry(48, 160, 121, 17);

  PortTxt = new QLabel(QStringLiteral("&Port"), this);
  PortTxt->setObjectName(QStringLiteral("PortTxt"));
  PortTxt->setGeometry(176, 161, 19, 13);
  PortTxt->hide();

  PortCombo = new QComboBox(this);
  PortCombo->setObjectName(QStringLiteral("PortCombo"));
  PortCombo->setGeometry(208, 158, 105, 21);
  PortCombo->addItem(QStringLiteral("Auto-scan"));
  PortCombo->hide();
  PortTxt->setBuddy(PortCombo);

  // Where the progress bar stands while programming: that page never shows
  // a reason, and the error pages never show the bar.
  ReasonTxt = new QLabel(this);
  ReasonTxt->setObjectName(QStringLiteral("ReasonTxt"));
  ReasonTxt->setTextFormat(Qt::PlainText);
  ReasonTxt->setGeometry(8, 160, 347, 17);
  ReasonTxt->hide();

  // Under the bar, above the rule: the server found on the left, the
  // percentage and the time left on the right.
  ServerTxt = new QLabel(this);
  ServerTxt->setObjectName(QStringLiteral("ServerTxt"));
  ServerTxt->setTextFormat(Qt::PlainText);
  ServerTxt->setGeometry(8, 179, 215, 13);
  ServerTxt->hide();
  LeftTxt = new QLabel(this);
  LeftTxt->setObjectName(QStringLiteral("LeftTxt"));
  LeftTxt->setTextFormat(Qt::PlainText);
  LeftTxt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  LeftTxt->setGeometry(223, 179, 132, 13);
  LeftTxt->hide();

  setTabOrder(NextBut, EndBut);
  setTabOrder(EndBut, LangCombo);
  setTabOrder(LangCombo, AdvChk);
  setTabOrder(AdvChk, PortCombo);

  connect(NextBut, &QPushButton::clicked, this, [this] { DoNext(); });
  connect(EndBut, &QPushButton::clicked, this, [this] { DoQuit(); });
  // A choice of the user, not a change made by the program.
  connect(LangCombo, &QComboBox::activated, this, [this] { DoLang(); });
  connect(AdvChk, &QCheckBox::toggled, this, [this] { DoAdv(); });
  connect(PrcBar, &QProgressBar::valueChanged, this, [this](int Pos) { emit ProgressChanged(Pos, PrcBar->maximum()); });
}

// ------------------------------------------------------------ handlers

void TMain::DoInit() { Live.Session().Rest(true); }

void TMain::DoAct() {
  if (StartUpDone)
    return;
  StartUpDone = true;

  setWindowTitle(DisplayText(ImageTitle()));

  // The languages of the table, up to the first without a name.
  for (unsigned Idx = 0; Idx <= 0xFF; ++Idx) {
    const std::string Name = LangText(static_cast<std::uint8_t>(Idx), liLangName);
    if (Name.empty())
      break;
    LangCombo->addItem(DisplayText(Name));
  }
  LangCombo->setCurrentIndex(0);
  DoLang();

  ShowStep();

  FillPorts();
  PortCombo->setCurrentIndex(0);

  LangCombo->setFocus();
  emit LanguagePageShown();
}

void TMain::DoLang() {
  LangIdx = static_cast<std::uint8_t>(LangCombo->currentIndex());
  Live.Session().SetLanguage(LangIdx);
  NextBut->setText(Text(liNextCaption));
  EndBut->setText(Text(liExitCaption));
  // A screen reader would say the arrow of a caption aloud ("Next equals
  // greater"): the buttons get their names without it.
  NextBut->setAccessibleName(SpokenCaption(NextBut->text()));
  EndBut->setAccessibleName(SpokenCaption(EndBut->text()));
  SetInstrText(Text(StepText(stConnectPrompt)));
  AdvChk->setText(Text(liAdvCaption));
  PortTxt->setText(Text(liPortCaption));
  PortTxt->adjustSize();
  const int Selected = PortCombo->currentIndex();
  PortCombo->setItemText(0, Text(liAutoScan));
  // Names for screen readers where no caption of its own gives one; the
  // check box and the labels are read by their captions.
  // (Qt reads a list by its current item; its description says what it is.)
  LangCombo->setAccessibleName(LangGrp->title().trimmed());
  LangCombo->setAccessibleDescription(LangCombo->accessibleName());
  PortCombo->setAccessibleName(QString(PortTxt->text()).remove(QLatin1Char('&')));
  PortCombo->setAccessibleDescription(PortCombo->accessibleName());
  PrcBar->setAccessibleName(QString::fromStdString(OwnText(TOwnText::otProgress, LangIdx)));
  PortCombo->setCurrentIndex(Selected);
}

void TMain::DoAdv() {
  if (AdvChk->isChecked()) {
    PortTxt->show();
    PortCombo->show();
  } else {
    PortTxt->hide();
    PortCombo->setCurrentIndex(0);
    PortCombo->hide();
  }
}

void TMain::ShowStep() { RenderStep(); }

void TMain::DoNext() {
  // The language page is showing: leave it for the connection instructions.
  if (OnLanguagePage()) {
    Live.Session().Next();
    LangGrp->hide();
    LangCombo->hide();
    AdvChk->hide();
    PortTxt->hide();
    PortCombo->hide();
    InstrTxt->show();
    Paint();
    emit StepShown(View().Step);
    return;
  }
  NextBut->setEnabled(false);
  // A scan starts: the ports are asked for again, so that a device plugged
  // in since is scanned and one pulled out is not. A port chosen by hand
  // stays as chosen.
  if (View().Step == stConnectPrompt && PortCombo->currentIndex() == 0)
    FillPorts();
  Live.Session().Next();
}

void TMain::FillPorts() {
  std::vector<TPortEntry> Entries = EnumPorts ? EnumPorts() : std::vector<TPortEntry>{};
  if (Entries.empty())
    for (std::string &Name : FallbackPortNames())
      Entries.push_back({std::move(Name), {}});
  std::vector<std::string> Names;
  Live.SetPortList({});
  while (PortCombo->count() > 1)
    PortCombo->removeItem(PortCombo->count() - 1);
  for (const TPortEntry &E : Entries) {
    Names.push_back(E.Name);
    PortCombo->addItem(QString::fromStdString(E.Name));
    if (!E.Description.empty()) {
      const int Item = PortCombo->count() - 1;
      PortCombo->setItemData(Item, QString::fromStdString(E.Description), Qt::ToolTipRole);
      PortCombo->setItemData(Item, QString::fromStdString(E.Description), Qt::AccessibleDescriptionRole);
    }
  }
  Live.SetPortList(std::move(Names));
  Live.SetPortChoice(ChosenPort());
}

TPortEnumerator PortNamesOnly(std::function<std::vector<std::string>()> Names) {
  return [Names = std::move(Names)] {
    std::vector<TPortEntry> Entries;
    for (std::string &Name : Names())
      Entries.push_back({std::move(Name), {}});
    return Entries;
  };
}

void TMain::DoQuit() { close(); }

void TMain::DoClos() {
  // A window closed while the server is being reprogrammed (the guard has
  // asked): the update ends here, and its end is recorded.
  Live.Session().Close();
  Live.SetPortList({});
  // A window closed in the middle of an attempt leaves no timer working on
  // the emptied port list, and no port open.
  Live.Stop();
}


// ------------------------------------------------------------ the history

void TMain::RecordUpdate(const TOutcome &Outcome) {
  if (!History)
    return;
  THistoryRecord Template = NewHistoryRecord("progXEDO");
  Template.Firmware = ImageTitle();
  Template.Source = "built-in";
  Template.ImageSha256 = ImageSha256(FwImage);
  const std::optional<THistoryRecord> R = HistoryRecordOf(Outcome, std::move(Template));
  QString Error;
  if (R && !History->Append(*R, Error)) {
    // Said once: nothing more is tried in this window's life.
    qCWarning(LcXedoLink).noquote() << "history: cannot be written, the wizard goes on without it:" << Error;
    History.reset();
  }
}

// ------------------------------------------------------------ the view

void TMain::RenderStep() {
  const TSessionView &V = View();
  // Closing ends the program; the rest of the rendering still runs.
  if (V.Closing)
    close();
  Paint();
  if (V.NextEnabled && V.NextFocus)
    NextBut->setFocus();

  // Start-up renders the first step behind the language page: not shown yet.
  if (OnLanguagePage())
    return;
  emit StepShown(V.Step);
  if (V.Ended && Live.Session().LastOutcome())
    emit OutcomeShown(*Live.Session().LastOutcome());
}

void TMain::Paint() {
  const TSessionView &V = View();
  SetInstrText(QString::fromStdString(V.StepText));
  if (PrcBar->maximum() != V.Progress.Max)
    PrcBar->setMaximum(V.Progress.Max);
  PrcBar->setValue(V.Progress.Pos);
  PrcBar->setVisible(V.Progress.Visible);
  NextBut->setEnabled(V.NextEnabled);
  EndBut->setEnabled(V.ExitEnabled);
  // The sleep lock and the close question follow the view.
  Guard->Protect(V.Protect);
  // Below the step text: the slow-line notice of the programming page, or
  // the reason line where the bar stands on the other pages.
  if (!V.Notice.empty())
    SetNoticeLines(QString::fromStdString(V.Notice));
  else
    SetReasonLine(QString::fromStdString(V.Reason));
  // Under the bar.
  const bool Wizard = !OnLanguagePage();
  ServerTxt->setText(QString::fromStdString(V.ServerFound));
  ServerTxt->setVisible(Wizard && !V.ServerFound.empty());
  LeftTxt->setText(QString::fromStdString(V.Progress.Line));
  LeftTxt->setVisible(Wizard && V.Progress.Visible && !V.Progress.Line.empty());
}

int TMain::SelectedPortItem() const { return PortCombo->currentIndex(); }

std::string TMain::PortItemText(int Item) const { return PortCombo->itemText(Item).toStdString(); }

TPortChoice TMain::ChosenPort() const {
  const int Item = SelectedPortItem();
  return Item == 0 ? TPortChoice::AutoScan() : TPortChoice::Fixed(PortItemText(Item));
}

QString TMain::Text(std::uint8_t K) const { return DisplayText(LangText(LangIdx, K)); }

void TMain::SetNoticeLines(const QString &Text) {
  // From below the step text down to the progress bar, wrapped at words.
  const int Top = InstrTxt->geometry().bottom() + 12;
  ReasonTxt->setWordWrap(true);
  ReasonTxt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ReasonTxt->setGeometry(8, Top, 347, PrcBar->y() - 6 - Top);
  const bool Changed = ReasonTxt->accessibleName() != Text;
  ReasonTxt->setText(Text);
  ReasonTxt->setToolTip(QString());
  ReasonTxt->setAccessibleName(Text);
  ReasonTxt->setVisible(true);
  if (Changed) {
    QAccessibleEvent Event(ReasonTxt, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&Event);
  }
}

void TMain::SetReasonLine(const QString &Line) {
  // One line where the progress bar stands on the other pages.
  ReasonTxt->setWordWrap(false);
  ReasonTxt->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ReasonTxt->setGeometry(8, 160, 347, 17);
  // Cut in the middle where it does not fit; the whole line stays in the
  // tooltip and for screen readers.
  const QString Shown = ReasonTxt->fontMetrics().elidedText(Line, Qt::ElideMiddle, ReasonTxt->width());
  const bool Changed = ReasonTxt->accessibleName() != Line;
  ReasonTxt->setText(Shown);
  ReasonTxt->setToolTip(Shown == Line ? QString() : Line);
  ReasonTxt->setAccessibleName(Line);
  ReasonTxt->setVisible(!Line.isEmpty());
  if (Changed && !Line.isEmpty()) {
    QAccessibleEvent Event(ReasonTxt, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&Event);
  }
}

bool TMain::OnLanguagePage() const { return !LangGrp->isHidden(); }

void TMain::SetInstrText(const QString &Caption) {
  InstrTxt->setText(Caption);
  InstrTxt->adjustSize();
}

// ------------------------------------------------------------ window events

void TMain::reject() {}

void TMain::changeEvent(QEvent *Event) {
  QDialog::changeEvent(Event);
  if (Event->type() == QEvent::ActivationChange && isActiveWindow())
    DoAct();
}

void TMain::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  // Where nothing hands the window the focus, start-up runs all the same,
  // on the next pass of the event loop.
  if (!StartUpDone)
    QTimer::singleShot(0, this, [this] { DoAct(); });
}

void TMain::closeEvent(QCloseEvent *Event) {
  // While the server is being reprogrammed the guard asks first, and the
  // window stays until the answer is yes.
  if (Guard && !Guard->CloseRequested()) {
    Event->ignore();
    return;
  }
  DoClos();
  Event->accept();
}

void TMain::keyPressEvent(QKeyEvent *Event) {
  // No cancel button: Escape must never close the window in mid-update.
  if (Event->key() == Qt::Key_Escape) {
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}
