// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// How long the server's answers take once programming has begun, and
// whether that is far longer than the line needs. Every byte of the update
// waits for the server's answer, so a line that holds each answer for a
// while (a USB adapter's latency timer, a device server's network) makes
// the whole update slow in proportion. TAnswerPace times each byte sent to
// its answer, and once a run of answers is clearly slow it says so, once,
// with the figures the notice gives: the answer time, and what the whole
// update takes at this pace and at the line's own. What holds the answers
// (and so which fix the notice names) depends on the port and the system:
// the serial layer says that (serial/slowline.h). A port known to hold
// every answer for a while of its own (a UART's receive FIFO) is judged
// against that hold rather than against the general bound.
//
// It only watches: what the server sees never changes. The caller hands it
// the times (microseconds on any steady clock), so that tests drive it with
// a clock of their own.
#pragma once

#include <cstdint>
#include <vector>

// What the notice of a slow line says of the pace.
struct TPaceFigures {
  int AnswerUs = 0;             // the typical answer time measured
  int WireUs = 0;               // what the line itself needs for one byte and its answer
  long long UpdateMs = 0;       // the whole update at the measured pace
  long long WireUpdateMs = 0;   // the whole update at the line's own pace
};

class TAnswerPace {
public:
  // A byte to the server and its one-byte answer at 9600 baud, 8N2: two
  // characters of 11 bits.
  static constexpr int WireUs = 2292;
  // Answers slower than this (the median of a run) are noticed. The line
  // needs 2.3 ms. Through ser2net on loopback answers take 2.7-3.1 ms, with
  // ser2net's character delay on (its default) 5.7-6.6 ms, and a LAN adds
  // its round trip (a few tenths of a millisecond); an adapter holding each
  // answer for a latency timer of 8 ms answers in 7.9-8.2 ms (the timer
  // ticks on by itself: the answer leaves at the tick after it came, one
  // period after the one before). Measured by bench/answers.sh.
  static constexpr int SlowUs = 7000;
  // A UART's receive FIFO reports an answer that does not fill its trigger
  // level only after its timeout of four character times: 4.6 ms at 9600
  // baud, 8N2, on every one-byte answer. A 16550 at its trigger level 8 then
  // answers in 6.9 ms (the line's 2.3 and the timeout), under SlowUs; a
  // virtual machine's UART, which does not pace the line, in 5 ms; the same
  // ports at trigger level 1 in 2.3-2.5 ms and 0.3 ms.
  static constexpr int FifoTimeoutUs = 2 * WireUs;
  // On a port known to hold answers so, answers are noticed from a quarter
  // of that timeout (one character time) beyond the line's own pace.
  static constexpr int FifoSlowUs = WireUs + FifoTimeoutUs / 4;
  // Answers in a run: the median of a run decides, so that a few late
  // answers (a busy machine) never make a line slow, nor a few quick ones
  // a slow line quick.
  static constexpr int RunLength = 32;

  // Exchanges: the bytes the update sends, each awaiting its answer (the
  // update queue's CommandBytes).
  explicit TAnswerPace(long long Exchanges = 0) : Exchanges(Exchanges) {}

  // Programming has begun: answers are timed from here, afresh (a new
  // update on the same engine is noticed anew). FifoHeld: the port is known
  // to hold each answer for its receive FIFO's timeout (FifoSlowUs decides).
  void Begin(bool FifoHeld = false);
  // The update has ended or stopped: nothing more is timed.
  void End() { Timing = false; }
  // Between Begin and End.
  bool IsTiming() const { return Timing; }

  // A byte went to the server at AtUs.
  void Sent(std::int64_t AtUs);
  // Bytes arrived at AtUs. True once: when this answer completes a run
  // that is slow; Notice() then holds the figures.
  bool Arrived(std::int64_t AtUs);

  bool Noticed() const { return Said; }
  const TPaceFigures &Notice() const { return Figures; }

private:
  long long Exchanges;
  bool Timing = false;
  bool Said = false;
  int SlowAboveUs = SlowUs; // the median beyond which a run is slow
  std::int64_t SentAt = -1; // the byte awaiting its answer; -1: none
  std::vector<int> Run;     // answer times of the current run
  TPaceFigures Figures;
};
