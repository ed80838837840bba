// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The simulated server: the server's side of the serial protocol as a
// byte-in / bytes-out state machine, with a model of its program memory and
// faults it can be told to commit.
//
// What it answers, from power-on (or a reset through the modem lines):
//   sync       the first 0x00 gets "U"; each "U" after it gets one valid
//              synchronisation character (a digit or 0x41..0x5C) until the
//              configured run is spent, then silence; a 0x00 ends the phase
//              and is answered 0x00
//   ident      0x80 gets one byte (IdentAck); the sixteen "U"s that follow
//              get the sixteen identity bytes, "XEDOSERV" and eight more
//   start      each 0x00 gets 0x00; "@" gets one byte (StartAck), then the
//              command exchange begins
//   commands   command byte c (below 0x80) with c AND 0x3F bytes after it;
//              0x01 answers the command byte, 0x02 each middle byte, 0x03
//              the last byte (a command with no bytes after it gets 0x03 at
//              once); then the checksum byte, checked against the running
//              checksum, is answered by a status:
//                DataRecord (0x0A addr 4 words)   writes memory, status 7
//                KRecord (0x4B 0x00 addr 4 words) 7 when memory holds the
//                                                 four words, else 8
//                ACommand (0x41 0x00)             a data reply: status 0x40 + n and
//                                                 the n bytes of AReply (a plain
//                                                 status 0x40 when AReply is empty)
//                a bad checksum byte              status 9, nothing done
//                an address outside 0x0100..0x1FFF status 0x0A, nothing done
//                any other command                status 0x0B
//   data reply request 0xC1 + k gets data byte k; 0xC1 gets the reply
//              checksum (the running checksum from the status over the data)
//
// Program memory is 14 bits a word, like the wire: a word goes out as the
// low 6 bits of its high byte and its low byte, so an empty word (0xFFFF)
// inside a sent block arrives, and is kept, as 0x3FFF. Memory survives a
// reset; only the protocol starts over.
#pragma once

#include "fwimage.h"

#include <cstdint>
#include <string>
#include <vector>

// Status bytes of this server.
enum : std::uint8_t {
  ssOk = 0x07,          // the command was carried out
  ssMismatch = 0x08,    // a KRecord's words differ from memory
  ssBadChecksum = 0x09, // the checksum byte did not match
  ssBadAddress = 0x0A,  // a record outside the program memory
  ssUnknown = 0x0B,     // a command this server does not know
};

// Where a received byte belongs.
enum class TSimPhase : std::uint8_t {
  Any,       // every byte
  Sync,      // the first 0x00, the "U"s of the run and the 0x00 that ends it
  Identify,  // 0x80 and the sixteen "U"s
  Start,     // the start exchange: 0x00, 0x00, "@"
  Command,   // the bytes of a command (its answer is an acknowledgement)
  Status,    // the checksum byte of a command (its answer is the status)
  DataReply, // a request code of a data reply
};

// What the server does wrong.
enum class TSimFaultKind : std::uint8_t {
  Silence,          // stops answering until the next reset
  WrongByte,        // one answer's first byte replaced (Value, else its complement;
                    // where it would be silent it answers Value, else 0xAA)
  TwoBytes,         // one answer with an extra byte in the same write (Value,
                    // else a copy of its last byte; silence becomes two 0x55)
  WrongIdentity,    // one of the eight compared identity bytes changes case
  BadChecksum,      // one status becomes 9 (checksum failure, command not
                    // carried out), or one reply checksum is wrong, whichever
                    // comes first
  StatusOutOfRange, // one status becomes Value (0x80 unless given)
  Noise,            // bytes (Extra, else 0xFF 0xFE) before one answer, same write
  StatusDataReply,  // one status becomes a data reply (0x41, one data byte 7,
                    // correct checksum), though the command was carried out
  Vanish,           // the line goes away for good
};

// When a fault strikes: at the Nth received byte (counted from power-on or
// the last reset) that matches the filters. A fault that only applies to a
// certain answer (a status, an identity byte, a reply checksum) waits from
// there for the first such answer. It strikes again after every reset,
// unless Once is set.
struct TSimTrigger {
  TSimPhase Phase = TSimPhase::Any;
  std::uint32_t Nth = 1;
  int CommandByte = -1;  // Command/Status/DataReply: only commands with this command byte
  int CommandIndex = -1; // only the command with this index (0 = the first after the start)
  int Position = -1;     // Command: only the byte at this position (0 = the command byte)
};

struct TSimFault {
  TSimFaultKind Kind = TSimFaultKind::Silence;
  TSimTrigger Trigger;
  int Value = -1;    // the replacement or extra byte; -1: the kind's default
  std::string Extra; // Noise: the bytes sent before the answer
  bool Once = false; // strike in the first power cycle only
};

