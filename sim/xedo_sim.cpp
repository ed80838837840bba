// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// xedo-sim: the simulated server as a program. It serves on a new
// pseudo-terminal (and prints the path of its slave side, for the host to
// open) or on a device it is given, answering by the same rules as the
// in-process server.
//
// A pseudo-terminal has no modem-control lines, so the host's reset through
// DTR and RTS never reaches the server. Two rules stand in for it:
//   - the host closes the port after every attempt: when the last opener of
//     the slave side closes it, the master side reports a hang-up, and the
//     server resets (on a pty only);
//   - a 0x00 that arrives after 225 ms or more in which the line carried
//     nothing either way resets the server before it is answered, so it
//     counts as the first 0x00 of a new attempt. The host opens the port,
//     then waits for a timeout of 150 ms and another of 100-150 ms before
//     its first 0x00, so a new attempt always begins after at least 250 ms
//     of silence (timer ticks come late, never early); within an attempt it
//     sends a 0x00 after at most 150 ms of silence (the zero-byte phase),
//     and the command exchange leaves no silence at all. Only a start
//     exchange whose 0x00 the server failed to answer is repeated after
//     350-400 ms, and there the server has already failed. A host that may
//     fall silent in mid-update (a web page whose main thread is held by a
//     question) closes the line after every attempt as well; for it
//     --no-silence-reset leaves the close as the only reset.
// With --control the server can be connected and taken away while the
// line stays: commands on standard input, one a line, say when a unit
// arrives (a new one: blank memory, its own identity) and when it leaves
// (the line stays open, nothing answers); each is acknowledged on standard
// output, and so is every complete update a unit receives. IDENTITY is the
// eight bytes after "XEDOSERV", as the host shows them:
//   arrive [IDENTITY]   ->  "arrived IDENTITY", then "answered IDENTITY" at its
//                           first answer
//   leave               ->  "left IDENTITY updates=N data_records=N resets=N"
//   (an update ends)    ->  "updated IDENTITY updates=N"
// With --absent the line starts with no unit on it.
// Measured on Linux: the master reports POLLHUP (and reads fail with EIO)
// from the slave's last close until the next open; before the first open it
// reports nothing. Bytes written to the master meanwhile wait for the next
// opener. The slave's settings outlive its close, so raw mode is set again
// after every close. A slave descriptor held open by this program would hide
// the host's close, so none is kept.
//
// Where the host's DTR and RTS do reach the server (--modem-lines: a
// virtual machine whose serial port is joined to the pseudo-terminal, with
// the tests' modem-line library loaded into the machine's emulator, which
// reports every change of the lines), the server works as a real one: DTR
// taken active resets it, as its reset circuit does, and neither rule above
// applies. It also checks the order in which the host drives the lines: at
// the open DTR inactive with RTS active, then DTR active while RTS is still
// active, then RTS inactive (--lines-log writes every change and the
// verdict on each reset).
#include "identity.h"
#include "ihex.h"
#include "simserver.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <vector>

