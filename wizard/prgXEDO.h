// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// TMain, the wizard's window (the unit prgXEDO; the program's start, main,
// is progXEDO.cpp at the top of the tree). The program's only window and the
// owner of all its state, it walks the user through the wizard steps, from
// the language page through connecting and reprogramming to success, error
// or server not found. Its one link engine (TLiveLink) runs on the GUI
// thread, in the engine's timer and receive handlers; the window draws what
// the engine shows.
#pragma once

#include "livelink.h"
#include "mainstate.h"
#include "ports.h"

#include <QDialog>
#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class THistory;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class TUpdateGuard;

// A serial port the system knows: the name that opens it, and what the
// system says about the device (empty when nothing is known).
struct TPortEntry {
  std::string Name;
  std::string Description;
};
// The serial ports the system knows, in its order.
using TPortEnumerator = std::function<std::vector<TPortEntry>()>;
// An enumerator of port names alone, without descriptions.
TPortEnumerator PortNamesOnly(std::function<std::vector<std::string>()> Names);

class TMain : public QDialog {
  Q_OBJECT

public:
  // How an update ended, as the window shows it.
  enum class TOutcome { ocSuccess, ocError, ocNotFound };
  Q_ENUM(TOutcome)

  // Port is the port the link talks through; EnumPorts lists the ports at
  // start-up. The controls carry the form's names as their object names
  // (NextBut, EndBut, InstrTxt, PrcBar, Bevel1, LangGrp, LangCombo, AdvChk,
  // PortTxt, PortCombo; the timer SerTmr).
  TMain(std::unique_ptr<TComPort> Port, TPortEnumerator EnumPorts, QWidget *Parent = nullptr);
  ~TMain() override;

  // What the engine keeps, to read (the step shown, the scan's port list).
  const TMainState &State() const { return MainState; }
  // The language chosen on the first page (0 English, 1 Nederlands, 2 Deutsch).
  std::uint8_t Language() const { return LangIdx; }

  // The server's answers are far slower than the line needs: the notice on
  // the reason line, below the step text of the programming page, whole on
  // a few lines above the progress bar, until the page goes. The engine's
  // signal calls it with the figures it measured.
  void ShowSlowLine(const TSlowLine &Notice);

signals:
  // Start-up has filled the language page, which now shows.
  void LanguagePageShown();
  // The window shows step Step (TStep) with its text: after every rendering
  // once the language page has gone, and when Next leaves that page.
  void StepShown(int Step);
  // The progress bar stands at Pos of Max.
  void ProgressChanged(int Pos, int Max);
  // The update has ended on the success, error or "not found" page (emitted
  // right after StepShown of that page; the port is closed by then).
  void OutcomeShown(TMain::TOutcome Outcome);
  // The server's answers are far slower than the line needs: Text is shown
  // below the step text of the programming page (once an update).
  void SlowLineShown(const QString &Text);

public slots:
  // The window has no cancel button: nothing rejects it.
  void reject() override;

protected:
  void changeEvent(QEvent *Event) override;
  void showEvent(QShowEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;

private:
  // Handlers, called by the window's own controls, timer and engine.
  void DoInit();   // window created
  void DoAct();    // first activation: start-up (runs once)
  void DoLang();   // LangCombo changed: relabel the controls
  void DoAdv();    // AdvChk clicked: show or hide the port choice
  void ShowStep(); // render Step; on stConnecting the link starts
  void DoNext();   // NextBut clicked
  void DoQuit();   // EndBut clicked
  void DoClos();   // window closing

  // The window operations of the link, which the engine's signals call:
  // the current step drawn, the progress bar, and why the page about to be
  // shown (error or "not found") came about, as one line below the step text.
  void RenderStep();
  void SetProgressMax(int Max);
  void SetProgressPos(int Pos);
  void ShowFailure(const TFailure &Failure);

  // The port list: the selected item (0 = auto-scan) and an item's text,
  // and the choice the engine is given for them.
  int SelectedPortItem() const;
  std::string PortItemText(int Item) const;
  TPortChoice ChosenPort() const;

  void CreateControls();
  void SetInstrText(const QString &Caption);
  void SetReasonLine(const QString &Line);
  void SetNoticeLines(const QString &Text);
  // Asks the system for its ports: PortList and the items behind "Auto-scan".
  void FillPorts();
  // Item K (TLangItem) of the selected language, decoded for display.
  QString Text(std::uint8_t K) const;
  bool OnLanguagePage() const;
  // The update's end added to the history of updates (records/history.h).
  void RecordUpdate(TLiveOutcome Outcome, const TFailure &Failure, bool Interrupted);

  // The controls, in the form's order.
  QPushButton *NextBut;
  QPushButton *EndBut;
  QLabel *InstrTxt;
  TLiveLink Live; // the engine: its port SerIF, its timer SerTmr, the link
  QProgressBar *PrcBar;
  QFrame *Bevel1;
  QGroupBox *LangGrp;
  QComboBox *LangCombo;
  QCheckBox *AdvChk;
  QLabel *PortTxt;
  QComboBox *PortCombo;
  QLabel *ReasonTxt; // the reason line of the error and "not found" pages

  TPortEnumerator EnumPorts;
  const TMainState &MainState; // the engine's
  std::uint8_t LangIdx = 0; // the language chosen
  bool StartUpDone = false;
  QString ReasonLine; // the whole reason, for the page about to be shown
  QString SlowNotice; // the slow-line notice of this update's programming page
  // Asks before an update in progress is stopped; owned as a child.
  TUpdateGuard *Guard = nullptr;
  // The history of updates; none when turned off (XEDO_NO_HISTORY) or once
  // it could not be written, which the line trace says once.
  std::unique_ptr<THistory> History;
  QElapsedTimer UpdateClock; // from the start of connecting to the update's end
};
