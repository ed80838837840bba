// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The link engine's own cost, in process, with nothing of Qt or the line:
//   BuildUpdateQueue  building the update queue of the release
//   WholeUpdate       a whole update, from the first link event to the
//                     success page, against a port that answers at once
//   CommandExchange   the command exchange alone (from the first command
//                     byte to the finish), the bulk of every update
// The answering port replays a script of answers recorded once from the
// simulated server, so that a benchmark iteration spends its time in the
// engine and not in a model of the server.
#include "fwimage.h"
#include "link.h"
#include "simserver.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// A port whose answer to the Nth byte written is Answers[N], there at once;
// from byte Hold on it answers nothing. While recording, the answers come
// from the simulated server instead.
class TScriptPort : public TComPort {
public:
  std::vector<std::string> Answers;
  std::string Written; // while recording: every byte written
  TSimServer *Recorder = nullptr;
  std::size_t Next = 0; // bytes written
  std::size_t Hold = SIZE_MAX;
  std::string Input;
  bool Opened = false;
  std::uint64_t Reads = 0; // reads that returned bytes: one link event each

  void SetDeviceName(const std::string &) override {}
  void SetDTR(bool Active) override {
    if (Opened && Active && Recorder)
      Recorder->Reset();
  }
  void SetRTS(bool) override {}
  void Open() override { Opened = true; }
  void Close() override { Opened = false; }
  bool IsOpen() const override { return Opened; }
  void PurgeInput() override { Input.clear(); }
  std::string ReadAll() override {
    if (!Input.empty())
      ++Reads;
    return std::exchange(Input, std::string());
  }
  void WriteByte(std::uint8_t B) override {
    const std::size_t N = Next++;
    if (Recorder) {
      Written.push_back(static_cast<char>(B));
      Answers.push_back(Recorder->Receive(B));
      Input += Answers.back();
    } else if (N < Answers.size() && N < Hold) {
      Input += Answers[N];
    }
  }
};

class TFlagTicker : public TTicker {
public:
  bool On = false;
  void Start() override { On = true; }
  void Stop() override { On = false; }
  bool Running() const override { return On; }
};

class THeadlessView : public TLinkEvents {
public:
  void OnStep(std::uint8_t) override {}
  void OnProgressMax(int) override {}
  void OnProgress(int Pos) override { benchmark::DoNotOptimize(Pos); }
};

// The engine with its port, ticker and view. Run() drives it like the
// window does, without the waiting: an answer is handed over as soon as it
// is there, and a tick comes only when none is. (With answers there at once,
// DoRXD's read loop carries the exchange on by itself.)
struct TEngine {
  TMainState State;
  TScriptPort Port;
  TFlagTicker Ticker;
  THeadlessView View;
  TLink Link{State, FwImage, Port, Ticker, View};
  std::uint64_t Timeouts = 0;

  TEngine() { State.PortList = {"bench"}; }

  // Next on the connect prompt: the link starts with the first event.
  void Start() {
    State = TMainState{};
    State.PortList = {"bench"};
    State.Step = stConnecting;
    Port.Next = 0;
    Port.Input.clear();
    Port.Opened = false;
    Ticker.On = false;
    Link.ShowStep();
  }

  // Events until the link is at rest: no answer waiting, the ticker stopped.
  void Run() {
    for (;;) {
      if (!Port.Input.empty()) {
        Link.DoRXD();
      } else if (Ticker.On) {
        if (State.TmrCnt == tmTimeout + 1)
          ++Timeouts;
        Link.DoTmr();
        if (Port.Next >= Port.Hold)
          break;
      } else {
        break;
      }
    }
  }
  void ClearCounts() {
    Port.Reads = 0;
    Timeouts = 0;
  }
  // Link events since ClearCounts: one per answer, one per timeout.
  std::uint64_t Events() const { return Port.Reads + Timeouts; }
};

struct TScript {
  std::vector<std::string> Answers;
  std::string Written;
};

// The host's bytes and the simulated server's answers in one whole update.
const TScript &Script() {
  static const TScript Recorded = [] {
    TSimServer Server;
    TEngine E;
    E.Port.Recorder = &Server;
    E.Start();
    E.Run();
    if (E.State.Step != stSuccess || !Server.MemoryMatches(FwImage))
      throw std::runtime_error("the recorded update did not succeed");
    return TScript{std::move(E.Port.Answers), std::move(E.Port.Written)};
  }();
  return Recorded;
}

void BM_BuildUpdateQueue(benchmark::State &St) {
  TEngine E;
  for (auto _ : St) {
    E.State.TxQueue.Clear();
    E.State.TmrCnt = 0;
    E.State.LnkState = TLinkState::Idle;
    // Builds the queue and raises the first link event, which opens the port.
    E.Link.BuildUpdateQueue();
    benchmark::DoNotOptimize(E.State.TxQueue.Size());
  }
  St.counters["queue_bytes"] = static_cast<double>(E.State.TxQueue.Size());
}
BENCHMARK(BM_BuildUpdateQueue)->Unit(benchmark::kMicrosecond);

void BM_WholeUpdate(benchmark::State &St) {
  TEngine E;
  E.Port.Answers = Script().Answers;
  std::uint64_t Events = 0;
  for (auto _ : St) {
    E.ClearCounts();
    E.Start();
    E.Run();
    if (E.State.Step != stSuccess) {
      St.SkipWithError("the update did not succeed");
      break;
    }
    Events = 1 + E.Events(); // and the first event, which opens the port
  }
  St.counters["events"] = static_cast<double>(Events);
  St.counters["per_event"] =
      benchmark::Counter(static_cast<double>(Events), benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_WholeUpdate)->Unit(benchmark::kMillisecond);

void BM_CommandExchange(benchmark::State &St) {
  // Run up to the start of the command exchange once and keep that moment:
  // the answer to "@" has been handled and the first command byte is out.
  const TScript &Rec = Script();
  const std::size_t First = Rec.Written.find(static_cast<char>(pbStart)) + 1;
  TEngine Start;
  Start.Port.Answers = Rec.Answers;
  Start.Port.Hold = First;
  Start.Start();
  Start.Run();
  if (Start.State.Step != stProgramming || Start.State.LnkState != TLinkState::CmdAck || Start.Port.Next != First + 1) {
    St.SkipWithError("the command exchange was not reached");
    return;
  }

  TEngine E;
  E.Port.Answers = Rec.Answers;
  std::uint64_t Events = 0;
  for (auto _ : St) {
    St.PauseTiming();
    E.State = Start.State;
    E.Port.Next = First + 1;
    E.Port.Input = Rec.Answers[First];
    E.Port.Opened = true;
    E.Ticker.On = true;
    E.ClearCounts();
    St.ResumeTiming();
    E.Run();
    if (E.State.Step != stSuccess) {
      St.SkipWithError("the update did not succeed");
      break;
    }
    Events = E.Events();
  }
  St.counters["events"] = static_cast<double>(Events);
  St.counters["per_event"] =
      benchmark::Counter(static_cast<double>(Events), benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_CommandExchange)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
