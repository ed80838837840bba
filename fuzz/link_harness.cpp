// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The session bench behind the link fuzzer and its regression test; the input
// layout is described in link_harness.h.
#include "link_harness.h"

#include "fwimage.h"
#include "link.h"
#include "mainstate.h"
#include "ports.h"
#include "protocol.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

namespace {

// ------------------------------------------------------------------ images

enum TImageKind : std::uint8_t { ikSmall, ikOneWord, ikBlank, ikRelease };

// Three blocks: the top word of the program region (a block at 0x1FFC, the
// first of each pass), one word with bits above the 14 that are sent (the
// rest of its block goes out as 0x3F 0xFF) and a full block at 0x0100.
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

const TFwImage &ImageOf(TImageKind Kind) {
  static const TFwImage Small = MakeSmallImage();
  static const TFwImage OneWord = MakeOneWordImage();
  static const TFwImage Blank = TFwImage::Blank();
  switch (Kind) {
  case ikSmall:
    return Small;
  case ikOneWord:
    return OneWord;
  case ikBlank:
    return Blank;
  case ikRelease:
    break;
  }
  return FwImage;
}

// The update queue an image must give, written out from the queue format
// (blocks of four words in descending order, one pass of records and one of
// K-records, the final command and its markers) independently of the builder.
struct TQueueRef {
  std::string Bytes;
  std::size_t Blocks = 0;
};

TQueueRef MakeQueueRef(const TFwImage &Image) {
  TQueueRef Ref;
  std::string Verify;
  Ref.Bytes = {char(qmAdvance), 0x0A, 0x01, 0x00, 0x34, 0x05, 0x34, 0x05, 0x34, 0x05, 0x34, 0x05};
  for (int Base = 0x1FFC; Base >= 0x0100; Base -= 4) {
    bool Used = false;
    for (int I = 0; I < 4; ++I)
      Used = Used || Image[unsigned(Base + I)] != 0xFFFF;
    if (!Used)
      continue;
    std::string Block = {char(Base >> 8), char(Base & 0xFF)};
    for (int I = 0; I < 4; ++I) {
      const unsigned Word = Image[unsigned(Base + I)];
      Block += char((Word >> 8) & 0x3F);
      Block += char(Word & 0xFF);
    }
    Ref.Bytes += char(0x0A) + Block + char(qmCount);
    Verify += std::string{char(0x4B), 0x00} + Block + char(qmCount);
    ++Ref.Blocks;
  }
  Ref.Bytes += Verify;
  Ref.Bytes += std::string{0x41, 0x00, char(qmCheckReply), char(qmFinish)};
  return Ref;
}

const TQueueRef &QueueRefOf(TImageKind Kind) {
  static std::array<std::unique_ptr<TQueueRef>, 4> Refs;
  auto &Ref = Refs[Kind];
  if (!Ref)
    Ref = std::make_unique<TQueueRef>(MakeQueueRef(ImageOf(Kind)));
  return *Ref;
}

// ------------------------------------------------------------------- input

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

struct TConfig {
  TImageKind Image = ikSmall;
  unsigned Ports = 1;
  bool Fixed = false;
  unsigned SyncChars = 0; // characters the well-behaved server gives in the "U" exchange
  unsigned FinalData = 1; // data bytes of its reply to the final command
};

TConfig DecodeConfig(std::uint8_t B) {
  TConfig C;
  C.Image = TImageKind(B & 3);
  if (C.Image == ikRelease && !(B & 0x80))
    C.Image = ikSmall;
  C.Ports = (B >> 2) & 3;
  C.Fixed = (B & 0x10) != 0;
  C.SyncChars = (B & 0x20) ? 3 : 0;
  C.FinalData = (B & 0x40) ? 2 : 1;
  return C;
}

// Op bytes, as the seeds write them.
constexpr std::uint8_t opTicks = 0x00, opRead = 0x20, opLongRead = 0x40, opReads = 0x60, opEvent = 0x80,
                       opHappy = 0xA0, opFault = 0xC0, opMisc = 0xE0;
constexpr std::uint8_t miscEmptyNotify = 0, miscNextTwice = 1, miscSilence = 2, miscUnplug = 3;
constexpr std::uint8_t ftOpen = 1, ftLines = 2, ftPurge = 4, ftWrite = 8, ftRead = 16;

const std::string FixedPortName = "/dev/xedo-fixed";

// A number the link may rest in: a state of its own (23 and 28 are none).
bool IsState(TLinkState State) {
  switch (State) {
  case TLinkState::Idle:
  case TLinkState::ResetDue:
  case TLinkState::SyncAnswer:
  case TLinkState::IdentAck:
  case TLinkState::IdentByte:
  case TLinkState::StartZeroAnswer:
  case TLinkState::SecondZeroAnswer:
  case TLinkState::AtAnswer:
  case TLinkState::CmdAck:
  case TLinkState::CmdLastAck:
  case TLinkState::Status:
  case TLinkState::ReplyByte:
    return true;
  }
  return IsIdentByte(State);
}
std::string PortName(unsigned I) { return "/dev/xedo-port" + std::to_string(I); }

// What the well-behaved server answers with: its identity and the data of its
// reply to the final command.
constexpr char ServerIdent[] = "XEDOSERV01.13a  ";
constexpr std::uint8_t FinalReplyData[] = {0x12, 0x34};
constexpr std::uint8_t SyncAnswers[] = {'X', '7', 0x5C};

std::uint8_t Rol8(std::uint8_t B) { return std::uint8_t((B << 1) | (B >> 7)); }

// ------------------------------------------------------------------- fakes

// Everything a session keeps besides the engine object: the engine's state,
// the fakes' state and what the checks remember. A session can be set back
// to a copy of it, which is how a long happy prefix is skipped.
struct TWorld {
  TMainState S;
  std::string Broken;         // the first rule that broke
  unsigned Builds = 0;        // queues built: attempts started
  unsigned BuildsAtStart = 0; // Builds when Next last started connecting

