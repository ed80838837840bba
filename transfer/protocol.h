// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Numbers of the server protocol and of the link engine: states, counter
// marks, queue markers, request codes, outcomes and timer marks.
#pragma once

#include <cstdint>

// ---- Link engine states (LnkState) ----
// The link rests in one state between events, named by what it waits for
// there. Every event (an answer, or the empty chunk of a timeout) is judged
// by the state the link rests in, and its handler says what happens next:
// the state to go to with the byte whose answer that state waits for, or
// an outcome. The link goes on only when the event is accepted: an answer
// refused decides an outcome and leaves the link where it waited until the
// timer's finish tick makes it idle. Opening the port and the reset are no
// answers but steps the link takes whatever comes: it goes on from them
// even when the port fails them (and the outcome then ends the attempt).
//
// | state                 | waits for                         | accepted: goes to, sending        |
// |-----------------------|-----------------------------------|-----------------------------------|
// | 0  Idle               | the start of an attempt           | ResetDue (the port opened), none  |
// | 1  ResetDue           | the end of the first answer window | SyncAnswer (the reset), none     |
// | 2  SyncAnswer         | an answer while synchronising; the | SyncAnswer with 0x00 or "U", or   |
// |                       | sub-state SyncPhase says which     | IdentAck with 0x80 (synchronised) |
// | 3  IdentAck           | the answer to 0x80: one byte       | IdentByte, "U"                    |
// | 4..19 IdentByte       | identity byte 1..16 (after "U")    | the next, "U"; after the 16th and |
// |                       |                                    | a good identity StartZeroAnswer,  |
// |                       |                                    | 0x00                              |
// | 20 StartZeroAnswer    | an answer starting with 0x00       | SecondZeroAnswer, 0x00; silence:  |
// |                       |                                    | StartZeroAnswer, 0x00 again       |
// | 21 SecondZeroAnswer   | exactly 0x00                       | AtAnswer, "@"                     |
// | 22 AtAnswer           | any answer to "@"                  | the queue front: the first command|
// | 24 CmdAck             | 0x01 for a command byte, 0x02 for  | CmdAck or CmdLastAck, the next    |
// |                       | a middle byte                      | byte of the command               |
// | 25 CmdLastAck         | 0x03 for the command's last byte   | Status, the checksum byte         |
// | 26 Status             | the status 0x06..0x7E              | the queue front (0x40 and below), |
// |                       |                                    | or ReplyByte with 0xC2            |
// | 27 ReplyByte          | data byte k after 0xC1 + k, or the | ReplyByte with the next request   |
// |                       | reply's checksum after 0xC1        | code, or the queue front          |
//
// The queue front, between two commands, applies the markers at the front
// of the queue and sends the first byte of the next command (or decides the
// outcome). No state has the numbers 23 or 28: the line trace shows them as
// codes of its own (link.cpp, TraceCode).
enum class TLinkState : std::uint8_t {
  Idle = 0,
  ResetDue = 1,
  SyncAnswer = 2,
  IdentAck = 3,
  IdentByte = 4, // the first of sixteen: 4 + k - 1 waits for identity byte k
  StartZeroAnswer = 20,
  SecondZeroAnswer = 21,
  AtAnswer = 22,
  CmdAck = 24,
  CmdLastAck = 25,
  Status = 26,
  ReplyByte = 27,
};

// The identity comes as sixteen bytes, one answer to each "U".
constexpr unsigned IdentByteCount = 16;
constexpr bool IsIdentByte(TLinkState State) {
  return State >= TLinkState::IdentByte &&
         static_cast<unsigned>(State) < static_cast<unsigned>(TLinkState::IdentByte) + IdentByteCount;
}
// The state that waits for the identity byte after the one State waits for
// (after the sixteenth: the answer to the first start 0x00).
constexpr TLinkState NextIdentState(TLinkState State) {
  return static_cast<TLinkState>(static_cast<std::uint8_t>(State) + 1);
}

// ---- Synchronisation (SyncPhase while LnkState is SyncAnswer) ----
// The server is reset, then brought into step: the first 0x00 either gets
// "U", and a run of characters follows, each asked for by "U", or anything
// else, and the zero phase follows at once; the zero phase sends 0x00 until
// 0x00 comes back or the server stays silent. LnkCnt counts the answers the
// character run and the zero phase have taken.
enum class TSyncPhase : std::uint8_t {
  Purge,      // just reset: whatever arrives is noise; the next event purges the input, sends 0x00
  FirstProbe, // the first 0x00 sent: "U" starts the character run, anything else the zero phase
  CharRun,    // "U" sent for the next character; LnkCnt characters so far; silence ends the run
  ZeroRun,    // 0x00 sent; LnkCnt answers so far
};

