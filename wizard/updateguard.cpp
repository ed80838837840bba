// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "updateguard.h"

#include "langtexts.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

QString GuardString(std::uint8_t LangIdx, TGuardItem Item) {
  QString Text = QString::fromStdU16String(Cp1252ToUtf16(GuardText(LangIdx, Item)));
  Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return Text;
}

QString ProgramName() {
  const QString Name = QCoreApplication::applicationName();
  return Name.isEmpty() ? QStringLiteral("progXEDO") : Name;
}

} // namespace

TUpdateGuard::TUpdateGuard(QWidget &Window, const std::uint8_t &LangIdx)
    : QObject(&Window), Window(Window), LangIdx(LangIdx),
      Sleep(ProgramName(), QStringLiteral("Reprogramming the server")) {
  setObjectName(QStringLiteral("UpdateGuard"));
}

TUpdateGuard::~TUpdateGuard() { Sleep.Release(); }

void TUpdateGuard::Protect(bool On) {
  if (On) {
    if (!Programming) {
      Programming = true;
      Sleep.Acquire();
    }
    return;
  }
  if (!Programming)
    return;
  // The attempt has ended, whatever its outcome: the port is closed and the
  // outcome is on its way to the screen.
  Programming = false;
  Sleep.Release();
  DropQuestion();
  if (Pending)
    EndNow();
}

bool TUpdateGuard::CloseRequested() {
  if (Programming && !Ending) {
    Ask();
    return false;
  }
  DropQuestion();
  Sleep.Release();
  return true;
}

void TUpdateGuard::EndRequested(int Signal) {
  LastSignal = Signal;
  if (!Programming || Pending) {
    EndNow();
    return;
  }
  Pending = true;
  std::fprintf(stderr, "%s: %s\n", qPrintable(ProgramName()),
               GuardString(LangIdx, giSignalWait).toLocal8Bit().constData());
  std::fflush(stderr);
}

void TUpdateGuard::Ask() {
  if (Box) {
    Box->raise();
    Box->activateWindow();
    return;
  }
  auto *Question = new QMessageBox(QMessageBox::Warning, Window.windowTitle(),
                                   GuardString(LangIdx, giStopQuestion), QMessageBox::Yes | QMessageBox::No,
                                   &Window);
  Question->setObjectName(QStringLiteral("StopQuestion"));
  Question->setAttribute(Qt::WA_DeleteOnClose);
  Question->button(QMessageBox::Yes)->setText(GuardString(LangIdx, giYes));
  Question->button(QMessageBox::No)->setText(GuardString(LangIdx, giNo));
  Question->setDefaultButton(QMessageBox::No);
  Question->setEscapeButton(QMessageBox::No);
  // Window-modal and opened, not executed: this returns at once, with no
  // event loop of its own, so the update goes on underneath in the one loop
  // and the close request that led here is simply refused. The answer comes
  // back through finished().
  Question->setWindowModality(Qt::WindowModal);
  connect(Question, &QMessageBox::finished, this, [this, Question] {
    Answered(Question->clickedButton() == Question->button(QMessageBox::Yes));
  });
  Box = Question;
  Question->open();
}

void TUpdateGuard::Answered(bool Stop) {
  Box = nullptr;
  if (!Stop)
    return;
  // Stopping ends the program as a close does: the window's close handler
  // stops the timer and closes the port.
  EndNow();
}

void TUpdateGuard::DropQuestion() {
  if (!Box)
    return;
  QMessageBox *Question = Box;
  Box = nullptr;
  disconnect(Question, nullptr, this, nullptr);
  Question->close();
}

void TUpdateGuard::EndNow() {
  Pending = false;
  Ending = true;
  DropQuestion();
  Sleep.Release();
  // Closed on the next pass of the event loop, so that whatever handler is
  // running (a timer tick showing the outcome) has returned first.
  QTimer::singleShot(0, &Window, [this] { Window.close(); });
}
