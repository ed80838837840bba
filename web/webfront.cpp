// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
#include "webfront.h"

#include "identity.h"
#include "ihex.h"
#include "langtexts.h"
#include "reasontexts.h"
#include "releasekeys.h"
#include "slowtexts.h"
#include "updatequeue.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <map>

#ifndef XEDO_VERSION
#define XEDO_VERSION "0"
#endif

namespace {

constexpr const char *StepNames[StepCount] = {
    "stError", "stConnectPrompt", "stConnecting", "stProgramming", "stSuccess", "stClosing", "stNotFound",
};

// A text of the table as the page shows it: UTF-8, each carriage return a
// line break.
std::string TableText(const std::string &Cp1252) {
  std::string Text = Cp1252ToUtf8(Cp1252);
  std::replace(Text.begin(), Text.end(), '\r', '\n');
  return Text;
}

// A caption without its "&" ("&&" stands for one "&"), and the letter the
// "&" marks, lower case (empty when none).
struct TCaption {
  std::string Text;
  std::string Key;
};
TCaption Caption(const std::string &Cp1252) {
  const std::string Text = TableText(Cp1252);
  TCaption C;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] != '&') {
      C.Text += Text[I];
      continue;
    }
    if (I + 1 < Text.size() && Text[I + 1] == '&') {
      C.Text += '&';
      ++I;
    } else if (I + 1 < Text.size() && C.Key.empty() && static_cast<unsigned char>(Text[I + 1]) < 0x80) {
      C.Key = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(Text[I + 1]))));
    }
  }
  return C;
}

// The JSON of the view, built key by key.
class TJson {
public:
  TJson &Begin() {
    Comma();
    Out += '{';
    First = true;
    return *this;
  }
  TJson &End() {
    Out += '}';
    First = false;
    return *this;
  }
  TJson &Key(const char *K) {
    Comma();
    AppendJsonString(Out, K);
    Out += ':';
    First = true; // the value follows without a comma
    return *this;
  }
  TJson &Str(const std::string &V) {
    Comma();
    AppendJsonString(Out, V);
    return *this;
  }
  TJson &Bool(bool V) {
    Comma();
    Out += V ? "true" : "false";
    return *this;
  }
  TJson &Int(long long V) {
    Comma();
    Out += std::to_string(V);
    return *this;
  }
  TJson &Null() {
    Comma();
    Out += "null";
    return *this;
  }
  TJson &List(const std::vector<std::string> &Items) {
    Comma();
    Out += '[';
    for (std::size_t I = 0; I < Items.size(); ++I) {
      if (I)
        Out += ',';
      AppendJsonString(Out, Items[I]);
    }
    Out += ']';
    return *this;
  }
  TJson &Field(const char *K, const std::string &V) { return Key(K).Str(V); }
  TJson &Field(const char *K, bool V) { return Key(K).Bool(V); }
  TJson &Field(const char *K, long long V) { return Key(K).Int(V); }
  std::string Text() const { return Out; }

private:
  void Comma() {
    if (!First && !Out.empty())
      Out += ',';
    First = false;
  }
  std::string Out;
  bool First = true;
};

TReason ReasonOfName(const std::string &Name) {
  for (int R = 0; R <= static_cast<int>(TReason::LineLost); ++R)
    if (Name == ReasonName(static_cast<TReason>(R)))
      return static_cast<TReason>(R);
  return TReason::None;
}

TPhase PhaseOfName(const std::string &Name) {
  for (int P = 0; P <= static_cast<int>(TPhase::Finishing); ++P)
    if (Name == PhaseName(static_cast<TPhase>(P)))
      return static_cast<TPhase>(P);
  return TPhase::Opening;
}

bool EndsWith(const std::string &Text, const std::string &End) {
  if (Text.size() < End.size())
    return false;
  for (std::size_t I = 0; I < End.size(); ++I)
    if (std::tolower(static_cast<unsigned char>(Text[Text.size() - End.size() + I])) !=
        std::tolower(static_cast<unsigned char>(End[I])))
      return false;
  return true;
}

// SHA-256 of an image as the history gives it: its words 0x00C0..0x20FF,
// two bytes each, low byte first (records/history.h's ImageSha256).
std::string ImageHashOf(const TFwImage &Image) {
  std::string Bytes;
  Bytes.reserve(2 * FwWordCount);
  for (const std::uint16_t W : Image.Words) {
    Bytes.push_back(static_cast<char>(W & 0xFF));
    Bytes.push_back(static_cast<char>(W >> 8));
  }
  unsigned char Hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(Hash, reinterpret_cast<const unsigned char *>(Bytes.data()), Bytes.size());
  std::string Hex;
  char Buf[4];
  for (const unsigned char B : Hash) {
    std::snprintf(Buf, sizeof Buf, "%02x", B);
    Hex += Buf;
  }
  return Hex;
}

} // namespace

