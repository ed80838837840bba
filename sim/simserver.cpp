// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "simserver.h"

#include "escape.h"
#include "protocol.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

constexpr unsigned IdentityLen = 16;    // answers to the sixteen "U"s
constexpr unsigned ComparedIdentity = 8; // of them, the ones the host compares
constexpr std::uint16_t PrefixWord = 0x3405;

std::string OneByte(std::uint8_t B) { return std::string(1, static_cast<char>(B)); }

std::uint8_t ByteAt(const std::string &S, std::size_t I) { return static_cast<std::uint8_t>(S[I]); }

// A 14-bit word from its two bytes on the wire.
std::uint16_t WireWord(const std::string &Cmd, std::size_t At) {
  return static_cast<std::uint16_t>(((ByteAt(Cmd, At) & 0x3F) << 8) | ByteAt(Cmd, At + 1));
}

std::string Hex4(unsigned V) {
  char Buf[8];
  std::snprintf(Buf, sizeof Buf, "0x%04X", V & 0xFFFF);
  return Buf;
}

bool ParseNumber(const std::string &Text, long &Value) {
  if (Text.empty())
    return false;
  char *End = nullptr;
  Value = std::strtol(Text.c_str(), &End, 0);
  return End && *End == '\0' && Value >= 0;
}

bool Fail(std::string *Error, const std::string &Message) {
  if (Error)
    *Error = Message;
  return false;
}

const std::pair<const char *, TSimFaultKind> KindNames[] = {
    {"silence", TSimFaultKind::Silence},
    {"wrongbyte", TSimFaultKind::WrongByte},
    {"twobytes", TSimFaultKind::TwoBytes},
    {"wrongidentity", TSimFaultKind::WrongIdentity},
    {"badchecksum", TSimFaultKind::BadChecksum},
    {"statusrange", TSimFaultKind::StatusOutOfRange},
    {"noise", TSimFaultKind::Noise},
    {"datareply", TSimFaultKind::StatusDataReply},
    {"vanish", TSimFaultKind::Vanish},
};

const std::pair<const char *, TSimPhase> PhaseNames[] = {
    {"any", TSimPhase::Any},         {"sync", TSimPhase::Sync},       {"ident", TSimPhase::Identify},
    {"start", TSimPhase::Start},     {"command", TSimPhase::Command}, {"status", TSimPhase::Status},
    {"data", TSimPhase::DataReply},
};

} // namespace

bool ParseHexBytes(const std::string &Text, std::string &Bytes) {
  if (Text.empty() || Text.size() % 2 != 0)
    return false;
  std::string Out;
  for (std::size_t I = 0; I < Text.size(); I += 2) {
    const int Hi = HexDigitValue(Text[I]), Lo = HexDigitValue(Text[I + 1]);
    if (Hi < 0 || Lo < 0)
      return false;
    Out.push_back(static_cast<char>(Hi * 16 + Lo));
  }
  Bytes = std::move(Out);
  return true;
}


// ------------------------------------------------------------------ faults

std::string SimFaultKindName(TSimFaultKind Kind) {
  for (const auto &[Name, K] : KindNames)
    if (K == Kind)
      return Name;
  return "?";
}

