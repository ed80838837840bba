#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle
"""The update station measured (scripts/bench.sh --station): never a test, never in CI.

    bench/station_bench.py [--ports N] [--units N] [--unpaced] [--alone N] [--stagger S]

Runs xedo-update --station --json (the station without a screen, the same
ports, loop and session as the window's) on N ports (16), each a
pseudo-terminal served by xedo-sim --control paced at 9600 baud 8N2 (--unpaced:
not paced). On every port, units come one after another (3 each): a unit is
connected ("arrive"), and taken away at once when the station has told its
end ("leave"); the next one is connected as soon as the station has seen the
last one go. Every time is taken here, on this process's monotonic clock, as
the line saying it arrives: the unit connected, its first answer (xedo-sim),
programming begun and the unit's end (the station), the unit taken away, and
the station seeing it gone.

It prints, per unit and in medians over all of them:
  - from the unit's first answer to its update starting (programming begun);
  - from its end (taken away at once) to the station seeing it gone;
  - the station's own time per unit: the whole time on the fixture, from
    connected to seen gone, less the unit's exchange on the line (from its
    first answer to its end: the synchronisation, the identity and the
    update, all of them bytes on the wire); that is, finding the unit (from
    connected to its first answer: the waiting port's next attempt) and
    seeing it gone; the goal is under 3 s;
and at the end: whether every unit was updated exactly once (each unit's
own count, from xedo-sim), and the station's CPU time (user + system, from
/proc) per unit. First, --alone N units (5) on one port by themselves, for
the latencies without 15 other ports beside them (--ports 0: only those).
XEDO_BUILD says where the programs are (build-bench).
"""

import argparse
import json
import os
import random
import pathlib
import selectors
import signal
import statistics
import subprocess
import sys
import tempfile
import time

Build = pathlib.Path(os.environ.get("XEDO_BUILD", "build-bench"))
Sim = Build / "sim" / "xedo-sim"
Update = Build / "update" / "xedo-update"
Limit = 900  # seconds; a paced unit takes about 70 s, only a hang reaches this


