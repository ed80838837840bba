// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The differential bench of the link engine; the input layout is described
// in link_diff.h.
#include "link_diff.h"

#include "fwimage.h"
#include "link.h"
#include "mainstate.h"
#include "ports.h"
#include "protocol.h"
#include "ref_link.h"
#include "simserver.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// ------------------------------------------------------------------ images

TFwImage MakeSmallImage() {
  TFwImage Image = TFwImage::Blank();
  Image[0x1FFF] = 0x2A55;
  Image[0x0801] = 0xC123;
  Image[0x0100] = 0x0000;
  Image[0x0101] = 0x3FFF;
  Image[0x0102] = 0x1111;
  Image[0x0103] = 0x0280;
  return Image;
}

TFwImage MakeOneWordImage() {
  TFwImage Image = TFwImage::Blank();
  Image[0x0102] = 0x1234;
  return Image;
}

const TFwImage &ImageOf(unsigned Kind) {
  static const TFwImage Small = MakeSmallImage();
  static const TFwImage OneWord = MakeOneWordImage();
  static const TFwImage Blank = TFwImage::Blank();
  switch (Kind & 3) {
  case 0:
    return Small;
  case 1:
    return OneWord;
  case 2:
    return Blank;
  default:
    return FwImage;
  }
}

std::string Hex(const std::string &Bytes) {
  static const char D[] = "0123456789abcdef";
  std::string H;
  for (unsigned char C : Bytes) {
    if (!H.empty())
      H += ' ';
    H += D[C >> 4];
    H += D[C & 15];
  }
  return H;
}

std::string Num(long long N) { return std::to_string(N); }

// A failure as it is told, all but its phase, which is kept beside it (TAction).
std::string Describe(const TFailure &F) {
  std::string T = "reason " + Num(int(F.Reason)) + " port '" + F.Port +
                  "' address " + Num(F.Address) + " fault " + Num(int(F.Fault)) + " code " + Num(F.SysCode) +
                  " text '" + F.SysText + "' detail '" + F.Detail + "' tried";
  for (const std::string &P : F.PortsTried)
    T += " '" + P + "'";
  return T;
}

// The one difference the engine is expected to show: the phase of a failure.
// The reference named it by the state its event would have led to, which for
// a failure while synchronising said "reset", for a failed write of the
// identity request "sync" and for a failed write of the first start 0x00
// "identify": each one phase behind the step that failed. The engine names
// the step that failed (tests/core_phases_test.cpp pins every failure
// point). So where the reference says reset, sync or identify, the engine
// may say the phase after it; in everything else they agree.
bool PhaseAgrees(int Ref, int New) {
  if (Ref == New)
    return true;
  const auto Is = [](int Got, TPhase Want) { return Got == int(Want); };
  return (Is(Ref, TPhase::Reset) && Is(New, TPhase::Sync)) || (Is(Ref, TPhase::Sync) && Is(New, TPhase::Identify)) ||
         (Is(Ref, TPhase::Identify) && Is(New, TPhase::Start));
}

// One thing a side did, as the world around it saw it; a failure told keeps
// its phase beside the text.
struct TAction {
  std::string Text;
  int Phase = -1; // -1: none
};

// ------------------------------------------------------------- the world

// What the input tells both sides alike: the failures of the next port
// operations, the reads the next notification finds, the line's state.
struct TScript {
  bool FailOpen = false, FailLines = false, FailPurge = false, FailWrite = false, FailRead = false;
  bool ForeignOpen = false, ForeignRead = false, ForeignWrite = false;
  bool Broken = false;
  std::vector<std::string> Reads; // what the next notification reads, in turn
};

// One side's port, ticker, view and trace, all writing one log.
class TSide final : public TComPort, public TTicker, public TLinkTrace {
public:
  explicit TSide(const char *Name) : Name(Name) {}

  const char *Name;
  std::vector<TAction> Log;
  TScript Script;            // this side's copy of what the input arranged
  std::size_t NextRead = 0;  // into Script.Reads
  bool Opened = false;
  bool Dtr = false;
  bool TimerOn = false;
  std::string Device;

