// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// A bench for the link engine that plays one byte string as a whole session:
// a fresh update started from the connection step, driven by timer ticks,
// receive notifications and link events in whatever order the string says,
// with a fake port that fails when told to. Every driver call is followed by
// a check of what must hold whatever the server sends; the first rule that
// breaks ends the session and is reported.
//
// The fuzzer and the regression test both run inputs through RunLinkInput,
// so an input that once broke a rule stays a test case.
//
// Input layout (every field is optional; a short input simply ends early):
//   byte 0     configuration
//                bits 0-1  image: 0 three blocks, 1 one word at 0x0102,
//                          2 no program data, 3 the release (only with
//                          bit 7 set; otherwise three blocks)
//                bits 2-3  number of ports in the port list (0..3)
//                bit 4     a fixed port is chosen instead of the auto-scan
//                bit 5     the well-behaved server answers three characters
//                          in the "U" exchange (else none)
//                bit 6     it answers the final command with two data bytes
//                          (else one)
//   bytes 1-2  happy prefix, little-endian: how many steps of the
//              well-behaved server to play before the ops. Bit 15 set: the
//              low 15 bits count back from the end of the whole update.
//   then ops, one byte each (kind = top three bits, a = low five bits):
//     0  a + 1 timer ticks
//     1  a notification with one read of the next a bytes
//     2  a notification with one long read of 200 + 8a copies of the next
//        byte (more than a read hands on)
//     3  a notification with (a AND 7) + 2 reads; each is a length byte
//        (AND 7) and that many bytes
//     4  a link event with the next a bytes as its chunk, if the link is
//        waiting for an answer (a = 0: an early timeout)
//     5  steps of the well-behaved server: a + 1 for a < 24, else 2^(a - 19)
//        (fewer when the update ends or one of its answers is lost)
//     6  one-shot port faults: bit 0 the next open, 1 the next change of DTR
//        or RTS, 2 the next purge, 3 the next write, 4 the next read
//     7  a = 0: a notification that finds nothing to read; a = 1: Next twice
//        from the error or not-found page; a = 2: silence until the next
//        link event; a = 3: the adapter is pulled out for good; else a tick
// The ops stop after 20,000 driver calls (a long input is a long session,
// never a hang). After the last op the line stays silent until the link
// settles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct TMainState;

struct TLinkRunResult {
  std::string Broken;     // the first rule that broke; empty when none did
  std::uint8_t FinalStep = 0;
  std::size_t Calls = 0;  // driver calls made (ticks, notifications, events)
  bool Ok() const { return Broken.empty(); }
};

// Plays one input. With Trace set, every driver call and the state after it
// is printed there.
TLinkRunResult RunLinkInput(const std::uint8_t *Data, std::size_t Size, std::FILE *Trace = nullptr);

// Seed inputs recorded from whole sessions with the well-behaved server and
// a few failing ones. Names starting with "happy-" end on the success step.
struct TLinkSeed {
  std::string Name;
  std::string Bytes;
};
std::vector<TLinkSeed> MakeLinkSeeds();

// For the harness's own test: a session of configuration byte Config plays
// HappySteps steps of the well-behaved server and three ticks; then Tamper
// changes the engine's state behind its back and one more tick runs.
struct TTamperResult {
  std::string BrokenBefore;        // a rule broken before the tampering
  unsigned LnkStateBefore = 0;     // the engine's state just before it
  std::string BrokenAfter;         // the rule reported after it
};
TTamperResult RunTamperedSession(std::uint8_t Config, std::size_t HappySteps, void (*Tamper)(TMainState &));