// ------------------------------------------------------------ the line and the ticker

// The port the link talks through: the browser's serial port or the
// simulated server's line, with a stopwatch on it while programming (the
// slow-line notice, as the programs' TTimedPort).
class TWebFront::TLinePort : public TComPort {
public:
  explicit TLinePort(TWebFront &Front) : Front(Front) {}

  void Use(TComPort &Port) { Target = &Port; }
  bool Uses(const TComPort &Port) const { return Target == &Port; }

  void SetDeviceName(const std::string &Name) override { Target->SetDeviceName(Name); }
  void SetDTR(bool Active) override { Target->SetDTR(Active); }
  void SetRTS(bool Active) override { Target->SetRTS(Active); }
  void Open() override { Target->Open(); }
  void Close() override { Target->Close(); }
  bool IsOpen() const override { return Target->IsOpen(); }
  void PurgeInput() override { Target->PurgeInput(); }
  std::string ReadAll() override {
    std::string Data = Target->ReadAll();
    if (!Data.empty() && Pace.Arrived(NowUs()))
      SlowDue = true;
    return Data;
  }
  void WriteByte(std::uint8_t B) override {
    Target->WriteByte(B);
    Pace.Sent(NowUs());
  }
  bool Broken() const override { return Target->Broken(); }

  // Bytes have arrived on the target.
  void Raise() { RaiseRxChar(); }

  TAnswerPace Pace;
  bool SlowDue = false;

private:
  std::int64_t NowUs() const { return static_cast<std::int64_t>(Front.Host.NowMs() * 1000.0); }

  TWebFront &Front;
  TComPort *Target = nullptr;
};

// The 50 ms ticker: the page's timer, its ticks tagged by the start they
// belong to, so that a tick still on its way after a stop or a fresh start
// is not taken.
class TWebFront::TPageTicker : public ::TTicker {
public:
  explicit TPageTicker(TWebHost &Host) : Host(Host) {}
  void Start() override {
    if (On)
      return;
    On = true;
    Host.TickerStart(++Gen);
  }
  void Stop() override {
    if (!On)
      return;
    On = false;
    Host.TickerStop();
  }
  bool Running() const override { return On; }
  bool Takes(unsigned TickGen) const { return On && TickGen == Gen; }

private:
  TWebHost &Host;
  bool On = false;
  unsigned Gen = 0;
};

// ------------------------------------------------------------ making

std::size_t TWebFront::MaxFileBytes() { return 4u << 20; }

TWebFront::TWebFront(TWebHost &Host)
    : Host(Host), Image(FwImage), SerialPort(Host), SimClock(), Server(), SimPort(SimClock, Server),
      Line(std::make_unique<TLinePort>(*this)), Ticker(std::make_unique<TPageTicker>(Host)),
      Trace([this] { return static_cast<long long>(this->Host.NowMs() - TraceSince); },
            [this](const std::string &L) { KeepTraceLine(L); }),
      Lnk(S, Image, *Line, *Ticker, *this) {
  S.Step = stConnectPrompt;
  Line->Use(SerialPort);
  SerialPort.SetOnRxChar([this] { Line->Raise(); });
  Line->SetOnRxChar([this] { Lnk.DoRXD(); });
  SimPort.AnswerDelayUs = SimAnswerUs;
  SimPort.ServerDevice.clear();
  Lnk.SetTrace(&Trace);
  SimEpoch = Host.NowMs();
  SetRelease(FwImage, "built-in", std::nullopt, {});
}

TWebFront::~TWebFront() {
  Lnk.SetTrace(nullptr);
  SerialPort.SetOnRxChar(nullptr);
  Line->SetOnRxChar(nullptr);
}

// ------------------------------------------------------------ the person's choices

void TWebFront::Start(const std::vector<std::string> &LangTags, const std::string &BrowserName, bool WebSerial,
                      bool Secure) {
  SyncClock();
  Browser = BrowserName;
  CanReachPorts = WebSerial && Secure;
  SecurePage = Secure;
  // The browser's language first when it is one of the table's.
  for (const std::string &Tag : LangTags) {
    const int L = LanguageOfTag(Tag);
    if (L >= 0) {
      LangIdx = static_cast<std::uint8_t>(L);
      break;
    }
  }
  if (CanReachPorts)
    RefreshKnownPorts();
  Dirty = true;
  Settle();
  LastHistory = BuildHistory();
  Host.RenderHistory(LastHistory);
}