  // ---- port ----
  void SetDeviceName(const std::string &N) override {
    Log.push_back(TAction{"name '" + N + "'"});
    Device = N;
  }
  void SetDTR(bool Active) override { Line("dtr", Active); }
  void SetRTS(bool Active) override { Line("rts", Active); }
  void Open() override {
    Log.push_back(TAction{"open '" + Device + "'"});
    if (std::exchange(Script.ForeignOpen, false))
      throw std::logic_error("foreign open error");
    if (std::exchange(Script.FailOpen, false) || Device.empty() || Device.rfind("/dev/missing", 0) == 0)
      throw EComError("The system cannot find the file specified.", 2, TPortFault::Missing);
    Opened = true;
  }
  void Close() override {
    Log.push_back(TAction{"close"});
    Opened = false;
  }
  bool IsOpen() const override { return Opened; }
  void PurgeInput() override {
    Log.push_back(TAction{"purge"});
    if (Opened && std::exchange(Script.FailPurge, false))
      throw EComError("The device does not recognize the command.", 22);
  }
  std::string ReadAll() override {
    Log.push_back(TAction{"read"});
    if (std::exchange(Script.ForeignRead, false))
      throw std::runtime_error("foreign read error");
    if (!Opened)
      throw EComError(ClosedPortMsg);
    if (std::exchange(Script.FailRead, false))
      throw EComError("The device is not connected.", 1167);
    if (NextRead >= Script.Reads.size())
      return {};
    return Script.Reads[NextRead++];
  }
  void WriteByte(std::uint8_t B) override {
    Log.push_back(TAction{"write " + Hex(std::string(1, char(B)))});
    if (std::exchange(Script.ForeignWrite, false))
      throw 42; // not even an exception class
    if (!Opened)
      throw EComError(ClosedPortMsg);
    if (std::exchange(Script.FailWrite, false))
      throw EComError("The device is not connected.", 1167);
    Written.push_back(char(B));
  }
  bool Broken() const override { return Script.Broken; }

  // ---- ticker ----
  void Start() override {
    Log.push_back(TAction{TimerOn ? "timer start (running)" : "timer start"});
    TimerOn = true;
  }
  void Stop() override {
    Log.push_back(TAction{"timer stop"});
    TimerOn = false;
  }
  bool Running() const override { return TimerOn; }

  // ---- trace ----
  void Sent(std::uint8_t Byte) override { Log.push_back(TAction{"trace sent " + Num(Byte)}); }
  void Received(const std::string &Chunk, bool Taken) override {
    Log.push_back(TAction{"trace received " + Hex(Chunk) + (Taken ? " taken" : " dropped")});
  }
  void StateChanged(std::uint8_t From, std::uint8_t To) override {
    Log.push_back(TAction{"trace state " + Num(From) + " -> " + Num(To)});
  }
  void PortEvent(const std::string &What) override { Log.push_back(TAction{"trace port " + What}); }
  void Outcome(int Result, const TFailure &Failure, const std::string &) override {
    Log.push_back(TAction{"trace outcome " + Num(Result) + " " + Describe(Failure), int(Failure.Phase)});
  }

  std::string Written; // bytes written since the server last took them

private:
  void Line(const char *What, bool Active) {
    Log.push_back(TAction{std::string(What) + (Active ? " 1" : " 0")});
    if (What[0] == 'd')
      Dtr = Active;
    if (Opened && std::exchange(Script.FailLines, false))
      throw EComError("The device does not recognize the command.", 22);
  }
};

// The reference's window: the step shown, the progress bar, the failure
// handed over, and the port choice it is asked for.
class TRefView final : public XedoRef::TWizardView {
public:
  TRefView(TSide &Side, const XedoRef::TMainState &S) : Side(Side), S(S) {}
  XedoRef::TPortChoice Choice;

  void RenderStep() override { Side.Log.push_back(TAction{"show step " + Num(S.Step)}); }
  void SetProgressMax(int Max) override { Side.Log.push_back(TAction{"progress max " + Num(Max)}); }
  void SetProgressPos(int Pos) override { Side.Log.push_back(TAction{"progress " + Num(Pos)}); }
  XedoRef::TPortChoice PortChoice() const override { return Choice; }
  void ShowFailure(const TFailure &F) override { Side.Log.push_back(TAction{"failure " + Describe(F), int(F.Phase)}); }

private:
  TSide &Side;
  const XedoRef::TMainState &S;
};

