// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// One port of an update station over Qt: its update session (TLiveLink,
// with its own port, 50 ms ticker and clock) and its loop (TStationPort),
// on a thread of its own with its own event loop, as each port of
// xedo-update has it. A port whose open blocks holds back only its own
// thread, and no port ever waits for another: 16 ports at once each keep
// the line's own timing.
//
// TStationJob lives on the main thread: it starts and ends the thread,
// carries requests in (stop, stop now, the language) and keeps the latest
// tile its port sent by queued signals. TStationEngine lives on the job's
// thread and runs the port: a single-shot timer wakes it when the loop's
// next attempt is due.
#pragma once

#include "clock.h"
#include "fwimage.h"
#include "livelink.h"
#include "outcome.h"
#include "portloop.h"
#include "stationfile.h"
#include "stationport.h"
#include "tileview.h"

#include <QMetaType>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

Q_DECLARE_METATYPE(TTileShown)

class TStationEngine : public QObject {
  Q_OBJECT

public:
  TStationEngine(const TFwImage &Image, TStationPosition Where, TPortTimes Times, std::uint8_t LangIdx);
  ~TStationEngine() override;

  // Makes the session and the port on the calling thread (which becomes
  // their own) and starts the loop: the first attempt at once.
  void Start();
  // TStationPort::Stop, StopNow, SetLanguage, on this thread.
  void Stop(const std::string &Why);
  void StopNow(const std::string &Why);
  void SetLanguage(std::uint8_t LangIdx);
  // Ends the port: its session stopped, its port closed, all of it deleted.
  void Shut();

signals:
  void TileChanged(const TTileShown &Tile);
  void UnitEnded(const TOutcome &Outcome);
  void ProgrammingBegan(const std::string &Identity);
  void TakenAway(const std::string &Identity);

private:
  // What the port tells, turned into the signals.
  class TRelay : public TStationPortEvents {
  public:
    explicit TRelay(TStationEngine &E) : E(E) {}
    void TileChanged(const TTileShown &Tile) override { emit E.TileChanged(Tile); }
    void UnitEnded(const TOutcome &Outcome) override { emit E.UnitEnded(Outcome); }
    void ProgrammingBegan(const std::string &Identity) override { emit E.ProgrammingBegan(Identity); }
    void TakenAway(const std::string &Identity) override { emit E.TakenAway(Identity); }

  private:
    TStationEngine &E;
  };

  // The wake-up set for the loop's next attempt (after each of the port's
  // own calls, out of the session's handlers).
  void Schedule();
  void Wake();

  const TFwImage &Image;
  TStationPosition Where;
  TPortTimes Times;
  std::uint8_t LangIdx;
  TSteadyClock Clock;
  TRelay Relay{*this};
  std::unique_ptr<TLiveLink> Live;
  std::unique_ptr<TStationPort> Port;
  QTimer Due; // a child: it moves to the job's thread with the engine
};

class TStationJob : public QObject {
  Q_OBJECT

public:
  // Image must outlive the job; the job's thread only reads it.
  TStationJob(const TFwImage &Image, const TStationPosition &Where, TPortTimes Times, std::uint8_t LangIdx);
  // Ends the port on its thread, then the thread.
  ~TStationJob() override;
  TStationJob(const TStationJob &) = delete;
  TStationJob &operator=(const TStationJob &) = delete;

  void Start();
  // No more units: at once where no unit is being programmed, else once it
  // has ended (see TStationPort::Stop); StopNow cuts that unit's update too.
  void Stop(const std::string &Why = {});
  void StopNow(const std::string &Why = {});
  void SetLanguage(std::uint8_t LangIdx);

  const TStationPosition &Position() const { return Where; }
  // The tile as the port sent it last.
  const TTileShown &Tile() const { return Shown; }
  bool Programming() const { return Shown.State == TPortState::Updating; }
  // The port takes no more units and nothing runs on it.
  bool Stopped() const { return Shown.AtRest; }

signals:
  // On the main thread, with Tile() already brought up to date.
  void TileChanged();
  void UnitEnded(const TOutcome &Outcome);
  void ProgrammingBegan(const std::string &Identity);
  void TakenAway(const std::string &Identity);

private:
  TStationPosition Where;
  TTileShown Shown;
  QThread Thread;
  TStationEngine *Engine; // lives on Thread; deleted once the thread has ended
};
