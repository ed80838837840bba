// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// xedo-hostile: far ends that misbehave on purpose, for the tests and the
// benchmark of what the host holds and how soon it gives up, whatever
// arrives. On loopback TCP ports (named rfc2217://127.0.0.1:PORT) and on
// pseudo-terminals of its own:
//   flood   TCP: random bytes as fast as the host takes them, from the accept
//   sub     TCP: one Telnet subnegotiation that never ends
//   storm   TCP: WILL and WONT of an option, over and over
//   reset   TCP: the connection reset right after the accept
//   nop     TCP: a Telnet NOP every 20 ms, nothing else
//   ssh     TCP: an SSH server's greeting, then it waits
//   http    TCP: a web server's "400 Bad Request" to the first bytes, then
//           it hangs up
//   ptyflood   pty: random bytes from the first moment, as fast as the line
//              takes them
//   lateflood  pty: a simulated server that answers as it should until the
//              command exchange begins, then floods random bytes until the
//              host closes the line (which resets it)
// Each mode given (--tcp MODE, --pty MODE, repeatable) prints one line
// "MODE NAME" at the start, then "ready". It runs until SIGTERM or SIGINT,
// then prints one line a peer: its counts and when it first heard the host
// or took its connection (first_epoch, wall-clock seconds; 0 if never).
// The random bytes come from a fixed seed: every run is the same.
#include "simserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t Stop = 0;
void OnSignal(int) { Stop = 1; }

double EpochNow() {
  timespec T;
  clock_gettime(CLOCK_REALTIME, &T);
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) / 1e9;
}

std::int64_t MonoMs() {
  timespec T;
  clock_gettime(CLOCK_MONOTONIC, &T);
  return static_cast<std::int64_t>(T.tv_sec) * 1000 + T.tv_nsec / 1'000'000;
}

enum class TMode { Flood, Sub, Storm, Reset, Nop, Ssh, Http, PtyFlood, LateFlood };

struct TModeName {
  const char *Name;
  TMode Mode;
  bool Pty;
};
constexpr TModeName Modes[] = {
    {"flood", TMode::Flood, false},       {"sub", TMode::Sub, false},      {"storm", TMode::Storm, false},
    {"reset", TMode::Reset, false},       {"nop", TMode::Nop, false},      {"ssh", TMode::Ssh, false},
    {"http", TMode::Http, false},         {"ptyflood", TMode::PtyFlood, true},
    {"lateflood", TMode::LateFlood, true},
};

constexpr std::uint8_t IAC = 255, SB = 250, WILL = 251, WONT = 252, NOP = 241;
constexpr std::size_t ChunkBytes = 16 * 1024;

struct TRandom {
  std::uint64_t State = 0x9E3779B97F4A7C15ull;
  std::uint8_t Next() {
    State ^= State << 13;
    State ^= State >> 7;
    State ^= State << 17;
    return static_cast<std::uint8_t>(State >> 24);
  }
  std::string Bytes(std::size_t N) {
    std::string S(N, '\0');
    for (char &C : S)
      C = static_cast<char>(Next());
    return S;
  }
};

// One hostile far end: a listening socket and its current connection, or a
// pseudo-terminal's master side.
struct TPeer {
  const char *ModeName = "";
  TMode Mode = TMode::Flood;
  bool Pty = false;
  int Listen = -1;
  int Conn = -1; // the connection, or the pty's master
  std::string Name;
  std::string Pending; // what is to be written next
  std::uint64_t Received = 0, Sent = 0, Connections = 0;
  double FirstEpoch = 0;
  std::int64_t NextNopMs = 0;
  bool Flooding = false;   // lateflood: past the start of the command exchange
  bool HungUp = false;     // pty: no host has the line open
  std::int64_t RetryMs = 0; // pty: when to look again while hung up
  TSimServer Server;
  TRandom Random;
};

int ListenLoopback() {
  const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (Fd < 0)
    return -1;
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(Fd, reinterpret_cast<sockaddr *>(&A), sizeof A) != 0 || listen(Fd, 16) != 0) {
    close(Fd);
    return -1;
  }
  return Fd;
}

int PortOf(int Fd) {
  sockaddr_in A{};
  socklen_t Len = sizeof A;
  getsockname(Fd, reinterpret_cast<sockaddr *>(&A), &Len);
  return ntohs(A.sin_port);
}

