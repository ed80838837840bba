// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Small recording stand-ins for the port, the 50 ms ticker and the window,
// for unit tests of the link engine. They answer nothing by themselves: a
// test queues what the line delivers and reads back what the engine did.
#pragma once

#include "bytes.h"
#include "link.h"
#include "mainstate.h"
#include "ports.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// How a port operation fails: not at all, with the serial layer's own error,
// or with some other exception.
enum class TFakeFail { None, ComError, Other };

inline void FakeThrow(TFakeFail Fail, const char *What) {
  if (Fail == TFakeFail::ComError)
    throw EComError(std::string("fake port: ") + What + " failed", 2);
  if (Fail == TFakeFail::Other)
    throw std::runtime_error(std::string("fake port: ") + What + " failed");
}

// A port that records every call. Log holds one line per call, in order:
//   "name <device>", "dtr 0|1", "rts 0|1", "open <device>", "open-fail <device>",
//   "close", "purge", "write xx" (two hex digits), "read".
class TFakePort : public TComPort {
public:
  // ---- configuration ----
  TFakeFail FailOpen = TFakeFail::None;
  std::set<std::string> MissingDevices; // Open of these raises EComError
  TFakeFail FailWrite = TFakeFail::None;
  TFakeFail FailLines = TFakeFail::None; // SetDTR and SetRTS
  TFakeFail FailPurge = TFakeFail::None;
  TFakeFail FailRead = TFakeFail::None;
  // Devices another program holds (Open fails as busy), with that program.
  std::map<std::string, std::string> BusyDevices;
  // What successive ReadAll calls return; an empty read once it runs dry.
  std::deque<std::string> Input;

  // ---- record ----
  std::vector<std::string> Log;
  std::string Device;
  std::vector<std::string> OpenAttempts; // device of every Open, failed ones too
  std::string Written;                   // every byte written, in order
  bool Dtr = false;
  bool Rts = false;
  bool Opened = false;
  int Opens = 0; // successful opens
  int Closes = 0; // closes of an open port
  int Purges = 0;
  int Reads = 0;

  void SetDeviceName(const std::string &Name) override {
    Log.push_back("name " + Name);
    Device = Name;
  }
  void SetDTR(bool Active) override {
    Log.push_back(std::string("dtr ") + (Active ? "1" : "0"));
    FakeThrow(FailLines, "DTR");
    Dtr = Active;
  }
  void SetRTS(bool Active) override {
    Log.push_back(std::string("rts ") + (Active ? "1" : "0"));
    FakeThrow(FailLines, "RTS");
    Rts = Active;
  }
  void Open() override {
    OpenAttempts.push_back(Device);
    if (BusyDevices.count(Device) != 0) {
      Log.push_back("open-fail " + Device);
      throw EComError("fake port: device busy", 16, TPortFault::Busy, BusyDevices[Device]);
    }
    if (FailOpen != TFakeFail::None || MissingDevices.count(Device) != 0) {
      Log.push_back("open-fail " + Device);
      FakeThrow(FailOpen == TFakeFail::None ? TFakeFail::ComError : FailOpen, "open");
    }
    Log.push_back("open " + Device);
    Opened = true;
    ++Opens;
  }
  void Close() override {
    if (!Opened)
      return;
    Log.push_back("close");
    Opened = false;
    ++Closes;
  }
  bool IsOpen() const override { return Opened; }
  void PurgeInput() override {
    Log.push_back("purge");
    FakeThrow(FailPurge, "purge");
    ++Purges;
  }
  std::string ReadAll() override {
    Log.push_back("read");
    ++Reads;
    FakeThrow(FailRead, "read");
    if (!Opened)
      throw EComError(ClosedPortMsg);
    if (Input.empty())
      return {};
    std::string Chunk = Input.front();
    Input.pop_front();
    return Chunk;
  }
  void WriteByte(std::uint8_t B) override {
    static const char Hex[] = "0123456789abcdef";
    Log.push_back(std::string("write ") + Hex[B >> 4] + Hex[B & 15]);
    FakeThrow(FailWrite, "write");
    if (!Opened)
      throw EComError(ClosedPortMsg);
    Written.push_back(static_cast<char>(B));
  }

  // Bytes written since the last call.
  std::string TakeWritten() {
    std::string W = Written;
    Written.clear();
    return W;
  }
};

// The 50 ms ticker on a virtual clock. Advance() moves the clock and calls
// OnTick for every tick that falls due. A stopped ticker started again begins
// a fresh period; Start on a running one keeps its phase.
class TFakeTicker : public TTicker {
public:
  std::function<void()> OnTick;
  unsigned Now = 0;      // ms
  unsigned NextTick = 0; // ms, while running
  int Ticks = 0;         // ticks delivered so far
  int Starts = 0;        // starts of a stopped ticker

