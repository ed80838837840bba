// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// A main window for tests: shown offscreen, with a port that can never be
// opened and a port list of the test's own (never the system's enumeration).
// A test that needs a server puts the simulated one behind a port of the
// list (Serve) and drives the window to its pages as a person does: Next,
// Exit, the lists, the timer's ticks.
#pragma once

#include "core_fakes.h"
#include "prgXEDO.h"
#include "qt_wait.h"
#include "simserver.h"
#include "window_controls.h"

#include <QApplication>
#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The test's port with the simulated server behind one device name: each
// byte written there reaches the server, and its answer arrives on a later
// pass of the event loop (after DelayMs), as from a line. Held answers wait
// until Release. Every other name behaves as the fake port is told.
class TServerPort : public TFakePort {
public:
  TSimServer *Server = nullptr;
  std::string ServerDevice;
  int DelayMs = 0;

  // The answers from now on wait on the line until Release.
  void Hold() { Held = true; }
  void Release() {
    Held = false;
    Schedule();
  }

  void SetDTR(bool Active) override {
    const bool Was = Dtr;
    TFakePort::SetDTR(Active);
    // A rising DTR on the open line resets the server.
    if (Opened && Active && !Was && AtServer())
      Server->Reset();
  }
  void Open() override {
    TFakePort::Open();
    Pending.clear();
    if (Dtr && AtServer())
      Server->Reset();
  }
  void Close() override {
    TFakePort::Close();
    Pending.clear();
  }
  void PurgeInput() override {
    TFakePort::PurgeInput();
    Input.clear();
  }
  void WriteByte(std::uint8_t B) override {
    TFakePort::WriteByte(B);
    if (!AtServer())
      return;
    Pending += Server->Receive(B);
    Schedule();
  }

private:
  bool AtServer() const { return Server && Opened && Device == ServerDevice; }
  void Schedule() {
    if (Held || Pending.empty())
      return;
    QTimer::singleShot(DelayMs, &Context, [this] {
      if (Held || Pending.empty() || !Opened)
        return;
      Input.push_back(Pending);
      Pending.clear();
      RaiseRxChar();
    });
  }

  bool Held = false;
  std::string Pending; // answered, not yet arrived
  QObject Context;     // the deliveries go with the port
};

class WizardTest : public ::testing::Test, protected TControlAccess {
protected:
  const QObject *Window() const override { return Main.get(); }

  // The port list a window created by Open() reports at start-up.
  std::vector<std::string> Ports{"/dev/xedo-test-a", "/dev/xedo-test-b", "/dev/xedo-test-c"};
  // What the system says about each of Ports (missing or empty: nothing).
  std::vector<std::string> Descriptions;
  int Enumerations = 0;
  TSimServer Server;
  TServerPort *Port = nullptr; // owned by the window
  std::unique_ptr<TMain> Main;

  void TearDown() override { Main.reset(); }

  // Creates the window without showing it.
  void Create() {
    auto P = std::make_unique<TServerPort>();
    P->FailOpen = TFakeFail::ComError;
    Port = P.get();
    Main = std::make_unique<TMain>(std::move(P), [this] {
      ++Enumerations;
      std::vector<TPortEntry> Entries;
      for (std::size_t I = 0; I < Ports.size(); ++I)
        Entries.push_back({Ports[I], I < Descriptions.size() ? Descriptions[I] : std::string()});
      return Entries;
    });
    Main->setObjectName(QStringLiteral("Main"));
    LastShown = -1;
    QObject::connect(Main.get(), &TMain::StepShown, Main.get(), [this](int Step) { LastShown = Step; });
  }

  // Creates and shows the window, as the program does, and lets start-up run.
  void Open() {
    Create();
    Show();
  }

