#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

"""The modem-line library (tests/preload/modemlines.cpp) and xedo-sim --modem-lines, as the virtual machine's
tests join them, without the machine: a child program with the library preloaded drives DTR and RTS of a
pseudo-terminal as QEMU does (TIOCMGET, TIOCMSET, TIOCMBIS, TIOCMBIC), the library reports each change to the
socket of that pseudo-terminal's server, and xedo-sim, serving on the master side (--line-fd), resets on DTR
taken active, judges the order of each reset, and sends its stray bytes at the open.

Usage: modemlines_test.py   (XEDO_BUILD: the build, default build/; exit 0 when every case holds)
"""
import os
import pathlib
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import tty
import unittest

Source = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(Source / "tests"))
from rigcheck import WaitUntil  # noqa: E402
Build = pathlib.Path(os.environ.get("XEDO_BUILD", Source / "build"))
Sim = Build / "sim" / "xedo-sim"
Library = Build / "tests" / "preload" / "xedo_modemlines.so"

# The child: opens the pseudo-terminal and drives its lines, one request an argument:
# set:D:R (TIOCMSET), bis:D:R, bic:D:R (the lines whose bit is 1), get (prints TIOCMGET's bits).
Driver = r"""
import fcntl, os, struct, sys, termios
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
def bits(d, r):
    return (termios.TIOCM_DTR if d == "1" else 0) | (termios.TIOCM_RTS if r == "1" else 0)
for step in sys.argv[2:]:
    op, *lines = step.split(":")
    if op == "get":
        print(struct.unpack("i", fcntl.ioctl(fd, termios.TIOCMGET, struct.pack("i", 0)))[0], flush=True)
    else:
        request = {"set": termios.TIOCMSET, "bis": termios.TIOCMBIS, "bic": termios.TIOCMBIC}[op]
        fcntl.ioctl(fd, request, struct.pack("i", bits(*lines)))
"""

Limit = 20  # s; only an event that never comes reaches it


class Line:
    """A pseudo-terminal held by the test, xedo-sim on its master side, the lines' socket in a folder."""

    def __init__(self, case, *args, socket_fd=None):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="xedo-lines-"))
        case.addCleanup(shutil.rmtree, self.dir, True)
        self.master, slave = os.openpty()
        tty.setraw(slave)
        self.path = os.ttyname(slave)
        self.slave = slave  # the test's own opener: the line stays open and raw
        self.log = self.dir / "lines.log"
        number = self.path.rsplit("/", 1)[1]
        lines = f"fd:{socket_fd}" if socket_fd is not None else str(self.dir / f"pts{number}")
        passed = (self.master,) + ((socket_fd,) if socket_fd is not None else ())
        self.err = open(self.dir / "sim.err", "wb")
        self.sim = subprocess.Popen([str(Sim), "--line-fd", str(self.master), "--modem-lines", lines,
                                     "--lines-log", str(self.log), *args], stdout=subprocess.PIPE,
                                    stderr=self.err, pass_fds=passed)
        case.addCleanup(self.close)
        self.assertReady(case)

    def assertReady(self, case):
        case.assertEqual(self.sim.stdout.readline().decode().strip(), self.path, "xedo-sim names its line")

    def drive(self, *steps):
        """The child with the library preloaded, driving the lines; its output."""
        env = dict(os.environ, LD_PRELOAD=str(Library), XEDO_LINES_SOCKETS=str(self.dir))
        env.pop("XEDO_LINES_LOG", None)
        done = subprocess.run(["/usr/bin/python3", "-c", Driver, self.path, *steps], env=env,
                              capture_output=True, timeout=Limit)
        if done.returncode != 0:
            raise AssertionError(f"the driver failed: {done.stderr.decode()}")
        return done.stdout.decode()

    def rows(self):
        """The lines' log, but its rows of where each session begins (test_sessions_begin_at_each_reset)."""
        rows = self.log.read_text().split("\n")[:-1] if self.log.exists() else []
        return [r for r in rows if " session from byte " not in r]

    def sessions(self):
        rows = self.log.read_text().split("\n")[:-1] if self.log.exists() else []
        return [int(r.rsplit(" ", 1)[1]) for r in rows if " session from byte " in r]

    def events(self, count):
        """The first count rows of the lines' log, without their times."""
        WaitUntil(lambda: len(self.rows()) >= count, Limit, f"{count} rows in the lines' log ({self.rows()})")
        return [row.split(" ", 1)[1] for row in self.rows()[:count]]

    def exchange(self, byte, want):
        """Sends one byte as the host and returns the server's answer of len(want) bytes."""
        os.write(self.slave, bytes([byte]))
        got = b""
        end = time.monotonic() + Limit
        while len(got) < len(want) and time.monotonic() < end:
            ready, _, _ = select.select([self.slave], [], [], 0.1)
            if ready:
                got += os.read(self.slave, 64)
        return got

    def stop(self):
        """Ends the server; its exit code and its messages."""
        if self.sim.poll() is None:
            self.sim.terminate()
        code = self.sim.wait(Limit)
        self.err.close()
        return code, (self.dir / "sim.err").read_text()

    def close(self):
        if self.sim.poll() is None:
            self.sim.kill()
            self.sim.wait()
        if not self.err.closed:
            self.err.close()
        os.close(self.master)
        os.close(self.slave)


