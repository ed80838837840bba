// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The web page's wizard: the same link engine (TLink) and the same steps,
// texts and reasons as the window, over the page's serial port or the
// simulated server built into the page, with the page's own extras: a
// release file checked like xedo-update --firmware, the history of updates
// kept by the browser, the line trace, and the protection of an update in
// progress. It decides everything the page shows and hands it over as one
// JSON view (Render); the page's JavaScript only draws it and carries the
// person's clicks and the browser's events in.
//
// Where the window's program would end (Next on success, Exit), the page
// goes back to its first page with a word that the tab may be closed.
//
// The view (Render), every key always there:
//   page        "language" on the first page, else "wizard"
//   step        the step's name as TStep names it ("stConnectPrompt" ...) or
//               "language"
//   title       the title of the release that would be sent
//   lang        the language's index; langs: the languages' own names;
//   langCaption the language list's caption
//   next, exit  {text, key, enabled, focus}: text without "&", key the
//               accelerator letter (lower case, or "")
//   advanced    {text, key, checked}; portCaption {text, key}
//   ports       the port list's items (item 0 auto-scan, item 1 the
//               browser's chooser, then the ports allowed before); portItem
//   instr       the step's text (line breaks as \n); reason; notice;
//   identity    the server reached; note: a word on the first page
//   progress    {visible, pos, max}; timeleft
//   demo        {text, on, enabled}: on while the wizard runs against the
//               simulated server; demoNote
//   firmware    {caption, status, refused, choose, builtin, enabled, useBuiltIn}
//   trace       {text, enabled}
//   protect     true while the server is being reprogrammed
//   wizard      false while the page shows only why it cannot work here
//   unsupported null, or {title, text, programs, demo}; programs: the
//               sentence that the programs work too, its link in [...]
//   thirdParty  the footer link's text; progressName: the progress bar's name
// The history (RenderHistory): {caption, empty, save, items: [text...]},
// newest first.
#pragma once

#include "answerpace.h"
#include "fwimage.h"
#include "historyline.h"
#include "link.h"
#include "mainstate.h"
#include "minisig.h"
#include "simrig.h"
#include "simserver.h"
#include "tracetext.h"
#include "webhost.h"
#include "webport.h"
#include "webtexts.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The program's name in the history.
inline constexpr const char *WebProgramName = "progXEDO-web";

class TWebFront : private TLinkEvents {
public:
  // The trace keeps at most this many bytes of text: the newest lines.
  static constexpr std::size_t MaxTraceBytes = 8u << 20;
  // The history shows the newest records, at most this many.
  static constexpr std::size_t MaxHistoryShown = 200;
  // A release file larger than this is refused without being read.
  static std::size_t MaxFileBytes();
  // The simulated server answers each byte this long after it was sent.
  // None, as xedo-demo's (without --pace): the answer comes as the page's
  // next task, asynchronously as a line's does, and a whole update takes a
  // few seconds. (Paced by the page's timers instead, each answer would
  // take a few milliseconds more than the line's 2.3 ms.)
  static constexpr std::uint64_t SimAnswerUs = 0;

  explicit TWebFront(TWebHost &Host);
  ~TWebFront() override;
  TWebFront(const TWebFront &) = delete;
  TWebFront &operator=(const TWebFront &) = delete;

  // Start-up: the browser's languages (its tags, the most wanted first),
  // its name for itself (the history's host), and whether it can reach
  // serial ports here (Web Serial, in a secure context).
  void Start(const std::vector<std::string> &LangTags, const std::string &Browser, bool WebSerial, bool Secure);

  // The person's choices and clicks.
  void ChooseLanguage(int Idx);
  void SetAdvanced(bool On);
  void ChoosePortItem(int Item);
  // "Try it without a server": the wizard runs from connecting on against
  // the simulated server, until the first page is shown again.
  void TryDemo();
  void Next();
  void Exit();

  // Release files chosen or dropped: the files of one choice in turn, then
  // the decision. TooLarge: the file was larger than MaxFileBytes and not
  // read; Unreadable: the browser could not read it.
  void FilesBegin();
  void FileAdd(const std::string &Name, std::string Bytes, bool TooLarge, bool Unreadable);
  void FilesEnd();
  void UseBuiltIn();

  // The history the browser kept, oldest first, at start-up.
  void HistoryLoaded(const std::vector<std::string> &Lines);

  // Events of the page: a tick of the 50 ms timer; the wake-up asked for
  // by WakeAt; news on a port session (bytes, or its line broke); the
  // browser's ports changed; the page is going away.
  void Tick(unsigned Gen);
  void Wake();
  void Arrived(int Session);
  void PortsChanged();
  void PageGone();

