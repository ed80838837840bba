// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The COM port over the system's communications functions. What a failure
// means comes from the system's part of the layer (portsys.h); this file
// holds the requests to the driver and the session's thread.
//
// The thread hands its reports to the port's thread as window messages, to
// a message-only window of the session's made on the port's thread: that
// thread's event loop (Qt's, over the system's message loop) dispatches
// them in their turn among the other window messages. A queued call of Qt's
// would wait instead until the loop has found no window message left at
// all, which on a window's thread that draws its progress can take many
// milliseconds for every report (measured under wine: an update through
// the wizard 3 to 10 times slower).
#include "wincomport.h"

#include "portnames.h"
#include "portsys.h"

#include <QString>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// While the driver cannot wait for events: how often the session's thread
// looks at its input queue. A byte takes about a millisecond on the line,
// so a look every millisecond adds at most a byte's time to an answer (at 5
// ms, 2.5 ms on average to each of an update's 28,000 answers: an update on
// wine's COM port on two cores took twice as long).
constexpr DWORD PollMs = 1;
// A wait the driver has been told to end (its event mask changed) ends at
// once; one that has not ended by then is left to the driver.
constexpr DWORD EndWaitMs = 2000;
// At Close, bytes still on their way get the time the line needs to send a
// few; whatever is left then is cancelled.
constexpr DWORD FinishWritesMs = 200;
// Writes on their way at once; the line sends one byte in about a
// millisecond, so a port that holds this many sends nothing at all.
constexpr std::size_t MaxWrites = 64;

// An overlapped request with its own event, set when the request ends (as
// WaitCommEvent requires on an overlapped handle, and as every request on
// one handle should have: its own manual-reset event).
struct TRequest {
  OVERLAPPED Ov{};
  std::uint8_t Byte = 0; // a write's byte
  DWORD Mask = 0;        // a wait's events
  bool Busy = false;     // started, and not yet seen to have ended

  TRequest() { Ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~TRequest() {
    if (Ov.hEvent)
      ::CloseHandle(Ov.hEvent);
  }
  TRequest(const TRequest &) = delete;
  TRequest &operator=(const TRequest &) = delete;
};

// The messages of a session's window: bytes received, the device gone
// (with the system's code).
constexpr UINT WmReceived = WM_APP + 0x58;
constexpr UINT WmGone = WM_APP + 0x59;
constexpr wchar_t WindowClass[] = L"XedoComPortSession";

// The error of the system's Code for the port, as the rest of the layer
// words it.
EComError ErrorOfCode(DWORD Code, const std::string &Path) {
  return PortSys::ErrorOf(static_cast<int>(Code), Path);
}

} // namespace