void TWebFront::ChooseLanguage(int Idx) {
  if (LanguagePage && Idx >= 0 && Idx < static_cast<int>(WebLangCount) &&
      !LangText(static_cast<std::uint8_t>(Idx), liLangName).empty()) {
    LangIdx = static_cast<std::uint8_t>(Idx);
    LastHistory = BuildHistory();
    Host.RenderHistory(LastHistory);
  }
  Dirty = true;
  Settle();
}

void TWebFront::SetAdvanced(bool On) {
  if (LanguagePage) {
    Advanced = On;
    if (!On)
      PortItem = 0;
  }
  Dirty = true;
  Settle();
}

void TWebFront::ChoosePortItem(int Item) {
  if (LanguagePage && Advanced && Item >= 0 && Item < 2 + static_cast<int>(KnownPorts.size()))
    PortItem = Item;
  Dirty = true;
  Settle();
}

void TWebFront::TryDemo() {
  SyncClock();
  Dirty = true;
  if (!Running()) {
    Demo = true;
    Note.reset();
    LanguagePage = false;
    Lnk.Stop();
    S.Step = stConnectPrompt;
    StartScan();
  }
  Settle();
}

bool TWebFront::NextEnabled() const {
  if (LanguagePage)
    return true;
  return S.Step < stConnecting || S.Step > stProgramming;
}

void TWebFront::Next() {
  SyncClock();
  Dirty = true;
  if (!NextEnabled() || (!CanReachPorts && !Demo)) {
    Settle();
    return;
  }
  if (LanguagePage) {
    // The language page gives way to the connection instructions.
    LanguagePage = false;
    Note.reset();
    Settle();
    return;
  }
  PromptReason.reset();
  if (S.Step == stSuccess) {
    // Where the window's program ends.
    EndWizard(Demo ? TWebText::DemoDone : TWebText::Done);
  } else if (S.Step == stConnectPrompt) {
    StartScan();
  } else {
    Lnk.NextStep();
  }
  Settle();
}

void TWebFront::StartScan() {
  PromptReason.reset();
  // Only a release as chosen is sent: nothing after a refused file.
  if (!FirmwareStatus.empty()) {
    PromptReason = TWebText::ReleaseRefused;
    return;
  }
  if (!PrepareScan()) {
    PromptReason = TWebText::NoPortChosen;
    return;
  }
  TraceLines.clear();
  TraceDropped = 0;
  TraceSince = Host.NowMs();
  UpdateSince = Host.NowMs();
  Line->Pace = TAnswerPace(static_cast<long long>(MakeUpdateQueue(Image).CommandBytes));
  Lnk.NextStep();
}

bool TWebFront::PrepareScan() {
  if (Demo) {
    const std::string Name = WebText(TWebText::SimulatedServer, LangIdx);
    SimPort.ServerDevice = Name;
    Line->Use(SimPort);
    S.PortList = {Name};
    Lnk.SetPortChoice(TPortChoice::AutoScan());
    UpdatePort.clear();
    return true;
  }
  Line->Use(SerialPort);
  const TPortAsk Ask = PortItem == 0 ? TPortAsk::IfNone : PortItem == 1 ? TPortAsk::Always : TPortAsk::Never;
  // The fixed port asked for by its place in the list as it was shown.
  int FixedHandle = -1;
  if (PortItem >= 2 && PortItem - 2 < static_cast<int>(KnownPorts.size()))
    FixedHandle = KnownPorts[static_cast<std::size_t>(PortItem - 2)].Handle;
  const std::vector<TWebPortInfo> Infos = Host.ListPorts(Ask);
  const std::vector<std::pair<std::string, int>> Names = PortNames(Infos);
  std::map<std::string, int> Map(Names.begin(), Names.end());
  S.PortList.clear();
  for (const auto &[Name, Handle] : Names)
    S.PortList.push_back(Name);
  if (PortItem == 0) {
    if (Names.empty())
      return false;
    Lnk.SetPortChoice(TPortChoice::AutoScan());
    UpdatePort.clear();
  } else if (PortItem == 1) {
    if (Names.empty())
      return false;
    Lnk.SetPortChoice(TPortChoice::Fixed(Names.front().first));
    UpdatePort = Names.front().first;
    // The port chosen is one allowed from now on.
    if (std::none_of(KnownPorts.begin(), KnownPorts.end(),
                     [&](const TWebPortInfo &P) { return P.Handle == Infos.front().Handle; }))
      KnownPorts.push_back(Infos.front());
  } else {
    // The port as it was listed; when the browser no longer offers it, its
    // opening fails as a port that is not there.
    std::string Name;
    for (const auto &[N, Handle] : PortNames(KnownPorts))
      if (Handle == FixedHandle)
        Name = N;
    if (Name.empty())
      return false;
    Lnk.SetPortChoice(TPortChoice::Fixed(Name));
    UpdatePort = Name;
  }
  SerialPort.SetPorts(std::move(Map));
  return true;
}

