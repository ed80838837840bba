// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// xedo-demo: the update wizard against serial devices named on the command
// line, or against a simulated server that it starts itself.
//
//   xedo-demo [--pace] [--auto] [--lang N] [--sim-arg ARG]... [DEVICE...]
//
// The window is the program's own (TMain over the port that opens devices
// and serial device servers alike); only its port list differs: the devices
// named here (device paths, rfc2217://HOST:PORT) stand where the system's
// enumeration stands. With no device named, xedo-sim is started on a new
// pseudo-terminal, its path is the one port listed, and it is stopped when
// the window closes.
//
//   --pace              the simulated server answers at the speed of a
//                       9600 baud line, so the update takes about a minute
//   --auto              presses Next by itself: from the language page to the
//                       connection prompt, from there to connecting, and on
//                       success once more, which ends the program; an error
//                       or "server not found" ends the run instead
//   --lang N            chooses language N of the list (0 English,
//                       1 Nederlands, 2 Deutsch) as a person would, before
//                       the first page is reported
//   --sim-arg ARG       hands ARG on to the simulated server (repeatable),
//                       e.g. --sim-arg --fault --sim-arg silence@any for a
//                       server that never answers
//   --screenshots DIR   (not in --help) saves a picture of the window in DIR
//                       on every page and one with the progress bar part way
//   --quit-on PAGE      (not in --help) closes the window once PAGE has been
//                       reported (and its picture taken), for pictures of
//                       the pages where auto mode would stay or go on; with
//                       "notice", ends the run once the slow-line notice is
//                       shown (and pictured), in mid-update
//
// On Windows there is no simulated server (xedo-sim is a POSIX program): the
// devices are named on the command line, e.g. COM3 or
// rfc2217://127.0.0.1:2217. Ctrl+C, Ctrl+Break and closing the console end
// the demo there as the signals do here.
//
// The page shown, the update's progress and its duration go to stdout, and
// on an error or "server not found" page the reason it shows. The exit code
// is 0 only when the wizard ended on success. An update of the simulated
// server it started itself is not kept in the history of updates; one of a
// device named on the command line is, as progXEDO's.
//
// SIGINT, SIGTERM and SIGHUP end the demo as they end progXEDO: at once
// (timer stopped, port closed), or while the server is being reprogrammed
// when the update has ended, or at once on a second signal; the exit code is
// then 128 plus the signal's number. The simulated server runs in a process
// group of its own, so that Ctrl+C on the terminal reaches only the demo.
#include "application.h"
#include "mainstate.h"
#include "anyport.h"
#include "rfc2217port.h"
#include "demosim.h"
#include "prgXEDO.h"
#include "stoprequests.h"
#include "updateguard.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char *Usage =
    "usage: xedo-demo [--pace] [--auto] [--lang N] [--sim-arg ARG]... [DEVICE...]\n"
    "  Runs the update wizard with DEVICE... as its port list: device paths and\n"
    "  serial device servers as rfc2217://HOST:PORT (IPv6 as [ADDRESS]), in any\n"
    "  mix. With no device, starts the simulated server xedo-sim on a\n"
    "  pseudo-terminal and lists that.\n"
    "  --pace   the simulated server answers at 9600 baud speed (about a minute)\n"
    "  --auto   presses Next by itself; exit code 0 only on success\n"
    "  --lang N chooses language N (0 English, 1 Nederlands, 2 Deutsch)\n"
    "  --sim-arg ARG  hands ARG on to the simulated server (repeatable)\n";

struct TDemoOptions {
  bool Pace = false;
  bool Auto = false;
  QString ShotDir;
  QString QuitOn;
  int Lang = -1;
  std::vector<std::string> SimArgs;
  std::vector<std::string> Devices;
};

// Returns 0 when the command line is good, else the exit code to end with.
int ParseOptions(int Argc, char **Argv, TDemoOptions &Opt) {
  for (int I = 1; I < Argc; ++I) {
    const std::string Arg = Argv[I];
    if (Arg == "--pace")
      Opt.Pace = true;
    else if (Arg == "--auto")
      Opt.Auto = true;
    else if (Arg == "--screenshots" && I + 1 < Argc)
      Opt.ShotDir = QString::fromLocal8Bit(Argv[++I]);
    else if (Arg == "--quit-on" && I + 1 < Argc)
      Opt.QuitOn = QString::fromLocal8Bit(Argv[++I]);
    else if (Arg == "--sim-arg" && I + 1 < Argc)
      Opt.SimArgs.push_back(Argv[++I]);
    else if (Arg == "--lang" && I + 1 < Argc) {
      const std::string N = Argv[++I];
      if (N != "0" && N != "1" && N != "2") {
        std::fprintf(stderr, "xedo-demo: --lang takes 0, 1 or 2, not %s\n%s", N.c_str(), Usage);
        return 2;
      }
      Opt.Lang = N[0] - '0';
    } else if (Arg == "-h" || Arg == "--help") {
      std::fputs(Usage, stdout);
      return -1;
    } else if ((Arg == "--lang" || Arg == "--sim-arg" || Arg == "--screenshots" || Arg == "--quit-on") &&
               I + 1 >= Argc) {
      std::fprintf(stderr, "xedo-demo: %s needs a value\n%s", Arg.c_str(), Usage);
      return 2;
    } else if (Arg.starts_with("-")) {
      std::fprintf(stderr, "xedo-demo: unknown option %s\n%s", Arg.c_str(), Usage);
      return 2;
    } else {
      if (const std::string Why = PortNameProblem(Arg); !Why.empty()) {
        std::fprintf(stderr, "xedo-demo: %s\n", Why.c_str());
        return 2;
      }
      Opt.Devices.push_back(Arg);
    }
  }
  return 0;
}