  // The port.
  bool Opened = false;
  bool Unplugged = false;
  bool FailOpen = false, FailLines = false, FailPurge = false, FailWrite = false, FailRead = false;
  std::string Device;
  std::vector<std::string> Reads; // what the reads return, one each, from NextRead on
  std::size_t NextRead = 0;
  std::string Written;            // the last bytes written since the port was opened
  int LastWrite = -1;
  std::size_t QueueAtLastWrite = 0;

  // The timer: every link event ends by starting it.
  bool TimerRun = false;
  unsigned TimerStarts = 0;

  // The window.
  std::uint8_t Rendered = stConnectPrompt;
  int ProgressMax = 0;
  int ProgressPos = 0;

  // The session.
  std::size_t Calls = 0;
  bool InNext = false; // the user is pressing Next: the step moves on its own
  std::uint8_t PrevTmrCnt = 0;
  unsigned PrevStarts = 0;
  std::uint8_t PrevStep = stConnectPrompt;
  std::size_t PrevQueue = 0;
  unsigned CheckedBuild = 0;

  void Break(const std::string &What) {
    if (Broken.empty())
      Broken = What;
  }
  void ClearReads() {
    Reads.clear();
    NextRead = 0;
  }
};

class TFakePort final : public TComPort {
public:
  TFakePort(TWorld &W, const TConfig &C) : W(W), C(C) {}

  void SetDeviceName(const std::string &Name) override {
    if (W.Opened)
      W.Break("the device name was changed on an open port");
    W.Device = Name;
  }
  void SetDTR(bool) override { LineChange(); }
  void SetRTS(bool) override { LineChange(); }
  void Open() override {
    if (W.Opened) {
      W.Break("a port was opened while it was open");
      return;
    }
    if (W.Unplugged || std::exchange(W.FailOpen, false))
      throw EComError("The system cannot find the file specified.", 2);
    // The scan: attempt k since Next opens entry k of the list, round and
    // round; a fixed port is opened every time.
    const unsigned Attempt = W.Builds - W.BuildsAtStart - 1;
    const std::string Want = C.Fixed ? FixedPortName : PortName(C.Ports ? Attempt % C.Ports : 0);
    if (W.Device != Want)
      W.Break("attempt " + std::to_string(Attempt + 1) + " opened " + W.Device + " instead of " + Want);
    W.Opened = true;
    W.ClearReads();
    W.Written.clear();
  }
  void Close() override {
    W.Opened = false;
    W.ClearReads();
  }
  bool IsOpen() const override { return W.Opened; }
  void PurgeInput() override {
    if (!W.Opened)
      return;
    if (W.Unplugged || std::exchange(W.FailPurge, false))
      throw EComError("The device does not recognize the command.", 22);
    W.ClearReads();
  }
  std::string ReadAll() override {
    if (!W.Opened)
      throw EComError(ClosedPortMsg);
    if (W.Unplugged || std::exchange(W.FailRead, false))
      throw EComError("The device is not connected.", 1167);
    if (W.NextRead == W.Reads.size()) {
      W.ClearReads();
      return {};
    }
    return std::move(W.Reads[W.NextRead++]);
  }
  void WriteByte(std::uint8_t B) override {
    if (!W.Opened) {
      W.Break("a byte was written to a closed port");
      throw EComError(ClosedPortMsg);
    }
    if (W.Unplugged || std::exchange(W.FailWrite, false))
      throw EComError("The device is not connected.", 1167);
    if (W.Written.size() >= 512)
      W.Written.erase(0, 256); // a command and its checksum are at most 65 bytes
    W.Written.push_back(char(B));
    W.LastWrite = B;
    W.QueueAtLastWrite = W.S.TxQueue.Size();
  }

private:
  void LineChange() {
    if (W.Opened && (W.Unplugged || std::exchange(W.FailLines, false)))
      throw EComError("The device does not recognize the command.", 22);
  }

