// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The page's module: TWebFront over the page's JavaScript (TWebHost), and
// the calls the page makes into it. The JavaScript side is the object
// Module.xedoHost that xedo-web.js hands the module when it makes it; every
// call of the page goes through one queue there, so that no call reaches
// the module while it waits for the browser (ListPorts, PortOpen).
#include "webfront.h"

#include <emscripten.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------ the page's side

EM_JS(double, JsNowMs, (), { return performance.now(); });
EM_JS(double, JsWallMs, (), { return Date.now(); });
EM_JS(void, JsRender, (const char *Json), { Module.xedoHost.render(UTF8ToString(Json)); });
EM_JS(void, JsRenderHistory, (const char *Json), { Module.xedoHost.renderHistory(UTF8ToString(Json)); });
EM_JS(void, JsTickerStart, (unsigned Gen), { Module.xedoHost.tickerStart(Gen); });
EM_JS(void, JsTickerStop, (), { Module.xedoHost.tickerStop(); });
EM_JS(void, JsWakeAt, (double AtMs), { Module.xedoHost.wakeAt(AtMs); });
// The ports as (handle, USB vendor, USB product) triples, at most Cap.
EM_ASYNC_JS(int, JsListPorts, (int Ask, int *Out, int Cap), {
  const Ports = await Module.xedoHost.listPorts(Ask);
  const N = Math.min(Ports.length, Cap);
  for (let I = 0; I < N; ++I) {
    HEAP32[(Out >> 2) + 3 * I] = Ports[I].handle;
    HEAP32[(Out >> 2) + 3 * I + 1] = Ports[I].vendor;
    HEAP32[(Out >> 2) + 3 * I + 2] = Ports[I].product;
  }
  return N;
});
EM_ASYNC_JS(int, JsPortOpen, (int Handle, int Dtr, int Rts), {
  return await Module.xedoHost.portOpen(Handle, Dtr != 0, Rts != 0);
});
EM_JS(char *, JsPortError, (), { return allocateUTF8(Module.xedoHost.portError()); });
EM_JS(void, JsPortClose, (int Session), { Module.xedoHost.portClose(Session); });
EM_JS(void, JsPortSignal, (int Session, int IsDtr, int Active), {
  Module.xedoHost.portSignal(Session, IsDtr != 0, Active != 0);
});
EM_JS(void, JsPortWrite, (int Session, int Byte), { Module.xedoHost.portWrite(Session, Byte); });
EM_JS(int, JsPortPending, (int Session), { return Module.xedoHost.portPending(Session); });
EM_JS(int, JsPortTake, (int Session, unsigned char *Out, int Cap), {
  const Bytes = Module.xedoHost.portTake(Session, Cap);
  HEAPU8.set(Bytes, Out);
  return Bytes.length;
});
EM_JS(void, JsPortPurge, (int Session), { Module.xedoHost.portPurge(Session); });
EM_JS(char *, JsPortBroken, (int Session), {
  const Why = Module.xedoHost.portBroken(Session);
  return Why ? allocateUTF8(Why) : 0;
});
EM_JS(void, JsKeepRecord, (const char *Line), { Module.xedoHost.keepRecord(UTF8ToString(Line)); });

std::string Taken(char *Text) {
  if (!Text)
    return {};
  std::string S = Text;
  std::free(Text);
  return S;
}

class TPageHost : public TWebHost {
public:
  double NowMs() override { return JsNowMs(); }
  std::int64_t WallMs() override { return static_cast<std::int64_t>(JsWallMs()); }
  void Render(const std::string &ViewJson) override { JsRender(ViewJson.c_str()); }
  void RenderHistory(const std::string &HistoryJson) override { JsRenderHistory(HistoryJson.c_str()); }
  void TickerStart(unsigned Gen) override { JsTickerStart(Gen); }
  void TickerStop() override { JsTickerStop(); }
  void WakeAt(double AtMs) override { JsWakeAt(AtMs); }
  std::vector<TWebPortInfo> ListPorts(TPortAsk Ask) override {
    // More ports than anyone attaches; the rest are left out.
    constexpr int Cap = 64;
    std::vector<int> Raw(3 * Cap);
    const int N = JsListPorts(static_cast<int>(Ask), Raw.data(), Cap);
    std::vector<TWebPortInfo> Ports;
    for (int I = 0; I < N; ++I)
      Ports.push_back({Raw[3 * I], Raw[3 * I + 1], Raw[3 * I + 2]});
    return Ports;
  }
  int PortOpen(int Handle, bool Dtr, bool Rts, std::string &Error) override {
    const int Session = JsPortOpen(Handle, Dtr, Rts);
    if (Session <= 0)
      Error = Taken(JsPortError());
    return Session;
  }
  void PortClose(int Session) override { JsPortClose(Session); }
  void PortSignal(int Session, bool IsDtr, bool Active) override { JsPortSignal(Session, IsDtr, Active); }
  void PortWrite(int Session, std::uint8_t Byte) override { JsPortWrite(Session, Byte); }
  std::string PortTake(int Session) override {
    const int N = JsPortPending(Session);
    if (N <= 0)
      return {};
    std::string Bytes(static_cast<std::size_t>(N), '\0');
    const int Got = JsPortTake(Session, reinterpret_cast<unsigned char *>(Bytes.data()), N);
    Bytes.resize(static_cast<std::size_t>(Got > 0 ? Got : 0));
    return Bytes;
  }
  void PortPurge(int Session) override { JsPortPurge(Session); }
  std::string PortBroken(int Session) override { return Taken(JsPortBroken(Session)); }
  void KeepRecord(const std::string &Line) override { JsKeepRecord(Line.c_str()); }
};

