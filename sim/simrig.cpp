// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "simrig.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

// ---------------------------------------------------------------- the port

TSimPort::TSimPort(TVirtualClock &Clock, TSimServer &Server) : Clock(Clock), Server(Server) {}

void TSimPort::CheckUsable() const {
  if (AtServer() && DeviceGone)
    throw EComError("Input/output error", EIO);
}

void TSimPort::SetDeviceName(const std::string &Name) { DeviceName = Name; }

void TSimPort::SetDTR(bool Active) {
  if (Opened) {
    CheckUsable();
    if (Active && !Dtr && AtServer())
      Server.Reset();
  }
  Dtr = Active;
}

void TSimPort::SetRTS(bool Active) {
  if (Opened)
    CheckUsable();
  Rts = Active;
}

void TSimPort::Open() {
  OpenAttempts.push_back(DeviceName);
  if (Opened)
    throw EComError("Port already open", EBUSY);
  if (FailOpen.count(DeviceName) || (AtServer() && DeviceGone))
    throw EComError("No such file or directory", ENOENT);
  Opened = true;
  Input.clear();
  InFlight.clear();
  OpenedNames.push_back(DeviceName);
  if (Dtr && AtServer())
    Server.Reset();
}

void TSimPort::Close() {
  if (!Opened)
    return;
  Opened = false;
  ++Closes;
  Input.clear();
  InFlight.clear();
}

void TSimPort::PurgeInput() {
  if (!Opened)
    return;
  CheckUsable();
  Input.clear();
}

std::string TSimPort::ReadAll() {
  if (!Opened)
    throw EComError(ClosedPortMsg);
  CheckUsable();
  return std::exchange(Input, std::string());
}

void TSimPort::WriteByte(std::uint8_t B) {
  if (!Opened)
    throw EComError(ClosedPortMsg);
  CheckUsable();
  Wire.push_back({Clock.NowUs, true, B});
  if (!AtServer())
    return;
  const std::string Answer = Server.Receive(B);
  if (Server.Vanished())
    DeviceGone = true;
  if (!Answer.empty())
    Inject(Answer, Clock.NowUs + AnswerDelayUs);
}

void TSimPort::Inject(const std::string &Bytes, std::uint64_t AtUs) {
  // Kept in order of arrival; equal times keep the order they were sent in.
  const auto Pos = std::upper_bound(InFlight.begin(), InFlight.end(), AtUs,
                                    [](std::uint64_t T, const TInFlight &F) { return T < F.AtUs; });
  InFlight.insert(Pos, TInFlight{AtUs, Bytes});
}

std::uint64_t TSimPort::NextArrivalUs() const {
  return InFlight.empty() ? std::numeric_limits<std::uint64_t>::max() : InFlight.front().AtUs;
}

bool TSimPort::Deliver() {
  bool Any = false;
  while (!InFlight.empty() && InFlight.front().AtUs <= Clock.NowUs) {
    for (char C : InFlight.front().Bytes)
      Wire.push_back({Clock.NowUs, false, static_cast<std::uint8_t>(C)});
    Input += InFlight.front().Bytes;
    InFlight.pop_front();
    Any = true;
  }
  return Any;
}

std::string TSimPort::HostBytes() const {
  std::string S;
  for (const TWireByte &W : Wire)
    if (W.FromHost)
      S.push_back(static_cast<char>(W.Byte));
  return S;
}

std::string TSimPort::ServerBytes() const {
  std::string S;
  for (const TWireByte &W : Wire)
    if (!W.FromHost)
      S.push_back(static_cast<char>(W.Byte));
  return S;
}

// -------------------------------------------------------------- the ticker

void TVirtualTicker::Start() {
  if (On)
    return;
  On = true;
  NextTickUs = Clock.NowUs + TickMs * 1000u;
  ++Starts;
}

// ---------------------------------------------------------------- the view

void TRecordingView::OnStep(std::uint8_t Step) {
  Steps.push_back(Step);
  if (Step == stClosing)
    CloseRequested = true;
}

void TRecordingView::OnProgress(int Pos) {
  ProgressPos = Pos;
  ++ProgressMoves;
}

TPortChoice TRecordingView::Choice() const {
  if (SelectedItem == 0)
    return TPortChoice::AutoScan();
  return TPortChoice::Fixed(SelectedItem > 0 && static_cast<std::size_t>(SelectedItem) < ItemTexts.size()
                                ? ItemTexts[static_cast<std::size_t>(SelectedItem)]
                                : std::string());
}

// ----------------------------------------------------------------- the rig

TSimRig::TSimRig(const TFwImage &Image, TSimConfig Config, const TLineMaker &MakeLine)
    : Image(Image), Server(std::move(Config)), Port(Clock, Server), Ticker(Clock),
      Line(MakeLine ? MakeLine(Port, Clock) : nullptr),
      Link(State, this->Image, Line ? static_cast<TComPort &>(*Line) : Port, Ticker, View) {
  SetPorts({"COM1"});
}

void TSimRig::SetPorts(const std::vector<std::string> &Names) {
  Link.SetPortList(Names);
  View.ItemTexts.resize(1);
  View.ItemTexts.insert(View.ItemTexts.end(), Names.begin(), Names.end());
}

void TSimRig::StartUpdate() {
  Link.ConnectFromPrompt();
}

bool TSimRig::AtRest() const { return !Ticker.Running() && State.Step != stConnecting; }

bool TSimRig::RunOne() {
  if (AtRest())
    return false;
  const std::uint64_t NextIn = Line ? std::min(Port.NextArrivalUs(), Line->NextArrivalUs()) : Port.NextArrivalUs();
  const std::uint64_t NextTick = Ticker.Running() ? Ticker.NextTickUs : std::numeric_limits<std::uint64_t>::max();
  if (NextIn == std::numeric_limits<std::uint64_t>::max() && NextTick == NextIn) {
    // Connecting, yet nothing will ever happen again.
    Hung = true;
    return false;
  }
  ++Events;
  if (NextIn <= NextTick) {
    Clock.NowUs = std::max(Clock.NowUs, NextIn);
    Port.Deliver();
    Link.DoRXD();
  } else {
    Clock.NowUs = NextTick;
    Ticker.NextTickUs += TickMs * 1000u;
    Link.DoTmr();
  }
  return true;
}

TRunEnd TSimRig::RunUntilIdle(std::uint64_t LimitMs) {
  return RunUntil([] { return false; }, LimitMs);
}
