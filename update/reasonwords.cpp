// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// English wording of the failure reasons for xedo-update. The wizard words
// the same reasons in its three languages; these are the command line's
// sentences, which can name the port, the block and the system's message.
#include "reasonwords.h"

#include "reasontexts.h"

#include <algorithm>

#include <cstdio>

namespace {

// Keeps the low 16 bits, so the result has exactly four digits: 0x1F becomes "0x001F". A negative
// address would come out as an ordinary block (-1 as "0xFFFF"), which is why Where tests the sign
// first.
std::string Hex4(int Address) {
  char Buf[16];
  std::snprintf(Buf, sizeof Buf, "0x%04X", static_cast<unsigned>(Address) & 0xFFFFu);
  return Buf;
}

std::string PortName(const TFailure &F) { return F.Port.empty() ? std::string("the port") : F.Port; }

// " (the system says: ...)" when there is a message of the system's own.
std::string SystemSays(const TFailure &F) {
  // Starts with a space and has no full stop, so callers can put it before their own punctuation
  // and an empty result leaves no gap.
  if (F.SysText.empty())
    return {};
  return " (the system says: " + F.SysText + ")";
}

// Joins the names as prose: "COM1, COM2 and COM3". One name stands alone, and an empty list gives
// an empty string.
std::string TriedList(const TFailure &F) {
  std::string List;
  for (std::size_t I = 0; I < F.PortsTried.size(); ++I) {
    // With three names, I = 1 takes ", " and I = 2, the last, takes " and ".
    if (I > 0)
      List += I + 1 == F.PortsTried.size() ? " and " : ", ";
    List += F.PortsTried[I];
  }
  return List;
}

// Where an update stopped: the phase and, where known, the block.
std::string Where(const TFailure &F) {
  std::string S = " while " + PhaseWords(F.Phase);
  // A negative address means that no block is known. Zero is a block like the others and is
  // printed as 0x0000.
  if (F.Address >= 0)
    S += " (block " + Hex4(F.Address) + ")";
  return S;
}

// The leading space lets it follow a finished sentence directly. It is a plain character pointer,
// so one side of each + has to be a std::string.
constexpr const char *Unusable =
    " The server cannot be used until it has been updated: run the update again.";

} // namespace

// The wording has to read on after " while ", because Where builds its text that way.
std::string PhaseWords(TPhase Phase) {
  switch (Phase) {
  case TPhase::Opening: return "opening the port";
  case TPhase::Reset: return "resetting the server";
  case TPhase::Sync: return "synchronising with the server";
  case TPhase::Identify: return "identifying the server";
  case TPhase::Start: return "starting the update";
  case TPhase::Programming: return "writing the blocks";
  case TPhase::Verifying: return "verifying the blocks";
  case TPhase::Finishing: return "finishing the update";
  }
  return "updating";
}

// Programming is read only for TReason::None. ServerSilent, WrongAnswer, BlockRefused,
// VerifyFailed and LineLost add Unusable whatever its value. Nothing is escaped here:
// TReporter::Warn does that before the words reach a terminal.
std::string FailureWords(const TFailure &F, bool Programming) {
  switch (F.Reason) {
  case TReason::None:
    return Programming ? std::string("The update failed.") + Unusable : "No server was found.";
  case TReason::NoPermission:
    // The meaning of F.Detail depends on the reason: a group here, the other program for PortBusy,
    // the text received for NotDeviceServer. Each is left out when empty.
    return "You may not open " + PortName(F) +
           (F.Detail.empty() ? std::string() : " (it belongs to the group " + F.Detail + ")") +
           ": ask for access to it" + SystemSays(F) + ".";
  case TReason::PortBusy:
    return PortName(F) + " is in use by another program" +
           (F.Detail.empty() ? std::string() : " (" + F.Detail + ")") + ": close it and try again.";
  case TReason::NotDeviceServer:
    return PortName(F) + " does not behave like a serial device server" +
           (F.Detail.empty() ? std::string() : " (it sent \"" + F.Detail + "\")") +
           ": check the address and the port number.";
  case TReason::WrongDevice:
    return "Something answered on " + PortName(F) + ", but it is not a Korvanelle server.";
  case TReason::NoAnswer:
    // The list is used from two ports up. With one port or none tried, the sentence falls back to
    // F.Port.
    if (F.PortsTried.size() > 1)
      return "Nothing answered on " + TriedList(F) +
             ": check that the server is connected and has mains power.";
    return "Nothing answered on " + PortName(F) + ": check that the server is connected and has mains power.";
  case TReason::PortFailed:
    // One reason covers several situations. PortFailedAs tells them apart, so that each can advise
    // something different.
    switch (PortFailedAs(F)) {
    case TPortFailedAs::Missing:
      return PortName(F) + " is not there: check that the adapter is plugged in.";
    case TPortFailedAs::NoPortFound:
      return "No serial port was found on this computer (tried " + TriedList(F) +
             "): check that the adapter is plugged in, or name the port.";
    case TPortFailedAs::Console:
      return PortName(F) + " is this computer's console, which is never used for an update: name the server's port.";
    case TPortFailedAs::NotSerial:
      return PortName(F) + " is not a serial port: name the server's serial device.";
    case TPortFailedAs::Gone:
    case TPortFailedAs::SystemWords:
      break;
    }
    // Gone and SystemWords leave only the inner switch and arrive here, where the system's own
    // message, if there is one, explains the failure.
    return PortName(F) + " could not be used" + SystemSays(F) + ".";
  case TReason::ServerSilent:
    // For example "The server stopped answering while writing the blocks (block 0x1F00)." followed
    // by Unusable.
    return "The server stopped answering" + Where(F) + "." + Unusable;
  case TReason::WrongAnswer:
    return "The server answered something the update does not allow" + Where(F) + "." + Unusable;
  case TReason::BlockRefused:
    return "The server did not accept a block" + Where(F) + "." + Unusable;
  case TReason::VerifyFailed:
    return "A block read back from the server differs from the firmware" + Where(F) + "." + Unusable;
  case TReason::LineLost:
    return "The line to the server failed" + Where(F) + SystemSays(F) +
           ": was the cable or the adapter unplugged?" + Unusable;
  }
  // Reached only with a reason that has no case above, so the function returns a sentence for it
  // too.
  return "The update failed.";
}

