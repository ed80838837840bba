// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Option parsing and --help of xedo-update.
#include "cliopts.h"

#include "anyport.h"
#include "history.h"
#include "portnames.h"

#include <QString>

#include <optional>
#include <string_view>

const char CliUsage[] =
    "usage: xedo-update [options] [PORT...]\n"
    "Updates the firmware of Korvanelle servers on serial ports, without a window.\n"
    "\n"
    "  PORT...            update the server on each port, all at the same time (each\n"
    "                     port is tried twice, as the wizard tries a chosen port);\n"
    "                     a device path such as /dev/ttyUSB0, COM1..COM256 for\n"
    "                     /dev/ttyS0.., or a serial device server (ser2net and the\n"
    "                     like) as rfc2217://HOST:PORT (IPv6 as [ADDRESS]), in any\n"
    "                     mix; with no port, scan every port --list shows\n"
    "                     (COM1..COM12 when there is none), twice, like the wizard,\n"
    "                     and update the first server found\n"
    "  --firmware FILE    send this Intel HEX release instead of the built-in one;\n"
    "                     a file that fails its check stops before any port is\n"
    "                     opened. FILE.minisig beside it, when there, is its\n"
    "                     signature (minisign): the file is used only if that\n"
    "                     signature is by a release key this program carries and\n"
    "                     matches the file and its trusted comment; a file without\n"
    "                     one is used with a warning\n"
    "  --require-signed   refuse a firmware file that is not signed by a release key\n"
    "  --station FILE     run as an update station: server after server on the\n"
    "                     ports of the station file FILE, with its release, until\n"
    "                     Ctrl+C; one line per unit (see \"Update station\" below)\n"
    "  --list             list the serial ports (path, description, manufacturer,\n"
    "                     USB vendor:product, serial number) and exit\n"
    "  --info             show the firmware's title, figures and SHA-256 and exit\n"
    "  --history          print the history of updates on this computer, oldest\n"
    "                     first (a table, or the JSON lines with --json) and exit\n"
    "  --since DATE       with --history: only updates from DATE on (YYYY-MM-DD,\n"
    "                     or YYYY-MM-DDTHH:MM[:SS] with Z or +HH:MM; UTC when no\n"
    "                     zone is given)\n"
    "  --no-history       write nothing to the history for this run (so does the\n"
    "                     environment variable XEDO_NO_HISTORY=1)\n"
    "  --json             one JSON object per line on standard output\n"
    "  -q, --quiet        print only the outcome of each port (with --json only the\n"
    "                     \"result\" and \"interrupt\" events)\n"
    "  --version          print the version and exit\n"
    "  -h, --help         print this help and exit\n"
    "\n"
    "Output: on a terminal one line per port, redrawn in place; otherwise plain\n"
    "lines (progress at most once a second a port) and the outcome of each port.\n"
    "Why a port failed goes to standard error in plain words, and so does a\n"
    "notice, once a port, when the server's answers take far longer than the\n"
    "line needs (a USB adapter's latency timer, a device server's network): how\n"
    "long the update takes at this pace and the likely fix; the update goes on.\n"
    "\n"
    "History: every update that reached a server, and every run that found\n"
    "none, is added as one JSON line to\n"
    "  $XDG_STATE_HOME/korvanelle-update/history.jsonl (~/.local/state/...), or on\n"
    "  Windows %LOCALAPPDATA%\\Korvanelle\\Update\\history.jsonl\n"
    "(the wizard writes there too): time (UTC), program, version, host, port,\n"
    "the server's identity, firmware, source, image_sha256, outcome, reason,\n"
    "phase, block, duration_ms. The newest 10,000 records are kept, the ones\n"
    "before them in history.jsonl.1. Nothing of it leaves the computer. A\n"
    "history that cannot be written is said on standard error; the update goes on.\n"
    "\n"
    "JSON events (--json), one object a line, keys as shown:\n"
    "  {\"event\":\"start\",\"firmware\":TITLE,\"source\":\"built-in\"|FILE,\"blocks\":N,\n"
    "   \"ports\":[...],\"scan\":BOOL,\"signed\":BOOL,\"signature\":S,\"signer\":KEYID,\n"
    "   \"signer_name\":NAME,\"trusted_comment\":TEXT}   signed and signature with a\n"
    "   file (S: \"verified\", \"none\", or \"unchecked\" by a build that cannot check\n"
    "   signatures); signer, signer_name and trusted_comment when signed\n"
    "  {\"event\":\"phase\",\"port\":P,\"phase\":\"connecting\"|\"programming\"|\"verifying\",\n"
    "   \"identity\":ID}   identity once the server has identified itself\n"
    "  {\"event\":\"progress\",\"port\":P,\"done\":N,\"total\":N,\"percent\":N,\"seconds_left\":N}\n"
    "   (at most once a second a port; done/total count blocks written, then verified)\n"
    "  {\"event\":\"notice\",\"notice\":\"slow-line\",\"port\":P,\"answer_ms\":MS,\"wire_ms\":MS,\n"
    "   \"update_seconds\":N,\"wire_update_seconds\":N,\"fix\":FIX,\"latency_timer_ms\":N,\n"
    "   \"fifo_trigger_bytes\":N,\"message\":WORDS}   once a port, while programming;\n"
    "   FIX: latency-timer low-latency-off low-latency-on network fifo-trigger\n"
    "   fifo-buffer unknown; latency_timer_ms and fifo_trigger_bytes where known\n"
    "  {\"event\":\"interrupt\",\"signal\":NAME,\"action\":\"warned\"|\"stopped\",\"programming\":[...]}\n"
    "  {\"event\":\"result\",\"port\":P,\"outcome\":\"updated\"|\"error\"|\"not-found\",\n"
    "   \"reason\":R,\"message\":WORDS,\"phase\":PH,\"address\":\"0xNNNN\",\n"
    "   \"system_error\":TEXT,\"tried\":[...],\"identity\":ID}   exactly one a port;\n"
    "   message, phase, address, system_error, tried (scan only) and identity\n"
    "   where known; a scan that found nothing reports the port \"auto-scan\"\n"
    "  ID: the eight bytes the server sends after \"XEDOSERV\", printable ASCII\n"
    "   as it is, a backslash as \\\\, any other byte as \\xNN\n"
    "  {\"event\":\"done\",\"updated\":N,\"ports\":N,\"exit_code\":N}\n"
    "  reasons: none no-permission port-busy not-device-server wrong-device no-answer\n"
    "  port-failed server-silent wrong-answer block-refused verify-failed line-lost\n"
    "  interrupted\n"
    "\n"
    "Update station (--station FILE): FILE names the ports (one a position), the\n"
    "release (built-in, or a release file signed by a release key; a station\n"
    "sends nothing else), the station's name and whether every unit must be\n"
    "recorded (see man xedo-station). Each port loops by itself: it waits for a\n"
    "server (an attempt every few seconds), updates it, and waits until it is\n"
    "taken away (a presence check every few seconds, which ends once the\n"
    "server's identity has been read); a unit that stays is never updated again.\n"
    "One line per unit updated or failed; with --json the events \"station\",\n"
    "\"port\", \"progress\", \"unit\", \"taken-away\", \"history\", \"interrupt\" and\n"
    "\"done\" (man xedo-update). Every unit's record has the station's name and\n"
    "the unit's position. Ctrl+C stops between units: ports waiting stop at once,\n"
    "ports reprogramming finish their unit first; a second Ctrl+C within five\n"
    "seconds stops at once. Exit code 0 when no unit failed, 1 when one did, 64\n"
    "when the station cannot start (its file, its release, its ports, or a\n"
    "history it must write to). PORT..., --firmware and --require-signed do not go\n"
    "with --station: the station file says.\n"
    "\n"
    "Ctrl+C, SIGTERM or SIGHUP: with no server being programmed, stops at once.\n"
    "While a server is being programmed the first one only warns: stopping then\n"
    "leaves that server unusable until it is updated again. A second one within\n"
    "five seconds stops at once.\n"
    "\n"
    "Exit codes:\n"
    "  0   every server updated\n"
    "  1   an update failed while programming (on any port)\n"
    "  2   otherwise, some port was not updated: nothing answered, a wrong device\n"
    "      answered, the port could not be used, or the run was stopped first\n"
    "  64  usage error, or a firmware file that fails its check: unreadable, not a\n"
    "      release, a signature that does not verify, or not signed with\n"
    "      --require-signed\n";

