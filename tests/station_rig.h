// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Station ports (station/stationport.h) against simulated servers on
// virtual time, as tests/session_rig.h runs one session: every port has its
// own simulated server, port and ticker, all on one virtual clock; the rig
// jumps to the next event of any port (an answer arriving, a tick, an
// attempt due) and carries it in. A unit arrives on a port (a new server:
// blank memory, powered on) and is taken away again (the port stays, no
// server answers on it). It records what each port told.
#pragma once

#include "session_rig.h"
#include "simrig.h"
#include "stationport.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// What one station port told, in order.
class TStationLog : public TStationPortEvents {
public:
  void TileChanged(const TTileShown &Tile) override { Tiles.push_back(Tile); }
  void UnitEnded(const TOutcome &Outcome) override { Units.push_back(Outcome); }
  void ProgrammingBegan(const std::string &Identity) override { Programmed.push_back(Identity); }
  void TakenAway(const std::string &Identity) override { Gone.push_back(Identity); }

  std::vector<TTileShown> Tiles;
  std::vector<TOutcome> Units;
  std::vector<std::string> Programmed;
  std::vector<std::string> Gone;
};

struct TRigPort {
  TRigPort(TVirtualClock &Clock, const TClock &SessionClock, const TStationPosition &Where, const TFwImage &Image,
           TPortTimes Times)
      : Port(Clock, Server), Ticker(Clock), Session(Image, Port, Ticker, SessionClock, Relay),
        Station(Session, SessionClock, Where, Log, Times) {
    Relay.To = &Station;
    Port.ServerDevice.clear(); // no unit yet
    Name = Where.Port;
  }

  // A new unit is connected: a server of its own, just powered on, with
  // Faults committed in every power cycle.
  void Arrive(const std::string &Identity, const std::vector<TSimFault> &Faults = {}) {
    TSimConfig C;
    C.Identity = "XEDOSERV" + Identity;
    C.Identity.resize(16, ' ');
    Server = TSimServer(C);
    for (const TSimFault &F : Faults)
      Server.AddFault(F);
    Server.Reset();
    Port.ServerDevice = Name;
    ++Arrivals;
  }
  // The unit is taken away: nothing answers on the port any more.
  void Leave() { Port.ServerDevice.clear(); }
  bool Present() const { return !Port.ServerDevice.empty(); }

  std::string Name;
  TSimServer Server;
  TSimPort Port;
  TVirtualTicker Ticker;
  TStationLog Log;
  // What the session tells, handed on to the station port (made after it).
  struct TRelay : TSessionEvents {
    TStationPort *To = nullptr;
    void StepShown(std::uint8_t Step) override { To->StepShown(Step); }
    void Ended(const TOutcome &Outcome) override { To->Ended(Outcome); }
    void ViewChanged(const TSessionView &) override { To->ViewChanged(); }
  } Relay;
  TUpdateSession Session;
  TStationPort Station;
  int Arrivals = 0;
};

class TStationRig {
public:
  // One station port a position, each on its own simulated line.
  explicit TStationRig(const std::vector<TStationPosition> &Positions, const TFwImage &Image = FwImage,
                       TPortTimes Times = {})
      : SessionClock(Clock) {
    for (const TStationPosition &P : Positions)
      Ports.push_back(std::make_unique<TRigPort>(Clock, SessionClock, P, Image, Times));
  }
  TStationRig(const TStationRig &) = delete;
  TStationRig &operator=(const TStationRig &) = delete;

  TRigPort &operator[](std::size_t I) { return *Ports[I]; }
  double NowMs() const { return Clock.NowMs(); }

  // One event of whichever port has the earliest. False when nothing is
  // left that could happen.
  bool RunOne() {
    constexpr std::uint64_t Never = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t Next = Never;
    TRigPort *Who = nullptr;
    enum { Arrival, Tick, Due } What = Arrival;
    for (auto &P : Ports) {
      const auto Consider = [&](std::uint64_t At, decltype(What) Kind) {
        if (At < Next) {
          Next = At;
          Who = P.get();
          What = Kind;
        }
      };
      Consider(P->Port.NextArrivalUs(), Arrival);
      if (P->Ticker.Running())
        Consider(P->Ticker.NextTickUs, Tick);
      const std::int64_t DueUs = P->Station.NextDueUs();
      if (DueUs >= 0)
        Consider(std::max<std::uint64_t>(static_cast<std::uint64_t>(DueUs), Clock.NowUs), Due);
    }
    if (!Who)
      return false;
    ++Events;
    Clock.NowUs = std::max(Clock.NowUs, Next);
    switch (What) {
    case Arrival:
      Who->Port.Deliver();
      Who->Session.Arrived();
      break;
    case Tick:
      Who->Ticker.NextTickUs += TickMs * 1000u;
      Who->Session.Tick();
      break;
    case Due: Who->Station.Poll(); break;
    }
    return true;
  }

  // Runs until Stop() holds after an event, the virtual time has gone
  // LimitMs on from now, or nothing is left to happen; true when Stop held.
  template <class F> bool RunUntil(F Stop, double LimitMs = 600'000) {
    const double End = NowMs() + LimitMs;
    while (!Stop()) {
      if (NowMs() > End || !RunOne())
        return Stop();
    }
    return true;
  }
  // Runs on for Ms of virtual time.
  void RunFor(double Ms) {
    const double End = NowMs() + Ms;
    RunUntil([&] { return NowMs() >= End; }, Ms + 1);
  }

  TVirtualClock Clock;
  TVirtualSessionClock SessionClock;
  std::vector<std::unique_ptr<TRigPort>> Ports;
  std::uint64_t Events = 0;
};