constexpr std::uint8_t SyncCharsMax = 16;   // characters a run may have; one more fails it
constexpr std::uint8_t ZeroSilenceFrom = 2; // silence ends the zero phase from its third answer on
constexpr std::uint8_t ZeroRunAnswers = 66; // answers the zero phase takes; at the next one it fails

// ---- Counters: one each ----
//   LnkCnt       the synchronisation counter (above)
//   StartRepeats the repeats of the first start 0x00 to a silent server
//   CmdSent      the bytes of the current command sent so far
//   ReqCode      the request code of a data reply: 0xC1 + k asks for data
//                byte k, 0xC1 for the reply's checksum
//   TmrCnt       the answer countdown (timer marks, below)

// ---- Bytes of the line ----
enum : std::uint8_t {
  pbZero = 0x00,
  pbSyncChar = 0x55,  // "U"
  pbIdentify = 0x80,
  pbStart = 0x40,     // "@"
  pbAckFirst = 0x01,  // answer to a command byte
  pbAckNext = 0x02,   // answer to a middle byte of a command
  pbAckLast = 0x03,   // answer to the last byte of a command
  pbStatusMin = 0x06,
  pbStatusMax = 0x7F,
  pbStatusPlain = 0x40, // a status up to this completes the command; above it announces data
  pbStatusOk = 0x07,   // the status every record must get
  pbIdentMark = 0x23,  // "#", first byte of RxBuf before the identity bytes
  pbRequestSum = 0xC1, // request code of a data reply's checksum
  pbRequestFirst = 0xC2, // request code of the first data byte (0xC1 + k asks for byte k)
};

// How often the first 0x00 of the start exchange is sent again to a silent
// server before the attempt is given up (StartRepeats): about a minute of
// silence.
constexpr std::uint8_t StartZeroRepeats = 150;

// A data reply may announce at most this many bytes: request codes 0xC2..0xFF.
constexpr std::uint8_t MaxDataBytes = 0xFF - pbRequestSum;

// Identity the server answers with, as bytes 2..9 of RxBuf.
inline constexpr char ServerIdentity[] = "XEDOSERV";
constexpr unsigned ServerIdentityLen = 8;

// ---- Queue markers and commands ----
enum : std::uint8_t {
  qmFinish = 0xF9,     // the transfer has succeeded (unless a marker before it failed it)
  qmCount = 0xFD,      // the last reply must be status 7; advance the progress bar
  qmAdvance = 0xFE,    // next wizard step (stConnecting -> stProgramming)
  qmCheckReply = 0xFF, // the last reply must be a verified data reply of 1 or 2 bytes
  qmFirstMarker = 0x80, // every byte from here up is a marker
};

enum : std::uint8_t {
  cmdData = 0x0A,     // DataRecord: address and four words
  cmdKRecord = 0x4B,  // KRecord ("K"): 0x00, address and four words, checked against memory
  cmdA = 0x41,        // ACommand ("A"), 0x00
  cmdLenMask = 0x3F,  // a command byte c is followed by c AND 0x3F bytes
};

// ---- Link outcomes ----
enum TLinkResult : int {
  resNone = -1,
  resDone = 1,
  resPortFail = 0x80,
  resNoServer = 0x81,
  resTransferFail = 0x82,
};
constexpr bool IsFailure(TLinkResult Result) { return Result > 0x7F; }

// ---- Timer marks, in 50 ms ticks ----
// TmrCnt counts the ticks down while an answer is awaited (from tmAnswerLong
// or tmAnswerShort to tmTimeout); it is 0 when nothing is counted. Finish is
// 0 while an attempt runs and holds the finish mark (tmFinishOpen or
// tmFinishClosed) once its outcome is decided, for the next tick to act on.
enum : std::uint8_t {
  tmAnswerLong = 20,  // after an event leaving the link past SyncAnswer: timeout 350..400 ms later
  tmAnswerShort = 15, // after an event leaving it at SyncAnswer or before: timeout 100..150 ms later
  tmTimeout = 12,     // counting down to this raises a timeout event; answers need more
  tmCounting = 6,     // from here up the tick counts down
  tmFinishOpen = 4,   // Finish: outcome decided; the port is open and must be closed
  tmFinishClosed = 3, // Finish: outcome decided; the port was not opened, nothing to close
  tmNoFinish = 0,     // Finish: the attempt has no outcome yet
};

constexpr unsigned TickMs = 50;

// One step of the running checksum: rotate left by one, then add.
constexpr std::uint8_t ChkStep(std::uint8_t Sum, std::uint8_t B) {
  return static_cast<std::uint8_t>(((Sum << 1) | (Sum >> 7)) + B);
}
// The byte that closes a command, from the running checksum over its bytes.
constexpr std::uint8_t ChkByte(std::uint8_t Sum) {
  return static_cast<std::uint8_t>(((Sum + (Sum >> 6)) & 0x3F) | 0x80);
}
