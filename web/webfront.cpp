// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
#include "webfront.h"

#include "identity.h"
#include "ihex.h"
#include "releasefile.h"
#include "imagehash.h"
#include "langtexts.h"
#include "reasontexts.h"
#include "record.h"
#include "releasekeys.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <map>

#ifndef XEDO_VERSION
// The build may define this itself; the fallback applies only when it does not. RecordUpdate
// writes the text into each history record as the program's version.
#define XEDO_VERSION "0"
#endif

namespace {

// Indexed by the session's step number, so the order must follow the step constants. BuildView
// turns a step outside the table into stError before it looks here.
constexpr const char *StepNames[StepCount] = {
    "stError", "stConnectPrompt", "stConnecting", "stProgramming", "stSuccess", "stClosing", "stNotFound",
};

// A text of the table as the page shows it: UTF-8, each carriage return a
// line break.
std::string TableText(const std::string &Cp1252) {
  // The conversion comes first and the replacement is still sound: in UTF-8 each byte of a
  // character beyond ASCII is 0x80 or more, so a '\r' byte is a real carriage return.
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
// "E&xit" gives the text "Exit" and the key "x"; "A && B" gives "A & B" and no key. Only the first
// marked letter becomes the key; a later single "&", or one at the very end, is just dropped.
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
      // Steps over the second "&" of the pair, which would otherwise be read as a marker for the
      // letter after it.
      ++I;
    } else if (I + 1 < Text.size() && C.Key.empty() && static_cast<unsigned char>(Text[I + 1]) < 0x80) {
      // Only an ASCII letter can be the key: a single byte of a longer UTF-8 character would not
      // be valid text in the view. The letter itself is added to Text on the next round.
      C.Key = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(Text[I + 1]))));
    }
  }
  return C;
}

// The view keeps its keys in the order it lists them (webfront.h).
using TJson = nlohmann::ordered_json;

// Turns a name stored in a history record back into its value by trying each in turn. LineLost
// must stay the last value and the values must have no gaps, or later reasons are not found. An
// unknown name gives None.
TReason ReasonOfName(const std::string &Name) {
  for (int R = 0; R <= static_cast<int>(TReason::LineLost); ++R)
    if (Name == ReasonName(static_cast<TReason>(R)))
      return static_cast<TReason>(R);
  return TReason::None;
}

// The same search for the phase, with Finishing as the last value; an unknown name gives Opening.
TPhase PhaseOfName(const std::string &Name) {
  for (int P = 0; P <= static_cast<int>(TPhase::Finishing); ++P)
    if (Name == PhaseName(static_cast<TPhase>(P)))
      return static_cast<TPhase>(P);
  return TPhase::Opening;
}

// Ignores the case of ASCII letters, so "FW.HEX.MINISIG" counts as a signature file. The length
// test must come first: without it the unsigned subtraction in the loop would wrap for a short
// name.
bool EndsWith(const std::string &Text, const std::string &End) {
  if (Text.size() < End.size())
    return false;
  for (std::size_t I = 0; I < End.size(); ++I)
    if (std::tolower(static_cast<unsigned char>(Text[Text.size() - End.size() + I])) !=
        std::tolower(static_cast<unsigned char>(End[I])))
      return false;
  return true;
}

} // namespace

// ------------------------------------------------------------ the line and the ticker

// The page's clock, as the session reads it.
class TWebFront::TPageClock : public TClock {
public:
  explicit TPageClock(TWebHost &Host) : Host(Host) {}
  std::int64_t NowUs() const override { return static_cast<std::int64_t>(Host.NowMs() * 1000.0); }

private:
  TWebHost &Host;
};

// The 50 ms ticker: the page's timer, its ticks tagged by the start they
// belong to, so that a tick still on its way after a stop or a fresh start
// is not taken.
class TWebFront::TPageTicker : public ::TTicker {
public:
  explicit TPageTicker(TWebHost &Host) : Host(Host) {}
  // A second Start while the ticker runs changes nothing, so the ticks already on their way keep
  // their valid tag.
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
  // After Start, Stop and Start the current tag is 2: a late tick tagged 1 is refused, and between
  // Stop and the second Start every tick is.
  bool Takes(unsigned TickGen) const { return On && TickGen == Gen; }

private:
  TWebHost &Host;
  bool On = false;
  unsigned Gen = 0;
};

