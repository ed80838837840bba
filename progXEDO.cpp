// progXEDO: the update wizard. Starts the application, creates the main
// window on the system's serial port and port list, and runs the message
// loop until the window closes.
#include "portnames.h"
#include "prgXEDO.h"
#include "qtcomport.h"

#include <QApplication>
#include <QMessageBox>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

// The application object: an exception that leaves an event handler is
// shown in an error box (the message as text, the program's name as caption,
// one OK button), and the program goes on.
class TApplication : public QApplication {
public:
  using QApplication::QApplication;

  bool notify(QObject *Receiver, QEvent *Event) override {
    try {
      return QApplication::notify(Receiver, Event);
    } catch (const std::exception &E) {
      ShowException(QString::fromLocal8Bit(E.what()));
    } catch (...) {
      ShowException(QStringLiteral("Unknown exception"));
    }
    return false;
  }

private:
  static void ShowException(const QString &Message) {
    QMessageBox::critical(nullptr, applicationName(), Message, QMessageBox::Ok);
  }
};

// A window needs a display: an X server, a Wayland compositor, or a Qt
// platform chosen by hand (such as offscreen).
bool HasDisplay() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
  for (const char *Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char *Value = std::getenv(Name);
    if (Value != nullptr && *Value != '\0')
      return true;
  }
  return false;
#else
  return true;
#endif
}

} // namespace

int main(int argc, char **argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "progXEDO: the update wizard is a window and needs a display, but there is none\n"
                 "(neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                 "Start it from a desktop session, or under a virtual X server:\n"
                 "    xvfb-run -a ./build/progXEDO\n"
                 "(scripts/run.sh --xvfb builds it and does exactly that).\n");
    return 1;
  }

  TApplication App(argc, argv);
  TMain Main(std::make_unique<TQtComPort>(), EnumSerialPorts);
  Main.setObjectName(QStringLiteral("Main"));
  Main.show();
  Main.activateWindow();
  return App.exec();
}