  TWorld &W;
  const TConfig &C;
};

class TFakeTicker final : public TTicker {
public:
  explicit TFakeTicker(TWorld &W) : W(W) {}
  void Start() override {
    ++W.TimerStarts;
    W.TimerRun = true;
  }
  void Stop() override { W.TimerRun = false; }
  bool Running() const override { return W.TimerRun; }

private:
  TWorld &W;
};

class TFakeView final : public TLinkEvents {
public:
  explicit TFakeView(TWorld &W) : W(W) {}

  void OnStep(std::uint8_t) override {
    W.Rendered = W.S.Step;
    W.ProgressPos = 0;
    if (W.S.Step == stConnecting)
      ++W.Builds;
  }
  void OnProgressMax(int M) override { W.ProgressMax = M; }
  void OnProgress(int P) override {
    // Only a qmCount moves the bar, and only after the status 7.
    if (!W.S.RxBuf.Is(pbStatusOk))
      W.Break("the progress bar moved after a reply other than the status 7");
    if (P != W.ProgressPos + 1)
      W.Break("the progress bar went from " + std::to_string(W.ProgressPos) + " to " + std::to_string(P));
    W.ProgressPos = P;
  }

private:
  TWorld &W;
};

// ----------------------------------------------------------------- session

class TSession;

// The well-behaved server's whole update for one configuration: its length
// in steps and the world after every MarkEvery steps, so that a prefix of
// the update costs at most MarkEvery steps to reach.
constexpr std::size_t MarkEvery = 256;
constexpr std::size_t MaxHappySteps = 200000; // the release takes about 28,000
constexpr std::size_t MaxOpCalls = 20000;
struct TPlayback {
  std::size_t Length = 0;
  std::vector<TWorld> Marks;
};
const TPlayback &PlaybackOf(const TConfig &C);

class TSession {
public:
  TSession(const TConfig &Config, std::FILE *Trace)
      : C(Config), Ref(QueueRefOf(C.Image)), Port(W, C), Ticker(W), View(W),
        Link(W.S, ImageOf(C.Image), Port, Ticker, View), Trace(Trace) {
    Link.SetPortChoice(C.Fixed ? TPortChoice::Fixed(FixedPortName) : TPortChoice::AutoScan());
    for (unsigned I = 0; I < C.Ports; ++I)
      W.S.PortList.push_back(PortName(I));
    // The window after start-up: the connection instructions are showing.
    W.S.Step = stConnectPrompt;
  }

  bool Ok() const { return W.Broken.empty(); }
  const TWorld &World() const { return W; }
  void Break(const std::string &What) { W.Break(What); }

  // Next on the connection instructions: the update starts.
  void Start() {
    W.InNext = true;
    Call("next", [&] {
      W.BuildsAtStart = W.Builds;
      Link.NextStep();
    });
    W.InNext = false;
  }

  // Start, then the first Steps steps of the well-behaved server (fewer if
  // the update ends sooner), from the nearest mark.
  void StartHappy(std::size_t Steps) {
    const TPlayback &P = PlaybackOf(C);
    Steps = std::min(Steps, P.Length);
    const std::size_t Mark = std::min(Steps / MarkEvery, P.Marks.size() - 1);
    W = P.Marks[Mark];
    if (Trace)
      std::fprintf(Trace, "      (the well-behaved server's first %zu steps)\n", Mark * MarkEvery);
    for (std::size_t I = Mark * MarkEvery; I < Steps && HappyStep(); ++I) {
    }
  }

  void Tick() {
    if (W.TimerRun)
      Call("tick", [&] { Link.DoTmr(); });
  }

  // The port reports arrived bytes; the reads hand them over. Bytes that
  // reach a closed port are lost.
  void Notify(std::vector<std::string> Reads) {
    if (W.NextRead == W.Reads.size())
      W.ClearReads();
    // Only a lone read with nothing left over from before is sure to be the
    // next chunk the engine sees.
    const int Sum = Reads.size() == 1 && W.Reads.empty() && W.Opened ? WrongReplySum(Reads[0]) : -1;
    std::string Shown;
    if (Trace)
      for (const auto &R : Reads)
        Shown += " " + Hex(R);
    if (W.Opened)
      for (auto &R : Reads)
        W.Reads.push_back(std::move(R));
    Call("notify", [&] { Link.DoRXD(); }, Shown);
    CheckReplySum(Sum);
  }

