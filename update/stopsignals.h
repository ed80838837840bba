// Ctrl+C, termination and hang-up signals as a Qt signal on the main thread:
// the handler only writes the signal's number into a pipe, and a socket
// notifier reads it in the event loop, where the run decides what to do.
#pragma once

#include <QObject>

class QSocketNotifier;

class TStopSignals : public QObject {
  Q_OBJECT

public:
  // Catches SIGINT, SIGTERM and SIGHUP from now until destruction (one
  // instance at a time).
  explicit TStopSignals(QObject *Parent = nullptr);
  ~TStopSignals() override;

  bool Ok() const { return Notifier != nullptr; }

signals:
  void Arrived(int Signal);

private:
  void Drain();
  QSocketNotifier *Notifier = nullptr;
};