// ------------------------------------------------------------ making

std::size_t TWebFront::MaxFileBytes() { return 4u << 20; }

// Members are made in the order the header declares them. The ports, the ticker, the clock and the
// trace must stay declared before Sess, which is given references to them. The trace's functions
// use TraceSince and TraceLines, which are made after Sess, so no line may be traced until the
// constructor body runs. Inside them this->Host is the member; the parameter of the same name is
// not captured.
TWebFront::TWebFront(TWebHost &Host)
    : Host(Host), SerialPort(Host), SimClock(), Server(), SimPort(SimClock, Server),
      Ticker(std::make_unique<TPageTicker>(Host)), Clock(std::make_unique<TPageClock>(Host)),
      Trace([this] { return static_cast<long long>(this->Host.NowMs() - TraceSince); },
            [this](const std::string &L) { KeepTraceLine(L); }),
      Sess(FwImage, SerialPort, *Ticker, *Clock, *this) {
  SimPort.AnswerDelayUs = SimAnswerUs;
  SimPort.ServerDevice.clear();
  Sess.SetTrace(&Trace);
  // The zero point of the simulated clock: SyncClock and Settle convert between page time and
  // simulated time with it.
  SimEpoch = Host.NowMs();
  SetRelease(FwImage, "built-in", std::nullopt, {});
}

// TraceLines is declared after Sess and so is destroyed before it. With the trace detached, the
// session cannot write a line into a string that is already gone while it is being destroyed
// itself.
TWebFront::~TWebFront() { Sess.SetTrace(nullptr); }

// ------------------------------------------------------------ the person's choices

void TWebFront::Start(const std::vector<std::string> &LangTags, const std::string &BrowserName, bool WebSerial,
                      bool Secure) {
  SyncClock();
  Browser = BrowserName;
  CanReachPorts = WebSerial && Secure;
  SecurePage = Secure;
  // The browser's language first when it is one of the table's.
  for (const std::string &Tag : LangTags) {
    // A negative index means the table lacks the tag's language. The first tag that matches wins;
    // when none does, LangIdx keeps its initial 0.
    const int L = LanguageOfTag(Tag);
    if (L >= 0) {
      LangIdx = static_cast<std::uint8_t>(L);
      break;
    }
  }
  Sess.SetLanguage(LangIdx);
  if (CanReachPorts)
    RefreshKnownPorts();
  Dirty = true;
  Settle();
  // Drawn even with no records, because the history's JSON also carries its caption and button
  // text in the chosen language.
  LastHistory = BuildHistory();
  Host.RenderHistory(LastHistory);
}

// Taken only on the first page and only for an index whose language has a name in the table. The
// history is built again because its outcome words and reasons are in the page's language. A
// refused choice changes nothing, and Settle then finds the same view and does not draw.
void TWebFront::ChooseLanguage(int Idx) {
  if (OnLanguagePage() && Idx >= 0 && Idx < static_cast<int>(WebLangCount) &&
      !LangText(static_cast<std::uint8_t>(Idx), liLangName).empty()) {
    LangIdx = static_cast<std::uint8_t>(Idx);
    Sess.SetLanguage(LangIdx);
    LastHistory = BuildHistory();
    Host.RenderHistory(LastHistory);
  }
  Dirty = true;
  Settle();
}

// Turning the option off also returns to auto-scan: ChoosePortItem refuses changes while it is
// off, so a port chosen earlier would otherwise stay in force with no way to change it.
void TWebFront::SetAdvanced(bool On) {
  if (OnLanguagePage()) {
    Advanced = On;
    if (!On)
      PortItem = 0;
  }
  Dirty = true;
  Settle();
}

// Items 0 and 1 are fixed entries and the known ports follow, so with three known ports 0 to 4 are
// valid.
void TWebFront::ChoosePortItem(int Item) {
  if (OnLanguagePage() && Advanced && Item >= 0 && Item < 2 + static_cast<int>(KnownPorts.size()))
    PortItem = Item;
  Dirty = true;
  Settle();
}