  // A link event straight from a driver, only while an answer is awaited.
  void Event(const std::string &Chunk) {
    if (W.S.TmrCnt <= tmTimeout)
      return;
    const int Sum = WrongReplySum(Chunk);
    Call("event", [&] { Link.LinkEvent(TShortStr::From(Chunk)); }, Trace ? " " + Hex(Chunk) : std::string());
    CheckReplySum(Sum);
  }

  // Ticks until the next link event or the end of the attempt.
  void SilenceUntilEvent() {
    const unsigned Starts = W.TimerStarts;
    for (int I = 0; I < 32 && Ok() && W.TimerRun && W.TimerStarts == Starts; ++I)
      Tick();
  }

  // Next twice from the error or not-found page: back to the instructions,
  // then connecting again from the first port.
  void NextTwice() {
    if (W.TimerRun || (W.Rendered != stError && W.Rendered != stNotFound))
      return;
    W.InNext = true;
    Call("next", [&] { Link.NextStep(); });
    Call("next", [&] {
      W.BuildsAtStart = W.Builds;
      Link.NextStep();
    });
    W.InNext = false;
  }

  // One step of a server that answers everything as it should: one answer
  // (or one silence, or the finish tick). Returns false when the update
  // has ended. With Rec set, the step is appended there as ops.
  bool HappyStep(std::string *Rec = nullptr) {
    if (!Ok() || !W.TimerRun)
      return false;
    if (W.S.Finish != tmNoFinish) {
      Tick();
      if (Rec)
        *Rec += char(opTicks);
      return true;
    }
    std::string Answer;
    if (!HappyAnswer(Answer))
      return false;
    if (Answer.empty()) {
      SilenceUntilEvent();
      if (Rec)
        *Rec += char(opMisc | miscSilence);
    } else {
      const unsigned Starts = W.TimerStarts;
      Notify({Answer});
      if (Rec)
        *Rec += char(opRead | Answer.size()) + Answer;
      // An answer that raised no link event was lost on the way (a read
      // failed, the adapter is gone): the server cannot go on.
      if (W.TimerStarts == Starts)
        return false;
    }
    return true;
  }

  // The line falls silent: ticks until the timer stops. The longest wait
  // is the start exchange's, about a minute (1,200 ticks) of repeats.
  void Drain() {
    for (unsigned I = 0; I < 5000 && Ok() && W.TimerRun; ++I)
      Tick();
    if (Ok() && W.TimerRun)
      W.Break("the link did not settle on a silent line");
  }