void TWebFront::Exit() {
  SyncClock();
  Dirty = true;
  // Exit is not offered while the server is being reprogrammed.
  if (!LanguagePage && S.Step == stProgramming) {
    Settle();
    return;
  }
  EndWizard(TWebText::Ended);
  Settle();
}

void TWebFront::EndWizard(TWebText Word) {
  Lnk.Stop();
  S.Step = stConnectPrompt;
  LanguagePage = true;
  Note = Word;
  Demo = false;
  ReasonLine.clear();
  SlowNotice.clear();
  PromptReason.reset();
  ProgressPos = 0;
  TimeLeft.clear();
  UpdateSince = -1;
  ProgrammingSince = -1;
}

std::vector<std::pair<std::string, int>> TWebFront::PortNames(const std::vector<TWebPortInfo> &Infos) const {
  std::vector<std::pair<std::string, int>> Names;
  std::map<std::string, int> Seen;
  for (const TWebPortInfo &P : Infos) {
    std::string Name;
    if (P.UsbVendor >= 0 && P.UsbProduct >= 0) {
      char Buf[24];
      std::snprintf(Buf, sizeof Buf, "USB %04x:%04x", static_cast<unsigned>(P.UsbVendor) & 0xFFFFu,
                    static_cast<unsigned>(P.UsbProduct) & 0xFFFFu);
      Name = Buf;
    } else {
      Name = WebText(TWebText::SerialPortN, LangIdx, {{'N', std::to_string(P.Handle + 1)}});
    }
    // Two adapters of one kind: the second is "(2)".
    const int N = ++Seen[Name];
    if (N > 1)
      Name += " (" + std::to_string(N) + ")";
    Names.emplace_back(Name, P.Handle);
  }
  return Names;
}

void TWebFront::RefreshKnownPorts() {
  KnownPorts = Host.ListPorts(TPortAsk::Never);
  if (PortItem >= 2 + static_cast<int>(KnownPorts.size()))
    PortItem = 0;
}

// ------------------------------------------------------------ release files

void TWebFront::SetRelease(const TFwImage &NewImage, std::string NewSource, std::optional<bool> NewSigned,
                           std::string NewSigner) {
  Image = NewImage;
  Source = std::move(NewSource);
  Signed = NewSigned;
  Signer = std::move(NewSigner);
  ImageHash = ImageHashOf(Image);
}

std::string TWebFront::ReleaseTitle() const { return Cp1252ToUtf8(ImageTitle(Image)); }

void TWebFront::FilesBegin() { Files.clear(); }

void TWebFront::FileAdd(const std::string &Name, std::string Bytes, bool TooLarge, bool Unreadable) {
  // One choice is a release file and its signature: a few files at most.
  if (Files.size() < 16)
    Files.push_back({Name, std::move(Bytes), TooLarge, Unreadable});
}