namespace {

constexpr std::int64_t Ms = 1'000'000;        // in nanoseconds
constexpr std::int64_t CharNs = 1'145'833;     // 11 bits at 9600 baud
constexpr std::int64_t SilenceResetNs = 225 * Ms;
constexpr std::int64_t HangupPollNs = 20 * Ms; // while no host has the line open
constexpr std::int64_t UpdateGraceNs = 3000 * Ms;

volatile std::sig_atomic_t StopSignal = 0;

void OnSignal(int Sig) { StopSignal = Sig; }

std::int64_t Now() {
  timespec T;
  clock_gettime(CLOCK_MONOTONIC, &T);
  return static_cast<std::int64_t>(T.tv_sec) * 1'000'000'000 + T.tv_nsec;
}

timespec ToTimespec(std::int64_t Ns) {
  if (Ns < 0)
    Ns = 0;
  return timespec{static_cast<time_t>(Ns / 1'000'000'000), static_cast<long>(Ns % 1'000'000'000)};
}

struct TOptions {
  std::string Device;
  bool Pace = false;
  bool Spin = false;
  std::int64_t TurnaroundNs = 0;
  std::int64_t LatencyNs = 0; // --latency: the adapter's timer; 0: none
  long VanishAfter = -1;
  std::string HexFile;
  std::string TimingFile;
  std::string RecordFile;
  int LineFd = -1;          // --line-fd: a pseudo-terminal's master side, inherited
  std::string ModemLines;   // --modem-lines: a socket path, or fd:N
  std::string LinesLog;     // --lines-log
  std::string StrayAtOpen;  // --stray-at-open: bytes sent when the host opens
  std::string StrayAtReset; // --stray-at-reset: bytes sent when the host resets
  bool ExitAfterUpdate = false;
  bool Quiet = false;
  bool Control = false; // --control: arrive and leave by commands on stdin
  bool Absent = false;  // --absent: no unit on the line at first
  bool SilenceReset = true; // a 0x00 after a silent line starts the server over
  TSimConfig Config;
  std::vector<TSimFault> Faults;
};

const char Usage[] =
    "usage: xedo-sim [options]\n"
    "Serves as a simulated XEDO server on a new pseudo-terminal, whose path it\n"
    "prints on the first line of its output, or on a device given with --device.\n"
    "  --device PATH         serve on PATH instead of a new pseudo-terminal\n"
    "  --line-fd N           serve on the master side of a pseudo-terminal that the\n"
    "                        caller opened and hands on as descriptor N (a rig that\n"
    "                        keeps one line for several servers in turn)\n"
    "  --modem-lines SOCKET  the host's DTR and RTS arrive on the datagram socket\n"
    "                        SOCKET (a path to bind, or fd:N for a bound socket\n"
    "                        handed on as descriptor N), one datagram per change:\n"
    "                        \"<nanoseconds> DTR=<0|1> RTS=<0|1>\" (the tests' modem-line\n"
    "                        library sends them); DTR taken active resets the\n"
    "                        server, and the silence and hang-up rules are off\n"
    "  --lines-log FILE      with --modem-lines: write every change of the lines as\n"
    "                        \"<nanoseconds> DTR=d RTS=r\", and after each reset a\n"
    "                        line \"<nanoseconds> reset in order\" or \"<nanoseconds>\n"
    "                        reset out of order: WHY\" (in order: DTR inactive with\n"
    "                        RTS active before it, then DTR active with RTS still\n"
    "                        active, then RTS inactive); at each reset also\n"
    "                        \"<nanoseconds> session from byte N\", N the bytes\n"
    "                        received before it (--record's file from byte N on\n"
    "                        is what the new session received)\n"
    "  --stray-at-open HEX   with --modem-lines: send these bytes (hex digits) each time\n"
    "                        the host's lines come to DTR inactive, RTS active (the\n"
    "                        open), as a server still talking from before its reset\n"
    "  --stray-at-reset HEX  with --modem-lines: send these bytes each time DTR goes\n"
    "                        active (a reset), as a server that stirs as it starts\n"
    "  --pace                answer at the speed of a 9600 baud 8N2 line (1.146 ms a character)\n"
    "  --turnaround-us N     wait N microseconds before each answer\n"
    "  --latency MS          hold every answer as a USB adapter with a latency timer\n"
    "                        of MS milliseconds (1..255) does: the host gets it at\n"
    "                        the timer's next expiry (the timer runs on by itself)\n"
    "  --spin                never sleep: poll the line without waiting, so that paced\n"
    "                        answers leave on time (costs a whole processor core)\n"
    "  --sync-chars N        answer N \"U\"s while synchronising (0..16 pass; default 8)\n"
    "  --identity TEXT       the sixteen identity bytes, cut or padded with spaces\n"
    "                        (default XEDOSERVSIM-0001); \\xNN is the byte NN and\n"
    "                        \\\\ a backslash, as the host shows them\n"
    "  --fault KIND@TRIGGER  misbehave (repeatable):\n"
    "        KIND     silence, wrongbyte, twobytes, wrongidentity, badchecksum,\n"
    "                 statusrange, noise, datareply, vanish\n"
    "        TRIGGER  N (the Nth byte received), or PHASE[,KEY=VALUE...] with\n"
    "                 PHASE any, sync, ident, start, command, status, data and\n"
    "                 KEY n, cmd (byte, or D, K, A), index, pos, value, extra (hex), once\n"
    "  --vanish-after N      close the line after N bytes received (an unplugged server)\n"
    "  --write-hex FILE      on exit write the program memory received as Intel HEX\n"
    "  --timing FILE         on exit write the line's timing: the host's gaps (an\n"
    "                        answer written to the host's next byte read) in the\n"
    "                        command exchange and in every phase, and this\n"
    "                        program's lateness in the command exchange (an answer\n"
    "                        written after it was due), in microseconds; and the\n"
    "                        wall-clock time of the first byte received\n"
    "  --record FILE         write every byte received to FILE as it comes, in order\n"
    "                        (across resets and hosts; the file is made anew)\n"
    "  --exit-after-update   exit once the final data reply has been sent\n"
    "  --control             take commands on standard input, one a line, and\n"
    "                        acknowledge each on standard output: \"arrive [ID]\"\n"
    "                        connects a new unit (blank memory; ID: the eight\n"
    "                        identity bytes after XEDOSERV, else --identity's),\n"
    "                        \"leave\" takes it away (the line stays,\n"
    "                        nothing answers); a unit's first answer is told as\n"
    "                        \"answered IDENTITY\", every complete update as\n"
    "                        \"updated IDENTITY updates=N\"\n"
    "  --absent              with --control: no unit on the line until \"arrive\"\n"
    "  --no-silence-reset    a 0x00 after 225 ms of silence is answered as any\n"
    "                        other byte: only the host's close of a pseudo-terminal\n"
    "                        starts the server over (for a host that may fall\n"
    "                        silent in mid-update)\n"
    "  --quiet               no messages on stderr\n";

bool ParseLong(const char *Text, long &Value) {
  char *End = nullptr;
  errno = 0;
  Value = std::strtol(Text, &End, 0);
  return errno == 0 && End != Text && *End == '\0' && Value >= 0;
}

// Returns 0 to go on, or an exit code.
int ParseOptions(int Argc, char **Argv, TOptions &O) {
  for (int I = 1; I < Argc; ++I) {
    const std::string A = Argv[I];
    auto Value = [&](const char *&V) {
      if (I + 1 >= Argc) {
        std::fprintf(stderr, "xedo-sim: %s needs a value\n", A.c_str());
        return false;
      }
      V = Argv[++I];
      return true;
    };
    const char *V = nullptr;
    long N = 0;
    if (A == "--help" || A == "-h") {
      std::fputs(Usage, stdout);
      return -1;
    } else if (A == "--pace") {
      O.Pace = true;
    } else if (A == "--spin") {
      O.Spin = true;
    } else if (A == "--exit-after-update") {
      O.ExitAfterUpdate = true;
    } else if (A == "--quiet") {
      O.Quiet = true;
    } else if (A == "--control") {
      O.Control = true;
    } else if (A == "--absent") {
      O.Absent = true;
    } else if (A == "--no-silence-reset") {
      O.SilenceReset = false;
    } else if (A == "--device") {
      if (!Value(V))
        return 2;
      O.Device = V;
    } else if (A == "--write-hex") {
      if (!Value(V))
        return 2;
      O.HexFile = V;
    } else if (A == "--timing") {
      if (!Value(V))
        return 2;
      O.TimingFile = V;
    } else if (A == "--line-fd") {
      if (!Value(V))
        return 2;
      if (!ParseLong(V, N) || N > 1'000'000) {
        std::fprintf(stderr, "xedo-sim: --line-fd wants a descriptor number, not \"%s\"\n", V);
        return 2;
      }
      O.LineFd = static_cast<int>(N);
    } else if (A == "--modem-lines") {
      if (!Value(V))
        return 2;
      O.ModemLines = V;
    } else if (A == "--lines-log") {
      if (!Value(V))
        return 2;
      O.LinesLog = V;
    } else if (A == "--stray-at-open" || A == "--stray-at-reset") {
      if (!Value(V))
        return 2;
      if (!ParseHexBytes(V, A == "--stray-at-open" ? O.StrayAtOpen : O.StrayAtReset)) {
        std::fprintf(stderr, "xedo-sim: %s wants pairs of hex digits, not \"%s\"\n", A.c_str(), V);
        return 2;
      }
    } else if (A == "--record") {
      if (!Value(V))
        return 2;
      O.RecordFile = V;
    } else if (A == "--identity") {
      if (!Value(V))
        return 2;
      std::string Bytes;
      if (!UnescapeBytes(V, Bytes)) {
        std::fprintf(stderr, "xedo-sim: --identity: a backslash must start \\xNN or \\\\\n");
        return 2;
      }
      O.Config.Identity = Bytes.substr(0, 16);
      O.Config.Identity.resize(16, ' ');
    } else if (A == "--fault") {
      if (!Value(V))
        return 2;
      TSimFault F;
      std::string Error;
      if (!ParseSimFault(V, F, &Error)) {
        std::fprintf(stderr, "xedo-sim: %s\n", Error.c_str());
        return 2;
      }
      O.Faults.push_back(F);
    } else if (A == "--latency") {
      if (!Value(V))
        return 2;
      if (!ParseLong(V, N) || N < 1 || N > 255) {
        std::fprintf(stderr, "xedo-sim: --latency wants milliseconds from 1 to 255, not \"%s\"\n", V);
        return 2;
      }
      O.LatencyNs = N * Ms;
    } else if (A == "--turnaround-us" || A == "--sync-chars" || A == "--vanish-after") {
      if (!Value(V))
        return 2;
      if (!ParseLong(V, N)) {
        std::fprintf(stderr, "xedo-sim: %s wants a number, not \"%s\"\n", A.c_str(), V);
        return 2;
      }
      if (A == "--turnaround-us")
        O.TurnaroundNs = N * 1000;
      else if (A == "--sync-chars")
        O.Config.SyncChars = static_cast<unsigned>(N);
      else
        O.VanishAfter = N;
    } else {
      std::fprintf(stderr, "xedo-sim: unknown option \"%s\"\n%s", A.c_str(), Usage);
      return 2;
    }
  }
  if (O.Absent && !O.Control) {
    std::fprintf(stderr, "xedo-sim: --absent goes with --control\n");
    return 2;
  }
  if ((!O.LinesLog.empty() || !O.StrayAtOpen.empty() || !O.StrayAtReset.empty()) && O.ModemLines.empty()) {
    std::fprintf(stderr, "xedo-sim: --lines-log, --stray-at-open and --stray-at-reset need --modem-lines\n");
    return 2;
  }
  if (O.LineFd >= 0 && !O.Device.empty()) {
    std::fprintf(stderr, "xedo-sim: --line-fd and --device name two lines\n");
    return 2;
  }
  return 0;
}

// Raw bytes both ways; on a real device also 9600 baud, 8 data bits, no
// parity, 2 stop bits, no flow control.
bool SetRaw(int Fd, bool Line) {
  termios T;
  if (tcgetattr(Fd, &T) != 0)
    return false;
  cfmakeraw(&T);
  if (Line) {
    cfsetispeed(&T, B9600);
    cfsetospeed(&T, B9600);
    T.c_cflag |= CSTOPB | CLOCAL | CREAD;
    T.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | PARENB);
    T.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  }
  T.c_cc[VMIN] = 1;
  T.c_cc[VTIME] = 0;
  return tcsetattr(Fd, TCSANOW, &T) == 0;
}

