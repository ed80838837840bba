// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// A differential bench for the link engine: one byte string is played as a
// session against two engines side by side, the engine as it is built today
// and the frozen reference in fuzz/reference/ (the engine as it stood before
// its dispatch was rewritten around resting states). Both get the same
// events: timer ticks, receive notifications with the same reads, link
// events, port failures, Next, Stop and the user's choice of port. After
// every call both must have done what can be seen the same: the same calls
// on the port (every byte written, the modem lines, open, purge, close,
// reads), the same timer starts and stops, the same steps shown, progress
// and failures handed over with their reasons and blocks, the same line
// trace (its state numbers are trace codes that stay), and the same step,
// failures kept and verified reply for the front ends to read. Their inner
// numbers (state, counters, countdown, queue) are not compared.
//
// The one expected difference is the phase of a failure: the reference was
// one phase behind for some failures, the engine names the step that failed
// (PhaseAgrees in link_diff.cpp says which; tests/core_phases_test.cpp pins
// every failure point).
//
// The answers come from the simulated server fed with what the reference
// writes, so that a session reaches deep into the command exchange; the
// input decides when they arrive, split, late or not at all, and what the
// server does wrong.
//
// Input layout (every field optional; a short input ends early):
//   byte 0   configuration
//              bits 0-1  image: 0 three blocks, 1 one word, 2 blank,
//                        3 the release
//              bits 2-3  ports in the port list (0..3)
//              bit 4     a fixed port is chosen instead of the auto-scan
//              bits 5-6  the server's run of "U" answers: 0, 3, 16 or 17
//              bit 7     the server's final reply has two data bytes
//   then ops, one byte each (kind = top three bits, a = low five bits):
//     0  a + 1 timer ticks (while the timer runs)
//     1  the server's pending answer as one read (a bit 0: one read a byte)
//     2  a read of the next a bytes of the input
//     3  (a + 1) x 8 steps of the server: its answer when it has one, else
//        a tick
//     4  one-shot port faults: bit 0 the next open, 1 the next change of a
//        modem line, 2 the next purge, 3 the next write, 4 the next read
//     5  a: 0 Next, 1 Stop, 2 show the step again, 3 a notification with
//        nothing to read, 4 the line breaks or comes back, 5 the auto-scan,
//        6 a fixed port that exists, 7 a fixed port that is missing, 8 a
//        fixed port with no name, 9 the next open raises a foreign error,
//        10 a read of 300 bytes, 11 a timeout event if an answer is awaited,
//        12 the next read raises a foreign error, 13 Next twice from a page
//        the update ended on, 14 the port list one entry longer, 15 shorter,
//        16 the next write raises a foreign error; else a tick
//     6  a link event with the next a bytes, if an answer is awaited
//     7  the server commits fault a mod 9 at the received byte given by
//        the next input byte
// The ops stop after 20,000 calls; then the line stays silent until both
// links settle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct TLinkDiffResult {
  std::string Difference; // the first difference; empty when none
  std::size_t Calls = 0;
  std::uint8_t FinalStep = 0;
  bool Ok() const { return Difference.empty(); }
};

TLinkDiffResult RunLinkDiff(const std::uint8_t *Data, std::size_t Size);
