// Numbers of the server protocol and of the link engine: states, counter
// marks, queue markers, request codes, outcomes and timer marks.
#pragma once

#include <cstdint>

// ---- Link engine states (LnkState) ----
enum : std::uint8_t {
  lsIdle = 0,         // no link, port closed
  lsOpened = 1,       // port opened with DTR inactive, RTS active
  lsSync = 2,         // reset done; synchronising (the state stays 2 throughout)
  lsIdentRequested = 3, // 0x80 sent: the identification is requested
  lsIdentFirst = 4,   // first answer: one byte, not kept
  lsIdentBytes = 5,   // 5..20: identity bytes appended to RxBuf
  lsIdentLast = 20,   // last identity byte; RxBuf is checked here
  lsStartZero = 21,   // answer to the first start 0x00: first byte must be 0x00
  lsStartZero2 = 22,  // answer to the second start 0x00: exactly 0x00
  lsStartAt = 23,     // answer to "@": any byte, then the command exchange
  lsCmdNext = 24,     // between commands: apply markers, pick the next command
  lsCmdSend = 25,     // sending the current command byte by byte
  lsCmdLast = 26,     // the last byte of the command has been answered
  lsStatus = 27,      // checksum or data request sent: status or data byte awaited
  lsData = 28,        // a data reply byte has arrived (transient)
};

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
constexpr bool IsFailure(int Result) { return Result > 0x7F; }

// ---- Timer marks (TmrCnt), in 50 ms ticks ----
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