  void Op(TInput &In) {
    const std::uint8_t B = In.Byte();
    const unsigned A = B & 0x1F;
    switch (B & 0xE0) {
    case opTicks:
      for (unsigned I = 0; I <= A && Ok(); ++I)
        Tick();
      break;
    case opRead:
      Notify({In.Bytes(A)});
      break;
    case opLongRead:
      Notify({std::string(200 + 8 * A, char(In.Byte()))});
      break;
    case opReads: {
      std::vector<std::string> Reads;
      for (unsigned I = 0; I < (A & 7) + 2; ++I)
        Reads.push_back(In.Bytes(In.Byte() & 7));
      Notify(std::move(Reads));
      break;
    }
    case opEvent:
      Event(In.Bytes(A));
      break;
    case opHappy: {
      const unsigned Steps = A < 24 ? A + 1 : 1u << (A - 19);
      for (unsigned I = 0; I < Steps && HappyStep(); ++I) {
      }
      break;
    }
    case opFault:
      W.FailOpen |= (A & ftOpen) != 0;
      W.FailLines |= (A & ftLines) != 0;
      W.FailPurge |= (A & ftPurge) != 0;
      W.FailWrite |= (A & ftWrite) != 0;
      W.FailRead |= (A & ftRead) != 0;
      break;
    default:
      switch (A) {
      case miscEmptyNotify:
        Notify({});
        break;
      case miscNextTwice:
        NextTwice();
        break;
      case miscSilence:
        SilenceUntilEvent();
        break;
      case miscUnplug:
        W.Unplugged = true;
        break;
      default:
        Tick();
        break;
      }
      break;
    }
  }

private:
  // The answer of a well-behaved server to what the host has just sent, read
  // from the state the link waits in; empty for silence. False when the link
  // is not waiting for anything the server could give.
  bool HappyAnswer(std::string &Answer) {
    const TMainState &S = W.S;
    // While the identity comes in: the identity byte that state waits for.
    if (IsIdentByte(S.LnkState)) {
      Answer = ServerIdent[unsigned(S.LnkState) - unsigned(TLinkState::IdentByte)];
      return true;
    }
    switch (S.LnkState) {
    case TLinkState::ResetDue:
      break; // the reset waits for the timeout
    case TLinkState::SyncAnswer:
      if (S.SyncPhase == TSyncPhase::FirstProbe)
        Answer = "U";
      else if (S.SyncPhase == TSyncPhase::CharRun && S.LnkCnt < C.SyncChars)
        Answer = char(SyncAnswers[S.LnkCnt]);
      else if (S.SyncPhase == TSyncPhase::ZeroRun)
        Answer = std::string(1, '\0');
      break;
    case TLinkState::IdentAck:
      Answer = "Z";
      break;
    case TLinkState::StartZeroAnswer:
    case TLinkState::SecondZeroAnswer:
      Answer = std::string(1, '\0');
      break;
    case TLinkState::AtAnswer:
      Answer = "@";
      break;
    case TLinkState::CmdAck:
      Answer = char(S.CmdSent == 1 ? pbAckFirst : pbAckNext);
      break;
    case TLinkState::CmdLastAck:
      Answer = char(pbAckLast);
      break;
    case TLinkState::Status:
      // The checksum byte has gone out: check the command as the server got it.
      if (!CommandSentWell())
        return false;
      if (S.TxQueue.Front() == cmdA) {
        Answer = char(pbStatusPlain + C.FinalData);
      } else {
        Answer = char(pbStatusOk);
      }
      break;
    case TLinkState::ReplyByte: {
      // A data request has gone out: a data byte, or the checksum over the
      // status and the data the host has had so far (some of them may have
      // come from elsewhere than this server).
      const int Req = W.LastWrite;
      if (Req < pbRequestSum) {
        W.Break("a data byte is awaited but the last byte sent was no request");
        return false;
      }
      if (Req == pbRequestSum) {
        std::uint8_t Sum = S.RxBuf[0];
        for (std::size_t I = 1; I < S.RxBuf.Length(); ++I)
          Sum = std::uint8_t(Rol8(Sum) + S.RxBuf[I]);
        Answer = char(Sum);
      } else {
        const unsigned K = unsigned(Req - pbRequestFirst);
        Answer = char(K < std::size(FinalReplyData) ? FinalReplyData[K] : 0x30 + K);
      }
      break;
    }
    default:
      W.Break("the link waits in state " + std::to_string(unsigned(S.LnkState)) + ", where no answer is due");
      return false;
    }
    return true;
  }

  // The bytes the server received since the last checksum must be the command
  // at the front of the queue and its checksum.
  bool CommandSentWell() {
    const std::size_t Left = W.S.TxQueue.Size();
    if (Left == 0 || Left > Ref.Bytes.size()) {
      W.Break("a checksum byte went out with no command at the front of the queue");
      return false;
    }
    const std::size_t At = Ref.Bytes.size() - Left;
    const std::size_t Len = (std::uint8_t(Ref.Bytes[At]) & cmdLenMask) + 1u;
    std::string Want = Ref.Bytes.substr(At, Len);
    std::uint8_t Sum = 0;
    for (char B : Want)
      Sum = std::uint8_t(Rol8(Sum) + std::uint8_t(B));
    Want += char(((Sum + (Sum >> 6)) & 0x3F) | 0x80);
    const std::string &Sent = W.Written;
    if (Sent.size() < Want.size() || Sent.compare(Sent.size() - Want.size(), Want.size(), Want) != 0) {
      W.Break("the bytes sent for a command are not the command at the front of the queue and its checksum");
      return false;
    }
    return true;
  }

  // The byte Chunk holds when it is about to be taken as the checksum of a
  // data reply but is not the checksum of the status and data the host has
  // received; -1 otherwise.
  int WrongReplySum(const std::string &Chunk) const {
    const TMainState &S = W.S;
    if (Chunk.size() != 1 || S.TmrCnt <= tmTimeout || S.LnkState != TLinkState::ReplyByte || W.LastWrite != pbRequestSum ||
        S.RxBuf.Empty())
      return -1;
    std::uint8_t Sum = S.RxBuf[0];
    for (std::size_t I = 1; I < S.RxBuf.Length(); ++I)
      Sum = std::uint8_t(Rol8(Sum) + S.RxBuf[I]);
    return std::uint8_t(Chunk[0]) == Sum ? -1 : std::uint8_t(Chunk[0]);
  }
  // A reply closed by a wrong checksum must not be taken as verified.
  void CheckReplySum(int Sum) {
    if (Sum >= 0 && W.S.ReplyVerified)
      W.Break("a data reply closed by the wrong checksum " + std::to_string(Sum) + " was accepted");
  }