// The engine's listener, the same way; its port choice is set on the link.
class TNewView final : public TLinkEvents {
public:
  explicit TNewView(TSide &Side) : Side(Side) {}

  void OnStep(std::uint8_t Step) override { Side.Log.push_back(TAction{"show step " + Num(Step)}); }
  void OnProgressMax(int Max) override { Side.Log.push_back(TAction{"progress max " + Num(Max)}); }
  void OnProgress(int Pos) override { Side.Log.push_back(TAction{"progress " + Num(Pos)}); }
  void OnFailure(const TFailure &F) override { Side.Log.push_back(TAction{"failure " + Describe(F), int(F.Phase)}); }

private:
  TSide &Side;
};

// What the world can read of a side between calls: the step the front ends
// go by, the failures the link keeps for them (each with its phase) and
// whether the last reply was a verified one. The engine's own numbers (its
// state, counters, countdown, queue) are its own affair: where they matter,
// they show in what it does next.
std::vector<TAction> Seen(std::uint8_t Step, const TFailure &Attempt, const TFailure &Scan, bool Good2, bool Good3) {
  return {TAction{"step " + Num(Step) + " good " + Num(Good2) + Num(Good3)},
          TAction{"attempt " + Describe(Attempt), int(Attempt.Phase)}, TAction{"scan " + Describe(Scan), int(Scan.Phase)}};
}
std::vector<TAction> RefSeen(const XedoRef::TMainState &S, const XedoRef::TLink &L) {
  return Seen(S.Step, L.AttemptFailure(), L.ScanFailure(), L.IsGoodReply(2), L.IsGoodReply(3));
}
std::vector<TAction> NewSeen(const TMainState &S, const TLink &L) {
  return Seen(S.Step, L.AttemptFailure(), L.ScanFailure(), L.IsGoodReply(2), L.IsGoodReply(3));
}

// The first difference between what the two sides did, or an empty string.
std::string FirstDifference(const std::vector<TAction> &Ref, const std::vector<TAction> &New) {
  const TAction None{"(nothing)"};
  for (std::size_t I = 0; I < std::max(Ref.size(), New.size()); ++I) {
    const TAction &R = I < Ref.size() ? Ref[I] : None;
    const TAction &E = I < New.size() ? New[I] : None;
    if (R.Text != E.Text || !PhaseAgrees(R.Phase, E.Phase))
      return "action " + Num(long(I)) + ": reference " + R.Text + " phase " + Num(R.Phase) + "; engine " + E.Text +
             " phase " + Num(E.Phase);
  }
  return {};
}

constexpr std::size_t MaxCalls = 20000;

class TInput {
public:
  TInput(const std::uint8_t *Data, std::size_t Size) : Data(Data), Size(Size) {}
  bool Done() const { return Pos >= Size; }
  std::uint8_t Byte() { return Pos < Size ? Data[Pos++] : 0; }
  std::string Bytes(std::size_t Count) {
    Count = std::min(Count, Size - std::min(Pos, Size));
    std::string S(reinterpret_cast<const char *>(Data) + Pos, Count);
    Pos += Count;
    return S;
  }

private:
  const std::uint8_t *Data;
  std::size_t Size;
  std::size_t Pos = 0;
};

std::string PortName(unsigned I) { return "/dev/xedo-diff" + Num(I); }

class TDiffSession {
public:
  TDiffSession(std::uint8_t Config)
      : Image(ImageOf(Config & 3)), RefSide("reference"), NewSide("engine"), RefV(RefSide, RefS),
        NewV(NewSide), Ref(RefS, Image, RefSide, RefSide, RefV), New(NewS, Image, NewSide, NewSide, NewV) {
    const unsigned Ports = (Config >> 2) & 3;
    for (unsigned I = 0; I < Ports; ++I)
      PortList.push_back(PortName(I));
    if (Config & 0x10)
      Choose(false, PortName(0));
    static const unsigned SyncRuns[] = {0, 3, 16, 17};
    Server.Config.SyncChars = SyncRuns[(Config >> 5) & 3];
    Server.Config.AReply = (Config & 0x80) ? std::string("\x12\x34") : std::string("\x12");
    RefS.Step = XedoRef::stConnectPrompt;
    NewS.Step = stConnectPrompt;
    RefS.PortList = PortList;
    NewS.PortList = PortList;
    Ref.SetTrace(&RefSide);
    New.SetTrace(&NewSide);
  }