  void Start() override {
    if (IsRunning)
      return;
    IsRunning = true;
    NextTick = Now + TickMs;
    ++Starts;
  }
  void Stop() override { IsRunning = false; }
  bool Running() const override { return IsRunning; }

  // Moves the clock by Ms, delivering the ticks that fall due on the way.
  void Advance(unsigned Ms) {
    const unsigned Target = Now + Ms;
    while (IsRunning && NextTick <= Target) {
      Now = NextTick;
      NextTick += TickMs;
      ++Ticks;
      if (OnTick)
        OnTick();
    }
    Now = Target;
  }
  // Delivers the next tick, wherever it falls; false when the ticker is stopped.
  bool Tick() {
    if (!IsRunning)
      return false;
    Advance(NextTick - Now);
    return true;
  }

private:
  bool IsRunning = false;
};

// The link's listener: records every step shown and the progress bar, and
// keeps the window's port list to map a selection to a port choice.
class TFakeView : public TLinkEvents {
public:
  std::vector<int> Rendered; // every step shown
  int ProgressMax = -1;
  int ProgressPos = -1;
  std::vector<int> MaxCalls;
  std::vector<int> PosCalls;
  int Selected = 0;                               // 0 = auto-scan
  std::vector<std::string> Items{"Auto-scan"};    // item texts of the port list

  void OnStep(std::uint8_t Step) override { Rendered.push_back(Step); }
  void OnProgressMax(int Max) override {
    ProgressMax = Max;
    MaxCalls.push_back(Max);
  }
  void OnProgress(int Pos) override {
    ProgressPos = Pos;
    PosCalls.push_back(Pos);
  }
  // The window's mapping of its list to a choice: item 0 scans, any other
  // names its port.
  TPortChoice Choice() const {
    if (Selected == 0)
      return TPortChoice::AutoScan();
    return TPortChoice::Fixed(Selected > 0 && static_cast<std::size_t>(Selected) < Items.size()
                                  ? Items[static_cast<std::size_t>(Selected)]
                                  : std::string());
  }
};

// The countdown and the finish mark told as one number, the timer mark:
// the finish mark once an outcome is decided, else the countdown.
inline std::uint8_t TimerMark(const TMainState &S) { return S.Finish != tmNoFinish ? S.Finish : S.TmrCnt; }
// Sets the timer mark: a finish mark (tmFinishOpen, tmFinishClosed) or a
// countdown.
inline void SetTimerMark(TMainState &S, std::uint8_t Mark) {
  const bool IsFinish = Mark == tmFinishOpen || Mark == tmFinishClosed;
  S.Finish = IsFinish ? Mark : static_cast<std::uint8_t>(tmNoFinish);
  S.TmrCnt = IsFinish ? static_cast<std::uint8_t>(0) : Mark;
}

// States print as their numbers in a failed check.
inline std::ostream &operator<<(std::ostream &Out, TLinkState State) {
  return Out << "state " << static_cast<unsigned>(State);
}
inline std::ostream &operator<<(std::ostream &Out, TSyncPhase Phase) {
  return Out << "sync phase " << static_cast<unsigned>(Phase);
}

// One engine with its fakes around it, on a blank image unless told otherwise.
struct TEngineRig {
  explicit TEngineRig(const TFwImage &Img = BlankImage()) : Image(Img), Link(S, Image, Port, Ticker, View) {
    Ticker.OnTick = [this] { Link.DoTmr(); };
  }
  static const TFwImage &BlankImage() {
    static const TFwImage Blank = TFwImage::Blank();
    return Blank;
  }

  // Picks item Item of the port list (0 = auto-scan) and sets the link's
  // port choice from it, as the window does.
  void Select(int Item) {
    View.Selected = Item;
    Link.SetPortChoice(View.Choice());
  }

  // Sets a list of ports and their combo items (item 0 is auto-scan).
  void SetPorts(const std::vector<std::string> &Ports) {
    S.PortList = Ports;
    View.Items = {"Auto-scan"};
    View.Items.insert(View.Items.end(), Ports.begin(), Ports.end());
  }

  TMainState S;
  TFwImage Image;
  TFakePort Port;
  TFakeTicker Ticker;
  TFakeView View;
  TLink Link;
};

// Builds a chunk from a list of bytes.
inline TShortStr FakeChunk(std::initializer_list<std::uint8_t> Bytes) { return TShortStr(Bytes); }
// Builds a byte string from a list of bytes.
inline std::string FakeBytes(std::initializer_list<std::uint8_t> B) { return std::string(B.begin(), B.end()); }

// Bytes as hex pairs, for readable failure messages.
inline std::string Hex(const std::string &S) {
  static const char D[] = "0123456789ABCDEF";
  std::string H;
  for (unsigned char C : S) {
    H += D[C >> 4];
    H += D[C & 15];
    H += ' ';
  }
  return H;
}
