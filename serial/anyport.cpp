#include "anyport.h"

TAnyPort::TAnyPort(QObject *Parent) : QObject(Parent) {
  // Each port raises the link's handler as it stands when bytes come.
  Local.OnRxChar = [this] {
    if (Active == &Local && OnRxChar) {
      const std::function<void()> Handler = OnRxChar;
      Handler();
    }
  };
  Remote.OnRxChar = [this] {
    if (Active == &Remote && OnRxChar) {
      const std::function<void()> Handler = OnRxChar;
      Handler();
    }
  };
}

TAnyPort::~TAnyPort() { Close(); }

void TAnyPort::SetDeviceName(const std::string &NewName) {
  Name = NewName;
  Local.SetDeviceName(NewName);
  Remote.SetDeviceName(NewName);
}

void TAnyPort::SetDTR(bool Active) {
  // The closed one keeps the value; the open one changes its line.
  Local.SetDTR(Active);
  Remote.SetDTR(Active);
}

void TAnyPort::SetRTS(bool Active) {
  Local.SetRTS(Active);
  Remote.SetRTS(Active);
}

void TAnyPort::Open() {
  if (IsOpen())
    return;
  TComPort &Next = IsRfc2217Name(Name) ? static_cast<TComPort &>(Remote) : static_cast<TComPort &>(Local);
  Active = &Next;
  Next.Open();
}

void TAnyPort::Close() {
  Local.Close();
  Remote.Close();
}

bool TAnyPort::IsOpen() const { return Active && Active->IsOpen(); }

TComPort &TAnyPort::Current() {
  if (!IsOpen())
    throw EComError(ClosedPortMsg);
  return *Active;
}

void TAnyPort::PurgeInput() {
  if (IsOpen())
    Active->PurgeInput();
}

std::string TAnyPort::ReadAll() { return Current().ReadAll(); }

void TAnyPort::WriteByte(std::uint8_t B) { Current().WriteByte(B); }

bool TAnyPort::Broken() const { return Active && Active->Broken(); }

std::unique_ptr<TComPort> MakePort() { return std::make_unique<TAnyPort>(); }