  // The line trace of the last update, as text (one line each).
  std::string TraceText() const;
  // The view as it was rendered last, and the history's.
  const std::string &View() const { return LastView; }
  const std::string &History() const { return LastHistory; }

  // What the engine keeps, to read.
  const TMainState &State() const { return S; }
  bool OnLanguagePage() const { return LanguagePage; }
  std::uint8_t Language() const { return LangIdx; }
  const TFwImage &Release() const { return Image; }
  const TSimServer &SimServer() const { return Server; }

private:
  class TLinePort;
  class TPageTicker;

  // TLinkEvents
  void OnStep(std::uint8_t Step) override;
  void OnProgressMax(int Max) override;
  void OnProgress(int Pos) override;
  void OnFailure(const TFailure &Failure) override { Shown = Failure; }

  // After every event: what the page shows now, drawn when it changed; the
  // simulated server's next answer asked for; a slow-line notice given.
  void Settle();
  std::string BuildView() const;
  std::string BuildHistory() const;
  // The simulated server's clock, set to now before anything happens.
  void SyncClock();
  // Where the next update looks for the server; false when the person chose
  // no port.
  bool PrepareScan();
  // Next on the connection prompt: the scan starts (or the reason why not).
  void StartScan();

  bool Running() const { return S.Step == stConnecting || S.Step == stProgramming; }
  bool NextEnabled() const;
  // Back to the first page with Note on it.
  void EndWizard(TWebText Note);
  // Names of the browser's ports in this language, each with its handle.
  std::vector<std::pair<std::string, int>> PortNames(const std::vector<TWebPortInfo> &Infos) const;
  void RefreshKnownPorts();
  void RecordUpdate(const char *Outcome, const TFailure &Failure, bool Interrupted);
  void KeepTraceLine(const std::string &Line);
  void SetRelease(const TFwImage &NewImage, std::string Source, std::optional<bool> Signed, std::string Signer);
  std::string ReleaseTitle() const;

  TWebHost &Host;
  TMainState S;
  TFwImage Image;
  // The lines: the browser's serial port, the simulated server's, and the
  // one the link talks through (either, timed while programming).
  TWebSerialPort SerialPort;
  TVirtualClock SimClock;
  TSimServer Server;
  TSimPort SimPort;
  std::unique_ptr<TLinePort> Line;
  std::unique_ptr<TPageTicker> Ticker;
  TTextTrace Trace;
  TLink Lnk;

  // The first page and the choices on it.
  bool LanguagePage = true;
  std::uint8_t LangIdx = 0;
  bool Advanced = false;
  int PortItem = 0;
  std::vector<TWebPortInfo> KnownPorts; // the ports allowed before, behind items 0 and 1
  bool Demo = false;
  bool CanReachPorts = true;
  bool SecurePage = true;
  std::string Browser;
  std::optional<TWebText> Note; // on the first page: why it is shown again

  // What the wizard shows beyond the step.
  TFailure Shown;            // the failure handed over for the page to come
  std::string ReasonLine;    // the error or "not found" page's reason
  std::optional<TWebText> PromptReason; // the prompt's reason: why Next did not connect
  std::string SlowNotice;    // the programming page's slow-line notice
  int ProgressPos = 0;
  int ProgressMax = 0;
  double ProgrammingSince = -1; // NowMs when programming began; -1: not programming
  double UpdateSince = -1;      // NowMs when connecting began; -1: no update
  std::string UpdatePort;       // the port of a fixed choice, for "not found"

  // The release that would be sent.
  std::string Source = "built-in";
  std::optional<bool> Signed;
  std::string Signer;        // the signing key's id
  std::string ImageHash;
  std::string FirmwareStatus; // a refusal (nothing is sent); empty when the release stands
  std::string FileStatus;     // the verified file's words
  struct TFile {
    std::string Name;
    std::string Bytes;
    bool TooLarge = false;
    bool Unreadable = false;
  };
  std::vector<TFile> Files;

  // The history shown, newest last, and the trace.
  std::deque<THistoryFields> Records;
  std::string TraceLines;
  std::size_t TraceDropped = 0;
  double TraceSince = 0;

  std::string LastView;
  std::string LastHistory;
  bool Dirty = true;        // the view may have changed
  std::string ShownIdentity; // the identity in the view drawn last
  std::string TimeLeft;     // the programming page's time left
  double SimEpoch = 0;      // NowMs when the simulated server's clock stood at 0
};