  // A byte string as the trace shows it: [55 00 ...], at most 8 bytes.
  static std::string Hex(const std::string &Bytes) {
    std::string Out = "[";
    char Buf[8];
    for (std::size_t I = 0; I < Bytes.size() && I < 8; ++I) {
      std::snprintf(Buf, sizeof Buf, I ? " %02X" : "%02X", unsigned(std::uint8_t(Bytes[I])));
      Out += Buf;
    }
    if (Bytes.size() > 8)
      Out += " ... " + std::to_string(Bytes.size()) + " bytes";
    return Out + "]";
  }

  template <typename F> void Call(const char *Label, F &&Body, const std::string &Shown = {}) {
    if (!Ok())
      return;
    try {
      Body();
    } catch (const std::exception &E) {
      W.Break(std::string("an exception left the engine: ") + E.what());
    } catch (...) {
      W.Break("an exception left the engine");
    }
    ++W.Calls;
    Check();
    if (Trace) {
      const TMainState &S = W.S;
      std::fprintf(Trace,
                   "%5zu %-6s Step=%u LnkState=%u SyncPhase=%u LnkCnt=%u CmdSent=%u ReqCode=0x%02X TmrCnt=%u Finish=%u "
                   "Queue=%zu RxBuf=%zu PrcCnt=%u Port=%s%s%s%s\n",
                   W.Calls, Label, S.Step, unsigned(S.LnkState), unsigned(S.SyncPhase), S.LnkCnt, S.CmdSent, S.ReqCode, S.TmrCnt, S.Finish,
                   S.TxQueue.Size(), S.RxBuf.Length(), S.PrcCnt,
                   W.Opened ? "open" : "closed", Shown.c_str(), Ok() ? "" : "  BROKEN: ", W.Broken.c_str());
    }
  }

  // What must hold after every call, whatever the line brought.
  void Check() {
    const TMainState &S = W.S;
    if (!IsState(S.LnkState))
      W.Break("LnkState " + std::to_string(unsigned(S.LnkState)) + " is no state");
    if (S.Step >= StepCount)
      W.Break("Step " + std::to_string(S.Step) + " is outside 0..6");
    if (S.RxBuf.Length() > TShortStr::MaxLen)
      W.Break("RxBuf is longer than 255 bytes");

    // The countdown: only the marks a link event sets, and the ticks between;
    // once a finish mark is set, nothing is counted.
    if (S.Finish != tmNoFinish && (S.TmrCnt != 0 || (S.Finish != tmFinishClosed && S.Finish != tmFinishOpen)))
      W.Break("finish mark " + std::to_string(S.Finish) + " with the countdown at " + std::to_string(S.TmrCnt));
    if (S.Finish == tmFinishClosed && W.Opened)
      W.Break("the finish mark leaves the port open");
    const std::uint8_t T = S.Finish != tmNoFinish ? S.Finish : S.TmrCnt;
    const bool Rearm = T == tmFinishClosed || T == tmFinishOpen || T == tmAnswerShort || T == tmAnswerLong;
    if (!(T == tmFinishClosed || T == tmFinishOpen || (T > tmTimeout && T <= tmAnswerLong) ||
          (T == 0 && !W.TimerStarts)))
      W.Break("TmrCnt is " + std::to_string(T) + ", a value no rule gives");
    if (T > W.PrevTmrCnt && !(Rearm && W.TimerStarts != W.PrevStarts))
      W.Break("TmrCnt rose from " + std::to_string(W.PrevTmrCnt) + " to " + std::to_string(T) + " without a link event");

    // At rest: the timer stopped means the port closed, the link idle and the
    // update ended.
    if (!W.TimerRun) {
      if (W.Opened)
        W.Break("the timer stopped with the port open");
      if (S.LnkState != TLinkState::Idle)
        W.Break("the timer stopped with LnkState " + std::to_string(unsigned(S.LnkState)));
      if (S.Step != stError && S.Step != stSuccess && S.Step != stNotFound && !W.InNext)
        W.Break("the timer stopped on step " + std::to_string(S.Step));
    }
    if (S.LnkState == TLinkState::Idle && W.Opened)
      W.Break("the port is open while the link is idle");

    CheckQueue();
    CheckStep();

    // Progress: one per qmCount passed, never beyond their number.
    if ((S.Step == stConnecting || S.Step == stProgramming) && S.PrcCnt != W.ProgressPos)
      W.Break("PrcCnt " + std::to_string(S.PrcCnt) + " differs from the progress bar at " +
              std::to_string(W.ProgressPos));
    if (std::size_t(W.ProgressPos) > 2 * Ref.Blocks)
      W.Break("the progress bar passed the number of qmCount markers");

    const int Entries = std::max<int>(1, int(C.Ports));
    if (S.PortIdx < 0 || S.PortIdx >= Entries)
      W.Break("PortIdx " + std::to_string(S.PortIdx) + " is outside the port list");

    W.PrevTmrCnt = T;
    W.PrevStarts = W.TimerStarts;
    W.PrevStep = S.Step;
  }