// Follows the window through its signals: reports each page and the
// progress, takes the pictures, and in auto mode presses Next.
class TDemoDriver : public QObject {
public:
  // How long auto mode leaves a page on screen before it presses Next.
  static constexpr int DwellMs = 1000;

  TDemoDriver(TMain &Main, const TDemoOptions &Opt) : Main(Main), Opt(Opt) {
    Clock.start();
    connect(&Main, &TMain::LanguagePageShown, this, [this] { OnPage(QStringLiteral("language")); });
    connect(&Main, &TMain::StepShown, this, [this](int Step) { OnStep(Step); });
    connect(&Main, &TMain::ProgressChanged, this, [this](int Pos, int Max) { OnProgress(Pos, Max); });
    connect(&Main, &TMain::OutcomeShown, this, [this](const TOutcome &Outcome) { OnOutcome(Outcome); });
    connect(&Main, &TMain::SlowLineShown, this, [this](const QString &Text) { OnNotice(Text); });
  }

private:
  static QString StepName(int Step) {
    switch (Step) {
    case stError: return QStringLiteral("error");
    case stConnectPrompt: return QStringLiteral("connect-prompt");
    case stConnecting: return QStringLiteral("connecting");
    case stProgramming: return QStringLiteral("programming");
    case stSuccess: return QStringLiteral("success");
    case stClosing: return QStringLiteral("closing");
    case stNotFound: return QStringLiteral("not-found");
    default: return QStringLiteral("step-%1").arg(Step);
    }
  }

  double Seconds(const QElapsedTimer &T) const { return static_cast<double>(T.elapsed()) / 1000.0; }

  void Say(const QString &Text) {
    std::printf("%8.3f s  %s\n", Seconds(Clock), Text.toLocal8Bit().constData());
    std::fflush(stdout);
  }

  // The picture is taken once the handler that showed the page has returned,
  // so that the link's own work is not held up by it.
  void Shoot(const QString &Name) {
    if (Opt.ShotDir.isEmpty())
      return;
    const QString File = QDir(Opt.ShotDir).filePath(QStringLiteral("%1-%2.png").arg(++ShotNo, 2, 10, QLatin1Char('0')).arg(Name));
    QTimer::singleShot(0, this, [this, File] {
      if (Main.grab().save(File))
        Say(QStringLiteral("screenshot %1").arg(File));
      else
        Say(QStringLiteral("could not save %1").arg(File));
    });
  }

  // Auto mode presses Next on these pages once they have been seen a while.
  void PressNextLater() {
    if (!Opt.Auto)
      return;
    const int PageNo = PageCount;
    QTimer::singleShot(DwellMs, this, [this, PageNo] {
      if (PageNo != PageCount) // the window has moved on meanwhile
        return;
      if (auto *Next = Main.findChild<QPushButton *>(QStringLiteral("NextBut")); Next && Next->isEnabled()) {
        Say(QStringLiteral("auto: Next"));
        Next->click();
      }
    });
  }

  void OnPage(const QString &Name) {
    if (Name == QLatin1String("language"))
      ChooseLanguage();
    // Each attempt of a scan shows the connecting page again: one page.
    if (Name == Page)
      return;
    Page = Name;
    ++PageCount;
    Say(QStringLiteral("page: ") + Page);
    if (Page == QLatin1String("connecting")) {
      Update.restart();
      LastTenth = -1;
    } else if (Page == QLatin1String("programming")) {
      Programming.restart();
    }
    if (Page != QLatin1String("closing"))
      Shoot(Page);
    if (Page == Opt.QuitOn) {
      // After the picture: it is taken on the next pass of the loop.
      Say(QStringLiteral("quitting on page ") + Page);
      QTimer::singleShot(0, this, [this] { Main.close(); });
      return;
    }
    if (Page == QLatin1String("language") || Page == QLatin1String("connect-prompt"))
      PressNextLater();
  }

