// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The rules the Telnet decoder of the device-server port (TTelnetParser)
// keeps for any bytes the network brings, shared by the fuzzer
// (fuzz/telnet_fuzzer.cpp) and the test that replays its seeds and kept
// findings (tests/core_telnetfuzz_test.cpp).
//
// An input is one connection. Its first byte chooses:
//   bit 0  the port has made its offers first, as at Open (WILL binary,
//          suppress-go-ahead and com-port; DO binary and suppress-go-ahead)
//   bit 1  the rest is a script that builds a well-formed stream (below);
//          otherwise the rest is the stream itself, as the server sent it
//   bit 2  the port's receive side (TServerRx) has agreed on the options:
//          the line's data is kept for reading; otherwise it is opening
// A script is a list of pieces, each chosen by a byte (its value mod 5):
//   0 L D...      L mod 32 data bytes D, any value; 0xFF goes out doubled
//   1 X           a two-byte command IAC X (X that would start a longer
//                 command or a doubled 0xFF is sent as NOP)
//   2 V O         an option command IAC (WILL + V mod 4) O
//   3 L P...      a subnegotiation IAC SB P... IAC SE of L payload bytes
//                 (0xFF doubled): it may run past what the decoder keeps
//   4 L P... V O  a subnegotiation cut short by an option command, which
//                 counts: IAC SB P... IAC (WILL + V mod 4) O
// A piece cut short by the end of the input is left out.
//
// The rules:
//   - the stream decoded whole, one byte a read, or in reads of any other
//     sizes gives the same data, the same answers and the same state;
//   - the data never holds more bytes than the stream;
//   - answers are whole option commands, one at most per command received:
//     WONT/WILL to DO/DONT, DONT/DO to WILL/WONT, about the same option, and
//     WILL only for an option the port uses, DO only for one it wants;
//   - for a built stream: the data is exactly the data bytes of the script
//     (no part of a command, no half of a doubled 0xFF, nothing lost), an
//     option asked for by the server is answered as Telnet says (refused
//     when not used, agreed otherwise, never a second time), and the
//     options end as the last command about them left them;
//   - the port's receive side, with small bounds, holds no more than its
//     bounds whatever comes and however the reads cut it: no data while
//     opening, at most its limit of data waiting and of the sample kept;
//     a stream with more data than a bound lets the receiver fail (the
//     same whole or cut), and after that more input changes nothing.
#pragma once

#include "telnetparser.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TelnetRules {

inline bool UsedByUs(std::uint8_t O) {
  return O == Telnet::OptBinary || O == Telnet::OptSga || O == Telnet::OptComPort;
}
inline bool WantedOfHim(std::uint8_t O) { return O == Telnet::OptBinary || O == Telnet::OptSga; }

struct TRun {
  std::string Data;
  std::vector<std::string> Answers;
  std::string State; // agreed, refused, idle and the three options, as letters
};

// Decodes Stream cut into reads of the sizes in Cuts (cycled; empty: whole).
inline TRun Decode(bool Offers, std::string_view Stream, const std::vector<std::size_t> &Cuts) {
  TRun R;
  TTelnetParser P([&R](const std::string &Bytes) { R.Answers.push_back(Bytes); });
  P.Reset();
  if (Offers) {
    for (const std::uint8_t O : {Telnet::OptBinary, Telnet::OptSga, Telnet::OptComPort})
      P.Offer(O);
    for (const std::uint8_t O : {Telnet::OptBinary, Telnet::OptSga})
      P.Request(O);
    R.Answers.clear(); // the offers themselves are not answers
  }
  std::size_t At = 0, Cut = 0;
  while (At < Stream.size()) {
    std::size_t N = Cuts.empty() ? Stream.size() : Cuts[Cut++ % Cuts.size()];
    N = std::min(std::max<std::size_t>(N, 1), Stream.size() - At);
    P.Feed(Stream.data() + At, N, R.Data);
    At += N;
  }
  R.State += P.Agreed() ? 'A' : 'a';
  R.State += P.AgreementRefused() ? 'R' : 'r';
  R.State += P.Idle() ? 'I' : 'i';
  for (const std::uint8_t O : {Telnet::OptBinary, Telnet::OptSga, Telnet::OptComPort}) {
    R.State += P.Us(O) ? 'U' : 'u';
    R.State += P.Him(O) ? 'H' : 'h';
  }
  return R;
}

