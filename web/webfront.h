// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The web page's wizard: the same update session (session.h) as the window,
// with its steps, texts, reasons and outcome, over the page's serial port or
// the simulated server built into the page, with the page's own extras: a
// release file checked as xedo-update --firmware checks it (one verdict,
// release/releasefile.h), the history of updates kept by the browser, the
// line trace, the port chooser. It paints the session's view and its own
// parts into one JSON view (Render); the page's JavaScript only draws it
// and carries the person's clicks and the browser's events in. An update
// of the simulated server ("try it without a server") is kept in no history.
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
//   progress    {visible, pos, max}; timeleft: the percentage and the time
//               left, the line under the bar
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

#include "fwimage.h"
#include "historyline.h"
#include "mainstate.h"
#include "minisig.h"
#include "session.h"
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

class TWebFront : private TSessionEvents {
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

  // What the session keeps, to read.
  const TMainState &State() const { return Sess.State(); }
  const TSessionView &SessionView() const { return Sess.View(); }
  bool OnLanguagePage() const { return Sess.View().LanguagePage; }
  std::uint8_t Language() const { return LangIdx; }
  const TFwImage &Release() const { return Sess.Release(); }
  const TSimServer &SimServer() const { return Server; }

private:
  class TPageTicker;
  class TPageClock;

  // TSessionEvents
  void Ended(const TOutcome &Outcome) override { RecordUpdate(Outcome); }
  void ViewChanged(const TSessionView &) override { Dirty = true; }

  // After every event: what the page shows now, drawn when it changed; the
  // simulated server's next answer asked for.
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

  bool Running() const { return Sess.Running(); }
  // Back to the first page with Note on it.
  void EndWizard(TWebText Note);
  // Names of the browser's ports in this language, each with its handle.
  std::vector<std::pair<std::string, int>> PortNames(const std::vector<TWebPortInfo> &Infos) const;
  void RefreshKnownPorts();
  void RecordUpdate(const TOutcome &Outcome);
  void KeepTraceLine(const std::string &Line);
  void SetRelease(const TFwImage &NewImage, std::string Source, std::optional<bool> Signed, std::string Signer);
  std::string ReleaseTitle() const;

  TWebHost &Host;
  // The lines: the browser's serial port and the simulated server's; the
  // session talks through either.
  TWebSerialPort SerialPort;
  TVirtualClock SimClock;
  TSimServer Server;
  TSimPort SimPort;
  std::unique_ptr<TPageTicker> Ticker;
  std::unique_ptr<TPageClock> Clock;
  TTextTrace Trace;
  TUpdateSession Sess;

  // The choices on the first page.
  std::uint8_t LangIdx = 0;
  bool Advanced = false;
  int PortItem = 0;
  std::vector<TWebPortInfo> KnownPorts; // the ports allowed before, behind items 0 and 1
  bool Demo = false;
  bool CanReachPorts = true;
  bool SecurePage = true;
  std::string Browser;
  std::optional<TWebText> Note; // on the first page: why it is shown again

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
  std::deque<THistoryRecord> Records;
  std::string TraceLines;
  std::size_t TraceDropped = 0;
  double TraceSince = 0;

  std::string LastView;
  std::string LastHistory;
  bool Dirty = true;        // the view may have changed
  double SimEpoch = 0;      // NowMs when the simulated server's clock stood at 0
};