// One session: the open device, its watching thread and the window its
// reports go to. It lives on the port's thread, which made it; the watching
// thread only waits, asks the driver for its state and posts to the window.
class TWinComPort::TLine final : public QObject {
public:
  TLine(HANDLE Device, TWinComPort &Port) : Com(Device), Owner(&Port) {
    Stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Handled = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Window = ::CreateWindowExW(0, RegisteredClass(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               ::GetModuleHandleW(nullptr), nullptr);
    if (Window)
      ::SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~TLine() override {
    End();
    // Messages still waiting for the window go with it.
    if (Window)
      ::DestroyWindow(Window);
    for (HANDLE H : {Stop, Handled})
      if (H)
        ::CloseHandle(H);
  }
  TLine(const TLine &) = delete;
  TLine &operator=(const TLine &) = delete;

  void StartWatch() { Watcher = std::thread([this] { Watch(); }); }

  // Stops the thread (it ends its wait at once and is waited for), lets
  // the writes on their way finish, and closes the device with DTR and RTS
  // inactive: the state the server is left in after every attempt,
  // whatever the driver does at the close (Linux's serial drivers lower
  // both; wine's COM port keeps them as they were).
  void End() {
    if (Com == INVALID_HANDLE_VALUE)
      return;
    ::SetEvent(Stop);
    if (Watcher.joinable())
      Watcher.join();
    FinishWrites();
    ::EscapeCommFunction(Com, CLRDTR);
    ::EscapeCommFunction(Com, CLRRTS);
    ::CloseHandle(Com);
    Com = INVALID_HANDLE_VALUE;
  }

  // The first failure of a write that has ended since the last look; 0
  // when none failed.
  DWORD ReapWrites() {
    DWORD Failed = 0;
    for (auto &W : Writes) {
      if (!W->Busy || !HasOverlappedIoCompleted(&W->Ov))
        continue;
      DWORD Sent = 0;
      if (!::GetOverlappedResult(Com, &W->Ov, &Sent, FALSE) && Failed == 0)
        Failed = ::GetLastError();
      W->Busy = false;
    }
    return Failed;
  }

  // A write request that is free; nullptr when MaxWrites are on their way.
  TRequest *FreeWrite() {
    for (auto &W : Writes)
      if (!W->Busy)
        return W.get();
    if (Writes.size() >= MaxWrites)
      return nullptr;
    Writes.push_back(std::make_unique<TRequest>());
    return Writes.back().get();
  }

  HANDLE Com;
  TWinComPort *Owner;    // none once the port has let go of the session
  HWND Window = nullptr; // the reports' window, on the port's thread
  TRequest Read;
  char Buffer[4096]; // the read's
  std::atomic<bool> Polling{false};
  std::atomic<int> Reports{0};

private:
  enum class TWaitEnd { Event, Failed, Stopped, Stuck };

  bool Stopping() const { return ::WaitForSingleObject(Stop, 0) == WAIT_OBJECT_0; }

  // One wait for the driver's events; Code is the system's code of a
  // failed wait.
  TWaitEnd WaitOnce(TRequest &Wait, DWORD &Code) {
    Wait.Mask = 0;
    if (::WaitCommEvent(Com, &Wait.Mask, &Wait.Ov))
      return TWaitEnd::Event;
    Code = ::GetLastError();
    if (Code != ERROR_IO_PENDING)
      return TWaitEnd::Failed;
    const HANDLE Ends[] = {Stop, Wait.Ov.hEvent};
    DWORD Done = 0;
    if (::WaitForMultipleObjects(2, Ends, FALSE, INFINITE) == WAIT_OBJECT_0) {
      // A change of the event mask ends a pending wait at once
      // (WaitCommEvent); wine's driver ends it no other way (neither
      // CancelIo nor a purge does).
      ::SetCommMask(Com, 0);
      if (::WaitForSingleObject(Wait.Ov.hEvent, EndWaitMs) != WAIT_OBJECT_0)
        return TWaitEnd::Stuck;
      ::GetOverlappedResult(Com, &Wait.Ov, &Done, FALSE);
      return TWaitEnd::Stopped;
    }
    if (!::GetOverlappedResult(Com, &Wait.Ov, &Done, FALSE)) {
      Code = ::GetLastError();
      return TWaitEnd::Failed;
    }
    return TWaitEnd::Event;
  }

  // The class of the sessions' windows, registered once.
  static const wchar_t *RegisteredClass() {
    static const bool Registered = [] {
      WNDCLASSW Class{};
      Class.lpfnWndProc = Deliver;
      Class.hInstance = ::GetModuleHandleW(nullptr);
      Class.lpszClassName = WindowClass;
      return ::RegisterClassW(&Class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return Registered ? WindowClass : nullptr;
  }

  // A report, on the port's thread: the session's own handling of it.
  static LRESULT CALLBACK Deliver(HWND To, UINT Message, WPARAM Code, LPARAM Extra) {
    auto *Session = reinterpret_cast<TLine *>(::GetWindowLongPtrW(To, GWLP_USERDATA));
    if (!Session || (Message != WmReceived && Message != WmGone))
      return ::DefWindowProcW(To, Message, Code, Extra);
    if (Message == WmGone) {
      if (Session->Owner)
        Session->Owner->DoLineGone(*Session, static_cast<unsigned long>(Code));
      return 0;
    }
    // The waiting thread is let go however the handler ends.
    struct TRelease {
      HANDLE Event;
      ~TRelease() { ::SetEvent(Event); }
    } Release{Session->Handled};
    if (Session->Owner)
      Session->Owner->DoRxChar(*Session);
    return 0;
  }

  // Hands "bytes received" to the port's thread and waits until its
  // handler has run: false when the session is stopped meanwhile.
  bool Notify() {
    if (!::PostMessageW(Window, WmReceived, 0, 0))
      return !Stopping(); // no window or no room: the next report tries again
    ++Reports;
    const HANDLE Ends[] = {Stop, Handled};
    return ::WaitForMultipleObjects(2, Ends, FALSE, INFINITE) != WAIT_OBJECT_0;
  }

  // The device failed: its own code (StatusCode, from asking for its
  // state) where that says it went away, else the wait's.
  void NotifyGone(DWORD WaitCode, DWORD StatusCode) {
    const DWORD Code = PortSys::IsLineGoneCode(static_cast<int>(StatusCode)) ||
                               !PortSys::IsLineGoneCode(static_cast<int>(WaitCode))
                           ? StatusCode
                           : WaitCode;
    ::PostMessageW(Window, WmGone, Code, 0);
  }

  // The thread: waits for received bytes until stopped or the device
  // fails.
  void Watch() {
    // The wait's request must outlive the wait; one the driver never ends
    // is left to it.
    auto Wait = std::make_unique<TRequest>();
    for (;;) {
      if (Polling) {
        if (::WaitForSingleObject(Stop, PollMs) != WAIT_TIMEOUT)
          return;
        DWORD Errors = 0;
        COMSTAT State{};
        if (!::ClearCommError(Com, &Errors, &State)) {
          NotifyGone(0, ::GetLastError());
          return;
        }
        if (State.cbInQue > 0 && !Notify())
          return;
        continue;
      }
      DWORD Code = 0;
      switch (WaitOnce(*Wait, Code)) {
      case TWaitEnd::Stopped:
        return;
      case TWaitEnd::Stuck:
        Wait.release();
        return;
      case TWaitEnd::Event:
        if (Wait->Mask & EV_RXCHAR) {
          if (!Notify())
            return;
          continue;
        }
        // Nothing received: the wait ended without an event, as a failed
        // one does.
        break;
      case TWaitEnd::Failed:
        break;
      }
      if (Stopping())
        return;
      // The wait failed. A device that still tells its state cannot wait
      // for events: look at its input queue from now on. One that does not
      // has gone.
      DWORD Errors = 0;
      COMSTAT State{};
      if (!::ClearCommError(Com, &Errors, &State)) {
        NotifyGone(Code, ::GetLastError());
        return;
      }
      Polling = true;
      if (State.cbInQue > 0 && !Notify())
        return;
    }
  }

  // Writes still on their way at Close: given FinishWritesMs in all, then
  // cancelled; one the driver does not end even then is left to it.
  void FinishWrites() {
    const ULONGLONG Deadline = ::GetTickCount64() + FinishWritesMs;
    for (auto &W : Writes) {
      if (!W->Busy)
        continue;
      const ULONGLONG Now = ::GetTickCount64();
      const DWORD Left = Now < Deadline ? static_cast<DWORD>(Deadline - Now) : 0;
      if (::WaitForSingleObject(W->Ov.hEvent, Left) != WAIT_OBJECT_0) {
        ::CancelIoEx(Com, &W->Ov);
        if (::WaitForSingleObject(W->Ov.hEvent, EndWaitMs) != WAIT_OBJECT_0) {
          W.release();
          continue;
        }
      }
      W->Busy = false;
    }
    Writes.clear();
  }

  HANDLE Stop = nullptr;    // set once: the session ends
  HANDLE Handled = nullptr; // set by the port's thread after each report
  std::thread Watcher;
  std::vector<std::unique_ptr<TRequest>> Writes;
};

TWinComPort::TWinComPort(QObject *Parent) : TPortBase(Parent) {}

TWinComPort::~TWinComPort() { Close(); }

TWinComPort::TLine &TWinComPort::Session() const { return *static_cast<TLine *>(Line); }

bool TWinComPort::Polling() const { return IsOpen() && Session().Polling; }

int TWinComPort::Reports() const { return IsOpen() ? Session().Reports.load() : 0; }

TLineHold TWinComPort::LineHold() const { return PortSys::LineHold(OpenPath, PortSys::TLowLatency::NotAsked); }

namespace {

// The port's settings, applied as the driver takes them: the driver's
// queues of 4096 bytes for input and 2048 for output; 9600 baud, 8 data
// bits, no parity, 2 stop bits, no flow control of any kind, DTR and RTS as
// given (held so from here on, with no pulse); reads that return at once
// with what the driver holds; the one event watched, bytes received; both
// buffers emptied. 0 when done, else the system's code.
DWORD Configure(HANDLE Com, bool Dtr, bool Rts) {
  if (!::SetupComm(Com, 4096, 2048))
    return ::GetLastError();
  DCB Dcb{};
  Dcb.DCBlength = sizeof Dcb;
  if (!::GetCommState(Com, &Dcb))
    return ::GetLastError();
  Dcb.BaudRate = CBR_9600;
  Dcb.ByteSize = 8;
  Dcb.Parity = NOPARITY;
  Dcb.StopBits = TWOSTOPBITS;
  Dcb.fBinary = TRUE;
  Dcb.fParity = FALSE;
  Dcb.fOutxCtsFlow = FALSE;
  Dcb.fOutxDsrFlow = FALSE;
  Dcb.fDtrControl = Dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  Dcb.fRtsControl = Rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  Dcb.fDsrSensitivity = FALSE;
  Dcb.fTXContinueOnXoff = TRUE;
  Dcb.fOutX = FALSE;
  Dcb.fInX = FALSE;
  Dcb.fErrorChar = FALSE;
  Dcb.fNull = FALSE;
  Dcb.fAbortOnError = FALSE;
  if (!::SetCommState(Com, &Dcb))
    return ::GetLastError();
  // ReadIntervalTimeout MAXDWORD with both totals 0: a read returns at once
  // with the bytes already received, none too. No write time-out.
  COMMTIMEOUTS Timeouts{MAXDWORD, 0, 0, 0, 0};
  if (!::SetCommTimeouts(Com, &Timeouts))
    return ::GetLastError();
  if (!::SetCommMask(Com, EV_RXCHAR))
    return ::GetLastError();
  if (!::PurgeComm(Com, PURGE_RXCLEAR | PURGE_TXCLEAR))
    return ::GetLastError();
  return 0;
}

} // namespace

void TWinComPort::Open() {
  if (IsOpen())
    return;
  OpenPath = CheckedOpenPath(DeviceName());

  // COM10 and above are reached only as \\.\COM10; the prefix does for all.
  const std::string Com = ComPortName(OpenPath);
  const std::wstring Device = QString::fromStdString(Com.empty() ? OpenPath : "\\\\.\\" + Com).toStdWString();
  // Share mode 0: a communications resource is one program's at a time.
  const HANDLE H = ::CreateFileW(Device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED, nullptr);
  if (H == INVALID_HANDLE_VALUE)
    throw ErrorOfCode(::GetLastError(), OpenPath);
  if (const DWORD Code = Configure(H, DTR(), RTS()); Code != 0) {
    ::CloseHandle(H);
    throw ErrorOfCode(Code, OpenPath);
  }
  NoModemLines = PortSys::IsPseudoTerminal(H);
  auto *Session = new TLine(H, *this);
  if (!Session->Window) {
    const DWORD Code = ::GetLastError();
    delete Session; // closes the device
    throw ErrorOfCode(Code, OpenPath);
  }
  BeginSession(Session);
  Session->StartWatch();
}

void TWinComPort::LetGo(QObject &Old) {
  auto &Session = static_cast<TLine &>(Old);
  Session.Owner = nullptr;
  Session.End();
}

void TWinComPort::DoRxChar(const TLine &From) {
  if (Line != &From || Broken())
    return;
  RaiseRxChar();
}

void TWinComPort::DoLineGone(const TLine &From, unsigned long Code) {
  if (Line != &From)
    return;
  Break(GoneError(Code));
}

EComError TWinComPort::GoneError(unsigned long Code) const {
  const int Sys = PortSys::IsLineGoneCode(static_cast<int>(Code)) ? static_cast<int>(Code) : PortSys::LineFailedCode();
  const EComError E = PortSys::ErrorOf(Sys, OpenPath);
  return EComError(E.what(), E.ErrorCode(), TPortFault::Gone);
}

void TWinComPort::Fail(unsigned long Code) {
  const EComError E = GoneError(Code);
  Break(E);
  CheckLine();
  throw E;
}

void TWinComPort::Refuse(unsigned long Code) {
  if (PortSys::IsLineGoneCode(static_cast<int>(Code)))
    Fail(Code);
  throw ErrorOfCode(Code, OpenPath);
}

void TWinComPort::ChangeLine(bool IsDtr) {
  CheckLine();
  if (NoModemLines)
    return;
  const DWORD Function = IsDtr ? (DTR() ? SETDTR : CLRDTR) : (RTS() ? SETRTS : CLRRTS);
  if (!::EscapeCommFunction(Session().Com, Function))
    Refuse(::GetLastError());
}

void TWinComPort::PurgeInput() {
  if (!IsOpen())
    return;
  CheckLine();
  if (!::PurgeComm(Session().Com, PURGE_RXCLEAR))
    Refuse(::GetLastError());
}

std::string TWinComPort::ReadAll() {
  CheckLine();
  TLine &S = Session();
  std::string Data;
  while (Data.size() < ReadBufferBytes) {
    // Only what the driver holds is asked for, so the read ends at once.
    // (The read time-outs say as much, but wine's driver leaves a read of
    // an empty queue pending until a byte comes.)
    DWORD Errors = 0;
    COMSTAT State{};
    if (!::ClearCommError(S.Com, &Errors, &State))
      Fail(::GetLastError());
    const DWORD Want = std::min<DWORD>({State.cbInQue, sizeof S.Buffer,
                                        static_cast<DWORD>(ReadBufferBytes - Data.size())});
    if (Want == 0)
      break;
    DWORD Got = 0;
    if (!::ReadFile(S.Com, S.Buffer, Want, nullptr, &S.Read.Ov))
      if (const DWORD Code = ::GetLastError(); Code != ERROR_IO_PENDING)
        Fail(Code);
    if (!::GetOverlappedResult(S.Com, &S.Read.Ov, &Got, TRUE))
      Fail(::GetLastError());
    Data.append(S.Buffer, Got);
    if (Got < Want)
      break;
  }
  return Data;
}

void TWinComPort::WriteByte(std::uint8_t B) {
  CheckLine();
  TLine &S = Session();
  if (const DWORD Failed = S.ReapWrites(); Failed != 0)
    Fail(Failed);
  TRequest *W = S.FreeWrite();
  if (!W)
    throw ErrorOfCode(ERROR_TIMEOUT, OpenPath);
  W->Byte = B;
  if (!::WriteFile(S.Com, &W->Byte, 1, nullptr, &W->Ov))
    if (const DWORD Code = ::GetLastError(); Code != ERROR_IO_PENDING)
      Fail(Code);
  // Seen to have ended at a later write, or at Close.
  W->Busy = true;
}
