// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The state of one link engine (TLink), in the fields the wizard's window
// TMain held when it ran the engine itself, hence the name: the wizard's
// step, what the link waits for and its counters, the answer countdown and
// the finish mark, the scan's position in its port list, the update queue
// and the reply received.
#pragma once

#include "bytes.h"
#include "protocol.h"

#include <cstdint>
#include <string>
#include <vector>

// Wizard steps (value of Step). The text shown for a step is its language
// item StepText(Step) (texts/langtexts.h).
enum TStep : std::uint8_t {
  stError = 0,
  stConnectPrompt = 1,
  stConnecting = 2,
  stProgramming = 3,
  stSuccess = 4,
  stClosing = 5,
  stNotFound = 6,
};
constexpr std::uint8_t StepCount = 7;

// Whoever runs an engine owns one: TLiveLink (the window's engine and each of
// xedo-update's ports), TWebFront (the web page), the simulated rigs, the
// benchmarks and the fuzzers. The owner gives it the port list and sets the
// step an update starts from (and the connection prompt again between
// updates); while an update runs the engine alone writes it, and the front
// ends read the step, the progress and what the link waits for from it.
struct TMainState {
  std::uint8_t Step = 0;      // current wizard step (TStep)
  TLinkState LnkState = TLinkState::Idle; // what the link waits for (protocol.h); Idle: port closed
  TSyncPhase SyncPhase = TSyncPhase::Purge; // where the synchronisation is, while LnkState is SyncAnswer
  std::uint8_t LnkCnt = 0;    // synchronisation counter: answers the character run or the zero phase took
  std::uint8_t StartRepeats = 0; // first start 0x00s sent again to a silent server
  std::uint8_t CmdSent = 0;   // bytes of the current command sent so far (the queue position)
  std::uint8_t ReqCode = 0;   // request code of the data reply request last sent (0xC1 + k, 0xC1)
  std::uint8_t TmrCnt = 0;    // answer countdown in 50 ms ticks (tmAnswer..); 0 = not counting
  std::uint8_t Finish = 0;    // 0 while an attempt runs; once it has ended tmFinishOpen or tmFinishClosed
  bool PortOpened = false;    // the attempt went on from its start with the port open: the finish closes it
  std::int32_t PortIdx = 0;   // entry of PortList tried by the auto-scan
  bool ScanDone = false;      // the scan has wrapped past the end of PortList once
  std::uint8_t ChkSum = 0;    // running checksum of the current command or reply
  TByteQueue TxQueue;         // the update queue still to be sent
  TShortStr RxBuf;            // "#" and the identity bytes; later the last status and its data bytes
  bool ReplyVerified = false; // RxBuf holds a data reply closed by the right checksum
  std::uint16_t PrcCnt = 0;   // progress: the qmCount markers passed in this attempt
  std::vector<std::string> PortList; // serial port names offered and scanned
};