bool ParseSimFault(const std::string &Text, TSimFault &Fault, std::string *Error) {
  const auto At = Text.find('@');
  if (At == std::string::npos)
    return Fail(Error, "fault \"" + Text + "\": expected KIND@TRIGGER");
  TSimFault F;
  const std::string KindText = Text.substr(0, At);
  bool KindOk = false;
  for (const auto &[Name, K] : KindNames)
    if (KindText == Name) {
      F.Kind = K;
      KindOk = true;
    }
  if (!KindOk)
    return Fail(Error, "fault \"" + Text + "\": unknown kind \"" + KindText + "\"");

  // The trigger: a byte count, or a phase with options.
  std::vector<std::string> Parts;
  std::string Rest = Text.substr(At + 1);
  for (std::size_t P = 0;;) {
    const auto Comma = Rest.find(',', P);
    Parts.push_back(Rest.substr(P, Comma == std::string::npos ? std::string::npos : Comma - P));
    if (Comma == std::string::npos)
      break;
    P = Comma + 1;
  }
  long N = 0;
  if (ParseNumber(Parts[0], N)) {
    if (N < 1)
      return Fail(Error, "fault \"" + Text + "\": the byte count starts at 1");
    F.Trigger.Nth = static_cast<std::uint32_t>(N);
  } else {
    bool PhaseOk = false;
    for (const auto &[Name, P] : PhaseNames)
      if (Parts[0] == Name) {
        F.Trigger.Phase = P;
        PhaseOk = true;
      }
    if (!PhaseOk)
      return Fail(Error, "fault \"" + Text + "\": unknown phase \"" + Parts[0] + "\"");
  }
  for (std::size_t I = 1; I < Parts.size(); ++I) {
    const std::string &Opt = Parts[I];
    const auto Eq = Opt.find('=');
    const std::string Key = Opt.substr(0, Eq);
    const std::string Val = Eq == std::string::npos ? std::string() : Opt.substr(Eq + 1);
    if (Key == "once" && Eq == std::string::npos) {
      F.Once = true;
      continue;
    }
    if (Key == "extra") {
      if (!ParseHexBytes(Val, F.Extra))
        return Fail(Error, "fault \"" + Text + "\": extra wants hex digits in pairs");
      continue;
    }
    if (Key == "cmd" && Val.size() == 1 && (Val == "D" || Val == "K" || Val == "A")) {
      F.Trigger.CommandByte = Val == "D" ? cmdData : Val == "K" ? cmdKRecord : cmdA;
      continue;
    }
    long V = 0;
    if (!ParseNumber(Val, V))
      return Fail(Error, "fault \"" + Text + "\": bad option \"" + Opt + "\"");
    if (Key == "n" && V >= 1)
      F.Trigger.Nth = static_cast<std::uint32_t>(V);
    else if (Key == "cmd" && V < 0x80)
      F.Trigger.CommandByte = static_cast<int>(V);
    else if (Key == "index")
      F.Trigger.CommandIndex = static_cast<int>(V);
    else if (Key == "pos" && V <= 0x3F)
      F.Trigger.Position = static_cast<int>(V);
    else if (Key == "value" && V <= 0xFF)
      F.Value = static_cast<int>(V);
    else
      return Fail(Error, "fault \"" + Text + "\": bad option \"" + Opt + "\"");
  }
  Fault = F;
  return true;
}

// ------------------------------------------------------------------ memory

bool MemoryMatchesImage(const TFwImage &Memory, const TFwImage &Image, std::string *FirstDiff) {
  for (unsigned Base = FwProgFirst; Base <= FwProgLast; Base += 4) {
    bool Sent = false;
    for (unsigned I = 0; I < 4; ++I)
      Sent = Sent || Image[Base + I] != FwEmptyWord;
    for (unsigned I = 0; I < 4; ++I) {
      const unsigned A = Base + I;
      std::uint16_t Want = FwEmptyWord;
      if (Sent)
        Want = Image[A] & FwMaxProgWord;
      else if (Base == FwProgFirst)
        Want = PrefixWord;
      if (Memory[A] != Want) {
        if (FirstDiff)
          *FirstDiff = "word " + Hex4(A) + ": memory " + Hex4(Memory[A]) + ", image " + Hex4(Image[A]) +
                       " (expected " + Hex4(Want) + ")";
        return false;
      }
    }
  }
  return true;
}

// ------------------------------------------------------------------ server

TSimServer::TSimServer(TSimConfig Config) : Config(std::move(Config)), Memory(TFwImage::Blank()) {}

void TSimServer::Reset() {
  Mode = mdWaitProbe;
  Count = 0;
  Cmd.clear();
  Sum = 0;
  ReplyData.clear();
  ReplyIsA = false;
  Done = false;
  Mute = false;
  BytesSinceReset = 0;
  CommandsSinceReset = 0;
  ++Resets;
  for (TFaultState &F : Faults) {
    F.Matches = 0;
    F.Pending = false;
    F.Struck = false;
  }
}

void TSimServer::AddFault(const TSimFault &Fault) { Faults.push_back(TFaultState{Fault}); }

