// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "telnetparser.h"

using namespace Telnet;

void TTelnetParser::Reset() {
  Rx = TRx::Data;
  SubSize = 0;
  Negotiated = false;
  SubOverrun = false;
  for (TOption &O : Opts)
    O = TOption{};
}

void TTelnetParser::Offer(std::uint8_t Option) {
  Opts[Option].UsAsked = true;
  SendCommand(WILL, Option);
}

void TTelnetParser::Request(std::uint8_t Option) {
  Opts[Option].HimAsked = true;
  SendCommand(DO, Option);
}

bool TTelnetParser::Agreed() const {
  return Opts[OptComPort].Us && Opts[OptBinary].Us && Opts[OptBinary].Him;
}

bool TTelnetParser::AgreementRefused() const { return Opts[OptComPort].Refused || Opts[OptBinary].Refused; }

void TTelnetParser::SendCommand(std::uint8_t Verb, std::uint8_t Option) {
  Send(std::string{static_cast<char>(IAC), static_cast<char>(Verb), static_cast<char>(Option)});
}

void TTelnetParser::Feed(const char *Data, std::size_t Size, std::string &Out) {
  std::size_t I = 0;
  while (I < Size && !SubOverrun) {
    const auto B = static_cast<std::uint8_t>(Data[I]);
    bool Taken = true;
    switch (Rx) {
    case TRx::Data:
      if (B == IAC)
        Rx = TRx::Iac;
      else
        Out += static_cast<char>(B);
      break;
    case TRx::Iac:
      if (B == IAC) { // a doubled 0xFF is one data byte
        Out += static_cast<char>(B);
        Rx = TRx::Data;
      } else if (B == SB) {
        SubSize = 0;
        Rx = TRx::Sub;
      } else if (B >= WILL && B <= DONT) {
        RxVerb = B;
        Rx = TRx::Verb;
      } else { // NOP, GA, DM, BRK and the like: nothing for the line
        Rx = TRx::Data;
      }
      break;
    case TRx::Verb:
      Rx = TRx::Data;
      Negotiated = true;
      DoCommand(RxVerb, B);
      break;
    // The subnegotiation's content is skipped: the server's answers to the
    // com-port settings and its notifications are nothing the line needs.
    case TRx::Sub:
      if (++SubSize > SubEndLimit)
        SubOverrun = true;
      else if (B == IAC)
        Rx = TRx::SubIac;
      break;
    case TRx::SubIac:
      if (B == IAC) { // a doubled 0xFF within it
        Rx = TRx::Sub;
      } else if (B == SE) {
        Rx = TRx::Data;
      } else {
        // A command inside a subnegotiation ends it; the command counts:
        // this byte is read again as the one after an IAC.
        Rx = TRx::Iac;
        Taken = false;
      }
      break;
    }
    if (Taken)
      ++I;
  }
}

void TTelnetParser::DoCommand(std::uint8_t Verb, std::uint8_t Option) {
  TOption &O = Opts[Option];
  const bool MayUs = Offered(Option);
  const bool MayHim = Asked(Option);
  switch (Verb) {
  case DO:
    if (!MayUs) {
      SendCommand(WONT, Option);
    } else if (!O.Us) {
      O.Us = true;
      if (!O.UsAsked)
        SendCommand(WILL, Option);
    }
    O.UsAsked = false;
    break;
  case DONT:
    if (O.UsAsked)
      O.Refused = true;
    else if (O.Us)
      SendCommand(WONT, Option);
    O.Us = false;
    O.UsAsked = false;
    break;
  case WILL:
    if (!MayHim) {
      SendCommand(DONT, Option);
    } else if (!O.Him) {
      O.Him = true;
      if (!O.HimAsked)
        SendCommand(DO, Option);
    }
    O.HimAsked = false;
    break;
  case WONT:
    if (O.HimAsked)
      O.Refused = true;
    else if (O.Him)
      SendCommand(DONT, Option);
    O.Him = false;
    O.HimAsked = false;
    break;
  default:
    break;
  }
}

void TServerRx::Reset() {
  Decoder.Reset();
  Agreed = false;
  Rx.clear();
  OpenSample.clear();
  OpenData = 0;
  Over = TOverrun::None;
}

void TServerRx::Feed(const char *Data, std::size_t Size) {
  if (Over != TOverrun::None)
    return;
  if (!Agreed) {
    std::string Line;
    Decoder.Feed(Data, Size, Line);
    if (OpenSample.size() < Limits.SampleBytes)
      OpenSample += Line.substr(0, Limits.SampleBytes - OpenSample.size());
    OpenData += Line.size();
    if (OpenData > Limits.OpenData)
      Over = TOverrun::OpenData;
  } else {
    Decoder.Feed(Data, Size, Rx);
    if (Rx.size() > Limits.Rx) {
      Rx.resize(Limits.Rx);
      Over = TOverrun::Unread;
    }
  }
  if (Decoder.Overrun() && Over == TOverrun::None)
    Over = TOverrun::Sub;
}

std::string TServerRx::Take() {
  std::string Data;
  Data.swap(Rx);
  return Data;
}
