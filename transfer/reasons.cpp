// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Stable names of the failure reasons and phases, for machine-readable
// output (the command line's JSON) and the line trace.
#include "reasons.h"

const char *ReasonName(TReason Reason) {
  switch (Reason) {
  case TReason::None: return "none";
  case TReason::NoPermission: return "no-permission";
  case TReason::PortBusy: return "port-busy";
  case TReason::NotDeviceServer: return "not-device-server";
  case TReason::WrongDevice: return "wrong-device";
  case TReason::NoAnswer: return "no-answer";
  case TReason::PortFailed: return "port-failed";
  case TReason::ServerSilent: return "server-silent";
  case TReason::WrongAnswer: return "wrong-answer";
  case TReason::BlockRefused: return "block-refused";
  case TReason::VerifyFailed: return "verify-failed";
  case TReason::LineLost: return "line-lost";
  }
  return "unknown";
}

const char *PhaseName(TPhase Phase) {
  switch (Phase) {
  case TPhase::Opening: return "opening";
  case TPhase::Reset: return "reset";
  case TPhase::Sync: return "sync";
  case TPhase::Identify: return "identify";
  case TPhase::Start: return "start";
  case TPhase::Programming: return "programming";
  case TPhase::Verifying: return "verifying";
  case TPhase::Finishing: return "finishing";
  }
  return "unknown";
}