void TSimServer::ClearFaults() { Faults.clear(); }

std::string TSimServer::PhaseName() const {
  switch (Mode) {
  case mdWaitProbe: return "waiting for the first 0x00";
  case mdSyncRun: return "synchronising";
  case mdWaitIdentify: return "waiting for 0x80";
  case mdIdentify: return "identifying";
  case mdStart: return "start exchange";
  case mdCmdIdle: return "between commands";
  case mdCmdBytes: return "receiving a command";
  case mdCmdChecksum: return "waiting for a checksum byte";
  case mdDataReply: return "sending a data reply";
  }
  return "?";
}

TSimPhase TSimServer::PhaseOf(std::uint8_t B) const {
  switch (Mode) {
  case mdWaitProbe:
  case mdSyncRun: return TSimPhase::Sync;
  case mdWaitIdentify:
  case mdIdentify: return TSimPhase::Identify;
  case mdStart: return TSimPhase::Start;
  case mdCmdBytes: return TSimPhase::Command;
  case mdCmdChecksum: return TSimPhase::Status;
  case mdCmdIdle:
  case mdDataReply:
    if (B < qmFirstMarker)
      return TSimPhase::Command;
    return Mode == mdDataReply ? TSimPhase::DataReply : TSimPhase::Any;
  }
  return TSimPhase::Any;
}

bool TSimServer::Matches(const TSimTrigger &T, TSimPhase Phase, std::uint8_t B) const {
  if (T.Phase != TSimPhase::Any && T.Phase != Phase)
    return false;
  const bool InCommand = Phase == TSimPhase::Command || Phase == TSimPhase::Status || Phase == TSimPhase::DataReply;
  if (T.CommandByte < 0 && T.CommandIndex < 0 && T.Position < 0)
    return true;
  if (!InCommand)
    return false;
  // A byte that starts a command belongs to the command it starts.
  const bool Starts = Phase == TSimPhase::Command && (Mode == mdCmdIdle || Mode == mdDataReply);
  const int CmdByte = Starts ? B : ByteAt(Cmd, 0);
  const int Index = Starts ? static_cast<int>(CommandsSinceReset) : static_cast<int>(CommandsSinceReset) - 1;
  const int Pos = Starts ? 0 : static_cast<int>(Cmd.size());
  if (T.CommandByte >= 0 && T.CommandByte != CmdByte)
    return false;
  if (T.CommandIndex >= 0 && T.CommandIndex != Index)
    return false;
  if (T.Position >= 0 && (Phase != TSimPhase::Command || T.Position != Pos))
    return false;
  return true;
}

TSimServer::TAnswerKind TSimServer::AnswerKindOf(std::uint8_t B) const {
  if (Mode == mdIdentify && B == pbSyncChar && Count < ComparedIdentity)
    return akIdentity;
  if (Mode == mdCmdChecksum)
    return akStatus;
  if (Mode == mdDataReply && B == pbRequestSum)
    return akReplySum;
  return akOther;
}