  // The queue is built whole for every attempt and afterwards only loses
  // bytes from its front: what is left is always a tail of the queue the
  // image gives.
  void CheckQueue() {
    const TByteQueue &Q = W.S.TxQueue;
    const std::size_t Left = Q.Size();
    const std::size_t Full = Ref.Bytes.size();
    if (Left > 0) {
      if (W.Builds != W.CheckedBuild) {
        if (Left > Full || Q.ToString() != Ref.Bytes.substr(Full - Left))
          W.Break("the queue built is not the update queue of the image");
        W.CheckedBuild = W.Builds;
      } else if (Left > W.PrevQueue) {
        W.Break("the queue grew during a transfer");
      }
      if (Left > Full || Q.Consumed() + Left != Full || Q.Front() != std::uint8_t(Ref.Bytes[Full - Left]))
        W.Break("the queue is not what is left of the built queue after removing bytes from its front");
    }
    W.PrevQueue = Left;
  }

  void CheckStep() {
    const TMainState &S = W.S;
    const std::uint8_t From = W.PrevStep, To = S.Step;
    if (From == To)
      return;
    const bool Allowed = (From == stConnecting && (To == stProgramming || To == stError || To == stNotFound)) ||
                         (From == stProgramming && (To == stError || To == stSuccess)) || W.InNext;
    if (!Allowed)
      W.Break("the step went from " + std::to_string(From) + " to " + std::to_string(To));

    if (To == stSuccess) {
      // Success only when the final command's reply has just been read to
      // its checksum and every qmCount before it has passed.
      if (W.LastWrite != pbRequestSum || W.QueueAtLastWrite != 4)
        W.Break("success without the reply to the final command read to its checksum");
      if (std::size_t(W.ProgressPos) != 2 * Ref.Blocks || std::size_t(W.ProgressMax) != 2 + 2 * Ref.Blocks)
        W.Break("success with the progress bar at " + std::to_string(W.ProgressPos) + " of " +
                std::to_string(W.ProgressMax) + " for " + std::to_string(Ref.Blocks) + " blocks");
      if (!Link.IsGoodReply(2) && !Link.IsGoodReply(3))
        W.Break("success without a verified reply of one or two data bytes");
      if (!S.TxQueue.Empty() || S.Finish != tmFinishOpen)
        W.Break("success without the queue cleared and the port due to close");
    }
    if (To == stNotFound) {
      const unsigned Attempts = W.Builds - W.BuildsAtStart;
      const unsigned Want = C.Fixed ? 2 : 2 * std::max(1u, C.Ports);
      if (Attempts != Want)
        W.Break("not found after " + std::to_string(Attempts) + " attempts instead of " + std::to_string(Want));
    }
  }

  const TConfig C;
  const TQueueRef &Ref;
  TWorld W;
  TFakePort Port;
  TFakeTicker Ticker;
  TFakeView View;
  TLink Link;
  std::FILE *Trace;
};

const TPlayback &PlaybackOf(const TConfig &C) {
  static std::map<std::tuple<int, unsigned, bool, unsigned, unsigned>, TPlayback> Cache;
  const auto Key = std::make_tuple(int(C.Image), C.Ports, C.Fixed, C.SyncChars, C.FinalData);
  auto It = Cache.find(Key);
  if (It != Cache.end())
    return It->second;
  TPlayback P;
  TSession Ses(C, nullptr);
  Ses.Start();
  P.Marks.push_back(Ses.World());
  while (Ses.HappyStep()) {
    if (++P.Length % MarkEvery == 0)
      P.Marks.push_back(Ses.World());
    if (P.Length == MaxHappySteps) {
      // Whatever plays this far finds the rule broken.
      Ses.Break("the well-behaved server's update did not end");
      P.Marks.push_back(Ses.World());
      break;
    }
  }
  return Cache[Key] = std::move(P);
}

std::size_t PrefixSteps(const TConfig &C, std::uint16_t Prefix) {
  const std::size_t Len = PlaybackOf(C).Length;
  if (Prefix & 0x8000)
    return Len - std::min<std::size_t>(Prefix & 0x7FFF, Len);
  return Prefix % (Len + 1);
}

std::string Header(std::uint8_t Config, std::uint16_t Prefix) {
  return {char(Config), char(Prefix & 0xFF), char(Prefix >> 8)};
}

} // namespace