class TBench:
    def __init__(self, Ports, Units, Paced, Stagger=0.0):
        self.Units = Units
        self.Stagger = Stagger
        self.Later = []  # (when, port): units to connect after a pause
        self.Sims = []
        Args = [str(Sim), "--quiet", "--control", "--absent"] + (["--pace"] if Paced else [])
        for _ in range(Ports):
            P = subprocess.Popen(Args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
            # The path, read byte by byte: nothing after it stays in a buffer.
            Path = b""
            while not Path.endswith(b"\n"):
                Path += os.read(P.stdout.fileno(), 1)
            self.Sims.append({"proc": P, "path": Path.decode().strip()})
        self.Dir = tempfile.TemporaryDirectory()
        Station = pathlib.Path(self.Dir.name) / "bench.station"
        Lines = ["[station]", "name = Bench", "[ports]"]
        Lines += [f"P{I + 1:02d} = {S['path']}" for I, S in enumerate(self.Sims)]
        Station.write_text("\n".join(Lines) + "\n")
        Env = dict(os.environ, XEDO_NO_HISTORY="1")
        self.Station = subprocess.Popen([str(Update), "--station", str(Station), "--json"], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1, env=Env)
        # Read as raw descriptors, whole lines taken from the bytes read.
        self.Sel = selectors.DefaultSelector()
        self.Sel.register(self.Station.stdout.fileno(), selectors.EVENT_READ, ("station", None))
        for I, S in enumerate(self.Sims):
            self.Sel.register(S["proc"].stdout.fileno(), selectors.EVENT_READ, ("sim", I))
        self.Pending = {}
        # Per port: the unit now on it (its times) and the units done.
        self.Now = [None] * Ports
        self.Done = [[] for _ in range(Ports)]
        self.Left = []
        self.Count = [0] * Ports

    def Send(self, I, Line):
        S = self.Sims[I]["proc"]
        S.stdin.write(Line + "\n")
        S.stdin.flush()

    def Arrive(self, I):
        self.Count[I] += 1
        Id = f"U{I + 1:02d}-{self.Count[I]:03d}"
        self.Now[I] = {"id": Id, "arrive": time.monotonic()}
        self.Send(I, "arrive " + Id)

    def Run(self):
        Index = {S["path"]: I for I, S in enumerate(self.Sims)}
        for I in range(len(self.Sims)):
            self.Arrive(I)
        End = time.monotonic() + Limit
        while any(len(D) < self.Units for D in self.Done):
            if time.monotonic() > End:
                sys.exit("station_bench: the units did not all end in time")
            for When, P in [L for L in self.Later if L[0] <= time.monotonic()]:
                self.Later.remove((When, P))
                self.Arrive(P)
            Wait = min([L[0] for L in self.Later], default=time.monotonic() + 1.0) - time.monotonic()
            for Key, _ in self.Sel.select(timeout=max(0.0, min(1.0, Wait))):
                Kind, I = Key.data
                Bytes = os.read(Key.fd, 65536)
                At = time.monotonic()
                if not Bytes:
                    sys.exit(f"station_bench: {Kind} ended early")
                Text = self.Pending.get(Key.fd, b"") + Bytes
                *Lines, self.Pending[Key.fd] = Text.split(b"\n")
                for Line in Lines:
                    self.Take(Kind, I, Line.decode(), At, Index)
        Cpu = self.StationCpu()
        self.Station.send_signal(signal.SIGINT)
        self.Station.wait(60)
        for S in self.Sims:
            S["proc"].stdin.close()
            S["proc"].terminate()
            S["proc"].wait(10)
        return Cpu

    def Take(self, Kind, I, Line, At, Index):
        """One line of a simulated server (I) or of the station, read at At."""
        if Kind == "sim":
            if Line.startswith("answered") and self.Now[I] and "answer" not in self.Now[I]:
                self.Now[I]["answer"] = At
            elif Line.startswith("left"):
                self.Left.append(Line.strip())
            return
        E = json.loads(Line)
        P = Index.get(E.get("port"))
        if P is None or self.Now[P] is None:
            return
        U = self.Now[P]
        if E["event"] == "port" and E["state"] == "updating":
            U["programming"] = At
        elif E["event"] == "unit":
            U["end"], U["outcome"], U["duration"] = At, E["outcome"], E.get("duration_ms", 0) / 1000
            U["leave"] = time.monotonic()
            self.Send(P, "leave")
        elif E["event"] == "taken-away":
            U["gone"] = At
            self.Done[P].append(U)
            self.Now[P] = None
            if len(self.Done[P]) < self.Units:
                if self.Stagger > 0:
                    self.Later.append((At + random.uniform(0, self.Stagger), P))
                else:
                    self.Arrive(P)

    def StationCpu(self):
        Fields = pathlib.Path(f"/proc/{self.Station.pid}/stat").read_text().rsplit(")", 1)[1].split()
        Tick = os.sysconf("SC_CLK_TCK")
        return (int(Fields[11]) + int(Fields[12])) / Tick


def Median(Values):
    return statistics.median(Values) if Values else float("nan")


def Report(Title, Bench, Cpu):
    Units = [U for D in Bench.Done for U in D]
    print(f"== {Title}: {len(Bench.Sims)} ports x {Bench.Units} units = {len(Units)} units")
    Find = [U["programming"] - U["answer"] for U in Units if "programming" in U and "answer" in U]
    Gone = [U["gone"] - U["leave"] for U in Units]
    Fixture = [U["gone"] - U["arrive"] for U in Units]
    Wire = [U["end"] - U["answer"] for U in Units if "answer" in U]
    Own = [U["gone"] - U["arrive"] - (U["end"] - U["answer"]) for U in Units if "answer" in U]
    Seen = [U["answer"] - U["arrive"] for U in Units if "answer" in U]
    print(f"   connected -> first answer (the waiting port's next attempt): median {Median(Seen):.2f} s,"
          f" {min(Seen):.2f}..{max(Seen):.2f}")
    print(f"   first answer -> update starting:  median {Median(Find):.2f} s, {min(Find):.2f}..{max(Find):.2f}")
    print(f"   end -> taken away seen:           median {Median(Gone):.2f} s, {min(Gone):.2f}..{max(Gone):.2f}")
    print(f"   the unit's exchange on the line (first answer -> end): median {Median(Wire):.2f} s"
          f" (the update's own duration_ms: median {Median([U['duration'] for U in Units]):.2f} s)")
    print(f"   on the fixture, connected -> gone: median {Median(Fixture):.2f} s")
    print(f"   the station's own per unit:       median {Median(Own):.2f} s, {min(Own):.2f}..{max(Own):.2f}"
          f" (goal: under 3 s)")
    Once = [L for L in Bench.Left if " updates=1 " in L]
    Bad = [U for U in Units if U.get("outcome") != "updated"]
    print(f"   every unit updated once: {'yes' if len(Once) == len(Units) and not Bad else 'NO'}"
          f" ({len(Once)} of {len(Units)} left with one update; {len(Bad)} not updated)")
    print(f"   the station's CPU: {Cpu:.2f} s in all, {Cpu / len(Units):.3f} s a unit")


def main():
    A = argparse.ArgumentParser()
    A.add_argument("--ports", type=int, default=16)
    A.add_argument("--units", type=int, default=3)
    A.add_argument("--alone", type=int, default=5)
    A.add_argument("--unpaced", action="store_true")
    A.add_argument("--stagger", type=float, default=0.0)
    O = A.parse_args()
    Paced = not O.unpaced
    Pace = "paced at 9600 baud" if Paced else "unpaced"
    Then = f", the next unit connected 0 to {O.stagger:g} s after the last one is seen gone" if O.stagger else ""
    if O.alone > 0:
        B = TBench(1, O.alone, Paced, O.stagger)
        Report(f"One port alone, {Pace}{Then}", B, B.Run())
    if O.ports > 0:
        B = TBench(O.ports, O.units, Paced, O.stagger)
        Report(f"{O.ports} ports at once, {Pace}{Then}", B, B.Run())


if __name__ == "__main__":
    main()