  // As a person would: pick the entry in the list; the window relabels itself.
  void ChooseLanguage() {
    if (Opt.Lang < 0 || LangChosen)
      return;
    LangChosen = true;
    auto *Combo = Main.findChild<QComboBox *>(QStringLiteral("LangCombo"));
    if (Combo && Opt.Lang < Combo->count()) {
      Combo->setCurrentIndex(Opt.Lang);
      emit Combo->activated(Opt.Lang);
      Say(QStringLiteral("language: ") + Combo->currentText());
    }
  }

  void OnStep(int Step) { OnPage(StepName(Step)); }

  void OnProgress(int Pos, int Max) {
    if (!Main.View().Progress.Visible)
      return;
    const int Tenth = Max > 0 ? Pos * 10 / Max : 0;
    if (Tenth > LastTenth) {
      LastTenth = Tenth;
      if (Tenth > 0)
        Say(QStringLiteral("progress %1 of %2").arg(Pos).arg(Max));
    }
    if (!BarShot && Max > 0 && Pos * 5 >= Max * 2) {
      BarShot = true;
      Shoot(QStringLiteral("programming-part-way"));
    }
  }

  // The slow-line notice on the programming page: reported, pictured, and
  // with --quit-on notice the end of the run (at once, as a second signal
  // ends it: the server is left half programmed).
  void OnNotice(const QString &Text) {
    Say(QStringLiteral("notice: ") + Text);
    Shoot(QStringLiteral("notice"));
    if (Opt.QuitOn == QLatin1String("notice")) {
      Say(QStringLiteral("quitting on the notice"));
      QTimer::singleShot(0, this, [] { QCoreApplication::exit(3); });
    }
  }

  void OnOutcome(const TOutcome &Outcome) {
    if (Outcome.Kind == TOutcomeKind::Updated) {
      Say(QStringLiteral("update done in %1 s (connecting and programming), %2 s programming")
              .arg(Seconds(Update), 0, 'f', 3)
              .arg(Seconds(Programming), 0, 'f', 3));
      PressNextLater();
      return;
    }
    // The reason the page gives, whole (the window may show it cut short).
    if (auto *Reason = Main.findChild<QLabel *>(QStringLiteral("ReasonTxt")); Reason && !Reason->accessibleName().isEmpty())
      Say(QStringLiteral("reason: ") + Reason->accessibleName());
    if (Opt.Auto) {
      const int PageNo = PageCount;
      QTimer::singleShot(DwellMs, this, [this, PageNo] {
        if (PageNo != PageCount)
          return;
        Say(QStringLiteral("auto: the update did not succeed; closing"));
        Main.close();
      });
    }
  }

  TMain &Main;
  const TDemoOptions &Opt;
  QElapsedTimer Clock, Update, Programming;
  QString Page;
  int PageCount = 0;
  bool BarShot = false;
  bool LangChosen = false;
  int LastTenth = -1;
  int ShotNo = 0;
};

} // namespace

int main(int Argc, char **Argv) {
  TDemoOptions Opt;
  if (const int Code = ParseOptions(Argc, Argv, Opt))
    return Code < 0 ? 0 : Code;
  if (!HasDisplay()) {
    std::fputs("xedo-demo: no display (DISPLAY is not set). The wizard is a window: run it on a desktop,\n"
               "or under Xvfb: scripts/run.sh --xvfb --demo\n",
               stderr);
    return 1;
  }

  ChooseEventLoop();
  TApplication App(Argc, Argv, Opt.Auto);

  if (!Opt.ShotDir.isEmpty() && !QDir().mkpath(Opt.ShotDir)) {
    std::fprintf(stderr, "xedo-demo: cannot make %s\n", Opt.ShotDir.toLocal8Bit().constData());
    return 1;
  }

  TDemoSim Sim;
  // With no device named the demo updates its own simulated server, which
  // never enters the user's history of updates.
  const bool Simulated = Opt.Devices.empty();
  if (const int Code = Sim.Start(Opt.Devices, Opt.Pace, Opt.SimArgs, Usage))
    return Code;

  const std::vector<std::string> Ports = Opt.Devices;
  TMain Main(MakePort(), PortNamesOnly([Ports] { return Ports; }));
  Main.setObjectName(QStringLiteral("Main"));
  Main.SetSimulated(Simulated);
  TDemoDriver Driver(Main, Opt);
  auto *Guard = Main.findChild<TUpdateGuard *>(QStringLiteral("UpdateGuard"));
  TStopRequests Signals;
  QObject::connect(&Signals, &TStopRequests::received, Guard, &TUpdateGuard::EndRequested);
  Main.show();
  Main.activateWindow();
  App.exec();

  const std::uint8_t Step = Main.View().Step;
  const bool Succeeded = Step == stSuccess || Step == stClosing;
  Sim.Stop();
  std::printf("xedo-demo: %s\n", Succeeded ? "the update succeeded" : "the update did not succeed");
  if (Guard && Guard->EndSignal() != 0) {
    std::printf("xedo-demo: ended by signal %d\n", Guard->EndSignal());
    return 128 + Guard->EndSignal();
  }
  return Succeeded ? 0 : 1;
}