void TWebFront::TryDemo() {
  SyncClock();
  Dirty = true;
  if (!Running()) {
    // Must be set before StartScan, since PrepareScan reads it to choose the simulated port. A
    // refused release file stops the demo too, as StartScan tests that first.
    Demo = true;
    Note.reset();
    // From wherever the page rests, to connecting.
    Sess.Rest();
    StartScan();
  }
  Settle();
}

void TWebFront::Next() {
  SyncClock();
  Dirty = true;
  // Without reachable ports the wizard moves only in the demo. The session's own NextEnabled is
  // tested as well, so a click that was already on its way when the button went grey does nothing.
  if (!Sess.View().NextEnabled || (!CanReachPorts && !Demo)) {
    Settle();
    return;
  }
  if (OnLanguagePage()) {
    // The language page gives way to the connection instructions.
    Sess.Next();
    Note.reset();
    Settle();
    return;
  }
  if (Sess.View().Step == stConnectPrompt) {
    StartScan();
  } else {
    // Closing is read after this call because the call may set it. The closing word is chosen
    // before EndWizard runs, which clears Demo.
    Sess.Next();
    // Where the window's program ends, the page goes back to its first page.
    if (Sess.View().Closing)
      EndWizard(Demo ? TWebText::DemoDone : TWebText::Done);
  }
  Settle();
}

// Both checks come before anything is reset, so a refused start keeps the trace of the update
// before it. Sess.Next comes last, when the port, the port list and the port choice are in place.
void TWebFront::StartScan() {
  // Only a release as chosen is sent: nothing after a refused file.
  if (!FirmwareStatus.empty()) {
    Sess.RefusePrompt(WebText(TWebText::ReleaseRefused, LangIdx));
    return;
  }
  if (!PrepareScan()) {
    Sess.RefusePrompt(WebText(TWebText::NoPortChosen, LangIdx));
    return;
  }
  TraceLines.clear();
  TraceDropped = 0;
  // Trace times count from here, so each update's trace starts near 0 ms.
  TraceSince = Host.NowMs();
  Sess.Next();
}

bool TWebFront::PrepareScan() {
  // The simulated server's updates are kept in no history.
  Sess.SetSimulated(Demo);
  if (Demo) {
    const std::string Name = WebText(TWebText::SimulatedServer, LangIdx);
    // The simulated port and the one-entry port list get the same name, so the auto-scan has
    // exactly this port to try.
    SimPort.ServerDevice = Name;
    Sess.UsePort(SimPort);
    Sess.SetPortList({Name});
    Sess.SetPortChoice(TPortChoice::AutoScan());
    return true;
  }
  Sess.UsePort(SerialPort);
  const TPortAsk Ask = PortItem == 0 ? TPortAsk::IfNone : PortItem == 1 ? TPortAsk::Always : TPortAsk::Never;
  // The fixed port asked for by its place in the list as it was shown.
  int FixedHandle = -1;
  if (PortItem >= 2 && PortItem - 2 < static_cast<int>(KnownPorts.size()))
    FixedHandle = KnownPorts[static_cast<std::size_t>(PortItem - 2)].Handle;
  const std::vector<TWebPortInfo> Infos = Host.ListPorts(Ask);
  const std::vector<std::pair<std::string, int>> Names = PortNames(Infos);
  // Names to handles, for SerialPort. This relies on PortNames giving each port a different name;
  // with equal names the map would keep only one of them.
  std::map<std::string, int> Map(Names.begin(), Names.end());
  std::vector<std::string> List;
  for (const auto &[Name, Handle] : Names)
    List.push_back(Name);
  Sess.SetPortList(std::move(List));
  if (PortItem == 0) {
    if (Names.empty())
      return false;
    Sess.SetPortChoice(TPortChoice::AutoScan());
  } else if (PortItem == 1) {
    if (Names.empty())
      return false;
    // PortNames keeps the order of Infos, so the first name and the first info are the same port.
    // It is added to KnownPorts only when its handle is not there yet, which keeps the list free
    // of duplicates.
    Sess.SetPortChoice(TPortChoice::Fixed(Names.front().first));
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
    Sess.SetPortChoice(TPortChoice::Fixed(Name));
  }
  // Reached only when a port choice stands; after a false return SerialPort still has its former
  // names.
  SerialPort.SetPorts(std::move(Map));
  return true;
}

