// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// FROZEN: the link engine's numbers as they stood before the engine was
// rewritten around its resting states. This file is the reference of the
// differential link fuzzer (link_diff_fuzzer.cpp); it is never edited.
#pragma once

#include <cstdint>

namespace XedoRef {

// ---- Link engine states (LnkState) ----
// Every link event first adds one to LnkState, then handles the new value:
// the case that handles an answer is the state the link rested in, plus one.
// Each state below is described as a resting state (where the link waits
// between events); to stay in a state, a case sets it one lower.
//
// | rests in            | byte last sent        | answer expected             | case | rests next            |
// |---------------------|-----------------------|-----------------------------|------|-----------------------|
// | 0 lsIdle            | (none: attempt start) | nothing                     | 1    | 1                     |
// | 1 lsOpened          | none                  | the timeout (any chunk too) | 2    | 2                     |
// | 2 lsSync            | by LnkCnt: none after | by the synchronisation      | 3    | 2 (case sets 2 first);|
// |                     | the reset, 0x00, "U"  | rules (Synchronise)         |      | 3 once synchronised   |
// | 3 lsIdentRequested  | 0x80                  | one byte, any value         | 4    | 4                     |
// | 4..19               | "U"                   | one identity byte           | 5-20 | 5..20                 |
// | 20 lsIdentLast      | 0x00                  | first byte 0x00; silence    | 21   | 21; 20 on silence     |
// |                     |                       | sends the 0x00 again        |      |                       |
// | 21 lsStartZero      | 0x00                  | exactly 0x00                | 22   | 22                    |
// | 22 lsStartZero2     | "@"                   | at least one byte           | 23   | (sets 24: queue front)|
// | 24 lsCmdNext        | a command byte that   | 0x01 after the command      | 25   | 24 (more bytes to     |
// |                     | is not the last       | byte, 0x02 after a middle   |      | send), 25 (last sent) |
// | 25 lsCmdSend        | the last byte of the  | 0x03                        | 26   | 26                    |
// |                     | command               |                             |      |                       |
// | 26 lsCmdLast        | the checksum byte     | a status 0x06..0x7F         | 27   | 24/25 (next command)  |
// |                     |                       |                             |      | or 27 (request sent)  |
// | 27 lsStatus         | a request code        | a data byte, or the reply's | 28   | 27 (next request) or  |
// |                     | 0xC1 + k or 0xC1      | checksum after 0xC1         |      | 24/25 (next command)  |
// The link never rests in 23 or 28: their cases move on in the same event.
// "24/25": case 27 or 28 sets 24, and the queue front (in the same event)
// applies the markers and starts the next command, leaving 25 for the send
// tail, which drops back to 24 while the command has bytes after this one.
enum : std::uint8_t {
  lsIdle = 0,           // no link, port closed
  lsOpened = 1,         // port opened with DTR inactive and RTS active; nothing sent
  lsSync = 2,           // reset done (DTR active, RTS inactive); synchronising
  lsIdentRequested = 3, // synchronised; 0x80 sent, the identification requested
  lsIdentFirst = 4,     // the answer to 0x80 has come; "U" sent for the first identity byte
  lsIdentBytes = 5,     // 5..19: identity bytes in RxBuf so far; "U" sent for the next
  lsIdentLast = 20,     // all sixteen identity bytes in and checked; a start 0x00 sent
  lsStartZero = 21,     // the first start 0x00 answered; the second 0x00 sent
  lsStartZero2 = 22,    // the second start 0x00 answered; "@" sent
  lsStartAt = 23,       // (never rested in) "@" answered: the command exchange begins
  lsCmdNext = 24,       // a command byte sent, more bytes of the command after it
  lsCmdSend = 25,       // the last byte of a command sent
  lsCmdLast = 26,       // the command's checksum byte sent: its status awaited
  lsStatus = 27,        // a data reply's request code sent
  lsData = 28,          // (never rested in) a data reply byte has been taken
};

// ---- LnkCnt ----
// LnkCnt plays three roles, one per phase:
//   the synchronisation counter, from the reset to the identity (below);
//   the count of repeated first start 0x00s, from the last identity byte;
//   in the command exchange, the 1-based index of the next command byte to
//   send, or, while a data reply is read, the request code (0xC1 + k asks for
//   data byte k, 0xC1 for the reply's checksum).

// ---- Synchronisation counter (LnkCnt while LnkState is lsSync) ----
enum : std::uint8_t {
  scNotPurged = 0xFF, // the input buffer has not been purged yet
  scFirstProbe = 0,   // the first 0x00 has been sent
  scFirstChar = 1,    // 1..17: the "U" exchange
  scLastChar = 17,
  scZeroPhase = 18,   // 18..84: the zero-byte phase
  scSilenceOk = 19,   // silence ends the zero phase once the counter is above this
  scZeroLimit = 83,   // above this the server has not synchronised
  scZeroLastSend = 84,
};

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
  pbStatusOk = 0x07,   // the status every record must get; also marks a verified data reply
  pbIdentMark = 0x23,  // "#", first byte of RxBuf before the identity bytes
  pbRequestSum = 0xC1, // request code of a data reply's checksum
  pbRequestFirst = 0xC2, // request code of the first data byte (0xC1 + k asks for byte k)
};

// How often the first 0x00 of the start exchange is sent again to a silent
// server before the attempt is given up: about a minute of silence.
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

// ---- Timer marks (TmrCnt), in 50 ms ticks ----
// TmrCnt has two roles: while an answer is awaited it counts the ticks down
// (from tmAnswerLong or tmAnswerShort to tmTimeout); once an outcome is
// decided it holds the finish mode (tmFinishOpen or tmFinishClosed) that
// the next tick acts on.
enum : std::uint8_t {
  tmAnswerLong = 20,  // after an event leaving LnkState above 2: timeout 350..400 ms later
  tmAnswerShort = 15, // after an event leaving LnkState at 2 or less: timeout 100..150 ms later
  tmTimeout = 12,     // counting down to this raises a timeout event; answers need more
  tmCounting = 6,     // from here up the tick counts down
  tmFinishOpen = 4,   // outcome decided; the port is open and must be closed
  tmFinishClosed = 3, // outcome decided; the port was never opened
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

} // namespace XedoRef
