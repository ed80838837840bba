// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The main window: its controls and layout, start-up, the languages and the
// options of the first page, and the keyboard.
#include "wizard_fixture.h"

#include "fwimage.h"
#include "langtexts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QSignalSpy>

#include <array>

namespace {

// ------------------------------------------------------------ layout

struct TPlace {
  const char *Name;
  QRect Rect; // left, top, width, height
};

// Create() builds the window without showing it, so these are the places it is built with.
// InstrTxt changes later: each step fits the label to its text, keeping the corner at 8, 8.
TEST_F(WizardTest, ControlsCarryTheirNamesPlacesAndSizes) {
  Create();
  const TPlace Places[] = {
    {"InstrTxt", {8, 8, 62, 20}},     {"Bevel1", {8, 194, 347, 2}},     {"PortTxt", {176, 161, 19, 13}},
    {"NextBut", {280, 204, 75, 25}},  {"EndBut", {8, 204, 75, 25}},     {"PrcBar", {8, 160, 347, 17}},
    {"LangGrp", {48, 32, 265, 113}},  {"LangCombo", {40, 48, 185, 21}}, {"AdvChk", {48, 160, 121, 17}},
    {"PortCombo", {208, 158, 105, 21}},
  };
  for (const TPlace &P : Places) {
    auto *W = Main->findChild<QWidget *>(QString::fromLatin1(P.Name));
    // An EXPECT would carry on and dereference a null pointer in the next check when a control is
    // missing.
    ASSERT_NE(W, nullptr) << P.Name;
    // geometry() counts from the parent widget. LangCombo sits inside LangGrp, so its 40, 48 is
    // 88, 80 in the window (48 + 40, 32 + 48).
    EXPECT_EQ(W->geometry(), P.Rect) << P.Name;
  }
  // Each name belongs to a control of its kind (the finders check the kind).
  EXPECT_EQ(LangCombo()->parentWidget(), LangGrp());
  // The buddy is what the mnemonic in "&Port" leads to: Alt+P puts the focus on the combo, as a
  // label takes none itself.
  EXPECT_EQ(PortTxt()->buddy(), PortCombo());
  // The casts give the braced list one element type; without them the loop could not deduce it
  // from different widget classes.
  for (QWidget *W : {static_cast<QWidget *>(NextBut()), static_cast<QWidget *>(EndBut()),
                     static_cast<QWidget *>(InstrTxt()), static_cast<QWidget *>(PrcBar()),
                     static_cast<QWidget *>(AdvChk())})
    EXPECT_EQ(W->parentWidget(), Main.get()) << W->objectName().toStdString();
  EXPECT_EQ(Bevel1()->frameShape(), QFrame::HLine);
}

// These captions are placeholders from construction, partly Dutch and partly English. Start-up has
// not run, so no language has been applied and LangCombo is still empty.
TEST_F(WizardTest, CaptionsAsBuiltAndVisibilityBeforeStartUp) {
  Create();
  EXPECT_EQ(NextBut()->text(), "&Verder =>");
  EXPECT_EQ(EndBut()->text(), "Einde");
  EXPECT_EQ(InstrTxt()->text(), "InstrTxt");
  EXPECT_EQ(AdvChk()->text(), "Advanced");
  EXPECT_EQ(PortTxt()->text(), "&Port");
  EXPECT_EQ(LangGrp()->title(), "Language ");
  EXPECT_EQ(Items(PortCombo()), std::vector<std::string>{"Auto-scan"});
  EXPECT_EQ(LangCombo()->count(), 0);

  // isHidden() is asked rather than isVisible(): the window itself is not shown yet, so
  // isVisible() would be false for every control and tell nothing.
  EXPECT_TRUE(InstrTxt()->isHidden());
  EXPECT_TRUE(PrcBar()->isHidden());
  EXPECT_TRUE(PortTxt()->isHidden());
  EXPECT_TRUE(PortCombo()->isHidden());
  EXPECT_FALSE(LangGrp()->isHidden());
  EXPECT_FALSE(AdvChk()->isHidden());

  EXPECT_EQ(PrcBar()->minimum(), 0);
  EXPECT_EQ(PrcBar()->maximum(), 100);
  EXPECT_FALSE(SerTmr()->isActive());
  // Milliseconds, the pace of the scan. Qt's default coarse timer may be off by 5 percent, hence
  // the check for a precise one below.
  EXPECT_EQ(SerTmr()->interval(), 50);
  EXPECT_EQ(SerTmr()->timerType(), Qt::PreciseTimer);
  EXPECT_EQ(PortTxt()->buddy(), PortCombo());

  // DoInit
  EXPECT_EQ(S().Step, stConnectPrompt);
  EXPECT_EQ(S().LnkState, TLinkState::Idle);
  EXPECT_TRUE(S().TxQueue.Empty());
  // Building the window must not list the ports; that belongs to start-up, which does it once.
  EXPECT_EQ(Enumerations, 0);
}

TEST_F(WizardTest, FixedWindowWithOnlyTheCloseBox) {
  Open();
  EXPECT_EQ(Main->size(), QSize(365, 237));
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  EXPECT_EQ(Main->minimumSize(), QSize(365, 237));
  EXPECT_EQ(Main->maximumSize(), QSize(365, 237));
  EXPECT_EQ(Main->pos(), QPoint(192, 107));
  const Qt::WindowFlags Flags = Main->windowFlags();
  EXPECT_TRUE(Flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(Flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(Flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(Flags & Qt::WindowContextHelpButtonHint);
}

TEST_F(WizardTest, FontIsMsSansSerifOrTheNearestSansSerif) {
  Create();
  // QFontInfo describes the font really in use, where QFont would just repeat the one asked for. A
  // substitute therefore shows up here.
  const QFontInfo Form(Main->font());
  EXPECT_EQ(Form.pixelSize(), 11);
  EXPECT_FALSE(Form.bold());
  // Where "MS Sans Serif" is missing, Liberation Sans (Arial's metrics)
  // stands in. Without either the window's layout is not what it is made
  // for: that is a broken installation, not a pass.
  ASSERT_TRUE(QFontDatabase::hasFamily("MS Sans Serif") || QFontDatabase::hasFamily("Liberation Sans"))
      << "neither MS Sans Serif nor Liberation Sans is installed: install fonts-liberation (scripts/deps.sh)";
  const QString Family = Form.family();
  EXPECT_TRUE(Family == "MS Sans Serif" || Family == "Liberation Sans") << Family.toStdString();
  const QFontInfo Instr(InstrTxt()->font());
  EXPECT_EQ(Instr.pixelSize(), 16);
  EXPECT_TRUE(Instr.bold());
  EXPECT_EQ(Instr.family(), Family);
  EXPECT_EQ(QFontInfo(NextBut()->font()).pixelSize(), 11);
}

TEST_F(WizardTest, TabOrderRunsNextExitLanguageAdvancedPort) {
  Create();
  std::vector<QWidget *> Order;
  QWidget *W = NextBut();
  // The focus chain is a ring that also holds widgets Tab does not stop at, so those are filtered
  // out. The body runs before the test because the walk both starts and ends at NextBut. The limit
  // of 20 ends the walk if tab stops keep coming without a return to NextBut. Hidden widgets stay
  // in the chain, which is why PortCombo is expected although it is not shown yet.
  do {
    if (W->focusPolicy() & Qt::TabFocus)
      Order.push_back(W);
    W = W->nextInFocusChain();
  } while (W != NextBut() && Order.size() < 20);
  const std::vector<QWidget *> Expected{NextBut(), EndBut(), LangCombo(), AdvChk(), PortCombo()};
  EXPECT_EQ(Order, Expected);
}

// ------------------------------------------------------------ start-up

TEST_F(WizardTest, StartUpFillsTheLanguagePage) {
  Open();
  EXPECT_EQ(Main->windowTitle().toStdString(), Cp1252ToUtf8(ImageTitle()));
  // The title is compared with a computed one, so two empty strings would match; this check rules
  // that out.
  EXPECT_FALSE(Main->windowTitle().isEmpty());
  EXPECT_EQ(Items(LangCombo()), (std::vector<std::string>{"English", "Nederlands", "Deutsch"}));
  EXPECT_EQ(LangCombo()->currentIndex(), 0);
  EXPECT_EQ(Main->Language(), 0);
  EXPECT_EQ(S().PortList, Ports);
  // Item 0 is auto-scan, so a port's item is its index in PortList plus one: "/dev/xedo-test-b"
  // has index 1 and is item 2.
  EXPECT_EQ(Items(PortCombo()),
            (std::vector<std::string>{"Auto-scan", "/dev/xedo-test-a", "/dev/xedo-test-b", "/dev/xedo-test-c"}));
  EXPECT_EQ(PortCombo()->currentIndex(), 0);
  EXPECT_EQ(Main->focusWidget(), LangCombo());
  // ShowStep rendered stConnectPrompt behind the language page.
  EXPECT_EQ(S().Step, stConnectPrompt);
  EXPECT_TRUE(NextBut()->isEnabled());
  EXPECT_TRUE(EndBut()->isEnabled());
  EXPECT_TRUE(InstrTxt()->isHidden());
  EXPECT_TRUE(InstrTxt()->text().startsWith("Connect the server to the serial port\nof your computer"));
  EXPECT_TRUE(PrcBar()->isHidden());
  EXPECT_TRUE(Port->OpenAttempts.empty());
  EXPECT_FALSE(SerTmr()->isActive());
}

TEST_F(WizardTest, StartUpRunsOnce) {
  Open();
  // Activation again and a second show: nothing is added twice.
  QWidget Other;
  // Another window has to take the activation first, or activating Main again would change nothing
  // and send no event.
  Other.show();
  Other.activateWindow();
  QApplication::processEvents();
  Main->activateWindow();
  QApplication::processEvents();
  Main->hide();
  Main->show();
  Main->activateWindow();
  QApplication::processEvents();
  EXPECT_EQ(Enumerations, 1);
  EXPECT_EQ(LangCombo()->count(), 3);
  EXPECT_EQ(PortCombo()->count(), 1 + static_cast<int>(Ports.size()));
  EXPECT_EQ(S().PortList.size(), Ports.size());
}

// Keeps every activation from the window, as a display without a window
// manager does.
class TNoActivation : public QObject {
protected:
  // Returning true swallows the event before the window sees it. All other events, the show event
  // among them, pass through, so start-up has to work from those.
  bool eventFilter(QObject *, QEvent *Event) override {
    return Event->type() == QEvent::ActivationChange || Event->type() == QEvent::WindowActivate;
  }
};

TEST_F(WizardTest, StartUpRunsWithoutActivation) {
  Create();
  TNoActivation Filter;
  // The filter goes in before the first show, so that not even the first activation gets through.
  Main->installEventFilter(&Filter);
  Main->show();
  // Start-up may need the event loop, so the test waits for the language list to fill instead of
  // checking right after show().
  ASSERT_TRUE(QTest::qWaitFor([this] { return LangCombo()->count() > 0; }, 5000));
  EXPECT_EQ(Enumerations, 1);
  EXPECT_EQ(LangCombo()->count(), 3);
}

TEST_F(WizardTest, EmptyEnumerationOffersCom1ToCom12) {
  // The list must be emptied before Open(), since start-up enumerates once and does not look
  // again.
  Ports.clear();
  Open();
  std::vector<std::string> Expected;
  for (int N = 1; N <= 12; ++N)
    Expected.push_back("COM" + std::to_string(N));
  EXPECT_EQ(S().PortList, Expected);
  Expected.insert(Expected.begin(), "Auto-scan");
  EXPECT_EQ(Items(PortCombo()), Expected);
}

TEST_F(WizardTest, PortNamesReachTheComboUnchanged) {
  // The Ü takes two bytes in UTF-8. Reading the name as Latin-1 would make two characters of it,
  // and the comparison would fail.
  Ports = {"/dev/serial/by-id/usb-FTDI_Ü-if00", "COM3"};
  Open();
  EXPECT_EQ(PortCombo()->itemText(1).toStdString(), Ports[0]);
  EXPECT_EQ(PortCombo()->itemText(2).toStdString(), Ports[1]);
}

// ------------------------------------------------------------ languages

struct TLangCase {
  // Also the item in LangCombo: 0 English, 1 Nederlands, 2 Deutsch.
  int LangIdx;
  const char *Next, *Exit, *Advanced, *Port, *AutoScan;
  const char *Prompt; // stConnectPrompt as shown
};

const TLangCase LangCases[] = {
  {0, "&Next =>", "Exit", "&Advanced", "&Port", "Auto-scan",
   "Connect the server to the serial port\nof your computer and ensure it is\n"
   "connected to a mains power source.\n\nClick Next."},
  {1, "&Verder =>", "Einde", "Ge&avanceerd", "&Poort", "Automatisch",
   "Sluit de server aan op deze PC en zorg\nervoor dat deze gevoed wordt middels\n"
   "de meegeleverde netadapter.\n\nKlik vervolgens op Verder..."},
  {2, "&Weiter =>", "Schliessen", "&Fortschrittlich", "&Port", "automatisch",
   "Server mit Seriell Port am Rechner\nverbinden. Stromanschluss mittels\n"
   "Adapter muss hergestellt sein.\nDann Weiter."},
};

class WizardLangTest : public WizardTest, public ::testing::WithParamInterface<TLangCase> {};

TEST_P(WizardLangTest, ChoosingALanguageRelabelsTheWindow) {
  // The starting language below wraps around: case 0 starts from 1, case 1 from 2 and case 2 from
  // 0.
  const TLangCase &C = GetParam();
  Open();
  // Start from another language, so that every caption has to change.
  Choose(LangCombo(), (C.LangIdx + 1) % 3);
  Choose(LangCombo(), C.LangIdx);
  EXPECT_EQ(Main->Language(), C.LangIdx);
  EXPECT_EQ(NextBut()->text().toStdString(), C.Next);
  EXPECT_EQ(EndBut()->text().toStdString(), C.Exit);
  EXPECT_EQ(AdvChk()->text().toStdString(), C.Advanced);
  EXPECT_EQ(PortTxt()->text().toStdString(), C.Port);
  EXPECT_EQ(PortCombo()->itemText(0).toStdString(), C.AutoScan);
  // The language page is still up, so InstrTxt is hidden here; its text must follow the language
  // all the same, ready for when the page is left.
  EXPECT_EQ(InstrTxt()->text().toStdString(), C.Prompt);
  EXPECT_EQ(LangGrp()->title(), "Language ");
  // The label fits its caption.
  EXPECT_GE(PortTxt()->width(), PortTxt()->sizeHint().width());
}

// Test names may hold just letters, digits and underscores and must differ. The Exit captions meet
// both; "&Next =>" would not.
INSTANTIATE_TEST_SUITE_P(Languages, WizardLangTest, ::testing::ValuesIn(LangCases),
                         [](const auto &Info) { return std::string(Info.param.Exit); });

TEST_F(WizardTest, GermanTextsAreDecodedFromTheCodePage) {
  Open();
  Choose(LangCombo(), 2);
  LeaveLanguagePage();
  // An ASSERT inside the helper returns from the helper alone; this wrapper ends the test as well.
  ASSERT_NO_FATAL_FAILURE(NextTo(stNotFound));
  EXPECT_TRUE(InstrTxt()->text().startsWith(QStringLiteral("Server wurde nicht erkannt. Überprüfen,\n")));
  // Next on stNotFound leads back to stConnectPrompt with a fresh scan, from which the success
  // page can be reached.
  QTest::mouseClick(NextBut(), Qt::LeftButton);
  ASSERT_NO_FATAL_FAILURE(NextTo(stSuccess));
  EXPECT_TRUE(InstrTxt()->text().contains(QStringLiteral("Das Programm schließt jetzt.\n")));
}

TEST_F(WizardTest, SwitchingLanguageKeepsTheChosenPortAndRenamesOnlyAutoScan) {
  Open();
  QTest::mouseClick(AdvChk(), Qt::LeftButton);
  Choose(PortCombo(), 2);
  Choose(LangCombo(), 2);
  EXPECT_EQ(PortCombo()->currentIndex(), 2);
  EXPECT_EQ(PortCombo()->currentIndex(), 2);
  // Port names are the same in each language, so item 0 alone is renamed, and the selection stays
  // on item 2.
  EXPECT_EQ(Items(PortCombo()),
            (std::vector<std::string>{"automatisch", "/dev/xedo-test-a", "/dev/xedo-test-b", "/dev/xedo-test-c"}));
  Choose(LangCombo(), 1);
  EXPECT_EQ(PortCombo()->itemText(0).toStdString(), "Automatisch");
  EXPECT_EQ(PortCombo()->currentText().toStdString(), "/dev/xedo-test-b");
}

// ------------------------------------------------------------ Advanced

TEST_F(WizardTest, AdvancedShowsThePortChoiceAndUncheckingReturnsToAutoScan) {
  Open();
  QTest::mouseClick(AdvChk(), Qt::LeftButton);
  ASSERT_TRUE(AdvChk()->isChecked());
  EXPECT_TRUE(Shown(PortTxt()));
  EXPECT_TRUE(Shown(PortCombo()));
  Choose(PortCombo(), 3);

  QTest::mouseClick(AdvChk(), Qt::LeftButton);
  ASSERT_FALSE(AdvChk()->isChecked());
  EXPECT_FALSE(Shown(PortTxt()));
  EXPECT_FALSE(Shown(PortCombo()));
  // The choice must not outlive its controls: a port left selected in the hidden combo would limit
  // the scan to that port.
  EXPECT_EQ(PortCombo()->currentIndex(), 0);
  EXPECT_EQ(PortCombo()->itemText(0).toStdString(), "Auto-scan");

  // Checked again: the port list comes back on auto-scan.
  QTest::mouseClick(AdvChk(), Qt::LeftButton);
  EXPECT_TRUE(Shown(PortCombo()));
  EXPECT_EQ(PortCombo()->currentIndex(), 0);
}

// ------------------------------------------------------------ keyboard

enum class TFocus { Next, Exit, Language, Advanced, PortList };

class WizardKeyTest : public WizardTest, public ::testing::WithParamInterface<TFocus> {
protected:
  QWidget *Focus() {
    switch (GetParam()) {
    case TFocus::Next: return NextBut();
    case TFocus::Exit: return EndBut();
    case TFocus::Language: return LangCombo();
    case TFocus::Advanced: return AdvChk();
    case TFocus::PortList: return PortCombo();
    }
    return nullptr;
  }
  void OpenWithFocus() {
    Open();
    // PortCombo is hidden until Advanced is checked, and a hidden widget cannot take the focus.
    if (GetParam() == TFocus::PortList)
      QTest::mouseClick(AdvChk(), Qt::LeftButton);
    Focus()->setFocus();
    ASSERT_EQ(Main->focusWidget(), Focus());
  }
};

TEST_P(WizardKeyTest, EnterPressesNext) {
  for (const Qt::Key Key : {Qt::Key_Return, Qt::Key_Enter}) {
    // The first key leaves the language page, so each key needs a window of its own; the reset at
    // the end of the loop destroys the old one.
    OpenWithFocus();
    // Qt::Key_Enter is the Enter of the keypad, which real key events mark with this modifier.
    const Qt::KeyboardModifiers Mods = Key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(Focus(), Key, Mods);
    EXPECT_TRUE(LangGrp()->isHidden()) << "key " << Key;
    EXPECT_TRUE(Main->isVisible()) << "key " << Key;
    // Proves a single press: a second Next would already have moved on to stConnecting.
    EXPECT_EQ(S().Step, stConnectPrompt);
    Main.reset();
  }
}

TEST_P(WizardKeyTest, EscapeDoesNothing) {
  OpenWithFocus();
  // QDialog answers Escape with reject(), which hides the dialog and emits this signal, so the
  // window has to hold the key back.
  QSignalSpy Rejected(Main.get(), &QDialog::rejected);
  QTest::keyClick(Focus(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(Main->isVisible());
  EXPECT_FALSE(LangGrp()->isHidden());
  EXPECT_EQ(Rejected.count(), 0);
  // Closing empties the port list, so a filled one shows that no clean-up ran behind a window that
  // is still visible.
  EXPECT_FALSE(S().PortList.empty());
}

std::string FocusName(const ::testing::TestParamInfo<TFocus> &Info) {
  // Indexed by the enum's value, so the order must match TFocus.
  static const char *const Names[] = {"Next", "Exit", "Language", "Advanced", "PortList"};
  return Names[static_cast<int>(Info.param)];
}

INSTANTIATE_TEST_SUITE_P(Focus, WizardKeyTest,
                         ::testing::Values(TFocus::Next, TFocus::Exit, TFocus::Language, TFocus::Advanced,
                                           TFocus::PortList),
                         FocusName);

TEST_F(WizardTest, EscapeDoesNothingWhileConnecting) {
  Open();
  LeaveLanguagePage();
  QTest::mouseClick(NextBut(), Qt::LeftButton);
  ASSERT_EQ(S().Step, stConnecting);
  // Sent to the Exit button because Next is disabled during stConnecting.
  QTest::keyClick(EndBut(), Qt::Key_Escape);
  EXPECT_TRUE(Main->isVisible());
  EXPECT_EQ(S().Step, stConnecting);
  // Closing would have stopped the timer; still active, it goes on driving the scan.
  EXPECT_TRUE(SerTmr()->isActive());
}

TEST_F(WizardTest, EnterDoesNotPressExitWhileNextIsDisabled) {
  Open();
  LeaveLanguagePage();
  QTest::mouseClick(NextBut(), Qt::LeftButton);
  ASSERT_EQ(S().Step, stConnecting);
  ASSERT_FALSE(NextBut()->isEnabled());
  // In a QDialog a focused auto-default button takes over as the default one, and Return clicks
  // it. With Next disabled, Exit is the button that could wrongly receive the key.
  EndBut()->setFocus();
  QTest::keyClick(EndBut(), Qt::Key_Return);
  EXPECT_TRUE(Main->isVisible());
  EXPECT_EQ(S().Step, stConnecting);
}

} // namespace