void TWebFront::FilesEnd() {
  SyncClock();
  Dirty = true;
  std::vector<TFile> Chosen = std::move(Files);
  Files.clear();
  if (Running() || Chosen.empty()) {
    Settle();
    return;
  }
  // The release file: the first that is not a signature; its signature:
  // the file of its name with ".minisig", or the only signature chosen.
  const TFile *Hex = nullptr;
  std::vector<const TFile *> Sigs;
  for (const TFile &F : Chosen) {
    if (EndsWith(F.Name, ".minisig"))
      Sigs.push_back(&F);
    else if (!Hex)
      Hex = &F;
  }
  auto Refuse = [&](TWebText Why, const TWebFill &Fill) {
    FirmwareStatus = WebText(Why, LangIdx, Fill) + ". " + WebText(TWebText::NothingSent, LangIdx);
    FileStatus.clear();
    Settle();
  };
  if (!Hex) {
    Refuse(TWebText::SigOnly, {{'F', OneLine(Sigs.front()->Name)}});
    return;
  }
  const std::string Name = OneLine(Hex->Name);
  if (Hex->TooLarge)
    return Refuse(TWebText::TooLarge, {{'F', Name}});
  if (Hex->Unreadable)
    return Refuse(TWebText::Unreadable, {{'F', Name}});
  const TFile *Sig = nullptr;
  for (const TFile *C : Sigs)
    if (C->Name == Hex->Name + ".minisig")
      Sig = C;
  if (!Sig && Sigs.size() == 1)
    Sig = Sigs.front();

  // As xedo-update --firmware: the HEX checks, then the signature.
  TFwImage NewImage = TFwImage::Blank();
  THexError Error;
  if (!ParseImageHex(Hex->Bytes, Hex->Name, NewImage, Error)) {
    // The reader's words, with the line and the address where it stopped.
    std::string Words;
    if (Error.Line > 0)
      Words += "line " + std::to_string(Error.Line) + ": ";
    if (Error.Address >= 0) {
      char Buf[32];
      std::snprintf(Buf, sizeof Buf, "address 0x%04lX: ", static_cast<unsigned long>(Error.Address));
      Words += Buf;
    }
    Words += Error.Message;
    return Refuse(TWebText::HexRefused, {{'F', Name}, {'D', OneLine(Words)}});
  }
  if (Sig && (Sig->TooLarge || Sig->Unreadable))
    return Refuse(TWebText::SigUnreadable, {{'F', Name}});
  const std::string SigText = Sig ? Sig->Bytes : std::string();
  const TSignatureCheck Check = CheckSignature(Hex->Bytes, Sig ? &SigText : nullptr, ReleaseKeys());
  switch (Check.State) {
  case TSignatureState::None:
    return Refuse(TWebText::NotSigned, {{'F', Name}});
  case TSignatureState::Unchecked:
    return Refuse(TWebText::CannotCheck, {{'F', Name}});
  case TSignatureState::Bad:
    switch (Check.ProblemKind) {
    case TSignatureProblem::UnknownKey:
      return Refuse(TWebText::SigUnknownKey, {{'F', Name}, {'K', Check.KeyId}});
    case TSignatureProblem::Mismatch:
      return Refuse(TWebText::SigMismatch, {{'F', Name}, {'K', Check.KeyId}});
    case TSignatureProblem::CommentChanged: return Refuse(TWebText::SigComment, {{'F', Name}});
    case TSignatureProblem::Unreadable: return Refuse(TWebText::SigUnreadable, {{'F', Name}});
    case TSignatureProblem::Malformed:
    case TSignatureProblem::None: break;
    }
    return Refuse(TWebText::SigMalformed, {{'F', Name}, {'D', OneLine(Check.Problem)}});
  case TSignatureState::Verified:
    break;
  }
  // The history names the key by its id, as xedo-update's does.
  SetRelease(NewImage, Name, true, Check.KeyId);
  FirmwareStatus.clear();
  FileStatus = WebText(TWebText::FileVerified, LangIdx,
                       {{'F', Name},
                        {'T', ReleaseTitle()},
                        {'S', EscapedText(Check.Signer)},
                        {'K', Check.KeyId},
                        {'C', EscapedText(Check.TrustedComment)}});
  Settle();
}

void TWebFront::UseBuiltIn() {
  SyncClock();
  Dirty = true;
  if (!Running()) {
    SetRelease(FwImage, "built-in", std::nullopt, {});
    FirmwareStatus.clear();
    FileStatus.clear();
  }
  Settle();
}

// ------------------------------------------------------------ the history and the trace

void TWebFront::HistoryLoaded(const std::vector<std::string> &Lines) {
  for (const std::string &L : Lines) {
    THistoryFields F;
    std::string Error;
    if (ReadHistoryLine(L, F, Error))
      Records.push_back(std::move(F));
    if (Records.size() > MaxHistoryShown)
      Records.pop_front();
  }
  LastHistory = BuildHistory();
  Host.RenderHistory(LastHistory);
}