TPageHost Host;
std::unique_ptr<TWebFront> Front;
std::vector<std::string> HistoryLines;
std::string LastText; // what xedo_trace handed out

std::vector<std::string> SplitLines(const char *Text) {
  std::vector<std::string> Lines;
  std::string Line;
  for (const char *C = Text; C && *C; ++C) {
    if (*C == '\n') {
      Lines.push_back(Line);
      Line.clear();
    } else {
      Line += *C;
    }
  }
  if (!Line.empty())
    Lines.push_back(Line);
  return Lines;
}

} // namespace

// ------------------------------------------------------------ the page's calls

extern "C" {

// Start-up: the browser's language tags (one a line), its name, and
// whether it can reach serial ports here.
EMSCRIPTEN_KEEPALIVE void xedo_start(const char *LangTags, const char *Browser, int WebSerial, int Secure) {
  if (!Front)
    Front = std::make_unique<TWebFront>(Host);
  Front->Start(SplitLines(LangTags), Browser ? Browser : "", WebSerial != 0, Secure != 0);
}

EMSCRIPTEN_KEEPALIVE void xedo_lang(int Idx) { Front->ChooseLanguage(Idx); }
EMSCRIPTEN_KEEPALIVE void xedo_advanced(int On) { Front->SetAdvanced(On != 0); }
EMSCRIPTEN_KEEPALIVE void xedo_port_item(int Item) { Front->ChoosePortItem(Item); }
EMSCRIPTEN_KEEPALIVE void xedo_demo() { Front->TryDemo(); }
EMSCRIPTEN_KEEPALIVE void xedo_next() { Front->Next(); }
EMSCRIPTEN_KEEPALIVE void xedo_exit() { Front->Exit(); }
EMSCRIPTEN_KEEPALIVE void xedo_builtin() { Front->UseBuiltIn(); }

EMSCRIPTEN_KEEPALIVE int xedo_max_file_bytes() { return static_cast<int>(TWebFront::MaxFileBytes()); }
EMSCRIPTEN_KEEPALIVE void xedo_files_begin() { Front->FilesBegin(); }
EMSCRIPTEN_KEEPALIVE void xedo_file_add(const char *Name, const unsigned char *Bytes, int Length, int TooLarge,
                                        int Unreadable) {
  std::string Data;
  if (Bytes && Length > 0)
    Data.assign(reinterpret_cast<const char *>(Bytes), static_cast<std::size_t>(Length));
  Front->FileAdd(Name ? Name : "", std::move(Data), TooLarge != 0, Unreadable != 0);
}
EMSCRIPTEN_KEEPALIVE void xedo_files_end() { Front->FilesEnd(); }

// The history the browser kept: its lines one by one, then the end.
EMSCRIPTEN_KEEPALIVE void xedo_history_line(const char *Line) {
  if (Line)
    HistoryLines.emplace_back(Line);
}
EMSCRIPTEN_KEEPALIVE void xedo_history_end() {
  Front->HistoryLoaded(HistoryLines);
  HistoryLines.clear();
}

EMSCRIPTEN_KEEPALIVE void xedo_tick(unsigned Gen) { Front->Tick(Gen); }
EMSCRIPTEN_KEEPALIVE void xedo_wake() { Front->Wake(); }
EMSCRIPTEN_KEEPALIVE void xedo_arrived(int Session) { Front->Arrived(Session); }
EMSCRIPTEN_KEEPALIVE void xedo_ports_changed() { Front->PortsChanged(); }
EMSCRIPTEN_KEEPALIVE void xedo_page_gone() { Front->PageGone(); }

// The line trace as text; valid until the next call.
EMSCRIPTEN_KEEPALIVE const char *xedo_trace() {
  LastText = Front->TraceText();
  return LastText.c_str();
}

} // extern "C"

int main() { return 0; }
