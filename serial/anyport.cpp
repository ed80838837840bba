// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "anyport.h"
#include "deviceport.h"

TAnyPort::TAnyPort(QObject *Parent) : QObject(Parent), Local(MakeDevicePort()) {
  // Each port raises the link's handler as it stands when bytes come.
  for (TPortBase *Port : {Local.get(), static_cast<TPortBase *>(&Remote)})
    Port->SetOnRxChar([this, Port] {
      if (ChosenPort == Port)
        RaiseRxChar();
    });
}

TAnyPort::~TAnyPort() { Close(); }

TPortBase &TAnyPort::PortFor(TPortKind Kind) {
  if (Kind == TPortKind::DeviceServer)
    return Remote;
  return *Local;
}

template <class TSet> void TAnyPort::EachPort(TSet Set) {
  TPortBase *Open = IsOpen() ? ChosenPort : nullptr;
  for (TPortBase *Port : {Local.get(), static_cast<TPortBase *>(&Remote)})
    if (Port != Open)
      Set(*Port);
  if (Open)
    Set(*Open);
}

void TAnyPort::SetDeviceName(const std::string &Name) {
  EachPort([&Name](TPortBase &Port) { Port.SetDeviceName(Name); });
}

void TAnyPort::SetDTR(bool Active) {
  EachPort([Active](TPortBase &Port) { Port.SetDTR(Active); });
}

void TAnyPort::SetRTS(bool Active) {
  EachPort([Active](TPortBase &Port) { Port.SetRTS(Active); });
}

void TAnyPort::Open() {
  if (IsOpen())
    return;
  ChosenPort = &PortFor(PortKindOf(DeviceName()));
  ChosenPort->Open();
}

void TAnyPort::Close() {
  Local->Close();
  Remote.Close();
}

bool TAnyPort::IsOpen() const { return ChosenPort && ChosenPort->IsOpen(); }

TComPort &TAnyPort::Current() {
  if (!IsOpen())
    throw EComError(ClosedPortMsg);
  return *ChosenPort;
}

void TAnyPort::PurgeInput() {
  if (IsOpen())
    ChosenPort->PurgeInput();
}

std::string TAnyPort::ReadAll() { return Current().ReadAll(); }

void TAnyPort::WriteByte(std::uint8_t B) { Current().WriteByte(B); }

bool TAnyPort::Broken() const { return ChosenPort && ChosenPort->Broken(); }

TLineHold TAnyPort::LineHold() const { return ChosenPort ? ChosenPort->LineHold() : TLineHold{}; }

std::unique_ptr<TComPort> MakePort() { return std::make_unique<TAnyPort>(); }

std::string PortNameProblem(const std::string &Name) {
  std::string Why;
  if (PortKindOf(Name) == TPortKind::DeviceServer) {
    if (!ParseRfc2217Name(Name, &Why))
      return Why;
  } else if (ComNumberOf(Name) == 0) {
    return "\"" + Name + "\" is not a COM port: they are COM1 to COM256, without leading zeros";
  }
  return {};
}