void TWebFront::RecordUpdate(const char *Outcome, const TFailure &Failure, bool Interrupted) {
  THistoryFields R;
  R.Time = HistoryTimeText(Host.WallMs());
  R.Program = WebProgramName;
  R.Version = XEDO_VERSION;
  R.Host = OneLine(Browser);
  R.Firmware = ReleaseTitle();
  R.Source = Source;
  R.ImageSha256 = ImageHash;
  R.DurationMs = UpdateSince >= 0 ? static_cast<long long>(Host.NowMs() - UpdateSince) : -1;
  const TFailure &Reached = Lnk.AttemptFailure();
  const std::string OutcomeText = Outcome;
  if (OutcomeText == "not-found") {
    // No server: the port only when one was chosen rather than scanned.
    R.Port = UpdatePort;
    R.Identity = Failure.Identity;
  } else {
    R.Port = Reached.Port;
    R.Identity = Reached.Identity;
  }
  R.Outcome = OutcomeText;
  if (Interrupted) {
    R.Reason = "interrupted";
  } else {
    R.Reason = ReasonName(Failure.Reason);
    if (OutcomeText != "updated" && Failure.Reason != TReason::None)
      R.Phase = PhaseName(Failure.Phase);
  }
  if (OutcomeText != "updated")
    R.Block = Failure.Address;
  R.Signed = Signed;
  R.Signer = Signer;
  UpdateSince = -1;
  Host.KeepRecord(HistoryLine(R));
  Records.push_back(std::move(R));
  if (Records.size() > MaxHistoryShown)
    Records.pop_front();
  LastHistory = BuildHistory();
  Host.RenderHistory(LastHistory);
}

void TWebFront::KeepTraceLine(const std::string &L) {
  TraceLines += L;
  TraceLines += '\n';
  if (TraceLines.size() <= MaxTraceBytes)
    return;
  // The newest half stays; the lines before it are counted.
  std::size_t Cut = TraceLines.find('\n', TraceLines.size() - MaxTraceBytes / 2);
  if (Cut == std::string::npos)
    Cut = TraceLines.size() - 1;
  TraceDropped += static_cast<std::size_t>(std::count(TraceLines.begin(), TraceLines.begin() + Cut + 1, '\n'));
  TraceLines.erase(0, Cut + 1);
}

std::string TWebFront::TraceText() const {
  if (TraceDropped == 0)
    return TraceLines;
  return "(" + std::to_string(TraceDropped) + " earlier lines left out)\n" + TraceLines;
}

// ------------------------------------------------------------ the page's events

void TWebFront::SyncClock() {
  const double Ms = Host.NowMs() - SimEpoch;
  const auto Us = static_cast<std::uint64_t>(Ms > 0 ? Ms * 1000.0 : 0.0);
  if (Us > SimClock.NowUs)
    SimClock.NowUs = Us;
}

void TWebFront::Tick(unsigned Gen) {
  SyncClock();
  if (Ticker->Takes(Gen))
    Lnk.DoTmr();
  Settle();
}

void TWebFront::Wake() {
  SyncClock();
  if (Line->Uses(SimPort) && SimPort.Deliver())
    Line->Raise();
  Settle();
}

void TWebFront::Arrived(int Session) {
  SyncClock();
  SerialPort.Arrived(Session);
  Settle();
}

void TWebFront::PortsChanged() {
  SyncClock();
  if (CanReachPorts && LanguagePage) {
    RefreshKnownPorts();
    Dirty = true;
  }
  Settle();
}

void TWebFront::PageGone() {
  // A page closed while the server is being reprogrammed: the update ends
  // here, as the window's does when it is closed.
  if (!LanguagePage && S.Step == stProgramming && UpdateSince >= 0)
    RecordUpdate("error", Lnk.AttemptFailure(), true);
  Lnk.Stop();
}

// ------------------------------------------------------------ what the link shows

void TWebFront::OnStep(std::uint8_t Step) {
  Dirty = true;
  // The server's answers are timed while it is being programmed.
  if (Step != stProgramming) {
    Line->Pace.End();
    ProgrammingSince = -1;
    TimeLeft.clear();
  } else if (!Line->Pace.IsTiming()) {
    Line->Pace.Begin();
    ProgrammingSince = Host.NowMs();
  }
  ProgressPos = 0;
  if (Step != stError && Step != stNotFound)
    ReasonLine.clear();
  if (Step != stProgramming)
    SlowNotice.clear();
  if (Step == stSuccess) {
    RecordUpdate("updated", TFailure{}, false);
  } else if (Step == stError) {
    RecordUpdate("error", Shown, false);
    ReasonLine = ReasonText(Shown, LangIdx);
  } else if (Step == stNotFound) {
    RecordUpdate("not-found", Shown, false);
    ReasonLine = ReasonText(Shown, LangIdx);
  }
}

void TWebFront::OnProgressMax(int Max) {
  ProgressMax = Max;
  Dirty = true;
}

