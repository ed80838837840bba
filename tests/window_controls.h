// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The main window's controls for tests. The window keeps them private; a
// test finds each by its object name (the form's control names), so a
// control renamed or of another kind fails loudly here.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

template <class T> T *FindControl(const QObject *Window, const char *Name) {
  T *Control = Window ? Window->findChild<T *>(QLatin1String(Name)) : nullptr;
  if (!Control) {
    // Every test after this one would only crash on it.
    std::fprintf(stderr, "the window has no %s named \"%s\"\n", T::staticMetaObject.className(), Name);
    std::abort();
  }
  return Control;
}

// Mixed into a fixture whose window Window() returns.
class TControlAccess {
protected:
  virtual ~TControlAccess() = default;
  virtual const QObject *Window() const = 0;

  QPushButton *NextBut() const { return FindControl<QPushButton>(Window(), "NextBut"); }
  QPushButton *EndBut() const { return FindControl<QPushButton>(Window(), "EndBut"); }
  QLabel *InstrTxt() const { return FindControl<QLabel>(Window(), "InstrTxt"); }
  QTimer *SerTmr() const { return FindControl<QTimer>(Window(), "SerTmr"); }
  QProgressBar *PrcBar() const { return FindControl<QProgressBar>(Window(), "PrcBar"); }
  QFrame *Bevel1() const { return FindControl<QFrame>(Window(), "Bevel1"); }
  QGroupBox *LangGrp() const { return FindControl<QGroupBox>(Window(), "LangGrp"); }
  QComboBox *LangCombo() const { return FindControl<QComboBox>(Window(), "LangCombo"); }
  QCheckBox *AdvChk() const { return FindControl<QCheckBox>(Window(), "AdvChk"); }
  QLabel *PortTxt() const { return FindControl<QLabel>(Window(), "PortTxt"); }
  QComboBox *PortCombo() const { return FindControl<QComboBox>(Window(), "PortCombo"); }
  QLabel *ReasonTxt() const { return FindControl<QLabel>(Window(), "ReasonTxt"); }
  QLabel *ServerTxt() const { return FindControl<QLabel>(Window(), "ServerTxt"); }
  QLabel *LeftTxt() const { return FindControl<QLabel>(Window(), "LeftTxt"); }
};