void TWebFront::Exit() {
  SyncClock();
  Dirty = true;
  // Exit is not offered while the server is being reprogrammed.
  if (!Sess.View().ExitEnabled) {
    Settle();
    return;
  }
  EndWizard(TWebText::Ended);
  Settle();
}

// The note stays until Next leaves the first page or a demo starts. With Demo off, Settle asks for
// no more wake-ups and Wake no longer delivers simulated bytes.
void TWebFront::EndWizard(TWebText Word) {
  Sess.Rest(true);
  Note = Word;
  Demo = false;
}

// Two adapters with ids 1234 and abcd become "USB 1234:abcd" and "USB 1234:abcd (2)". A port
// without USB ids is numbered from its handle, so handle 0 is shown as 1. These names depend on
// the language, so the handle is what identifies a port across calls.
std::vector<std::pair<std::string, int>> TWebFront::PortNames(const std::vector<TWebPortInfo> &Infos) const {
  std::vector<std::pair<std::string, int>> Names;
  std::map<std::string, int> Seen;
  for (const TWebPortInfo &P : Infos) {
    std::string Name;
    if (P.UsbVendor >= 0 && P.UsbProduct >= 0) {
      char Buf[24];
      // The masks hold each id to four hex digits, so the text is 13 characters plus the end mark
      // and fits Buf.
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

// An item past the end of the new list falls back to auto-scan: with item 3 chosen and one port
// left, 3 is not below 2 + 1 and becomes 0.
void TWebFront::RefreshKnownPorts() {
  KnownPorts = Host.ListPorts(TPortAsk::Never);
  if (PortItem >= 2 + static_cast<int>(KnownPorts.size()))
    PortItem = 0;
}

// ------------------------------------------------------------ release files

void TWebFront::SetRelease(const TFwImage &NewImage, std::string NewSource, std::optional<bool> NewSigned,
                           std::string NewSigner) {
  Sess.SetRelease(NewImage);
  Source = std::move(NewSource);
  Signed = NewSigned;
  Signer = std::move(NewSigner);
  // Taken from the session's copy, so it must follow Sess.SetRelease. The hash, source and signer
  // change together, and RecordUpdate then describes one release.
  ImageHash = ImageSha256(Sess.Release());
}

std::string TWebFront::ReleaseTitle() const { return Cp1252ToUtf8(ImageTitle(Sess.Release())); }

void TWebFront::FilesBegin() { Files.clear(); }

void TWebFront::FileAdd(const std::string &Name, std::string Bytes, bool TooLarge, bool Unreadable) {
  // One choice is a release file and its signature: a few files at most.
  if (Files.size() < 16)
    Files.push_back({Name, std::move(Bytes), TooLarge, Unreadable});
}

void TWebFront::FilesEnd() {
  SyncClock();
  Dirty = true;
  // Hex, Sigs and Sig below point into this vector, so it must not grow or shrink until the
  // function returns.
  std::vector<TFile> Chosen = std::move(Files);
  Files.clear();
  // While an update runs the choice is dropped whole: the release being sent must not change under
  // the session.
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
  // A non-empty FirmwareStatus is what blocks sending: StartScan refuses until a good file or
  // UseBuiltIn clears it. The session keeps its former release meanwhile, so the title does not
  // change.
  auto Refuse = [&](TWebText Why, const TWebFill &Fill) {
    FirmwareStatus = WebText(Why, LangIdx, Fill) + ". " + WebText(TWebText::NothingSent, LangIdx);
    FileStatus.clear();
    Settle();
  };
  if (!Hex) {
    // Sigs cannot be empty here: at least one file was chosen, and none of them was taken as the
    // release file.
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
  // With "a.hex", "a.hex.minisig" wins over "b.hex.minisig"; a lone "b.hex.minisig" is tried
  // anyway, and the check decides. Two signatures that both have other names leave Sig null, which
  // counts as no signature.
  if (!Sig && Sigs.size() == 1)
    Sig = Sigs.front();

  // The verdict, as xedo-update --firmware --require-signed gives it: the
  // page sends only a release signed by a release key. A signature the
  // browser could not read is one that does not hold.
  TSignatureCheck Signature;
  if (Sig && (Sig->TooLarge || Sig->Unreadable)) {
    Signature.State = TSignatureState::Bad;
    Signature.ProblemKind = TSignatureProblem::Unreadable;
    Signature.Problem = "the signature could not be read";
  } else {
    const std::string SigText = Sig ? Sig->Bytes : std::string();
    // A null pointer says that no signature was chosen, while a chosen but empty file passes an
    // empty text, so the two cases stay apart.
    Signature = CheckSignature(Hex->Bytes, Sig ? &SigText : nullptr, ReleaseKeys());
  }
  const TReleaseVerdict Verdict = JudgeRelease(Hex->Bytes, Hex->Name, Signature, TSignaturePolicy::Required);
  const TSignatureCheck &Check = Verdict.Signature;
  switch (Verdict.Refusal) {
  case TReleaseRefusal::None:
    break;
  case TReleaseRefusal::HexRefused: {
    // The reader's words, with the line where it stopped.
    const std::string Line = Verdict.Hex.Line > 0 ? "line " + std::to_string(Verdict.Hex.Line) + ": " : std::string();
    return Refuse(TWebText::HexRefused, {{'F', Name}, {'D', OneLine(Line + HexRefusalWords(Verdict.Hex))}});
  }
  case TReleaseRefusal::NotSigned:
    return Refuse(TWebText::NotSigned, {{'F', Name}});
  case TReleaseRefusal::CannotCheck:
    return Refuse(TWebText::CannotCheck, {{'F', Name}});
  case TReleaseRefusal::BadSignature:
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
    // Reached for Malformed and for None, the two kinds without a sentence of their own; the
    // check's own words go into the text instead.
    return Refuse(TWebText::SigMalformed, {{'F', Name}, {'D', OneLine(Check.Problem)}});
  }
  // Only here, past each refusal, does the session's release change. The status text is built
  // after SetRelease because ReleaseTitle reads the release from the session.
  const TFwImage &NewImage = Verdict.Image;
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
    // No value for Signed, as opposed to true or false, since no signature check was made for the
    // built-in release.
    SetRelease(FwImage, "built-in", std::nullopt, {});
    FirmwareStatus.clear();
    FileStatus.clear();
  }
  Settle();
}

// ------------------------------------------------------------ the history and the trace

void TWebFront::HistoryLoaded(const std::vector<std::string> &Lines) {
  // A line that cannot be read is skipped and the rest still load. The lines come oldest first, so
  // dropping from the front keeps the newest MaxHistoryShown records.
  for (const std::string &L : Lines) {
    THistoryRecord F;
    std::string Error;
    if (ReadHistoryLine(L, F, Error))
      Records.push_back(std::move(F));
    if (Records.size() > MaxHistoryShown)
      Records.pop_front();
  }
  LastHistory = BuildHistory();
  Host.RenderHistory(LastHistory);
}

void TWebFront::RecordUpdate(const TOutcome &Outcome) {
  THistoryRecord Template;
  Template.Time = HistoryTimeText(Host.WallMs());
  Template.Program = WebProgramName;
  Template.Version = XEDO_VERSION;
  Template.Host = OneLine(Browser);
  Template.Firmware = ReleaseTitle();
  Template.Source = Source;
  Template.ImageSha256 = ImageHash;
  Template.Signed = Signed;
  Template.Signer = Signer;
  // An empty result means this outcome is not to be recorded, and then neither the browser's
  // history nor the shown one changes.
  std::optional<THistoryRecord> R = HistoryRecordOf(Outcome, std::move(Template));
  if (!R)
    return;
  // The line must be made before the record is moved into Records on the next line.
  Host.KeepRecord(HistoryLine(*R));
  Records.push_back(std::move(*R));
  if (Records.size() > MaxHistoryShown)
    Records.pop_front();
  LastHistory = BuildHistory();
  Host.RenderHistory(LastHistory);
}

// Cutting to half the limit rather than just below it makes the costly erase rare: after a cut,
// about 4 MiB of new text must come in before the next one. The cut falls just after a line break,
// so the kept text starts with a whole line.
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
  // With SimEpoch at 1000 ms, a page time of 1500.5 ms sets the simulated clock to 500500 µs. The
  // clock is only moved forward, so a page time behind it leaves it as it is.
  const double Ms = Host.NowMs() - SimEpoch;
  const auto Us = static_cast<std::uint64_t>(Ms > 0 ? Ms * 1000.0 : 0.0);
  if (Us > SimClock.NowUs)
    SimClock.NowUs = Us;
}

// A tick with an old tag does not reach the session, but the view is still settled.
void TWebFront::Tick(unsigned Gen) {
  SyncClock();
  if (Ticker->Takes(Gen))
    Sess.Tick();
  Settle();
}

void TWebFront::Wake() {
  SyncClock();
  // The session is told only when bytes were really delivered. A wake-up asked for before the demo
  // ended finds Demo false and does nothing here.
  if (Demo && SimPort.Deliver())
    Sess.Arrived();
  Settle();
}

void TWebFront::Arrived(int Session) {
  SyncClock();
  SerialPort.Arrived(Session);
  Settle();
}

// Off the first page the list is left alone, because PortItem is a place in it and must still mean
// the port the person picked when the scan starts.
void TWebFront::PortsChanged() {
  SyncClock();
  if (CanReachPorts && OnLanguagePage()) {
    RefreshKnownPorts();
    Dirty = true;
  }
  Settle();
}

void TWebFront::PageGone() {
  // A page closed while the server is being reprogrammed: the update ends
  // here (and is recorded), as the window's does when it is closed.
  Sess.Close();
}

// ------------------------------------------------------------ what the page shows now

void TWebFront::Settle() {
  // The simulated server's next answer.
  if (Demo) {
    // This comes before the Dirty test: an answer can be due while nothing on the page has
    // changed, and without the wake-up the simulated update would stall. The largest value means
    // that nothing is due. A Due of 500500 µs with SimEpoch at 1000 asks for 1500.5 ms.
    const std::uint64_t Due = SimPort.NextArrivalUs();
    if (Due != std::numeric_limits<std::uint64_t>::max())
      Host.WakeAt(SimEpoch + static_cast<double>(Due) / 1000.0);
  }
  if (!Dirty)
    return;
  // Cleared before the view is built and drawn, so a change reported during the drawing is kept
  // for the next Settle.
  Dirty = false;
  std::string View = BuildView();
  if (View != LastView) {
    // Stored before Render, so View() already returns the new text if the host asks for it while
    // drawing.
    LastView = std::move(View);
    Host.Render(LastView);
  }
}

// ------------------------------------------------------------ the view

std::string TWebFront::BuildView() const {
  // The session's view, painted; the page's own parts beside it.
  const TSessionView &V = Sess.View();
  const bool LanguagePage = V.LanguagePage;
  const std::uint8_t Step = V.Step < StepCount ? V.Step : static_cast<std::uint8_t>(stError);
  TJson J = TJson::object();
  J["page"] = LanguagePage ? "language" : "wizard";
  J["step"] = LanguagePage ? "language" : StepNames[Step];
  J["title"] = ReleaseTitle();
  J["lang"] = LangIdx;
  TJson Langs = TJson::array();
  // The names end at the first empty one, and a name's place in the list is the index
  // ChooseLanguage takes. The counter is wider than a byte because a byte could never pass 0xFF to
  // end the loop.
  for (unsigned L = 0; L <= 0xFF; ++L) {
    const std::string Name = LangText(static_cast<std::uint8_t>(L), liLangName);
    if (Name.empty())
      break;
    Langs.push_back(TableText(Name));
  }
  J["langs"] = std::move(Langs);
  // The language list's caption never changes (the window's "Language ").
  J["langCaption"] = "Language";

  const auto Button = [&](std::uint8_t Item, bool Enabled, bool Focus) {
    const TCaption C = Caption(LangText(LangIdx, Item));
    return TJson{{"text", C.Text}, {"key", C.Key}, {"enabled", Enabled}, {"focus", Focus}};
  };
  J["next"] = Button(liNextCaption, V.NextEnabled, V.NextFocus);
  J["exit"] = Button(liExitCaption, V.ExitEnabled, false);
  const TCaption Adv = Caption(LangText(LangIdx, liAdvCaption));
  J["advanced"] = {{"text", Adv.Text}, {"key", Adv.Key}, {"checked", Advanced}};
  const TCaption PortCap = Caption(LangText(LangIdx, liPortCaption));
  J["portCaption"] = {{"text", PortCap.Text}, {"key", PortCap.Key}};
  TJson Items = TJson::array({TableText(LangText(LangIdx, liAutoScan)), WebText(TWebText::ChoosePort, LangIdx)});
  for (const auto &[Name, Handle] : PortNames(KnownPorts))
    Items.push_back(Name);
  J["ports"] = std::move(Items);
  J["portItem"] = PortItem;

  // On the first page the session's step texts are blanked; the note, in turn, is shown only
  // there.
  J["instr"] = LanguagePage ? std::string() : V.StepText;
  J["reason"] = LanguagePage ? std::string() : V.Reason;
  J["notice"] = LanguagePage ? std::string() : V.Notice;
  J["identity"] = V.ServerFound;
  J["note"] = LanguagePage && Note ? WebText(*Note, LangIdx) : std::string();
  J["progress"] = {{"visible", V.Progress.Visible}, {"pos", V.Progress.Pos}, {"max", V.Progress.Max}};
  J["timeleft"] = V.Progress.Visible ? V.Progress.Line : std::string();
  J["demo"] = {{"text", WebText(TWebText::Demo, LangIdx)}, {"on", Demo}, {"enabled", !Running() || LanguagePage}};
  J["demoNote"] = Demo ? WebText(TWebText::DemoNote, LangIdx) : std::string();

  // A refusal comes before everything else, then the built-in release's title, then the words for
  // the verified file.
  std::string Status = FirmwareStatus;
  if (Status.empty())
    Status = FileStatus.empty() || Source == "built-in" ? WebText(TWebText::BuiltIn, LangIdx, {{'T', ReleaseTitle()}})
                                                        : FileStatus;
  J["firmware"] = {{"caption", WebText(TWebText::ReleaseCaption, LangIdx)},
                   {"status", Status},
                   {"refused", !FirmwareStatus.empty()},
                   {"choose", WebText(TWebText::ChooseFile, LangIdx)},
                   {"builtin", Source == "built-in" && FirmwareStatus.empty()},
                   {"enabled", !Running() || LanguagePage},
                   {"useBuiltIn", WebText(TWebText::UseBuiltIn, LangIdx)}};
  // The trace can be saved only when the wizard stands on an error or not-found step and at least
  // one line was kept.
  J["trace"] = {{"text", WebText(TWebText::SaveTrace, LangIdx)},
                {"enabled", !LanguagePage && (Step == stError || Step == stNotFound) && !TraceLines.empty()}};
  J["protect"] = V.Protect;
  J["wizard"] = CanReachPorts || Demo;
  if (!CanReachPorts)
    J["unsupported"] = {{"title", WebText(TWebText::UnsupportedTitle, LangIdx)},
                        {"text", WebText(SecurePage ? TWebText::NoWebSerial : TWebText::NotSecure, LangIdx)},
                        {"programs", WebText(TWebText::ProgramsToo, LangIdx)},
                        {"demo", WebText(TWebText::DemoStill, LangIdx)}};
  else
    J["unsupported"] = nullptr;
  J["thirdParty"] = WebText(TWebText::ThirdParty, LangIdx);
  J["progressName"] = OwnText(TOwnText::otProgress, LangIdx);
  // Text from outside, such as a file name, may hold invalid UTF-8. With this handler such bytes
  // become replacement characters; the library's default would throw instead.
  return J.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

std::string TWebFront::BuildHistory() const {
  std::vector<std::string> Items;
  // Records run from oldest to newest, so walking backwards puts the newest first on the page.
  for (auto It = Records.rbegin(); It != Records.rend(); ++It) {
    const THistoryRecord &R = *It;
    // "2024-05-01 12:30:05 UTC"
    std::string When = R.Time.substr(0, 19);
    // The length test guards the index: a shorter time text is shown as it was stored.
    if (When.size() == 19 && When[10] == 'T')
      When[10] = ' ';
    When += " UTC";
    // The reason is tested before the outcome, so an interrupted update is called that whatever
    // outcome its record carries.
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
      // Records store names, not sentences. Turning them back into values lets ReasonText word an
      // old failure in the language shown now.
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
  const TJson J = {{"caption", WebText(TWebText::HistoryCaption, LangIdx)},
                   {"empty", WebText(TWebText::HistoryEmpty, LangIdx)},
                   {"save", WebText(TWebText::SaveHistory, LangIdx)},
                   {"items", Items}};
  return J.dump(-1, ' ', false, TJson::error_handler_t::replace);
}
