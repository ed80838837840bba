// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// An update session (session.h) against the simulated server on virtual
// time, as sim/simrig.h runs the bare link: nothing waits, the rig jumps
// from one event to the next (an answer arriving, a 50 ms tick) and carries
// it into the session. It records what the session tells.
#pragma once

#include "session.h"
#include "simrig.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// The virtual clock as the session reads it.
class TVirtualSessionClock : public TClock {
public:
  explicit TVirtualSessionClock(const TVirtualClock &Clock) : Clock(Clock) {}
  std::int64_t NowUs() const override { return static_cast<std::int64_t>(Clock.NowUs); }

private:
  const TVirtualClock &Clock;
};

// What the session told, in order.
class TSessionLog : public TSessionEvents {
public:
  void StepShown(std::uint8_t Step) override { Steps.push_back(Step); }
  void Progressed(int Pos, int) override { LastPos = Pos; }
  void Ended(const TOutcome &Outcome) override { Outcomes.push_back(Outcome); }
  void SlowLine(const TSlowLine &Notice) override { Notices.push_back(Notice); }
  void ViewChanged(const TSessionView &View) override { Views.push_back(View); }

  std::vector<std::uint8_t> Steps;
  std::vector<TOutcome> Outcomes;
  std::vector<TSlowLine> Notices;
  std::vector<TSessionView> Views;
  int LastPos = 0;
};

class TSessionRig {
public:
  explicit TSessionRig(TSimConfig Config = {}, const TFwImage &Image = FwImage) : TSessionRig(nullptr, Config, Image) {}
  // The session tells Events instead of the rig's log.
  explicit TSessionRig(TSessionEvents *Events, TSimConfig Config = {}, const TFwImage &Image = FwImage)
      : Server(std::move(Config)), Port(Clock, Server), Ticker(Clock), SessionClock(Clock),
        Session(Image, Port, Ticker, SessionClock, Events ? *Events : Log) {
    Session.SetPortList({"COM1"});
  }
  TSessionRig(const TSessionRig &) = delete;
  TSessionRig &operator=(const TSessionRig &) = delete;

  TVirtualClock Clock;
  TSimServer Server;
  TSimPort Port;
  TVirtualTicker Ticker;
  TVirtualSessionClock SessionClock;
  TSessionLog Log;
  TUpdateSession Session;
  std::uint64_t Events = 0;

  // One event: an answer arriving or a tick. False when nothing is left
  // that could happen (the session at rest).
  bool RunOne() {
    const std::uint64_t NextIn = Port.NextArrivalUs();
    const std::uint64_t NextTick = Ticker.Running() ? Ticker.NextTickUs : std::numeric_limits<std::uint64_t>::max();
    if (NextIn == std::numeric_limits<std::uint64_t>::max() && NextTick == NextIn)
      return false;
    ++Events;
    if (NextIn <= NextTick) {
      Clock.NowUs = std::max(Clock.NowUs, NextIn);
      Port.Deliver();
      Session.Arrived();
    } else {
      Clock.NowUs = NextTick;
      Ticker.NextTickUs += TickMs * 1000u;
      Session.Tick();
    }
    return true;
  }
  // Runs until Stop() holds after an event, or nothing is left to happen;
  // false when it never held.
  template <class F> bool RunUntil(F Stop, std::uint64_t LimitEvents = 5'000'000) {
    for (std::uint64_t I = 0; I < LimitEvents; ++I) {
      if (Stop())
        return true;
      if (!RunOne())
        return Stop();
    }
    return false;
  }
  // Runs until the update has ended and everything has come to rest.
  bool RunToEnd() {
    return RunUntil([this] { return !Session.Running() && !Ticker.Running(); });
  }
  const TSessionView &View() const { return Session.View(); }
};
