// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The in-process test rig: the real link engine (TLink, its DoTmr and
// DoRXD) against the simulated server, on a virtual clock. Nothing waits:
// the rig jumps from one event to the next, a 50 ms tick or the arrival of
// an answer, in virtual time.
#pragma once

#include "link.h"
#include "simserver.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Virtual time, in microseconds since the rig was made.
struct TVirtualClock {
  std::uint64_t NowUs = 0;
  double NowMs() const { return static_cast<double>(NowUs) / 1000.0; }
};

// One byte on the line, with the virtual time it was written (host) or
// arrived (server).
struct TWireByte {
  std::uint64_t TimeUs;
  bool FromHost;
  std::uint8_t Byte;
};

// A serial port whose device names lead to the simulated server, to a line
// where nobody answers, or nowhere (Open fails).
class TSimPort : public TComPort {
public:
  TSimPort(TVirtualClock &Clock, TSimServer &Server);

  void SetDeviceName(const std::string &Name) override;
  // Taking DTR active on an open port (or opening with DTR active) resets
  // the server, as its reset circuit does.
  void SetDTR(bool Active) override;
  void SetRTS(bool Active) override;
  void Open() override;
  void Close() override;
  bool IsOpen() const override { return Opened; }
  void PurgeInput() override;
  std::string ReadAll() override;
  // Hands the byte to the server; its answer arrives AnswerDelayUs later
  // (at the earliest once the current handler has returned).
  void WriteByte(std::uint8_t B) override;
  // The server's line has gone away, as an unplugged adapter does.
  bool Broken() const override { return Opened && AtServer() && DeviceGone; }

  // ---- set-up
  std::string ServerDevice = "COM1"; // where the server is attached; empty: nowhere
  std::set<std::string> FailOpen;    // devices whose Open fails (missing or busy)
  std::uint64_t AnswerDelayUs = 0;
  // Puts bytes on the line as if the server had sent them, arriving at AtUs.
  void Inject(const std::string &Bytes, std::uint64_t AtUs);

  // ---- what happened
  std::string DeviceName;
  bool Dtr = false;
  bool Rts = false;
  std::vector<std::string> OpenAttempts; // every Open, in order, failed ones too
  std::vector<std::string> OpenedNames;  // the Opens that succeeded
  unsigned Closes = 0;
  std::vector<TWireByte> Wire;           // every byte both ways, with its time
  bool DeviceGone = false;               // the server vanished with its line
  // Bytes written by the host, and bytes that reached it, as strings.
  std::string HostBytes() const;
  std::string ServerBytes() const;

  // ---- for the rig
  // Earliest arrival still on its way, or UINT64_MAX.
  std::uint64_t NextArrivalUs() const;
  // Moves every answer due by now into the input buffer; true if any did.
  bool Deliver();

private:
  struct TInFlight {
    std::uint64_t AtUs;
    std::string Bytes;
  };
  bool AtServer() const { return !ServerDevice.empty() && DeviceName == ServerDevice; }
  void CheckUsable() const;

  TVirtualClock &Clock;
  TSimServer &Server;
  bool Opened = false;
  std::string Input;             // arrived, not yet read
  std::deque<TInFlight> InFlight; // sent by the server, not yet arrived
};

// A line of a test's own between the simulated port and the engine: it sees
// every operation of the engine on the port and may change what the engine
// reads, holding bytes back to arrive later. As it stands it hands every
// operation on unchanged.
class TSimLine : public TComPort {
public:
  TSimLine(TSimPort &Port, TVirtualClock &Clock) : Port(Port), Clock(Clock) {}

  void SetDeviceName(const std::string &Name) override { Port.SetDeviceName(Name); }
  void SetDTR(bool Active) override { Port.SetDTR(Active); }
  void SetRTS(bool Active) override { Port.SetRTS(Active); }
  void Open() override { Port.Open(); }
  void Close() override { Port.Close(); }
  bool IsOpen() const override { return Port.IsOpen(); }
  void PurgeInput() override { Port.PurgeInput(); }
  std::string ReadAll() override { return Port.ReadAll(); }
  void WriteByte(std::uint8_t B) override { Port.WriteByte(B); }

