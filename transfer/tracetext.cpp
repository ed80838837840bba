// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The words and figures of the line trace (see tracetext.h).
#include "tracetext.h"

#include "identity.h"
#include "protocol.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string Hex2(unsigned B) {
  char Buf[4];
  std::snprintf(Buf, sizeof Buf, "%02x", B & 0xFFu);
  return Buf;
}

const char *ResultName(int Result) {
  switch (Result) {
  case resDone:
    return "done";
  case resPortFail:
    return "port failure";
  case resNoServer:
    return "no server";
  case resTransferFail:
    return "transfer failure";
  default:
    return "undecided";
  }
}

} // namespace

std::string TTextTrace::Prefix(long long Ms, const std::string &Port) {
  char Buf[48];
  std::snprintf(Buf, sizeof Buf, "%6lld.%03lld", Ms / 1000, Ms % 1000);
  std::string Text = Buf;
  if (!Port.empty())
    Text += ' ' + Port;
  return Text;
}

std::string TTextTrace::SentText(std::uint8_t Byte) { return "-> " + Hex2(Byte); }

std::string TTextTrace::ReceivedText(const std::string &Chunk, bool Taken) {
  // The first ChunkShown bytes: an answer of the server is a few bytes, and
  // a far end that floods the line must not make the trace hold all of it.
  const std::size_t Shown = std::min(Chunk.size(), ChunkShown);
  std::string Text = "<- ";
  Text.reserve(Shown * 3 + 64);
  for (std::size_t I = 0; I < Shown; ++I) {
    if (I > 0)
      Text += ' ';
    Text += Hex2(static_cast<unsigned char>(Chunk[I]));
  }
  if (Shown < Chunk.size())
    Text += " ... (" + std::to_string(Chunk.size()) + " bytes in all)";
  if (!Taken)
    Text += " (outside the answer window, dropped)";
  return Text;
}

std::string TTextTrace::StateText(std::uint8_t From, std::uint8_t To) {
  return "state " + std::to_string(From) + " -> " + std::to_string(To);
}

std::string TTextTrace::PortText(const std::string &What) { return "port: " + What; }

std::string TTextTrace::OutcomeText(int Result, const TFailure &Failure, const std::string &Identity) {
  std::string Text = std::string("outcome: ") + ResultName(Result);
  if (Failure.Reason != TReason::None) {
    Text += std::string(", reason ") + ReasonName(Failure.Reason) + ", phase " + PhaseName(Failure.Phase);
    if (Failure.Address >= 0) {
      char Buf[24];
      std::snprintf(Buf, sizeof Buf, ", block 0x%04x", static_cast<unsigned>(Failure.Address));
      Text += Buf;
    }
    if (!Failure.SysText.empty())
      Text += ": " + Failure.SysText;
  }
  // The server the attempt reached, once it has identified itself.
  if (!Identity.empty())
    Text += " (server XEDOSERV " + EscapedBytes(Identity) + ')';
  return Text;
}

void TTextTrace::Put(const std::string &Text) {
  if (Line)
    Line(Prefix(NowMs ? NowMs() : 0, Port) + ' ' + Text);
}

void TTextTrace::Sent(std::uint8_t Byte) { Put(SentText(Byte)); }

void TTextTrace::Received(const std::string &Chunk, bool Taken) { Put(ReceivedText(Chunk, Taken)); }

void TTextTrace::StateChanged(std::uint8_t From, std::uint8_t To) { Put(StateText(From, To)); }

void TTextTrace::PortEvent(const std::string &What) { Put(PortText(What)); }

void TTextTrace::Outcome(int Result, const TFailure &Failure, const std::string &Identity) {
  Put(OutcomeText(Result, Failure, Identity));
}
