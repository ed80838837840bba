// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The line trace as text, the same in every program and in the web page:
// every byte out and in, the link's state changes, the port events and the
// outcome with its reason, one line each, after a millisecond timestamp
// since the trace began and the name of the link's port (when it has one):
//
//        0.150 /dev/ttyUSB0 -> 55
//        0.153 /dev/ttyUSB0 <- 58
//        0.153 /dev/ttyUSB0 state 4 -> 5
//        0.400 /dev/ttyUSB0 port: reset: DTR on, RTS off
//       61.250 /dev/ttyUSB0 outcome: done (server XEDOSERV SIM-0001)
//
// Where the lines go (a logging category, a bounded store of the page) and
// what the clock is belong to whoever makes the trace.
#pragma once

#include "ports.h"

#include <cstdint>
#include <functional>
#include <string>

class TTextTrace : public TLinkTrace {
public:
  // How many bytes of one received chunk a line shows; the rest is counted.
  static constexpr std::size_t ChunkShown = 256;

  // NowMs: milliseconds since the trace began. Line: takes every line.
  TTextTrace(std::function<long long()> NowMs, std::function<void(const std::string &)> Line)
      : NowMs(std::move(NowMs)), Line(std::move(Line)) {}

  // Names the port in every line from now on (a program may drive several
  // links); empty: no name.
  void SetPort(std::string NewPort) { Port = std::move(NewPort); }

  void Sent(std::uint8_t Byte) override;
  void Received(const std::string &Chunk, bool Taken) override;
  void StateChanged(std::uint8_t From, std::uint8_t To) override;
  void PortEvent(const std::string &What) override;
  void Outcome(int Result, const TFailure &Failure, const std::string &Identity) override;

  // The line's text after its timestamp and port: what each event says.
  static std::string SentText(std::uint8_t Byte);
  static std::string ReceivedText(const std::string &Chunk, bool Taken);
  static std::string StateText(std::uint8_t From, std::uint8_t To);
  static std::string PortText(const std::string &What);
  static std::string OutcomeText(int Result, const TFailure &Failure, const std::string &Identity);
  // The timestamp and the port: "%6lld.%03lld" seconds and milliseconds,
  // then " " and the port when there is one.
  static std::string Prefix(long long Ms, const std::string &Port);

private:
  void Put(const std::string &Text);

  std::function<long long()> NowMs;
  std::function<void(const std::string &)> Line;
  std::string Port;
};