  bool Ok() const { return Difference.empty(); }
  const std::string &Diff() const { return Difference; }
  std::size_t Calls = 0;
  std::uint8_t Step() const { return NewS.Step; }

  // Both sides make the same call; then both must have done the same.
  void Call(const char *What, const std::function<void()> &OnRef, const std::function<void()> &OnNew) {
    if (!Ok())
      return;
    ++Calls;
    Guard(RefSide, OnRef);
    Guard(NewSide, OnNew);
    Compare(What);
    FeedServer();
  }

  void Tick() {
    if (RefSide.TimerOn || NewSide.TimerOn)
      Call("tick", [&] { Ref.DoTmr(); }, [&] { New.DoTmr(); });
  }

  // A notification that finds these reads waiting (only on an open port).
  void Notify(std::vector<std::string> Reads) {
    Arrange([&](TScript &S) { S.Reads = Reads; });
    RefSide.NextRead = NewSide.NextRead = 0;
    Call("notify", [&] { Ref.DoRXD(); }, [&] { New.DoRXD(); });
    Arrange([](TScript &S) { S.Reads.clear(); });
  }

  void Event(const std::string &Chunk) {
    if (RefS.TmrCnt <= XedoRef::tmTimeout)
      return;
    const TShortStr C = TShortStr::From(Chunk);
    Call("event", [&] { Ref.LinkEvent(C); }, [&] { New.LinkEvent(C); });
  }

  // The server's answers so far, as reads.
  void Answer(bool OneReadAByte) {
    if (Pending.empty())
      return;
    std::vector<std::string> Reads;
    if (OneReadAByte)
      for (char C : Pending)
        Reads.push_back(std::string(1, C));
    else
      Reads.push_back(Pending);
    Pending.clear();
    Notify(std::move(Reads));
  }

  void ServerSteps(unsigned N) {
    for (unsigned I = 0; I < N && Ok() && (RefSide.TimerOn || !Pending.empty()); ++I) {
      if (!Pending.empty())
        Answer(false);
      else
        Tick();
    }
  }

  void Next() { Call("next", [&] { Ref.NextStep(); }, [&] { New.NextStep(); }); }
  void NextTwiceFromEnd() {
    if (RefSide.TimerOn || (RefS.Step != XedoRef::stError && RefS.Step != XedoRef::stNotFound))
      return;
    Next();
    Next();
  }
  void Stop() { Call("stop", [&] { Ref.Stop(); }, [&] { New.Stop(); }); }
  void ShowStep() { Call("show", [&] { Ref.ShowStep(); }, [&] { New.ShowStep(); }); }

  void Choose(bool Scan, const std::string &Port) {
    RefV.Choice = Scan ? XedoRef::TPortChoice::AutoScan() : XedoRef::TPortChoice::Fixed(Port);
    New.SetPortChoice(Scan ? TPortChoice::AutoScan() : TPortChoice::Fixed(Port));
  }
  void ResizePortList(bool Longer) {
    if (Longer && PortList.size() < 4)
      PortList.push_back(PortName(unsigned(PortList.size())));
    else if (!Longer && !PortList.empty())
      PortList.pop_back();
    RefS.PortList = PortList;
    NewS.PortList = PortList;
  }

  template <class F> void Arrange(F Change) {
    Change(RefSide.Script);
    Change(NewSide.Script);
  }

  void Fault(std::uint8_t Kind, std::uint8_t Nth) {
    TSimFault F;
    F.Kind = TSimFaultKind(Kind % 9);
    F.Trigger.Nth = Nth + 1u;
    F.Once = (Nth & 1) != 0;
    Server.AddFault(F);
  }

  void Drain() {
    for (unsigned I = 0; I < 5000 && Ok() && (RefSide.TimerOn || NewSide.TimerOn); ++I)
      Tick();
  }