std::string InterruptedWords(bool Programming) {
  if (Programming)
    return std::string("Stopped by a signal while programming.") + Unusable;
  return "Stopped by a signal before the server was found; the server was not changed.";
}

namespace {

// "64 s" up to a minute and a half, whole minutes above.
std::string Duration(long long Ms) {
  // Rounds to the nearest unit, and negative times count as 0. 64'499 ms gives "64 s" and 90'000
  // ms "90 s"; 90'001 ms is already in minutes and gives "2 min".
  if (Ms <= 90'000)
    return std::to_string((std::max(Ms, 0LL) + 500) / 1000) + " s";
  return std::to_string((Ms + 30'000) / 60'000) + " min";
}

// Dividing by 1000.0 keeps the fraction: 16'040 us gives "16.0". The decimal sign follows the C
// locale.
std::string Millis(int Us) {
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%.1f", Us / 1000.0);
  return Buf;
}

} // namespace

// First comes the pace, worded alike for every port, then one piece of advice chosen by Hold.Fix.
// A new THoldFix needs a case here and in HoldFixName.
std::string SlowLineWords(const TSlowLine &N) {
  const std::string &P = N.Hold.Port;
  const std::string &File = N.Hold.SysFile;
  // With answers of 16'000 us against 1'900 us, and updates of 120'000 ms against 64'000 ms, it
  // says 16.0 ms, 1.9 ms, "2 min" and "64 s". The closing space separates the advice.
  std::string S = "The server's answers take " + Millis(N.AnswerUs) + " ms each where the line needs " +
                  Millis(N.WireUs) + " ms: at this pace the update takes about " + Duration(N.UpdateMs) +
                  " instead of " + Duration(N.WireUpdateMs) + " (the update goes on). ";
  // The advice is to set 1 ms, so the present value is named only when it is above that. Unknown
  // negative values drop out by the same test.
  const std::string Timer = N.Hold.TimerMs > 1 ? " (now " + std::to_string(N.Hold.TimerMs) + " ms)" : "";
  switch (N.Hold.Fix) {
  case THoldFix::LatencyTimer:
    S += (N.Hold.TimerMs > 1 ? "The adapter holds each byte for its latency timer of " +
                                    std::to_string(N.Hold.TimerMs) + " ms"
                              : std::string("A USB adapter probably holds each byte for its latency timer")) +
         ". To fix it for the next update, set Device Manager -> " + P +
         " -> Port Settings -> Advanced -> Latency Timer to 1 ms.";
    break;
  case THoldFix::LowLatencyOff:
    // The setserial command is always offered; writing to the file is added only when SysFile
    // names one.
    S += "The driver of " + P + " did not take the request for low latency. To fix it, run \"setserial " + P +
         " low_latency\"" + (File.empty() ? std::string() : ", or write 1 to " + File + Timer) + ".";
    break;
  case THoldFix::LowLatencyOn:
    if (File.empty())
      S += "The driver of " + P + " is on low latency, yet something on the line holds each byte; a USB "
           "adapter's latency timer should be 1 ms.";
    else
      S += "The driver of " + P + " is on low latency, yet the adapter holds each byte. To fix it, write 1 to " +
           File + Timer + ".";
    break;
  case THoldFix::FifoTrigger:
    // An answer shorter than the trigger level cannot reach it: at 14 bytes, a 2-byte answer waits
    // for the timeout. A level of 1 passes each byte on at once.
    S += "The UART of " + P + " holds each answer in its receive FIFO until the FIFO's timeout (its trigger level is " +
         std::to_string(N.Hold.FifoBytes) + " bytes). To fix it, write 1 to " + File + ".";
    break;
  case THoldFix::FifoBuffer:
    S += "The UART of " + P + " holds each answer in its receive FIFO until the FIFO's timeout (its trigger level is " +
         std::to_string(N.Hold.FifoBytes) + " bytes). To fix it for the next update, set Device Manager -> " + P +
         " -> Port Settings -> Advanced -> Receive Buffer to Low (1).";
    break;
  case THoldFix::Network:
    S += P + " is a serial device server, and the network's round trip adds to every byte: a device server "
             "nearer this computer, or a local port, is faster.";
    break;
  case THoldFix::Unknown:
    S += "Something on the line holds every answer; a USB adapter's latency timer should be 1 ms.";
    break;
  }
  return S;
}

// Returns string literals, so the caller frees nothing. TReporter::SlowLine writes them as "fix"
// in its JSON event, where a changed spelling would break scripts that compare it.
const char *HoldFixName(THoldFix Fix) {
  switch (Fix) {
  case THoldFix::LatencyTimer: return "latency-timer";
  case THoldFix::LowLatencyOff: return "low-latency-off";
  case THoldFix::LowLatencyOn: return "low-latency-on";
  case THoldFix::Network: return "network";
  case THoldFix::FifoTrigger: return "fifo-trigger";
  case THoldFix::FifoBuffer: return "fifo-buffer";
  case THoldFix::Unknown: break;
  }
  return "unknown";
}