class TSimProgram {
public:
  TSimProgram(TOptions Options) : O(std::move(Options)), Server(O.Config), Present(!O.Absent) {
    for (const TSimFault &F : O.Faults)
      Server.AddFault(F);
    Server.Reset(); // power-on
  }

  int Run();

private:
  struct TChunk {
    std::int64_t Due;
    std::string Bytes;
    bool Timed; // an answer in the command exchange
  };

  bool OpenLine();
  bool OpenRecord();
  bool OpenModemLines();
  void ReadModemLines(bool Act);
  void LinesChanged(std::int64_t At, bool NewDtr, bool NewRts);
  void Verdict(std::int64_t At, const std::string &Why);
  void Record(const unsigned char *Bytes, std::size_t N);
  void Log(const char *Fmt, ...) __attribute__((format(printf, 2, 3)));
  void HandleByte(std::uint8_t B, std::int64_t ReadAt);
  std::int64_t Held(std::int64_t Due) const;
  void Flush(std::int64_t At);
  void ResetServer(const char *Why);
  // --control: reads what standard input brings and carries out each line.
  void ReadControl();
  void Command(const std::string &Line);
  void Tell(const std::string &Line);
  // The unit's identity after "XEDOSERV", as the host shows it.
  std::string UnitName() const {
    return EscapedBytes(std::string_view(Server.Config.Identity).substr(16 - ServerIdentityExtraLen));
  }
  bool WriteTiming() const;
  int Finish(int Code);