bool OpenPty(TPeer &P) {
  const int Fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (Fd < 0 || grantpt(Fd) != 0 || unlockpt(Fd) != 0)
    return false;
  termios T;
  if (tcgetattr(Fd, &T) != 0)
    return false;
  cfmakeraw(&T);
  T.c_cc[VMIN] = 1;
  T.c_cc[VTIME] = 0;
  if (tcsetattr(Fd, TCSANOW, &T) != 0)
    return false;
  const char *Slave = ptsname(Fd);
  if (!Slave)
    return false;
  P.Conn = Fd;
  P.Name = Slave;
  return true;
}

void Hangup(TPeer &P) {
  if (P.Pty)
    return;
  close(P.Conn);
  P.Conn = -1;
  P.Pending.clear();
}

// What the peer has to say on its own, when the line has room.
void Refill(TPeer &P) {
  if (!P.Pending.empty())
    return;
  switch (P.Mode) {
  case TMode::Flood:
  case TMode::PtyFlood:
    P.Pending = P.Random.Bytes(ChunkBytes);
    break;
  case TMode::Sub:
    P.Pending.assign(ChunkBytes, 'x');
    break;
  case TMode::Storm:
    for (std::size_t I = 0; I < ChunkBytes / 6; ++I)
      P.Pending += std::string{static_cast<char>(IAC), static_cast<char>(WILL), 24, static_cast<char>(IAC),
                               static_cast<char>(WONT), 24};
    break;
  case TMode::Nop:
    if (MonoMs() >= P.NextNopMs) {
      P.Pending = std::string{static_cast<char>(IAC), static_cast<char>(NOP)};
      P.NextNopMs = MonoMs() + 20;
    }
    break;
  case TMode::LateFlood:
    if (P.Flooding)
      P.Pending = P.Random.Bytes(ChunkBytes);
    break;
  default:
    break;
  }
}

void Accept(TPeer &P) {
  const int Fd = accept4(P.Listen, nullptr, nullptr, SOCK_NONBLOCK);
  if (Fd < 0)
    return;
  ++P.Connections;
  if (P.FirstEpoch == 0)
    P.FirstEpoch = EpochNow();
  if (P.Conn >= 0) { // one host at a time: the newer one wins
    close(P.Conn);
    P.Pending.clear();
  }
  P.Conn = Fd;
  if (P.Mode == TMode::Reset) {
    const linger Hard{1, 0};
    setsockopt(Fd, SOL_SOCKET, SO_LINGER, &Hard, sizeof Hard);
    Hangup(P);
    return;
  }
  if (P.Mode == TMode::Sub)
    P.Pending = std::string{static_cast<char>(IAC), static_cast<char>(SB), 44};
  if (P.Mode == TMode::Ssh)
    P.Pending = "SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n";
  P.NextNopMs = MonoMs();
}

void Receive(TPeer &P) {
  char Buf[4096];
  const ssize_t N = read(P.Conn, Buf, sizeof Buf);
  if (N <= 0) {
    if (N == 0 || (errno != EAGAIN && errno != EINTR)) {
      if (P.Pty) {
        // The host closed the line: the server starts again.
        P.HungUp = true;
        P.RetryMs = MonoMs() + 20;
        P.Pending.clear();
        P.Flooding = false;
        P.Server.Reset();
      } else {
        Hangup(P);
      }
    }
    return;
  }
  if (P.Pty && P.FirstEpoch == 0)
    P.FirstEpoch = EpochNow();
  P.Received += static_cast<std::uint64_t>(N);
  if (P.Mode == TMode::Http && P.Pending.empty()) {
    const std::string Answer = "HTTP/1.1 400 Bad Request\r\nServer: nginx\r\nContent-Length: 0\r\n"
                               "Connection: close\r\n\r\n";
    const ssize_t W = write(P.Conn, Answer.data(), Answer.size());
    if (W > 0)
      P.Sent += static_cast<std::uint64_t>(W);
    Hangup(P);
    return;
  }
  if (P.Mode == TMode::LateFlood && !P.Flooding)
    for (ssize_t I = 0; I < N; ++I) {
      P.Pending += P.Server.Receive(static_cast<std::uint8_t>(Buf[I]));
      if (P.Server.InCommandExchange())
        P.Flooding = true;
    }
}