  // Earliest time at which bytes held back by the line become readable, or
  // UINT64_MAX: the rig raises a receive notification then.
  virtual std::uint64_t NextArrivalUs() const { return std::numeric_limits<std::uint64_t>::max(); }

protected:
  TSimPort &Port;
  TVirtualClock &Clock;
};

// The 50 ms ticker on virtual time.
class TVirtualTicker : public TTicker {
public:
  explicit TVirtualTicker(TVirtualClock &Clock) : Clock(Clock) {}
  void Start() override;
  void Stop() override { On = false; }
  bool Running() const override { return On; }

  std::uint64_t NextTickUs = 0;
  unsigned Starts = 0; // fresh starts (a start on a running ticker is not one)

private:
  TVirtualClock &Clock;
  bool On = false;
};

// A window that records what it is told to show.
class TRecordingView : public TLinkEvents {
public:
  void OnStep(std::uint8_t Step) override;
  void OnProgressMax(int Max) override { ProgressMax = Max; }
  void OnProgress(int Pos) override;
  void OnFailure(const TFailure &Failure) override { Failures.push_back(Failure); }
  // The window's mapping of the selected item to a port choice.
  TPortChoice Choice() const;

  int SelectedItem = 0;                  // 0 = auto-scan
  std::vector<std::string> ItemTexts{"(auto)"};
  std::vector<std::uint8_t> Steps;       // every step rendered, in order
  int ProgressMax = 0;
  int ProgressPos = 0;
  unsigned ProgressMoves = 0;
  bool CloseRequested = false;
  std::vector<TFailure> Failures;        // every failure the link reported
};

enum class TRunEnd { Idle, Hung };

class TSimRig {
public:
  // Makes the line that stands between the port and the engine.
  using TLineMaker = std::function<std::unique_ptr<TSimLine>(TSimPort &, TVirtualClock &)>;

  // With MakeLine the engine talks through the line it makes, else straight
  // to the simulated port.
  explicit TSimRig(const TFwImage &Image, TSimConfig Config = {}, const TLineMaker &MakeLine = {});
  TSimRig(const TSimRig &) = delete;
  TSimRig &operator=(const TSimRig &) = delete;

  TVirtualClock Clock;
  TMainState State;
  const TFwImage Image;
  TSimServer Server;
  TSimPort Port;
  TVirtualTicker Ticker;
  TRecordingView View;
  std::unique_ptr<TSimLine> Line; // null: none
  TLink Link;

  // The ports offered: PortList and the items after "(auto)".
  void SetPorts(const std::vector<std::string> &Names);
  // Picks item Item of the port list (0 = auto-scan).
  void SelectPort(int Item) {
    View.SelectedItem = Item;
    Link.SetPortChoice(View.Choice());
  }

  // The window's Next on the connect prompt: Step := stConnecting with
  // PortIdx 0 and ScanDone false, then ShowStep.
  void StartUpdate();
  // Runs events until the link is at rest: the ticker stopped and the step
  // no longer stConnecting. Hung when the virtual time passes LimitMs from
  // now, or when nothing is left that could move it on while connecting.
  TRunEnd RunUntilIdle(std::uint64_t LimitMs = 3'600'000);
  // One event: an arrival (DoRXD) or a tick (DoTmr). False when at rest.
  bool RunOne();
  // Runs until Stop() is true (checked after every event), at rest, or the limit.
  template <class F> TRunEnd RunUntil(F Stop, std::uint64_t LimitMs = 3'600'000);

  std::uint8_t FinalStep() const { return State.Step; }
  bool PortClosed() const { return !Port.IsOpen(); }
  bool TickerStopped() const { return !Ticker.Running(); }
  const std::vector<std::string> &OpenAttempts() const { return Port.OpenAttempts; }
  std::uint64_t Events = 0;
  bool Hung = false;

private:
  bool AtRest() const;
};

template <class F> TRunEnd TSimRig::RunUntil(F Stop, std::uint64_t LimitMs) {
  const std::uint64_t EndUs = Clock.NowUs + LimitMs * 1000;
  const std::uint64_t EndEvents = Events + 20'000'000;
  while (!Stop()) {
    if (!RunOne())
      return Hung ? TRunEnd::Hung : TRunEnd::Idle;
    if (Clock.NowUs > EndUs || Events > EndEvents) {
      Hung = true;
      return TRunEnd::Hung;
    }
  }
  return TRunEnd::Idle;
}