void TWebFront::OnProgress(int Pos) {
  ProgressPos = Pos;
  Dirty = true;
  if (ProgrammingSince >= 0 && Pos > 0 && ProgressMax > Pos) {
    const double Elapsed = Host.NowMs() - ProgrammingSince;
    const auto Left = static_cast<long long>(Elapsed * (ProgressMax - Pos) / Pos);
    TimeLeft = WebText(TWebText::TimeLeft, LangIdx, {{'T', SlowDuration(Left)}});
  }
}

void TWebFront::Settle() {
  if (Line->SlowDue) {
    Line->SlowDue = false;
    if (S.Step == stProgramming && SlowNotice.empty()) {
      // The browser tells nothing of what holds the answers: no fix to name.
      const TSlowLine Notice{Line->Pace.Notice(), TLineHold{THoldFix::Unknown, Lnk.AttemptFailure().Port, -1}};
      SlowNotice = SlowLineText(Notice, LangIdx);
      Dirty = true;
    }
  }
  // The simulated server's next answer.
  if (Line->Uses(SimPort)) {
    const std::uint64_t Due = SimPort.NextArrivalUs();
    if (Due != std::numeric_limits<std::uint64_t>::max())
      Host.WakeAt(SimEpoch + static_cast<double>(Due) / 1000.0);
  }
  if (!Dirty && Lnk.AttemptFailure().Identity == ShownIdentity)
    return;
  Dirty = false;
  ShownIdentity = Lnk.AttemptFailure().Identity;
  std::string View = BuildView();
  if (View != LastView) {
    LastView = std::move(View);
    Host.Render(LastView);
  }
}

// ------------------------------------------------------------ the view

std::string TWebFront::BuildView() const {
  const std::uint8_t Step = S.Step < StepCount ? S.Step : static_cast<std::uint8_t>(stError);
  const bool Unsupported = !CanReachPorts;
  TJson J;
  J.Begin();
  J.Field("page", std::string(LanguagePage ? "language" : "wizard"));
  J.Field("step", std::string(LanguagePage ? "language" : StepNames[Step]));
  J.Field("title", ReleaseTitle());
  J.Field("lang", static_cast<long long>(LangIdx));
  std::vector<std::string> Langs;
  for (unsigned L = 0; L <= 0xFF; ++L) {
    const std::string Name = LangText(static_cast<std::uint8_t>(L), liLangName);
    if (Name.empty())
      break;
    Langs.push_back(TableText(Name));
  }
  J.Key("langs").List(Langs);
  // The language list's caption never changes (the window's "Language ").
  J.Field("langCaption", std::string("Language"));

  const auto Button = [&](const char *Key, std::uint8_t Item, bool Enabled, bool Focus) {
    const TCaption C = Caption(LangText(LangIdx, Item));
    J.Key(Key).Begin().Field("text", C.Text).Field("key", C.Key).Field("enabled", Enabled).Field("focus", Focus).End();
  };
  const bool Prog = !LanguagePage && Step == stProgramming;
  Button("next", liNextCaption, NextEnabled(), !LanguagePage && Step > stConnectPrompt && NextEnabled());
  Button("exit", liExitCaption, !Prog, false);
  const TCaption Adv = Caption(LangText(LangIdx, liAdvCaption));
  J.Key("advanced").Begin().Field("text", Adv.Text).Field("key", Adv.Key).Field("checked", Advanced).End();
  const TCaption PortCap = Caption(LangText(LangIdx, liPortCaption));
  J.Key("portCaption").Begin().Field("text", PortCap.Text).Field("key", PortCap.Key).End();
  std::vector<std::string> Items{TableText(LangText(LangIdx, liAutoScan)), WebText(TWebText::ChoosePort, LangIdx)};
  for (const auto &[Name, Handle] : PortNames(KnownPorts))
    Items.push_back(Name);
  J.Key("ports").List(Items);
  J.Field("portItem", static_cast<long long>(PortItem));

  J.Field("instr", LanguagePage ? std::string() : TableText(LangText(LangIdx, StepText(Step))));
  std::string Reason;
  if (!LanguagePage) {
    if (Step == stConnectPrompt && PromptReason)
      Reason = WebText(*PromptReason, LangIdx);
    else if (Step == stError || Step == stNotFound)
      Reason = ReasonLine;
  }
  J.Field("reason", Reason);
  J.Field("notice", !LanguagePage && Step == stProgramming ? SlowNotice : std::string());
  const std::string &Identity = Lnk.AttemptFailure().Identity;
  J.Field("identity", !LanguagePage && !Identity.empty() && Step != stConnectPrompt
                          ? WebText(TWebText::ServerFound, LangIdx, {{'I', EscapedBytes(Identity)}})
                          : std::string());
  J.Field("note", LanguagePage && Note ? WebText(*Note, LangIdx) : std::string());
  J.Key("progress")
      .Begin()
      .Field("visible", Prog)
      .Field("pos", static_cast<long long>(ProgressPos))
      .Field("max", static_cast<long long>(ProgressMax > 0 ? ProgressMax : 100))
      .End();
  J.Field("timeleft", Prog ? TimeLeft : std::string());
  J.Key("demo")
      .Begin()
      .Field("text", WebText(TWebText::Demo, LangIdx))
      .Field("on", Demo)
      .Field("enabled", !Running() || LanguagePage)
      .End();
  J.Field("demoNote", Demo ? WebText(TWebText::DemoNote, LangIdx) : std::string());

  std::string Status = FirmwareStatus;
  if (Status.empty())
    Status = FileStatus.empty() || Source == "built-in"
                 ? WebText(TWebText::BuiltIn, LangIdx, {{'T', ReleaseTitle()}})
                 : FileStatus;
  J.Key("firmware")
      .Begin()
      .Field("caption", WebText(TWebText::ReleaseCaption, LangIdx))
      .Field("status", Status)
      .Field("refused", !FirmwareStatus.empty())
      .Field("choose", WebText(TWebText::ChooseFile, LangIdx))
      .Field("builtin", Source == "built-in" && FirmwareStatus.empty())
      .Field("enabled", !Running() || LanguagePage)
      .Field("useBuiltIn", WebText(TWebText::UseBuiltIn, LangIdx))
      .End();
  J.Key("trace")
      .Begin()
      .Field("text", WebText(TWebText::SaveTrace, LangIdx))
      .Field("enabled", !LanguagePage && (Step == stError || Step == stNotFound) && !TraceLines.empty())
      .End();
  J.Field("protect", Prog);
  J.Field("wizard", CanReachPorts || Demo);
  if (Unsupported) {
    J.Key("unsupported")
        .Begin()
        .Field("title", WebText(TWebText::UnsupportedTitle, LangIdx))
        .Field("text", WebText(SecurePage ? TWebText::NoWebSerial : TWebText::NotSecure, LangIdx))
        .Field("programs", WebText(TWebText::ProgramsToo, LangIdx))
        .Field("demo", WebText(TWebText::DemoStill, LangIdx))
        .End();
  } else {
    J.Key("unsupported").Null();
  }
  J.Field("thirdParty", WebText(TWebText::ThirdParty, LangIdx));
  J.Field("progressName", OwnText(TOwnText::otProgress, LangIdx));
  J.End();
  return J.Text();
}