  TOptions O;
  TSimServer Server;
  int Fd = -1;
  int RecordFd = -1; // --record
  bool IsPty = false;
  bool HungUp = false;
  bool Vanish = false;
  std::deque<TChunk> Out;
  std::int64_t LastActivity = -1; // last byte on the line either way
  std::int64_t RxFree = 0;        // paced: when the line towards us is free
  std::int64_t TxFree = 0;        // paced: when the line towards the host is free
  std::int64_t UpdateDoneAt = -1;
  std::int64_t Start = Now(); // the latency timer's expiries count from here
  unsigned long Dropped = 0;
  // --timing: when the last answer of the command exchange was written, the
  // host's gaps after such answers and this program's lateness, in ns; the
  // same gaps after any answer since the last reset (in every phase, so with
  // the protocol's own waits).
  std::int64_t AnswerWrittenAt = -1;
  std::int64_t AnyWrittenAt = -1;
  std::vector<std::int64_t> HostGaps;
  std::vector<std::int64_t> AnyGaps;
  std::vector<std::int64_t> Lateness;
  timespec FirstByte{}; // wall-clock time of the first byte received
  bool HeardHost = false;
  bool RecordFailed = false;
  // --control: whether a unit is on the line, what it has received, and the
  // commands read so far.
  bool Present = true;
  bool ControlOpen = true; // standard input not yet ended
  std::string ControlText;
  unsigned Updates = 0;      // complete updates of the unit on the line
  bool UpdateCounted = false; // the current power cycle's update is counted
  unsigned long UnitRecords = 0; // DataRecords before this unit arrived
  unsigned UnitResets = 0;
  bool UnitAnswered = false; // the unit on the line has answered since it arrived
  // --modem-lines: the socket, the host's lines as last reported, and the
  // reset whose order is still being checked (its RTS has yet to go).
  int LinesFd = -1;
  std::FILE *LinesLog = nullptr;
  bool Dtr = false;
  bool Rts = false;
  bool ResetPending = false;
  unsigned LineResets = 0;
  unsigned ResetsInOrder = 0;
};

void TSimProgram::Log(const char *Fmt, ...) {
  if (O.Quiet)
    return;
  va_list Args;
  va_start(Args, Fmt);
  std::fputs("xedo-sim: ", stderr);
  std::vfprintf(stderr, Fmt, Args);
  std::fputc('\n', stderr);
  va_end(Args);
}