TLinkRunResult RunLinkInput(const std::uint8_t *Data, std::size_t Size, std::FILE *Trace) {
  TInput In(Data, Size);
  const TConfig C = DecodeConfig(In.Byte());
  const std::uint8_t Lo = In.Byte();
  const std::uint16_t Prefix = std::uint16_t(Lo | In.Byte() << 8);

  TSession Ses(C, Trace);
  Ses.StartHappy(PrefixSteps(C, Prefix));
  // A bound on the work one input may ask for, so that a long input is a
  // long session and never a hang.
  const std::size_t Before = Ses.World().Calls;
  while (!In.Done() && Ses.Ok() && Ses.World().Calls - Before < MaxOpCalls)
    Ses.Op(In);
  Ses.Drain();

  const TWorld &W = Ses.World();
  TLinkRunResult R;
  R.Broken = W.Broken;
  R.FinalStep = W.S.Step;
  R.Calls = W.Calls;
  return R;
}

TTamperResult RunTamperedSession(std::uint8_t Config, std::size_t HappySteps, void (*Tamper)(TMainState &)) {
  TSession Ses(DecodeConfig(Config), nullptr);
  Ses.StartHappy(HappySteps);
  for (int I = 0; I < 3; ++I)
    Ses.Tick();
  TTamperResult R;
  R.BrokenBefore = Ses.World().Broken;
  R.LnkStateBefore = unsigned(Ses.World().S.LnkState);
  if (Tamper)
    Tamper(const_cast<TMainState &>(Ses.World().S));
  Ses.Tick();
  R.BrokenAfter = Ses.World().Broken;
  return R;
}

// ------------------------------------------------------------------- seeds

std::vector<TLinkSeed> MakeLinkSeeds() {
  std::vector<TLinkSeed> Seeds;
  // Plays the prefix and the ops Before, then writes out every answer of the
  // well-behaved server up to the end of the update (or, with Stop, the
  // number of its steps given there).
  auto Record = [](std::uint8_t Config, std::uint16_t Prefix, const std::string &Before = {},
                   std::size_t Stop = SIZE_MAX) {
    const TConfig C = DecodeConfig(Config);
    TSession Ses(C, nullptr);
    Ses.StartHappy(PrefixSteps(C, Prefix));
    TInput In(reinterpret_cast<const std::uint8_t *>(Before.data()), Before.size());
    while (!In.Done())
      Ses.Op(In);
    std::string Ops = Header(Config, Prefix) + Before;
    for (std::size_t I = 0; I < Stop && Ses.HappyStep(&Ops); ++I) {
    }
    return Ops;
  };
  auto Read = [](std::uint8_t B) { return std::string{char(opRead | 1), char(B)}; };

  // Whole updates, every answer written out.
  Seeds.push_back({"happy-small", Record(0x04, 0)});
  Seeds.push_back({"happy-blank-sync-twodata", Record(0x6A, 0)});
  Seeds.push_back({"happy-oneword-fixed", Record(0x15, 0)});
  // The release: played up to 40 steps before its end, the rest written out.
  Seeds.push_back({"happy-release-tail", Record(0x87, 0x8000 | 40)});
  // A write fails while programming; Next twice; then a whole update.
  Seeds.push_back({"happy-restart-after-write-fail",
                   Record(0x05, 60, {char(opFault | ftWrite), char(opHappy | 2), char(opTicks), char(opMisc | miscNextTwice)})});

  // No server on three ports: six attempts, then not found.
  Seeds.push_back({"notfound-3ports", Header(0x0C, 0)});
  // A fixed port: the first attempt hears nothing, the second cannot open.
  Seeds.push_back({"notfound-fixed-openfail", Header(0x14, 0) + char(opFault | ftOpen)});
  // Noise: a read longer than a chunk during the "U" exchange.
  Seeds.push_back({"fail-long-read", Header(0x04, 3) + char(opLongRead | 12) + 'U'});
  // The final command answered by a data reply of 62 bytes, verified and
  // then refused by the reply check; and by a status that announces 63.
  {
    std::string Ops = Header(0x0A, 0x8000 | 4); // up to the status of the final command
    std::uint8_t Sum = 0x7E;
    Ops += Read(0x7E);
    for (std::uint8_t I = 0; I < 62; ++I) {
      Ops += Read(0x30 + I);
      Sum = std::uint8_t(Rol8(Sum) + 0x30 + I);
    }
    Ops += Read(Sum);
    Seeds.push_back({"fail-final-reply-62", Ops});
    Seeds.push_back({"fail-final-status-7f", Header(0x0A, 0x8000 | 4) + Read(0x7F)});
    // Three data bytes, one more than the final command may have.
    Seeds.push_back({"fail-final-reply-3", Record(0x0A, 0x8000 | 4, Read(0x43))});
  }
  return Seeds;
}