std::string TSimServer::Receive(std::uint8_t B) {
  ++BytesReceived;
  ++BytesSinceReset;
  if (Gone)
    return {};

  // Which faults does this byte set off, and which of them apply to the
  // answer it gets?
  const TSimPhase Phase = PhaseOf(B);
  const TAnswerKind Kind = AnswerKindOf(B);
  std::vector<TFaultState *> Strike;
  for (TFaultState &F : Faults) {
    if (F.Struck || (F.Fault.Once && F.EverStruck))
      continue;
    if (!F.Pending && Matches(F.Fault.Trigger, Phase, B) && ++F.Matches == F.Fault.Trigger.Nth)
      F.Pending = true;
    if (!F.Pending)
      continue;
    bool Applies = true;
    switch (F.Fault.Kind) {
    case TSimFaultKind::WrongIdentity: Applies = Kind == akIdentity; break;
    case TSimFaultKind::BadChecksum: Applies = Kind == akStatus || Kind == akReplySum; break;
    case TSimFaultKind::StatusOutOfRange:
    case TSimFaultKind::StatusDataReply: Applies = Kind == akStatus; break;
    default: break;
    }
    if (!Applies)
      continue;
    F.Pending = false;
    F.Struck = F.EverStruck = true;
    if (F.Fault.Kind == TSimFaultKind::Vanish)
      Gone = true;
    else if (F.Fault.Kind == TSimFaultKind::Silence)
      Mute = true;
    else
      Strike.push_back(&F);
  }
  if (Gone || Mute)
    return {};

  bool ForceBadChecksum = false;
  for (const TFaultState *F : Strike)
    ForceBadChecksum = ForceBadChecksum || (F->Fault.Kind == TSimFaultKind::BadChecksum && Kind == akStatus);
  std::string Answer = Step(B, ForceBadChecksum);

  for (const TFaultState *F : Strike) {
    const int Value = F->Fault.Value;
    switch (F->Fault.Kind) {
    case TSimFaultKind::BadChecksum:
      if (Kind == akReplySum && !Answer.empty())
        Answer[0] = static_cast<char>(ByteAt(Answer, 0) + 1);
      break;
    case TSimFaultKind::StatusOutOfRange:
      Answer = OneByte(static_cast<std::uint8_t>(Value >= 0 ? Value : 0x80));
      Mode = mdCmdIdle;
      ReplyIsA = false;
      break;
    case TSimFaultKind::StatusDataReply:
      Answer = StartReply(0x41, OneByte(ssOk));
      ReplyIsA = false;
      break;
    case TSimFaultKind::WrongIdentity:
      if (!Answer.empty())
        Answer[0] = static_cast<char>(ByteAt(Answer, 0) ^ 0x20);
      break;
    case TSimFaultKind::WrongByte:
      if (Answer.empty())
        Answer = OneByte(static_cast<std::uint8_t>(Value >= 0 ? Value : 0xAA));
      else
        Answer[0] = static_cast<char>(Value >= 0 ? Value : ~ByteAt(Answer, 0));
      break;
    case TSimFaultKind::TwoBytes:
      if (Answer.empty())
        Answer = std::string(2, static_cast<char>(Value >= 0 ? Value : pbSyncChar));
      else
        Answer.push_back(static_cast<char>(Value >= 0 ? Value : ByteAt(Answer, Answer.size() - 1)));
      break;
    case TSimFaultKind::Noise:
      Answer = (F->Fault.Extra.empty() ? std::string("\xFF\xFE") : F->Fault.Extra) + Answer;
      break;
    default:
      break;
    }
  }
  return Answer;
}

char TSimServer::SyncChar(unsigned I) const {
  return Config.SyncText.empty() ? 'U' : Config.SyncText[I % Config.SyncText.size()];
}

std::string TSimServer::StartReply(std::uint8_t Status, const std::string &Data) {
  ReplyStatus = Status;
  ReplyData = Data;
  Mode = mdDataReply;
  return OneByte(Status);
}

