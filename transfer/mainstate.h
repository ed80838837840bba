// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The state the wizard keeps. The window owns one of these; the link engine,
// the timer and the receive handler read and write its fields directly.
#pragma once

#include "bytes.h"

#include <cstdint>
#include <string>
#include <vector>

// Wizard steps (value of Step). The text shown for a step is its language
// item StepText(Step) (wizard/langtexts.h).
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

struct TMainState {
  std::uint8_t Step = 0;      // current wizard step (TStep)
  std::uint8_t LnkState = 0;  // the state the link rests in (protocol.h); 0 = idle, port closed
  std::uint8_t LnkCnt = 0;    // synchronisation counter (scNotPurged, 0..84), from the reset on
  std::uint8_t StartRepeats = 0; // first start 0x00s sent again to a silent server
  std::uint8_t CmdSent = 0;   // bytes of the current command sent so far (the queue position)
  std::uint8_t ReqCode = 0;   // request code of the next data reply request (0xC1 + k, 0xC1)
  std::uint8_t TmrCnt = 0;    // answer countdown in 50 ms ticks (tmAnswer..); 0 = not counting
  std::uint8_t Finish = 0;    // 0, or the attempt has ended: tmFinishOpen or tmFinishClosed
  std::int32_t PortIdx = 0;   // entry of PortList tried by the auto-scan
  bool ScanDone = false;      // the scan has wrapped past the end of PortList once
  std::uint8_t ChkSum = 0;    // running checksum of the current command or reply
  TByteQueue TxQueue;         // the update queue still to be sent
  TShortStr RxBuf;            // reply accumulator, at most 255 bytes
  std::uint16_t PrcCnt = 0;   // progress counter (progress total while the queue is built)
  std::vector<std::string> PortList; // serial port names offered and scanned
};

// The countdown and the finish mark told as one number, as the timing of the
// line is described: the finish mark once an outcome is decided, else the
// countdown.
inline std::uint8_t TimerMark(const TMainState &S) { return S.Finish != 0 ? S.Finish : S.TmrCnt; }
