// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// TMain, the wizard's window (the unit prgXEDO; the program's start, main,
// is progXEDO.cpp at the top of the tree). The program's only window, it
// walks the user through the wizard steps, from the language page through
// connecting and reprogramming to success, error or server not found. Its
// one update session (TLiveLink) runs on the GUI thread, in the engine's
// timer and receive handlers; the window carries its clicks in and paints
// the session's view (view.h): the step text, the buttons, the progress bar
// with the percentage and the time left under it, the server found, the
// reason or the slow-line notice.
#pragma once

#include "livelink.h"
#include "mainstate.h"
#include "outcome.h"
#include "ports.h"
#include "view.h"

#include <QDialog>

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
  // Port is the port the link talks through; EnumPorts lists the ports at
  // start-up. The controls carry the form's names as their object names
  // (NextBut, EndBut, InstrTxt, PrcBar, Bevel1, LangGrp, LangCombo, AdvChk,
  // PortTxt, PortCombo; the timer SerTmr), and so do the window's own
  // lines: ReasonTxt (the reason or the notice), ServerTxt and LeftTxt (the
  // server found, and the percentage with the time left, under the bar).
  TMain(std::unique_ptr<TComPort> Port, TPortEnumerator EnumPorts, QWidget *Parent = nullptr);
  ~TMain() override;

  // The view the window paints, and the engine's state (for the tests: the
  // window itself paints only the view).
  const TSessionView &View() const { return Live.Session().View(); }
  const TMainState &State() const { return Live.State(); }
  // The language chosen on the first page (0 English, 1 Nederlands, 2 Deutsch).
  std::uint8_t Language() const { return LangIdx; }
  // The port leads to a simulated server (the demo's own): its updates are
  // not kept in the history.
  void SetSimulated(bool On) { Live.Session().SetSimulated(On); }

  // Paints Text where the view's slow-line notice goes: whole, on a few
  // lines below the step text and above the progress bar.
  void SetNoticeLines(const QString &Text);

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
  void OutcomeShown(const TOutcome &Outcome);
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

  // What the session's signals call: the step shown (painted, then told),
  // and the view painted as it stands.
  void RenderStep();
  void Paint();

  // The port list: the selected item (0 = auto-scan) and an item's text,
  // and the choice the engine is given for them.
  int SelectedPortItem() const;
  std::string PortItemText(int Item) const;
  TPortChoice ChosenPort() const;

  void CreateControls();
  void SetInstrText(const QString &Caption);
  void SetReasonLine(const QString &Line);
  // Asks the system for its ports: PortList and the items behind "Auto-scan".
  void FillPorts();
  // Item K (TLangItem) of the selected language, decoded for display.
  QString Text(std::uint8_t K) const;
  bool OnLanguagePage() const;
  // The update's end added to the history of updates (records/history.h).
  void RecordUpdate(const TOutcome &Outcome);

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
  QLabel *ServerTxt; // under the bar: the server found
  QLabel *LeftTxt;   // under the bar: the percentage and the time left

  TPortEnumerator EnumPorts;
  std::uint8_t LangIdx = 0; // the language chosen
  bool StartUpDone = false;
  // Asks before an update in progress is stopped; owned as a child.
  TUpdateGuard *Guard = nullptr;
  // The history of updates; none when turned off (XEDO_NO_HISTORY) or once
  // it could not be written, which the line trace says once.
  std::unique_ptr<THistory> History;
};