class ModemLinesTest(unittest.TestCase):
    def setUp(self):
        for need in (Sim, Library):
            if not need.exists():
                self.fail(f"{need} is missing: build the default preset")

    def test_every_reset_is_judged_by_its_order(self):
        Open, Reset, Go, Closed = "set:0:1", "set:1:1", "set:1:0", "set:0:0"
        cases = [
            ("the protocol's order", [Open, Reset, Go], ["DTR=0 RTS=1", "DTR=1 RTS=1", "DTR=1 RTS=0",
                                                        "reset in order"]),
            ("a DTR pulse at the open", [Reset, Open], ["DTR=1 RTS=1", "reset out of order: DTR went active from"
                                                        " DTR inactive, RTS inactive, not from RTS active",
                                                        "DTR=0 RTS=1"]),
            ("both lines at once", [Open, Go], ["DTR=0 RTS=1", "DTR=1 RTS=0", "reset out of order: DTR went"
                                                " active together with RTS inactive"]),
            ("DTR back before RTS goes", [Open, Reset, Open], ["DTR=0 RTS=1", "DTR=1 RTS=1", "DTR=0 RTS=1",
                                                               "reset out of order: after DTR went active the"
                                                               " next change was to DTR inactive, RTS active"]),
            ("requests that change nothing are no change", [Open, "bis:0:1", Reset, "bic:0:1", "bis:1:0"],
             ["DTR=0 RTS=1", "DTR=1 RTS=1", "DTR=1 RTS=0", "reset in order"]),
            ("closed without a word", [Open, Closed], ["DTR=0 RTS=1", "DTR=0 RTS=0"]),
        ]
        for name, steps, want in cases:
            with self.subTest(name):
                line = Line(self)
                line.drive(*steps)
                self.assertEqual(line.events(len(want)), want)

    def test_a_reset_whose_rts_never_goes_is_judged_at_the_end(self):
        line = Line(self)
        line.drive("set:0:1", "set:1:1")
        line.events(2)
        code, err = line.stop()
        self.assertEqual(code, 0, err)
        self.assertEqual(line.rows()[-1].split(" ", 1)[1], "reset out of order: RTS stayed active after DTR went"
                                                             " active")
        self.assertIn("reset the server 1 times through its lines, 0 of them in order", err)

    def test_the_library_answers_what_it_keeps(self):
        line = Line(self)
        import termios
        kept = line.drive("set:1:0", "get", "bis:0:1", "get", "bic:1:0", "get").split()
        on = termios.TIOCM_CAR | termios.TIOCM_DSR | termios.TIOCM_CTS  # a server that is switched on
        self.assertEqual([int(k) for k in kept], [on | termios.TIOCM_DTR, on | termios.TIOCM_DTR | termios.TIOCM_RTS,
                                                  on | termios.TIOCM_RTS])

    def test_dtr_taken_active_starts_a_new_session(self):
        line = Line(self)
        self.assertEqual(line.exchange(0x00, b"U"), b"U", "the first 0x00 of a session")
        self.assertEqual(line.exchange(ord("U"), b"X"), b"X", "the run's first character")
        line.drive("set:0:1", "set:1:1", "set:1:0")
        line.events(4)
        self.assertEqual(line.exchange(0x00, b"U"), b"U", "after the reset, 0x00 is a session's first again")

    def test_sessions_begin_at_each_reset(self):
        line = Line(self)
        line.drive("set:0:1", "set:1:1")
        WaitUntil(lambda: line.sessions() == [0], Limit, "the first session from byte 0")
        self.assertEqual(line.exchange(0x00, b"U"), b"U")
        self.assertEqual(line.exchange(ord("U"), b"X"), b"X")
        line.drive("set:1:0", "set:0:1", "set:1:1")
        WaitUntil(lambda: line.sessions() == [0, 2], Limit, f"the second from byte 2 ({line.sessions()})")

    def test_silence_does_not_reset_a_server_with_lines(self):
        # Without the lines, a 0x00 after 225 ms of silence starts a new session; with them only DTR does.
        line = Line(self)
        self.assertEqual(line.exchange(0x00, b"U"), b"U")
        time.sleep(0.3)  # the silence the rule would take for a new attempt (it can only be longer)
        self.assertEqual(line.exchange(0x00, b"\x00"), b"\x00", "0x00 ends the run: no reset")

    def test_stray_bytes_at_each_open_and_each_reset(self):
        line = Line(self, "--stray-at-open", "55aa00", "--stray-at-reset", "2a40")

        def Arrives(want):
            got = b""
            while len(got) < len(want):
                ready, _, _ = select.select([line.slave], [], [], Limit)
                self.assertTrue(ready, f"the stray bytes {want.hex()} arrive")
                got += os.read(line.slave, 64)
            self.assertEqual(got, want)

        line.drive("set:0:1")
        Arrives(b"\x55\xaa\x00")
        line.drive("set:1:1")
        Arrives(b"\x2a\x40")
        line.drive("set:1:0", "set:0:0")
        line.events(5)
        ready, _, _ = select.select([line.slave], [], [], 0.2)
        self.assertFalse(ready, "nothing more without another open or reset")

    def test_reports_waiting_on_a_handed_socket_tell_the_state_only(self):
        # A rig keeps the socket for servers in turn: what came before this server is no reset of its own.
        with tempfile.TemporaryDirectory() as d:
            bound = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            bound.bind(os.path.join(d, "lines"))
            sender = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            for state in (b"1 DTR=0 RTS=1", b"2 DTR=1 RTS=1"):
                sender.sendto(state, os.path.join(d, "lines"))
            line = Line(self, socket_fd=bound.fileno())
            sender.sendto(b"3 DTR=1 RTS=0", os.path.join(d, "lines"))
            self.assertEqual(line.events(1), ["DTR=1 RTS=0"])
            sender.sendto(b"4 DTR=0 RTS=0", os.path.join(d, "lines"))
            sender.sendto(b"nonsense", os.path.join(d, "lines"))
            sender.sendto(b"5 DTR=2 RTS=0", os.path.join(d, "lines"))
            sender.sendto(b"6 DTR=1 RTS=1", os.path.join(d, "lines"))
            self.assertEqual(line.events(3)[1:], ["DTR=0 RTS=0", "DTR=1 RTS=1"])
            code, err = line.stop()
            self.assertEqual(code, 0, err)
            self.assertEqual(err.count("a report of the lines that says nothing"), 2, err)
            bound.close()
            sender.close()

    def test_options_it_refuses(self):
        for args, words in ((["--lines-log", "x"], "need --modem-lines"),
                            (["--stray-at-reset", "55"], "need --modem-lines"),
                            (["--modem-lines", "s", "--stray-at-open", "5"], "pairs of hex digits"),
                            (["--modem-lines", "s", "--stray-at-open", "zz"], "pairs of hex digits"),
                            (["--line-fd", "3", "--device", "/dev/null"], "name two lines"),
                            (["--line-fd", "x"], "descriptor number")):
            with self.subTest(" ".join(args)):
                done = subprocess.run([str(Sim), *args], capture_output=True, timeout=Limit)
                self.assertEqual(done.returncode, 2)
                self.assertIn(words, done.stderr.decode())


if __name__ == "__main__":
    unittest.main()