// The protocol itself: the answer to B, without faults.
std::string TSimServer::Step(std::uint8_t B, bool ForceBadChecksum) {
  switch (Mode) {
  case mdWaitProbe:
    // After a reset only the first 0x00 counts; it is answered "U".
    if (B != pbZero)
      return {};
    Mode = mdSyncRun;
    Count = 0;
    return OneByte(pbSyncChar);

  case mdSyncRun:
    // Each "U" gets one character of the run, then silence; 0x00 ends it.
    if (B == pbSyncChar)
      return Count < Config.SyncChars ? std::string(1, SyncChar(Count++)) : std::string();
    if (B == pbZero) {
      Mode = mdWaitIdentify;
      return OneByte(pbZero);
    }
    return {};

  case mdWaitIdentify:
    // 0x80 requests the identity; a repeated 0x00 is answered again.
    if (B == pbZero)
      return OneByte(pbZero);
    if (B != pbIdentify)
      return {};
    Mode = mdIdentify;
    Count = 0;
    return OneByte(Config.IdentAck);

  case mdIdentify: {
    // Sixteen "U"s, sixteen identity bytes.
    if (B != pbSyncChar)
      return {};
    const char C = Count < Config.Identity.size() ? Config.Identity[Count] : ' ';
    if (++Count == IdentityLen)
      Mode = mdStart;
    return std::string(1, C);
  }

  case mdStart:
    // Every 0x00 is answered 0x00; "@" opens the command exchange.
    if (B == pbZero)
      return OneByte(pbZero);
    if (B != pbStart)
      return {};
    Mode = mdCmdIdle;
    return OneByte(Config.StartAck);

  case mdDataReply:
    // Request codes: 0xC1 + k for data byte k, 0xC1 for the checksum.
    if (B == pbRequestSum) {
      std::uint8_t S = ReplyStatus;
      for (char D : ReplyData)
        S = ChkStep(S, static_cast<std::uint8_t>(D));
      Mode = mdCmdIdle;
      if (ReplyIsA) {
        ++ACommands;
        Done = true;
        ReplyIsA = false;
      }
      return OneByte(S);
    }
    if (B > pbRequestSum && static_cast<unsigned>(B - pbRequestSum) <= ReplyData.size())
      return std::string(1, ReplyData[B - pbRequestFirst]);
    if (B >= qmFirstMarker)
      return {};
    // A command byte: the host has left the reply.
    Mode = mdCmdIdle;
    ReplyIsA = false;
    [[fallthrough]];

  case mdCmdIdle:
    // A command byte; anything from 0x80 up is out of place here.
    if (B >= qmFirstMarker)
      return {};
    Cmd = OneByte(B);
    Sum = ChkStep(0, B);
    ++CommandsSinceReset;
    if ((B & cmdLenMask) == 0) {
      Mode = mdCmdChecksum;
      return OneByte(pbAckLast);
    }
    Mode = mdCmdBytes;
    return OneByte(pbAckFirst);

  case mdCmdBytes:
    Cmd.push_back(static_cast<char>(B));
    Sum = ChkStep(Sum, B);
    if (Cmd.size() == (ByteAt(Cmd, 0) & cmdLenMask) + 1u) {
      Mode = mdCmdChecksum;
      return OneByte(pbAckLast);
    }
    return OneByte(pbAckNext);

  case mdCmdChecksum:
    Mode = mdCmdIdle;
    if (ForceBadChecksum)
      return OneByte(ssBadChecksum);
    if (B != ChkByte(Sum)) {
      ++ChecksumErrors;
      return OneByte(ssBadChecksum);
    }
    return Execute();
  }
  return {};
}

// Carries out the command in Cmd (its checksum was right); returns the status.
std::string TSimServer::Execute() {
  const std::uint8_t C = ByteAt(Cmd, 0);
  // Address of a record whose address starts at byte At; -1 outside memory.
  auto RecordAddr = [this](std::size_t At) {
    const unsigned A = (ByteAt(Cmd, At) << 8) | ByteAt(Cmd, At + 1);
    return A >= FwProgFirst && A + 3 <= FwProgLast ? static_cast<int>(A) : -1;
  };

  if (C == cmdData) {
    const int A = RecordAddr(1);
    if (A < 0)
      return OneByte(ssBadAddress);
    for (unsigned I = 0; I < 4; ++I)
      Memory[A + I] = WireWord(Cmd, 3 + 2 * I);
    ++DataRecords;
    return OneByte(ssOk);
  }
  if (C == cmdKRecord && ByteAt(Cmd, 1) == 0x00) {
    const int A = RecordAddr(2);
    if (A < 0)
      return OneByte(ssBadAddress);
    ++KRecords;
    for (unsigned I = 0; I < 4; ++I)
      if (Memory[A + I] != WireWord(Cmd, 4 + 2 * I)) {
        ++KMismatches;
        return OneByte(ssMismatch);
      }
    return OneByte(ssOk);
  }
  if (C == cmdA && ByteAt(Cmd, 1) == 0x00) {
    // The reply: status 0x40 + n and n data bytes; with no bytes configured,
    // the plain status 0x40.
    const std::string Data = Config.AReply.substr(0, MaxDataBytes);
    if (Data.empty()) {
      ++ACommands;
      Done = true;
      return OneByte(pbStatusPlain);
    }
    ReplyIsA = true;
    return StartReply(static_cast<std::uint8_t>(pbStatusPlain + Data.size()), Data);
  }
  return OneByte(ssUnknown);
}