  // Shows the window made by Create() and lets start-up run.
  void Show() {
    Main->show();
    Main->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return LangCombo()->count() > 0; }, 5000)) << "start-up did not run";
    QApplication::processEvents();
  }

  const TMainState &S() const { return Main->State(); }
  const TSessionView &View() const { return Main->View(); }

  // Limits for waits on the window's events, far above what they need, so
  // that only an event that never comes fails a test. A whole update takes
  // half a second here, but about two minutes under wine on a busy machine
  // (every answer waits for a pass of wine's event loop).
  static constexpr int UpdateLimitMs = 900000;

  // The simulated server answers on port Device of the list; every other
  // port of the list is missing.
  void Serve(const std::string &Device = "/dev/xedo-test-a") {
    Port->FailOpen = TFakeFail::None;
    for (const std::string &P : Ports)
      if (P != Device)
        Port->MissingDevices.insert(P);
    Port->Server = &Server;
    Port->ServerDevice = Device;
  }
  // The server fails as told (a fault of xedo-sim's --fault syntax).
  void ServerFault(const std::string &Fault) {
    TSimFault F;
    std::string Error;
    ASSERT_TRUE(ParseSimFault(Fault, F, &Error)) << Error;
    Server.AddFault(F);
  }

  // Runs the event loop until the window shows Step (at most LimitMs); the
  // loop runs freely, so that the server's answers come at once.
  bool WaitForStep(std::uint8_t Step, int LimitMs = UpdateLimitMs) {
    return RunUntil([&] { return Shows(Step); }, LimitMs);
  }
  // The window has drawn Step last (the engine's step may run ahead of the
  // page until its next tick).
  bool Shows(std::uint8_t Step) const { return LastShown == Step && S().Step == Step; }
  int LastShown = -1;

  // From the connection prompt, as a person gets there: Next, and the
  // engine's own events. stConnecting: the scan has begun on ports that never
  // open; stNotFound: it has found nothing; stProgramming: the server found,
  // its answers then held on the line and the window's clock taken over by
  // the test (only TimerTick moves it), so that the page stays; stSuccess:
  // a whole update; stError: the server refuses the first block; stClosing:
  // Next on the success page.
  void NextTo(std::uint8_t Step) {
    ASSERT_TRUE(Shows(stConnectPrompt));
    if (Step == stConnectPrompt)
      return;
    if ((Step == stConnecting || Step == stNotFound) && Port->Server) {
      // No server any more: ports that never open.
      Port->Server = nullptr;
      Port->FailOpen = TFakeFail::ComError;
      Port->MissingDevices.clear();
    }
    if (Step == stProgramming) {
      Serve();
      QObject::connect(Main.get(), &TMain::StepShown, Main.get(), [this](int Shown) {
        if (Shown == stProgramming)
          HoldLine();
      });
    } else if (Step == stSuccess || Step == stClosing) {
      Serve();
      Server.ClearFaults();
    } else if (Step == stError) {
      Serve();
      Server.ClearFaults();
      ASSERT_NO_FATAL_FAILURE(ServerFault("statusrange@status"));
    }
    QTest::mouseClick(NextBut(), Qt::LeftButton);
    if (Step == stNotFound)
      for (int Tick = 0; Tick < 100 && S().Step == stConnecting; ++Tick)
        TimerTick();
    if (Step == stClosing) {
      ASSERT_TRUE(WaitForStep(stSuccess)) << "the update did not succeed";
      QTest::mouseClick(NextBut(), Qt::LeftButton);
    }
    ASSERT_TRUE(WaitForStep(Step)) << "the window did not reach step " << int(Step) << ", it shows " << int(S().Step);
  }

  // The server's answers wait on the line, and the window's timer ticks
  // only when the test fires it: the update stands where it is.
  void HoldLine() {
    Port->Hold();
    SerTmr()->setInterval(24 * 3600 * 1000);
  }
  // The line and the clock run again.
  void ReleaseLine() {
    SerTmr()->setInterval(50);
    Port->Release();
  }

  // One tick of the window's timer SerTmr, delivered now rather than after
  // its 50 ms, so that a scan runs without waiting for the clock.
  void TimerTick() { ASSERT_TRUE(QMetaObject::invokeMethod(SerTmr(), "timeout")); }

  // Leaves the language page, as the first Next does.
  void LeaveLanguagePage() {
    ASSERT_FALSE(LangGrp()->isHidden());
    QTest::mouseClick(NextBut(), Qt::LeftButton);
    ASSERT_TRUE(LangGrp()->isHidden());
  }

  // Chooses an item of a list the way a user does, with the keyboard.
  static void Choose(QComboBox *Combo, int Item) {
    QTest::keyClick(Combo, Qt::Key_Home);
    for (int I = 0; I < Item; ++I)
      QTest::keyClick(Combo, Qt::Key_Down);
    ASSERT_EQ(Combo->currentIndex(), Item);
  }

  static std::vector<std::string> Items(const QComboBox *Combo) {
    std::vector<std::string> Result;
    for (int I = 0; I < Combo->count(); ++I)
      Result.push_back(Combo->itemText(I).toStdString());
    return Result;
  }

  // Shown as part of the window (the window itself may be hidden).
  bool Shown(const QWidget *W) const { return W->isVisibleTo(Main.get()); }
};