// An answer is a whole option command the port may send.
inline std::string BrokenAnswer(const std::string &A) {
  using namespace Telnet;
  if (A.size() != 3 || static_cast<std::uint8_t>(A[0]) != IAC)
    return "an answer is one command IAC verb option";
  const auto Verb = static_cast<std::uint8_t>(A[1]), Opt = static_cast<std::uint8_t>(A[2]);
  if (Verb < WILL || Verb > DONT)
    return "an answer's verb is WILL, WONT, DO or DONT, not " + std::to_string(Verb);
  if (Verb == WILL && !UsedByUs(Opt))
    return "WILL only for an option the port uses, not " + std::to_string(Opt);
  if (Verb == DO && !WantedOfHim(Opt))
    return "DO only for an option the port wants, not " + std::to_string(Opt);
  return {};
}

struct TPiece {
  std::string Wire;           // as sent
  std::string Data;           // the line's data in it
  int Verb = -1, Option = -1; // an option command
};

inline std::vector<TPiece> BuildStream(std::string_view Script) {
  using namespace Telnet;
  std::vector<TPiece> Pieces;
  auto Escaped = [](std::string_view Bytes) {
    std::string Out;
    for (const char C : Bytes) {
      Out += C;
      if (static_cast<std::uint8_t>(C) == IAC)
        Out += C;
    }
    return Out;
  };
  std::size_t I = 0;
  while (I < Script.size()) {
    const auto Kind = static_cast<std::uint8_t>(Script[I++]) % 5;
    TPiece P;
    if (Kind == 0 || Kind == 3 || Kind == 4) {
      if (I >= Script.size())
        break;
      const std::size_t Len = static_cast<std::uint8_t>(Script[I++]) % (Kind == 0 ? 32 : 256);
      if (Script.size() - I < Len + (Kind == 4 ? 2 : 0))
        break;
      const std::string_view Bytes = Script.substr(I, Len);
      I += Len;
      if (Kind == 0) {
        P.Data = std::string(Bytes);
        P.Wire = Escaped(Bytes);
      } else if (Kind == 3) {
        P.Wire = std::string{char(IAC), char(SB)} + Escaped(Bytes) + std::string{char(IAC), char(SE)};
      } else {
        P.Verb = WILL + static_cast<std::uint8_t>(Script[I++]) % 4;
        P.Option = static_cast<std::uint8_t>(Script[I++]);
        P.Wire = std::string{char(IAC), char(SB)} + Escaped(Bytes) +
                 std::string{char(IAC), char(P.Verb), char(P.Option)};
      }
    } else if (Kind == 1) {
      if (I >= Script.size())
        break;
      auto X = static_cast<std::uint8_t>(Script[I++]);
      if (X == IAC || X == SB || (X >= WILL && X <= DONT))
        X = NOP;
      P.Wire = std::string{char(IAC), char(X)};
    } else {
      if (Script.size() - I < 2)
        break;
      P.Verb = WILL + static_cast<std::uint8_t>(Script[I++]) % 4;
      P.Option = static_cast<std::uint8_t>(Script[I++]);
      P.Wire = std::string{char(IAC), char(P.Verb), char(P.Option)};
    }
    Pieces.push_back(std::move(P));
  }
  return Pieces;
}

// Telnet's answer to one option command, given what the port holds and
// what it has asked for: empty for none.
struct TOptionView {
  bool Us = false, UsAsked = false, Him = false, HimAsked = false;
};