bool TSimProgram::OpenLine() {
  if (O.LineFd >= 0) {
    Fd = O.LineFd;
    const char *Slave = ptsname(Fd);
    const int Flags = fcntl(Fd, F_GETFL);
    if (!Slave || Flags < 0 || fcntl(Fd, F_SETFL, Flags | O_NONBLOCK) != 0 || fcntl(Fd, F_SETFD, FD_CLOEXEC) != 0) {
      std::fprintf(stderr, "xedo-sim: descriptor %d is no pseudo-terminal's master side\n", Fd);
      return false;
    }
    IsPty = true;
    std::printf("%s\n", Slave);
  } else if (!O.Device.empty()) {
    Fd = open(O.Device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (Fd < 0) {
      std::fprintf(stderr, "xedo-sim: %s: %s\n", O.Device.c_str(), std::strerror(errno));
      return false;
    }
    if (isatty(Fd))
      SetRaw(Fd, true);
    std::printf("%s\n", O.Device.c_str());
  } else {
    Fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (Fd < 0 || grantpt(Fd) != 0 || unlockpt(Fd) != 0) {
      std::fprintf(stderr, "xedo-sim: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
      return false;
    }
    const char *Slave = ptsname(Fd);
    if (!Slave || !SetRaw(Fd, false)) {
      std::fprintf(stderr, "xedo-sim: cannot set up the pseudo-terminal: %s\n", std::strerror(errno));
      return false;
    }
    IsPty = true;
    std::printf("%s\n", Slave);
  }
  std::fflush(stdout);
  return true;
}

bool TSimProgram::OpenRecord() {
  if (O.RecordFile.empty())
    return true;
  RecordFd = open(O.RecordFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (RecordFd < 0) {
    std::fprintf(stderr, "xedo-sim: %s: %s\n", O.RecordFile.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool TSimProgram::OpenModemLines() {
  if (O.ModemLines.empty())
    return true;
  long N = -1;
  if (O.ModemLines.rfind("fd:", 0) == 0) {
    if (!ParseLong(O.ModemLines.c_str() + 3, N) || N > 1'000'000) {
      std::fprintf(stderr, "xedo-sim: --modem-lines fd:N wants a descriptor number\n");
      return false;
    }
    LinesFd = static_cast<int>(N);
    const int Flags = fcntl(LinesFd, F_GETFL);
    if (Flags < 0 || fcntl(LinesFd, F_SETFL, Flags | O_NONBLOCK) != 0 || fcntl(LinesFd, F_SETFD, FD_CLOEXEC) != 0) {
      std::fprintf(stderr, "xedo-sim: --modem-lines: descriptor %d: %s\n", LinesFd, std::strerror(errno));
      return false;
    }
  } else {
    sockaddr_un Addr{};
    Addr.sun_family = AF_UNIX;
    if (O.ModemLines.size() >= sizeof Addr.sun_path) {
      std::fprintf(stderr, "xedo-sim: --modem-lines: the path is too long\n");
      return false;
    }
    std::memcpy(Addr.sun_path, O.ModemLines.c_str(), O.ModemLines.size());
    LinesFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    unlink(O.ModemLines.c_str());
    if (LinesFd < 0 || bind(LinesFd, reinterpret_cast<const sockaddr *>(&Addr), sizeof Addr) != 0) {
      std::fprintf(stderr, "xedo-sim: %s: %s\n", O.ModemLines.c_str(), std::strerror(errno));
      return false;
    }
  }
  if (!O.LinesLog.empty()) {
    LinesLog = std::fopen(O.LinesLog.c_str(), "w");
    if (!LinesLog) {
      std::fprintf(stderr, "xedo-sim: %s: %s\n", O.LinesLog.c_str(), std::strerror(errno));
      return false;
    }
    setvbuf(LinesLog, nullptr, _IOLBF, 0); // a test reads it while the server runs
  }
  // What a socket handed on already holds happened before this server: it
  // tells the lines' state, and nothing is done about it.
  ReadModemLines(false);
  return true;
}

// Every report waiting on the socket, in order; with Act unset only the
// lines' state is taken from them.
void TSimProgram::ReadModemLines(bool Act) {
  for (;;) {
    char Buf[128];
    const ssize_t N = recv(LinesFd, Buf, sizeof Buf - 1, 0);
    if (N < 0 && errno == EINTR)
      continue;
    if (N <= 0)
      return;
    Buf[N] = '\0';
    long long At = 0;
    int NewDtr = -1, NewRts = -1;
    if (std::sscanf(Buf, "%lld DTR=%d RTS=%d", &At, &NewDtr, &NewRts) != 3 || (NewDtr != 0 && NewDtr != 1) ||
        (NewRts != 0 && NewRts != 1)) {
      Log("a report of the lines that says nothing: \"%.40s\"", Buf);
      continue;
    }
    if (Act)
      LinesChanged(At, NewDtr == 1, NewRts == 1);
    else {
      Dtr = NewDtr == 1;
      Rts = NewRts == 1;
    }
  }
}

void TSimProgram::Verdict(std::int64_t At, const std::string &Why) {
  ResetPending = false;
  if (Why.empty())
    ++ResetsInOrder;
  else
    Log("reset out of order: %s", Why.c_str());
  if (LinesLog)
    std::fprintf(LinesLog, "%lld reset %s%s\n", static_cast<long long>(At), Why.empty() ? "in order" : "out of order: ",
                 Why.c_str());
}

// The host changed its lines. DTR taken active resets the server; its order
// is checked against the rest state the host must have left it in (DTR
// inactive, RTS active) and the change that must follow (RTS inactive).
void TSimProgram::LinesChanged(std::int64_t At, bool NewDtr, bool NewRts) {
  if (NewDtr == Dtr && NewRts == Rts)
    return;
  const bool WasDtr = Dtr, WasRts = Rts;
  Dtr = NewDtr;
  Rts = NewRts;
  if (LinesLog)
    std::fprintf(LinesLog, "%lld DTR=%d RTS=%d\n", static_cast<long long>(At), Dtr ? 1 : 0, Rts ? 1 : 0);
  auto State = [](bool D, bool R) {
    return std::string("DTR ") + (D ? "active" : "inactive") + ", RTS " + (R ? "active" : "inactive");
  };
  if (ResetPending)
    Verdict(At, Dtr && !Rts ? std::string() : "after DTR went active the next change was to " + State(Dtr, Rts));
  if (Dtr && !WasDtr) {
    ++LineResets;
    ResetServer("DTR went active");
    if (LinesLog)
      std::fprintf(LinesLog, "%lld session from byte %llu\n", static_cast<long long>(At),
                   static_cast<unsigned long long>(Server.BytesReceived));
    if (!WasRts)
      Verdict(At, "DTR went active from " + State(WasDtr, WasRts) + ", not from RTS active");
    else if (!Rts)
      Verdict(At, "DTR went active together with RTS inactive");
    else
      ResetPending = true;
    if (!O.StrayAtReset.empty()) {
      Out.push_back({Now(), O.StrayAtReset, false});
      Log("the host reset the server: %zu stray bytes sent", O.StrayAtReset.size());
    }
  }
  if (!Dtr && Rts && !(WasRts && !WasDtr) && !O.StrayAtOpen.empty()) {
    Out.push_back({Now(), O.StrayAtOpen, false});
    Log("the host opened: %zu stray bytes sent", O.StrayAtOpen.size());
  }
}

// Straight to the file, unbuffered: a test reads it while the server runs.
void TSimProgram::Record(const unsigned char *Bytes, std::size_t N) {
  while (RecordFd >= 0 && N > 0) {
    const ssize_t W = write(RecordFd, Bytes, N);
    if (W < 0 && errno == EINTR)
      continue;
    if (W <= 0) {
      std::fprintf(stderr, "xedo-sim: cannot write %s: %s\n", O.RecordFile.c_str(), std::strerror(errno));
      close(RecordFd);
      RecordFd = -1;
      RecordFailed = true;
      return;
    }
    Bytes += W;
    N -= static_cast<std::size_t>(W);
  }
}

void TSimProgram::ResetServer(const char *Why) {
  Server.Reset();
  UpdateCounted = false;
  Out.clear();
  AnswerWrittenAt = AnyWrittenAt = -1;
  Log("reset: %s", Why);
}

void TSimProgram::Tell(const std::string &Line) {
  std::printf("%s\n", Line.c_str());
  std::fflush(stdout);
}

void TSimProgram::Command(const std::string &Line) {
  const std::size_t Space = Line.find(' ');
  const std::string Word = Line.substr(0, Space);
  const std::string Rest = Space == std::string::npos ? std::string() : Line.substr(Space + 1);
  if (Word == "arrive") {
    TSimConfig C = O.Config;
    if (!Rest.empty()) {
      std::string Bytes;
      if (!UnescapeBytes(Rest, Bytes)) {
        Log("arrive: a backslash must start \\xNN or \\\\");
        return;
      }
      Bytes.resize(ServerIdentityExtraLen, ' ');
      C.Identity = C.Identity.substr(0, 16 - ServerIdentityExtraLen) + Bytes;
    }
    // A new unit: blank memory, counts of its own, just powered on.
    Server = TSimServer(C);
    for (const TSimFault &F : O.Faults)
      Server.AddFault(F);
    Server.Reset();
    Out.clear();
    Present = true;
    Updates = 0;
    UpdateCounted = false;
    UnitRecords = 0;
    UnitResets = Server.Resets;
    UnitAnswered = false;
    LastActivity = -1;
    Tell("arrived " + UnitName());
  } else if (Word == "leave") {
    Present = false;
    Out.clear();
    Tell("left " + UnitName() + " updates=" + std::to_string(Updates) +
         " data_records=" + std::to_string(Server.DataRecords - UnitRecords) +
         " resets=" + std::to_string(Server.Resets - UnitResets));
  } else if (!Word.empty()) {
    Log("unknown command \"%s\" (arrive [IDENTITY], leave)", Word.c_str());
  }
}

void TSimProgram::ReadControl() {
  char Buf[512];
  const ssize_t N = read(STDIN_FILENO, Buf, sizeof Buf);
  if (N == 0 || (N < 0 && errno != EAGAIN && errno != EINTR)) {
    ControlOpen = false;
    return;
  }
  if (N < 0)
    return;
  ControlText.append(Buf, static_cast<std::size_t>(N));
  std::size_t Nl;
  while ((Nl = ControlText.find('\n')) != std::string::npos) {
    std::string Line = ControlText.substr(0, Nl);
    ControlText.erase(0, Nl + 1);
    if (!Line.empty() && Line.back() == '\r')
      Line.pop_back();
    Command(Line);
  }
  // A line without end that keeps growing is no command.
  if (ControlText.size() > 4096)
    ControlText.clear();
}

void TSimProgram::HandleByte(std::uint8_t B, std::int64_t ReadAt) {
  // Paced, a byte is there once its last bit would have arrived.
  const std::int64_t At = O.Pace ? std::max(ReadAt, RxFree) + CharNs : ReadAt;
  RxFree = At;
  if (!HeardHost) {
    HeardHost = true;
    clock_gettime(CLOCK_REALTIME, &FirstByte);
  }
  // No unit on the line: the host's bytes go nowhere.
  if (!Present)
    return;
  // The host's gap: from the last answer written to this byte read, when the
  // whole answer had gone before it.
  const bool Timed = !O.TimingFile.empty() && Server.InCommandExchange();
  if (Timed && AnswerWrittenAt >= 0 && Out.empty())
    HostGaps.push_back(ReadAt - AnswerWrittenAt);
  if (AnyWrittenAt >= 0 && Out.empty())
    AnyGaps.push_back(ReadAt - AnyWrittenAt);
  AnswerWrittenAt = -1;
  AnyWrittenAt = -1;
  if (O.SilenceReset && LinesFd < 0 && B == 0x00 && Server.BytesSinceReset > 0 && LastActivity >= 0 &&
      At - LastActivity >= SilenceResetNs)
    ResetServer("0x00 after a silent line");
  LastActivity = std::max(LastActivity, At);

  const std::string Answer = Server.Receive(B);
  if (Server.Vanished() || (O.VanishAfter >= 0 && Server.BytesReceived >= static_cast<std::uint64_t>(O.VanishAfter))) {
    Vanish = true;
    return;
  }
  if (Answer.empty())
    return;
  if (O.Control && !UnitAnswered) {
    UnitAnswered = true;
    Tell("answered " + UnitName());
  }
  const std::int64_t Ready = At + O.TurnaroundNs;
  if (O.Pace) {
    // One character at a time, each written when its last bit would have left.
    std::int64_t T = std::max(Ready, TxFree);
    for (char C : Answer) {
      T += CharNs;
      Out.push_back({Held(T), std::string(1, C), Timed});
    }
    TxFree = T;
    LastActivity = std::max(LastActivity, T);
  } else {
    Out.push_back({Held(Ready), Answer, Timed});
    LastActivity = std::max(LastActivity, Ready);
  }
  if (Server.UpdateDone() && UpdateDoneAt < 0)
    UpdateDoneAt = LastActivity;
  if (O.Control && Server.UpdateDone() && !UpdateCounted) {
    UpdateCounted = true;
    ++Updates;
    Tell("updated " + UnitName() + " updates=" + std::to_string(Updates));
  }
}

// With --latency, when an answer the server sent at Due reaches the host: a
// USB adapter (FTDI's, and those like it) keeps what it receives until its
// latency timer runs out and then sends it all. The timer runs on by
// itself, so the answer leaves at the timer's next expiry after it came.
// Answers to a byte sent right after the last answer then come one timer
// period apart, whatever the line needs within the period: at the common
// default of 16 ms every exchange of the update takes 16 ms. The expiries are counted from this program's start. The server's own view of
// the line (its silence rule) stays at Due.
std::int64_t TSimProgram::Held(std::int64_t Due) const {
  if (O.LatencyNs <= 0)
    return Due;
  const std::int64_t Since = std::max<std::int64_t>(0, Due - Start);
  return Start + (Since + O.LatencyNs - 1) / O.LatencyNs * O.LatencyNs;
}

void TSimProgram::Flush(std::int64_t At) {
  while (!Out.empty() && Out.front().Due <= At) {
    const std::string &Bytes = Out.front().Bytes;
    const ssize_t N = write(Fd, Bytes.data(), Bytes.size());
    if (N != static_cast<ssize_t>(Bytes.size()))
      ++Dropped; // nobody reads, or the line is full: the answer is lost
    if (!O.TimingFile.empty())
      AnyWrittenAt = Now();
    if (Out.front().Timed) {
      AnswerWrittenAt = Now();
      Lateness.push_back(AnswerWrittenAt - Out.front().Due);
    }
    Out.pop_front();
  }
}

// One line: count, mean, median, 99th percentile and largest of the host's
// gaps and of this program's lateness, in microseconds.
bool TSimProgram::WriteTiming() const {
  std::FILE *F = std::fopen(O.TimingFile.c_str(), "w");
  if (!F)
    return false;
  auto Put = [F](const char *Name, std::vector<std::int64_t> V) {
    std::sort(V.begin(), V.end());
    double Sum = 0;
    for (const std::int64_t X : V)
      Sum += static_cast<double>(X);
    auto At = [&V](double Q) {
      if (V.empty())
        return 0.0;
      return static_cast<double>(V[static_cast<std::size_t>(Q * static_cast<double>(V.size() - 1))]) / 1000;
    };
    std::fprintf(F, "%s_n=%zu %s_mean_us=%.1f %s_p50_us=%.1f %s_p99_us=%.1f %s_max_us=%.1f ", Name, V.size(), Name,
                 V.empty() ? 0.0 : Sum / static_cast<double>(V.size()) / 1000, Name, At(0.5), Name, At(0.99), Name,
                 At(1.0));
  };
  Put("host_gap", HostGaps);
  Put("late", Lateness);
  Put("any_gap", AnyGaps);
  if (HeardHost)
    std::fprintf(F, "first_byte_epoch=%lld.%06ld ", static_cast<long long>(FirstByte.tv_sec), FirstByte.tv_nsec / 1000);
  std::fputc('\n', F);
  return std::fclose(F) == 0;
}

int TSimProgram::Finish(int Code) {
  if (!O.TimingFile.empty() && !WriteTiming()) {
    std::fprintf(stderr, "xedo-sim: cannot write %s\n", O.TimingFile.c_str());
    Code = 1;
  }
  if (Vanish)
    Log("the line goes away after %llu bytes", static_cast<unsigned long long>(Server.BytesReceived));
  if (LinesFd >= 0) {
    ReadModemLines(true);
    if (ResetPending)
      Verdict(Now(), "RTS stayed active after DTR went active");
    Log("the host reset the server %u times through its lines, %u of them in order", LineResets, ResetsInOrder);
    close(LinesFd);
    LinesFd = -1;
  }
  if (LinesLog && std::fclose(LinesLog) != 0) {
    std::fprintf(stderr, "xedo-sim: cannot write %s\n", O.LinesLog.c_str());
    Code = 1;
  }
  LinesLog = nullptr;
  if (Fd >= 0)
    close(Fd);
  Fd = -1;
  if (RecordFd >= 0)
    close(RecordFd);
  RecordFd = -1;
  if (RecordFailed)
    Code = 1;
  if (!O.HexFile.empty()) {
    std::ofstream F(O.HexFile, std::ios::binary | std::ios::trunc);
    F << ImageToHex(Server.Memory);
    F.close();
    if (!F) {
      std::fprintf(stderr, "xedo-sim: cannot write %s\n", O.HexFile.c_str());
      Code = 1;
    }
  }
  Log("received %llu bytes: %u DataRecords, %u KRecords (%u not matching), %u checksum errors, %u ACommands, "
      "%u resets%s",
      static_cast<unsigned long long>(Server.BytesReceived), Server.DataRecords, Server.KRecords, Server.KMismatches,
      Server.ChecksumErrors, Server.ACommands, Server.Resets, Dropped ? ", answers lost" : "");
  return Code;
}

int TSimProgram::Run() {
  if (!OpenRecord() || !OpenModemLines() || !OpenLine())
    return 1;
#ifdef __linux__
  // Paced answers wait about a millisecond each: wake on time.
  prctl(PR_SET_TIMERSLACK, 1000UL);
#endif

  // Signals are let through only while waiting, so none is missed.
  sigset_t Block, Waiting;
  sigemptyset(&Block);
  sigaddset(&Block, SIGINT);
  sigaddset(&Block, SIGTERM);
  sigprocmask(SIG_BLOCK, &Block, &Waiting);
  struct sigaction Sa {};
  Sa.sa_handler = OnSignal;
  sigemptyset(&Sa.sa_mask);
  sigaction(SIGINT, &Sa, nullptr);
  sigaction(SIGTERM, &Sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  for (;;) {
    if (StopSignal) {
      Log("stopped by signal %d", static_cast<int>(StopSignal));
      return Finish(0);
    }
    if (Vanish)
      return Finish(0);
    const std::int64_t T0 = Now();
    if (O.ExitAfterUpdate && UpdateDoneAt >= 0 && Out.empty() &&
        (HungUp || !IsPty || T0 - UpdateDoneAt >= UpdateGraceNs)) {
      Log("update done");
      return Finish(0);
    }

    // Wait for a byte, the next answer due, or (with no host) a moment.
    std::int64_t Wait = -1;
    if (!Out.empty())
      Wait = std::max<std::int64_t>(0, Out.front().Due - T0);
    if (HungUp)
      Wait = Wait < 0 ? HangupPollNs : std::min(Wait, HangupPollNs);
    if (O.ExitAfterUpdate && UpdateDoneAt >= 0)
      Wait = Wait < 0 ? 50 * Ms : std::min(Wait, 50 * Ms);
    // A hung-up master reports POLLHUP at once, whatever it is asked, so
    // while no host has the line open it is not waited on.
    // Spinning, the line is polled without waiting while a host has it open.
    if (O.Spin && !HungUp)
      Wait = 0;
    // The line (unless hung up), the modem lines' socket (which a hung-up
    // line leaves alone: it is polled on its own) and, with --control,
    // standard input.
    pollfd Fds[3];
    nfds_t Count = 0;
    int ControlAt = -1;
    if (!HungUp)
      Fds[Count++] = {Fd, POLLIN, 0};
    if (LinesFd >= 0)
      Fds[Count++] = {LinesFd, POLLIN, 0};
    if (O.Control && ControlOpen) {
      ControlAt = static_cast<int>(Count);
      Fds[Count++] = {STDIN_FILENO, POLLIN, 0};
    }
    pollfd P{Fd, 0, 0}; // what the line reported; nothing while it is hung up
    const timespec Ts = ToTimespec(Wait);
    const int R = ppoll(Count ? Fds : nullptr, Count, Wait < 0 ? nullptr : &Ts, &Waiting);
    if (!HungUp)
      P = Fds[0];
    if (R < 0 && errno != EINTR) {
      std::fprintf(stderr, "xedo-sim: poll: %s\n", std::strerror(errno));
      return Finish(1);
    }
    if (HungUp)
      P.revents = 0;
    const std::int64_t T1 = Now();
    if (R > 0 && ControlAt >= 0 && (Fds[ControlAt].revents & (POLLIN | POLLHUP | POLLERR)))
      ReadControl();
    // A change of the lines was reported before the bytes that follow it
    // were written: it is taken first.
    if (LinesFd >= 0)
      ReadModemLines(true);

    if (R > 0 && (P.revents & POLLIN)) {
      unsigned char Buf[256];
      const ssize_t N = read(Fd, Buf, sizeof Buf);
      // On a pty master EIO only means that no host has the line open.
      if (N > 0) {
        ssize_t I = 0;
        for (; I < N && !Vanish; ++I)
          HandleByte(Buf[I], T1);
        Record(Buf, static_cast<std::size_t>(I));
      } else if (N == 0 || (errno != EAGAIN && errno != EINTR && (errno != EIO || !IsPty))) {
        std::fprintf(stderr, "xedo-sim: the line has gone: %s\n", N == 0 ? "end of file" : std::strerror(errno));
        return Finish(1);
      }
    }

    // The host closed (or opened) the slave side.
    if (IsPty) {
      pollfd H{Fd, 0, 0};
      const bool Hup = poll(&H, 1, 0) > 0 && (H.revents & POLLHUP);
      if (Hup && !HungUp) {
        HungUp = true;
        if (LinesFd < 0)
          ResetServer("the host closed the line");
        else
          Log("the host closed the line");
        SetRaw(Fd, false);
      } else if (!Hup && HungUp) {
        HungUp = false;
        Log("the host opened the line");
      }
    } else if (R > 0 && (P.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(P.revents & POLLIN)) {
      std::fprintf(stderr, "xedo-sim: the line has gone\n");
      return Finish(1);
    }

    Flush(Now());
  }
}

} // namespace

int main(int Argc, char **Argv) {
  TOptions Options;
  const int Code = ParseOptions(Argc, Argv, Options);
  if (Code != 0)
    return Code < 0 ? 0 : Code;
  TSimProgram Program(std::move(Options));
  return Program.Run();
}