namespace {

// An option that takes a value, written "NAME VALUE" or "NAME=VALUE": true
// when Args[I] is Name in either form. Value is then its value (I moves on to
// a value taken from the next argument), or nothing when "NAME" is the last
// argument.
bool OptionValue(const std::vector<std::string> &Args, std::size_t &I, std::string_view Name,
                 std::optional<std::string> &Value) {
  const std::string &A = Args[I];
  if (A == Name) {
    if (I + 1 < Args.size())
      Value = Args[++I];
    else
      Value.reset();
    return true;
  }
  if (A.size() > Name.size() && A.compare(0, Name.size(), Name) == 0 && A[Name.size()] == '=') {
    Value = A.substr(Name.size() + 1);
    return true;
  }
  return false;
}

} // namespace

bool ParseCliOptions(const std::vector<std::string> &Args, TCliOptions &O, std::string &Error) {
  using TMode = TCliOptions::TMode;
  int Modes = 0;
  const auto SetMode = [&](TMode M) {
    if (O.Mode != M)
      ++Modes;
    O.Mode = M;
  };
  bool OptionsEnd = false;
  for (std::size_t I = 0; I < Args.size(); ++I) {
    const std::string &A = Args[I];
    std::optional<std::string> Value;
    if (OptionsEnd || A.empty() || A[0] != '-' || A == "-") {
      if (A.empty()) {
        Error = "an empty port name";
        return false;
      }
      // A malformed address or COM name is refused here, before any port
      // is opened or anything goes into the history.
      if (std::string Why = PortNameProblem(A); !Why.empty()) {
        Error = Why;
        return false;
      }
      O.Ports.push_back(A);
      continue;
    }
    if (A == "--") {
      OptionsEnd = true;
    } else if (A == "-h" || A == "--help") {
      SetMode(TMode::Help);
    } else if (A == "--version") {
      SetMode(TMode::Version);
    } else if (A == "--list") {
      SetMode(TMode::List);
    } else if (A == "--info") {
      SetMode(TMode::Info);
    } else if (A == "--history") {
      SetMode(TMode::History);
    } else if (A == "--no-history") {
      O.NoHistory = true;
    } else if (OptionValue(Args, I, "--since", Value)) {
      if (!Value) {
        Error = "--since needs a date";
        return false;
      }
      if (!ParseHistoryTime(QString::fromStdString(*Value))) {
        Error = "--since: not a date: '" + *Value + "' (YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS][Z|+HH:MM])";
        return false;
      }
      O.Since = *Value;
    } else if (A == "--json") {
      O.Json = true;
    } else if (A == "-q" || A == "--quiet") {
      O.Quiet = true;
    } else if (A == "--require-signed") {
      O.RequireSigned = true;
    } else if (OptionValue(Args, I, "--station", Value)) {
      if (!Value || Value->empty()) {
        Error = "--station needs a station file";
        return false;
      }
      if (!O.Station.empty()) {
        Error = "--station given twice";
        return false;
      }
      O.Station = *Value;
    } else if (OptionValue(Args, I, "--firmware", Value)) {
      if (!Value || Value->empty()) {
        Error = "--firmware needs a file";
        return false;
      }
      if (!O.Firmware.empty()) {
        Error = "--firmware given twice";
        return false;
      }
      O.Firmware = *Value;
    } else {
      Error = "unknown option " + A;
      return false;
    }
  }
  if (O.Mode == TMode::Help || O.Mode == TMode::Version)
    return true;
  if (Modes > 1) {
    Error = "--list, --info and --history do not go together";
    return false;
  }
  if (O.Mode != TMode::Update && !O.Ports.empty()) {
    Error = std::string(O.Mode == TMode::List ? "--list" : O.Mode == TMode::Info ? "--info" : "--history") +
            " takes no port";
    return false;
  }
  if (!O.Station.empty()) {
    if (O.Mode != TMode::Update)
      Error = "--list, --info and --history do not go with --station";
    else if (!O.Ports.empty())
      Error = "a port does not go with --station: the station file names its ports";
    else if (!O.Firmware.empty())
      Error = "--firmware does not go with --station: the station file names its release";
    else if (O.RequireSigned)
      Error = "--require-signed does not go with --station: a station sends only signed releases";
    if (!Error.empty())
      return false;
  }
  if (!O.Since.empty() && O.Mode != TMode::History) {
    Error = "--since goes with --history";
    return false;
  }
  // One engine a device: a port given twice would fight itself.
  for (std::size_t I = 0; I < O.Ports.size(); ++I)
    for (std::size_t J = 0; J < I; ++J)
      if (O.Ports[I] == O.Ports[J] || SameDevice(DevicePath(O.Ports[I]), DevicePath(O.Ports[J]))) {
        Error = "port " + O.Ports[I] + " given twice";
        return false;
      }
  return true;
}