inline std::string BrokenAnswerTo(int Verb, std::uint8_t Opt, TOptionView &V, const std::vector<std::string> &Got) {
  using namespace Telnet;
  std::string Want; // the one answer Telnet calls for, or empty
  auto Cmd = [Opt](std::uint8_t Reply) { return std::string{char(IAC), char(Reply), char(Opt)}; };
  switch (Verb) {
  case DO:
    if (!UsedByUs(Opt))
      Want = Cmd(WONT);
    else if (!V.Us && !V.UsAsked)
      Want = Cmd(WILL);
    V.Us = UsedByUs(Opt);
    V.UsAsked = false;
    break;
  case DONT:
    if (V.Us && !V.UsAsked)
      Want = Cmd(WONT);
    V.Us = V.UsAsked = false;
    break;
  case WILL:
    if (!WantedOfHim(Opt))
      Want = Cmd(DONT);
    else if (!V.Him && !V.HimAsked)
      Want = Cmd(DO);
    V.Him = WantedOfHim(Opt);
    V.HimAsked = false;
    break;
  default: // WONT
    if (V.Him && !V.HimAsked)
      Want = Cmd(DONT);
    V.Him = V.HimAsked = false;
    break;
  }
  const std::string Verbs[] = {"WILL", "WONT", "DO", "DONT"};
  const std::string What = Verbs[Verb - WILL] + " " + std::to_string(Opt);
  if (Want.empty() && !Got.empty())
    return "no answer is due to " + What + " (a second answer would start a loop)";
  if (!Want.empty() && (Got.size() != 1 || Got[0] != Want))
    return "one answer is due to " + What;
  return {};
}

// The receive side's bounds for the fuzzer: small, so that inputs reach them.
inline constexpr TServerRx::TLimits SmallLimits{16, 64, 8};

// The receive side fed Stream in reads of the sizes in Cuts (empty: whole);
// empty when it kept its bounds all along, else the bound broken. Overran
// tells whether it failed.
inline std::string BrokenBounds(bool Agreed, std::string_view Stream, const std::vector<std::size_t> &Cuts,
                                bool &Overran) {
  TServerRx Rx([](const std::string &) {}, SmallLimits);
  Rx.Reset();
  if (Agreed)
    Rx.Opened();
  std::size_t At = 0, Cut = 0;
  while (At < Stream.size()) {
    std::size_t N = Cuts.empty() ? Stream.size() : Cuts[Cut++ % Cuts.size()];
    N = std::min(std::max<std::size_t>(N, 1), Stream.size() - At);
    const bool Before = Rx.Overrun() != TServerRx::TOverrun::None;
    const std::size_t Held = Rx.Held();
    const std::string Sample = Rx.Sample();
    Rx.Feed(Stream.data() + At, N);
    At += N;
    if (Before && (Rx.Held() != Held || Rx.Sample() != Sample))
      return "after an overrun the receive side takes nothing more";
    if (Rx.Held() > SmallLimits.Rx)
      return "no more data waits than the bound: " + std::to_string(Rx.Held());
    if (!Agreed && Rx.Held() != 0)
      return "no data is kept while opening";
    if (Rx.Sample().size() > SmallLimits.SampleBytes)
      return "the sample is no longer than its bound";
  }
  Overran = Rx.Overrun() != TServerRx::TOverrun::None;
  return {};
}

inline std::string Show(const TRun &R) {
  return std::to_string(R.Data.size()) + " data bytes, " + std::to_string(R.Answers.size()) + " answers, state " +
         R.State;
}

} // namespace TelnetRules