std::string TWebFront::BuildHistory() const {
  std::vector<std::string> Items;
  for (auto It = Records.rbegin(); It != Records.rend(); ++It) {
    const THistoryFields &R = *It;
    // "2024-05-01 12:30:05 UTC"
    std::string When = R.Time.substr(0, 19);
    if (When.size() == 19 && When[10] == 'T')
      When[10] = ' ';
    When += " UTC";
    const TWebText Word = R.Reason == "interrupted" ? TWebText::OutcomeInterrupted
                          : R.Outcome == "updated"  ? TWebText::OutcomeUpdated
                          : R.Outcome == "not-found" ? TWebText::OutcomeNotFound
                                                     : TWebText::OutcomeError;
    std::string Text = When + " · " + WebText(Word, LangIdx);
    if (!R.Port.empty())
      Text += " · " + R.Port;
    Text += " · " + R.Firmware;
    if (R.Outcome != "updated" && R.Reason != "interrupted" && !R.Port.empty()) {
      TFailure F;
      F.Reason = ReasonOfName(R.Reason);
      F.Phase = PhaseOfName(R.Phase);
      F.Port = R.Port;
      F.Address = R.Block;
      const std::string Why = ReasonText(F, LangIdx);
      if (!Why.empty())
        Text += " · " + Why;
    }
    Items.push_back(OneLine(Text));
  }
  TJson J;
  J.Begin()
      .Field("caption", WebText(TWebText::HistoryCaption, LangIdx))
      .Field("empty", WebText(TWebText::HistoryEmpty, LangIdx))
      .Field("save", WebText(TWebText::SaveHistory, LangIdx));
  J.Key("items").List(Items);
  J.End();
  return J.Text();
}
