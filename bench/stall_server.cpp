// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// xedo_bench_stall: the device servers that never answer, for the stall
// benchmark (scripts/bench.sh --stall). On loopback only:
//   - TCP ports (one, or --tcp N of them) that accept every connection and
//     then say nothing, so the Telnet option agreement never ends (a device
//     server that hangs);
//   - with --relay PORT, one more TCP port whose first connection is
//     relayed to 127.0.0.1:PORT (a working device server, say ser2net in
//     front of a simulated server) and whose later connections are held
//     silent like the others: a device server that hangs when the host
//     comes back to it in the middle of an update;
//   - with --dns PORT, a UDP port that takes every name query and never
//     answers it (a name server that does not answer), so a lookup waits
//     as long as the resolver lets it.
// Prints "tcp PORT..." (and "relay PORT", "dns PORT") on its first lines, then runs until it
// is stopped; on SIGTERM or SIGINT it prints how many connections and
// queries it swallowed.
#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t Stop = 0;

void OnSignal(int) { Stop = 1; }

// A socket bound to 127.0.0.1:Port (0: any free port); -1 on failure.
int Bound(int Type, int Port) {
  const int Fd = socket(AF_INET, Type, 0);
  if (Fd < 0)
    return -1;
  const int One = 1;
  setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(static_cast<std::uint16_t>(Port));
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(Fd, reinterpret_cast<sockaddr *>(&A), sizeof A) != 0 || (Type == SOCK_STREAM && listen(Fd, 64) != 0)) {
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

} // namespace

int main(int Argc, char **Argv) {
  int DnsPort = -1, TcpCount = 1, RelayTo = -1;
  for (int I = 1; I < Argc; ++I) {
    if (std::strcmp(Argv[I], "--dns") == 0 && I + 1 < Argc) {
      DnsPort = std::atoi(Argv[++I]);
    } else if (std::strcmp(Argv[I], "--relay") == 0 && I + 1 < Argc) {
      RelayTo = std::atoi(Argv[++I]);
    } else if (std::strcmp(Argv[I], "--tcp") == 0 && I + 1 < Argc) {
      TcpCount = std::max(1, std::atoi(Argv[++I]));
    } else {
      std::fprintf(stderr, "usage: xedo_bench_stall [--tcp N] [--relay PORT] [--dns PORT]\n");
      return 2;
    }
  }
  std::vector<int> Listening;
  for (int I = 0; I < TcpCount; ++I) {
    Listening.push_back(Bound(SOCK_STREAM, 0));
    if (Listening.back() < 0) {
      std::perror("xedo_bench_stall: tcp");
      return 1;
    }
  }
  const int Relay = RelayTo >= 0 ? Bound(SOCK_STREAM, 0) : -1;
  if (RelayTo >= 0) {
    if (Relay < 0) {
      std::perror("xedo_bench_stall: relay");
      return 1;
    }
    Listening.push_back(Relay);
  }
  const int Dns = DnsPort >= 0 ? Bound(SOCK_DGRAM, DnsPort) : -1;
  if (DnsPort >= 0 && Dns < 0) {
    std::perror("xedo_bench_stall: dns");
    return 1;
  }
  std::printf("tcp");
  for (const int Fd : Listening)
    if (Fd != Relay)
      std::printf(" %d", PortOf(Fd));
  std::printf("\n");
  if (Relay >= 0)
    std::printf("relay %d\n", PortOf(Relay));
  if (Dns >= 0)
    std::printf("dns %d\n", PortOf(Dns));
  std::fflush(stdout);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);

  // Connections are held open and read (so that what the client sends never
  // fills a buffer), and never answered.
  std::vector<int> Held;
  int Client = -1, Upstream = -1; // the relayed connection, both ends
  bool Relayed = false;
  unsigned long Connections = 0, Queries = 0;
  while (!Stop) {
    std::vector<pollfd> P;
    for (const int Fd : Listening)
      P.push_back({Fd, POLLIN, 0});
    if (Dns >= 0)
      P.push_back({Dns, POLLIN, 0});
    for (const int Fd : Held)
      P.push_back({Fd, POLLIN, 0});
    const std::size_t RelayAt = P.size();
    if (Client >= 0) {
      P.push_back({Client, POLLIN, 0});
      P.push_back({Upstream, POLLIN, 0});
    }
    if (poll(P.data(), P.size(), 200) <= 0)
      continue;
    // The relayed connection: what comes from either end goes to the other.
    if (Client >= 0) {
      bool Ended = false;
      for (std::size_t I = RelayAt; I < RelayAt + 2; ++I) {
        if (!(P[I].revents & (POLLIN | POLLHUP | POLLERR)))
          continue;
        char Buf[4096];
        const ssize_t N = read(P[I].fd, Buf, sizeof Buf);
        const int To = P[I].fd == Client ? Upstream : Client;
        if (N <= 0 || write(To, Buf, static_cast<std::size_t>(N)) != N)
          Ended = true;
      }
      if (Ended) {
        close(Client);
        close(Upstream);
        Client = Upstream = -1;
      }
    }
    const std::size_t L = Listening.size();
    std::vector<int> Accepted;
    for (std::size_t I = 0; I < L; ++I) {
      if (!(P[I].revents & POLLIN))
        continue;
      const int Fd = accept(P[I].fd, nullptr, nullptr);
      if (Fd < 0)
        continue;
      ++Connections;
      if (P[I].fd == Relay && !Relayed) {
        Relayed = true;
        Upstream = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_port = htons(static_cast<std::uint16_t>(RelayTo));
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (Upstream >= 0 && connect(Upstream, reinterpret_cast<sockaddr *>(&A), sizeof A) == 0) {
          Client = Fd;
          continue;
        }
        std::perror("xedo_bench_stall: relay connect");
        if (Upstream >= 0)
          close(Upstream);
        Upstream = -1;
      }
      Accepted.push_back(Fd);
    }
    if (Dns >= 0 && (P[L].revents & POLLIN)) {
      char Buf[1500];
      if (recv(Dns, Buf, sizeof Buf, 0) >= 0)
        ++Queries;
    }
    const std::size_t First = L + (Dns >= 0 ? 1 : 0);
    std::vector<int> Kept = Accepted;
    for (std::size_t I = First; I < RelayAt; ++I) {
      char Buf[512];
      if ((P[I].revents & (POLLIN | POLLHUP | POLLERR)) && read(P[I].fd, Buf, sizeof Buf) <= 0) {
        close(P[I].fd); // the client gave up
        continue;
      }
      Kept.push_back(P[I].fd);
    }
    Held.swap(Kept);
  }
  std::printf("swallowed %lu connections (%s), %lu name queries\n", Connections,
              Relayed ? "the first one on the relay passed on" : "none passed on", Queries);
  return 0;
}