// Empty when every rule holds for Input; otherwise the rule broken.
inline std::string BrokenTelnetRule(std::string_view Input) {
  using namespace TelnetRules;
  if (Input.empty())
    return {};
  const auto Mode = static_cast<std::uint8_t>(Input[0]);
  const bool Offers = (Mode & 1) != 0, Built = (Mode & 2) != 0, Agreed = (Mode & 4) != 0;
  const std::string_view Rest = Input.substr(1);

  std::vector<TPiece> Pieces;
  std::string Stream, Expected;
  if (Built) {
    Pieces = BuildStream(Rest);
    for (const TPiece &P : Pieces) {
      Stream += P.Wire;
      Expected += P.Data;
    }
  } else {
    Stream = std::string(Rest);
  }

  // Reads of other sizes: the input's own bytes give them (1 to 8).
  std::vector<std::size_t> Odd;
  for (std::size_t I = 0; I < Rest.size() && I < 16; ++I)
    Odd.push_back(1 + static_cast<std::uint8_t>(Rest[I]) % 8);
  const TRun Whole = Decode(Offers, Stream, {});
  for (const std::vector<std::size_t> &Cuts : {std::vector<std::size_t>{1}, Odd}) {
    const TRun Split = Decode(Offers, Stream, Cuts);
    if (Split.Data != Whole.Data || Split.Answers != Whole.Answers || Split.State != Whole.State)
      return "split reads decode as one read: " + Show(Split) + " against " + Show(Whole);
  }
  if (Whole.Data.size() > Stream.size())
    return "the data holds no more bytes than the stream";
  bool OverWhole = false;
  if (std::string Broken = BrokenBounds(Agreed, Stream, {}, OverWhole); !Broken.empty())
    return Broken;
  for (const std::vector<std::size_t> &Cuts : {std::vector<std::size_t>{1}, Odd}) {
    bool Over = false;
    if (std::string Broken = BrokenBounds(Agreed, Stream, Cuts, Over); !Broken.empty())
      return Broken;
    if (Over != OverWhole)
      return "the receive side fails the same whole or cut";
  }
  if (Whole.Data.size() > (Agreed ? SmallLimits.Rx : SmallLimits.OpenData) && !OverWhole)
    return "more data than a bound makes the receive side fail";
  std::size_t Commands = 0;
  for (std::size_t I = 0; I + 2 < Stream.size(); ++I)
    Commands += static_cast<std::uint8_t>(Stream[I]) == Telnet::IAC ? 1 : 0;
  if (Whole.Answers.size() > Commands)
    return "at most one answer per command received";
  for (const std::string &A : Whole.Answers)
    if (std::string Broken = BrokenAnswer(A); !Broken.empty())
      return Broken;
  if (!Built)
    return {};

  if (Whole.Data != Expected)
    return "a built stream gives exactly its data bytes: " + std::to_string(Whole.Data.size()) + " bytes against " +
           std::to_string(Expected.size());
  if (Whole.State[2] != 'I')
    return "after whole pieces nothing is half read";

  // Piece by piece: each option command's answers, against Telnet's rules.
  TOptionView View[256];
  if (Offers) {
    for (const std::uint8_t O : {Telnet::OptBinary, Telnet::OptSga, Telnet::OptComPort})
      View[O].UsAsked = true;
    for (const std::uint8_t O : {Telnet::OptBinary, Telnet::OptSga})
      View[O].HimAsked = true;
  }
  std::vector<std::string> Got;
  TTelnetParser P([&Got](const std::string &Bytes) { Got.push_back(Bytes); });
  P.Reset();
  if (Offers) {
    for (const std::uint8_t O : {Telnet::OptBinary, Telnet::OptSga, Telnet::OptComPort})
      P.Offer(O);
    for (const std::uint8_t O : {Telnet::OptBinary, Telnet::OptSga})
      P.Request(O);
  }
  std::string Data;
  for (const TPiece &Piece : Pieces) {
    Got.clear();
    P.Feed(Piece.Wire.data(), Piece.Wire.size(), Data);
    if (Piece.Verb < 0) {
      if (!Got.empty())
        return "only option commands are answered";
      continue;
    }
    const auto Opt = static_cast<std::uint8_t>(Piece.Option);
    if (std::string Broken = BrokenAnswerTo(Piece.Verb, Opt, View[Opt], Got); !Broken.empty())
      return Broken;
    if (P.Us(Opt) != View[Opt].Us || P.Him(Opt) != View[Opt].Him)
      return "option " + std::to_string(Opt) + " is as the last command about it left it";
  }
  return {};
}