// Parses "KIND@TRIGGER" (the xedo-sim option syntax):
//   KIND      silence, wrongbyte, twobytes, wrongidentity, badchecksum,
//             statusrange, noise, datareply, vanish
//   TRIGGER   a number N (the Nth byte received), or PHASE[,KEY=VALUE...]
//   PHASE     any, sync, ident, start, command, status, data
//   KEY       n (the Nth match, default 1), cmd (command byte, or D, K, A),
//             index (command index), pos (byte position in the command),
//             value (replacement byte), extra (noise bytes, hex digits),
//             once (no value)
// Numbers are decimal or 0x-hex. Returns false with a message on an error.
bool ParseSimFault(const std::string &Text, TSimFault &Fault, std::string *Error = nullptr);
std::string SimFaultKindName(TSimFaultKind Kind);
// Pairs of hex digits ("55aa00") as the bytes they stand for; false on
// anything else (an odd count, a character that is no hex digit, nothing).
bool ParseHexBytes(const std::string &Text, std::string &Bytes);

struct TSimConfig {
  unsigned SyncChars = 8;           // run of synchronisation characters (0..16 pass)
  std::string SyncText = "XEDO0123456789ABCDEF"; // the characters of the run, cycled
  std::uint8_t IdentAck = 0x2A;     // answer to 0x80
  std::string Identity = "XEDOSERVSIM-0001"; // sixteen identity bytes
  std::uint8_t StartAck = 0x40;     // answer to "@"
  std::string AReply = "\x12";      // ACommand data reply (the host takes one or two bytes)
};

// Words that a whole update leaves in program memory, compared with Image:
// in every block of four words that holds data the image's words as the wire
// carries them (the low 14 bits, so an empty word 0x3FFF); the block at
// 0x0100 holds the four 0x3405 words of the prefix record when the image
// leaves it empty; every other word is 0xFFFF. On a difference FirstDiff
// names the first one.
bool MemoryMatchesImage(const TFwImage &Memory, const TFwImage &Image, std::string *FirstDiff = nullptr);

class TSimServer {
public:
  explicit TSimServer(TSimConfig Config = {});

  // One byte from the host; returns what the server answers (often one byte,
  // empty for silence, more when it misbehaves).
  std::string Receive(std::uint8_t B);
  // Power-on or reset through the modem lines: back to waiting for the
  // first 0x00. Memory and the record counts stay.
  void Reset();

  void AddFault(const TSimFault &Fault);
  void ClearFaults();

  TSimConfig Config;
  // Program memory as received; starts blank (all 0xFFFF).
  TFwImage Memory;

  bool MemoryMatches(const TFwImage &Image, std::string *FirstDiff = nullptr) const {
    return MemoryMatchesImage(Memory, Image, FirstDiff);
  }

  // Counts since the server was made (resets do not clear them).
  unsigned DataRecords = 0;   // DataRecords carried out
  unsigned KRecords = 0;      // KRecords received with a good checksum
  unsigned KMismatches = 0;   // of them, ones that did not match memory
  unsigned ChecksumErrors = 0;
  unsigned ACommands = 0;     // ACommands whose reply checksum has been sent
  unsigned Resets = 0;
  std::uint64_t BytesReceived = 0;
  // Received since the last reset.
  std::uint32_t BytesSinceReset = 0;
  unsigned CommandsSinceReset = 0;

  // An ACommand's data reply has been answered completely since the last reset.
  bool UpdateDone() const { return Done; }
  // A Vanish fault has struck: the line is gone.
  bool Vanished() const { return Gone; }
  // A Silence fault is in force.
  bool Silenced() const { return Mute; }
  // Name of the current protocol phase, for logs.
  std::string PhaseName() const;
  // Between the start exchange and a reset: every byte of the host follows
  // an answer of the server at once.
  bool InCommandExchange() const { return Mode >= mdCmdIdle; }

private:
  enum TMode : std::uint8_t {
    mdWaitProbe,    // after reset: waiting for the first 0x00
    mdSyncRun,      // answering "U"s with the run, waiting for the closing 0x00
    mdWaitIdentify, // waiting for 0x80
    mdIdentify,     // answering the sixteen "U"s
    mdStart,        // start exchange
    mdCmdIdle,      // waiting for a command byte
    mdCmdBytes,     // receiving the bytes of a command
    mdCmdChecksum,  // waiting for the checksum byte
    mdDataReply,    // answering request codes
  };
  // The kinds of answer a fault may be waiting for.
  enum TAnswerKind : std::uint8_t { akOther, akIdentity, akStatus, akReplySum };

  struct TFaultState {
    TSimFault Fault;
    std::uint32_t Matches = 0;
    bool Pending = false;  // triggered, waiting for an answer it applies to
    bool Struck = false;   // done for this power cycle
    bool EverStruck = false;
  };

  TSimPhase PhaseOf(std::uint8_t B) const;
  bool Matches(const TSimTrigger &T, TSimPhase Phase, std::uint8_t B) const;
  TAnswerKind AnswerKindOf(std::uint8_t B) const;
  std::string Step(std::uint8_t B, bool ForceBadChecksum);
  std::string Execute();
  std::string StartReply(std::uint8_t Status, const std::string &Data);
  char SyncChar(unsigned I) const;

  TMode Mode = mdWaitProbe;
  unsigned Count = 0;         // sync characters sent, or identity bytes sent
  std::string Cmd;            // the command being received
  std::uint8_t Sum = 0;       // running checksum of the command
  std::uint8_t ReplyStatus = 0;
  std::string ReplyData;
  bool ReplyIsA = false;
  bool Done = false;
  bool Gone = false;
  bool Mute = false;
  std::vector<TFaultState> Faults;
};