  void Op(TInput &In) {
    const std::uint8_t B = In.Byte();
    const unsigned A = B & 0x1F;
    switch (B >> 5) {
    case 0:
      for (unsigned I = 0; I <= A && Ok(); ++I)
        Tick();
      break;
    case 1:
      Answer((A & 1) != 0);
      break;
    case 2:
      Notify({In.Bytes(A)});
      break;
    case 3:
      ServerSteps((A + 1) * 8);
      break;
    case 4:
      Arrange([A](TScript &S) {
        S.FailOpen |= (A & 1) != 0;
        S.FailLines |= (A & 2) != 0;
        S.FailPurge |= (A & 4) != 0;
        S.FailWrite |= (A & 8) != 0;
        S.FailRead |= (A & 16) != 0;
      });
      break;
    case 5:
      Misc(A);
      break;
    case 6:
      Event(In.Bytes(A));
      break;
    default:
      Fault(std::uint8_t(A), In.Byte());
      break;
    }
  }

private:
  void Misc(unsigned A) {
    switch (A) {
    case 0:
      Next();
      break;
    case 1:
      Stop();
      break;
    case 2:
      ShowStep();
      break;
    case 3:
      Notify({});
      break;
    case 4:
      Arrange([](TScript &S) { S.Broken = !S.Broken; });
      break;
    case 5:
      Choose(true, {});
      break;
    case 6:
      Choose(false, PortName(0));
      break;
    case 7:
      Choose(false, "/dev/missing-port");
      break;
    case 8:
      Choose(false, {});
      break;
    case 9:
      Arrange([](TScript &S) { S.ForeignOpen = true; });
      break;
    case 10:
      Notify({std::string(300, 'U')});
      break;
    case 11:
      Event({});
      break;
    case 12:
      Arrange([](TScript &S) { S.ForeignRead = true; });
      break;
    case 13:
      NextTwiceFromEnd();
      break;
    case 14:
      ResizePortList(true);
      break;
    case 15:
      ResizePortList(false);
      break;
    case 16:
      Arrange([](TScript &S) { S.ForeignWrite = true; });
      break;
    default:
      Tick();
      break;
    }
  }

  static void Guard(TSide &Side, const std::function<void()> &Do) {
    try {
      Do();
    } catch (const std::exception &E) {
      Side.Log.push_back(TAction{std::string("escaped: ") + E.what()});
    } catch (...) {
      Side.Log.push_back(TAction{"escaped: something"});
    }
  }

  void Compare(const char *What) {
    std::string D = FirstDifference(RefSide.Log, NewSide.Log);
    RefSide.Log.clear();
    NewSide.Log.clear();
    if (D.empty())
      D = FirstDifference(RefSeen(RefS, Ref), NewSeen(NewS, New));
    if (!D.empty())
      Difference = "call " + Num(long(Calls)) + " (" + What + "), " + D;
  }

  // The server hears what the reference wrote (the engine wrote the same, or
  // the difference has been reported); a reset through the modem lines
  // starts it over.
  void FeedServer() {
    if (!RefPrevDtr && RefDtrNow())
      Server.Reset();
    RefPrevDtr = RefDtrNow();
    if (!RefSide.Opened)
      Pending.clear();
    for (char C : RefSide.Written)
      Pending += Server.Receive(std::uint8_t(C));
    RefSide.Written.clear();
    NewSide.Written.clear();
    if (Pending.size() > 4096)
      Pending.erase(0, Pending.size() - 4096);
  }
  bool RefDtrNow() const { return RefSide.Dtr && RefSide.Opened; }

  const TFwImage &Image;
  std::vector<std::string> PortList;
  TSide RefSide, NewSide;
  XedoRef::TMainState RefS;
  TMainState NewS;
  TRefView RefV;
  TNewView NewV;
  XedoRef::TLink Ref;
  TLink New;
  TSimServer Server;
  std::string Pending; // the server's answers not yet read
  bool RefPrevDtr = false;
  std::string Difference;
};

} // namespace

TLinkDiffResult RunLinkDiff(const std::uint8_t *Data, std::size_t Size) {
  TInput In(Data, Size);
  TDiffSession Ses(In.Byte());
  while (!In.Done() && Ses.Ok() && Ses.Calls < MaxCalls)
    Ses.Op(In);
  Ses.Drain();
  TLinkDiffResult R;
  R.Difference = Ses.Diff();
  R.Calls = Ses.Calls;
  R.FinalStep = Ses.Step();
  return R;
}