void Send(TPeer &P) {
  Refill(P);
  if (P.Pending.empty())
    return;
  const ssize_t W = write(P.Conn, P.Pending.data(), P.Pending.size());
  if (W > 0) {
    P.Sent += static_cast<std::uint64_t>(W);
    P.Pending.erase(0, static_cast<std::size_t>(W));
  } else if (W < 0 && errno != EAGAIN && errno != EINTR && !P.Pty) {
    Hangup(P);
  }
}

} // namespace

int main(int Argc, char **Argv) {
  // A test rig may run in a real-time class, which its children inherit;
  // hostile far ends that flood have no claim to it: back to the ordinary
  // class, so that they never keep the honest server beside them waiting.
  {
    sched_param Ordinary{};
    (void)sched_setscheduler(0, SCHED_OTHER, &Ordinary);
  }
  std::vector<TPeer> Peers;
  for (int I = 1; I < Argc; ++I) {
    const std::string A = Argv[I];
    if ((A == "--tcp" || A == "--pty") && I + 1 < Argc) {
      const std::string M = Argv[++I];
      bool Known = false;
      for (const TModeName &K : Modes)
        if (M == K.Name && K.Pty == (A == "--pty")) {
          Peers.emplace_back();
          Peers.back().ModeName = K.Name;
          Peers.back().Mode = K.Mode;
          Peers.back().Pty = K.Pty;
          Known = true;
        }
      if (!Known) {
        std::fprintf(stderr, "xedo-hostile: no %s mode \"%s\"\n", A.c_str(), M.c_str());
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: xedo-hostile [--tcp flood|sub|storm|reset|nop|ssh|http]... "
                           "[--pty ptyflood|lateflood]...\n");
      return 2;
    }
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  for (TPeer &P : Peers) {
    P.Server.Reset(); // power-on
    if (P.Pty) {
      if (!OpenPty(P)) {
        std::fprintf(stderr, "xedo-hostile: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
      }
    } else {
      P.Listen = ListenLoopback();
      if (P.Listen < 0) {
        std::fprintf(stderr, "xedo-hostile: cannot listen on loopback: %s\n", std::strerror(errno));
        return 1;
      }
      P.Name = "rfc2217://127.0.0.1:" + std::to_string(PortOf(P.Listen));
    }
    std::printf("%s %s\n", P.ModeName, P.Name.c_str());
  }
  std::printf("ready\n");
  std::fflush(stdout);

  std::vector<pollfd> Fds;
  std::vector<std::pair<TPeer *, bool>> Of; // the peer, and whether it is its listening socket
  while (!Stop) {
    Fds.clear();
    Of.clear();
    int Timeout = 100;
    for (TPeer &P : Peers) {
      if (P.Listen >= 0) {
        Fds.push_back({P.Listen, POLLIN, 0});
        Of.push_back({&P, true});
      }
      if (P.Conn < 0)
        continue;
      if (P.Pty && P.HungUp) {
        // Nobody has the line open: look again shortly (a hung-up master
        // would wake the loop at once).
        if (MonoMs() < P.RetryMs) {
          Timeout = 20;
          continue;
        }
        P.HungUp = false;
      }
      Refill(P);
      if (P.Mode == TMode::Nop)
        Timeout = 20;
      Fds.push_back({P.Conn, static_cast<short>(POLLIN | (P.Pending.empty() ? 0 : POLLOUT)), 0});
      Of.push_back({&P, false});
    }
    if (poll(Fds.data(), Fds.size(), Timeout) < 0 && errno != EINTR)
      break;
    for (std::size_t I = 0; I < Fds.size(); ++I) {
      TPeer &P = *Of[I].first;
      const short R = Fds[I].revents;
      if (Of[I].second) {
        if (R & POLLIN)
          Accept(P);
        continue;
      }
      if (P.Conn != Fds[I].fd)
        continue;
      if (R & (POLLIN | POLLHUP | POLLERR))
        Receive(P);
      if (P.Conn == Fds[I].fd && !P.HungUp && (R & POLLOUT))
        Send(P);
    }
  }
  for (const TPeer &P : Peers)
    std::printf("%s %s received=%llu sent=%llu connections=%llu first_epoch=%.3f\n", P.ModeName, P.Name.c_str(),
                static_cast<unsigned long long>(P.Received), static_cast<unsigned long long>(P.Sent),
                static_cast<unsigned long long>(P.Connections), P.FirstEpoch);
  std::fflush(stdout);
  return 0;
}
