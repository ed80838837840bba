#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

"""COM ports of a wine prefix linked to pseudo-terminals, driven through the
programs' port on Windows (TWinComPort) by xedo-comcheck.exe and by the
linked-port cases of xedo_winserial_tests.exe: the port list, opening with
the line settings, a byte written, bytes received (wine's COM port on a
pseudo-terminal mostly ends a wait for events at once, and then the port
watches the driver's input queue; how it watched is shown), the purge at the open, a report handed over just
before Close, the far end going away, and a port that is not there. (wine
lets a second program open a COM port that one already holds, so the in-use
reason cannot be shown here: docs/windows.md.)

The machine's own serial ports are never touched: the test runs in a mount
namespace of its own in which every /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM*
is /dev/null (a fresh prefix links COM1 to /dev/ttyS0, the machine's console
here), the prefix is a fresh one in a temporary folder, its COM links are
removed, and every program is given its port.

Usage: wine_comport_test.py PATH/xedo-comcheck.exe PATH/xedo_winserial_tests.exe
       (as root; wine on PATH)
"""
import glob
import os
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time

WINE_PREFIX_HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "lib", "wineprefix.sh")
PORT = "COM7"
ECHO_PORT = "COM5"    # its far end sends back every byte
HANGUP_PORT = "COM6"  # its far end ends the line at the first byte
ABSENT = "COM9"
NAMESPACE_FLAG = "XEDO_WINE_NAMESPACE"

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)


def enter_own_namespace():
    """Re-runs this script in a mount namespace where serial devices are /dev/null."""
    if os.environ.get(NAMESPACE_FLAG) == "1":
        for device in glob.glob("/dev/ttyS*") + glob.glob("/dev/ttyUSB*") + glob.glob("/dev/ttyACM*"):
            subprocess.run(["mount", "--bind", "/dev/null", device], check=True)
        return
    env = dict(os.environ, **{NAMESPACE_FLAG: "1"})
    os.execvpe("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable] + sys.argv, env)


def wine_env(prefix):
    return dict(os.environ, WINEPREFIX=prefix, WINEARCH="win64", WINEDEBUG="-all")


def quiet(args, env, check=True):
    # wine's own services stay away from this script's pipes.
    subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=check, timeout=180)


def prefix_helper(prefix, commands, check=True):
    """Runs COMMANDS of scripts/lib/wineprefix.sh on the prefix, as every script does."""
    quiet(["bash", "-c", '. "$0" && WineUse "$1" && ' + commands, WINE_PREFIX_HELPER, prefix],
          wine_env(prefix), check)


def start_prefix(prefix, links):
    """A fresh prefix whose only COM links are LINKS (port -> pseudo-terminal)."""
    env = wine_env(prefix)
    # Made as every script makes one: its wine server kept, no port links.
    prefix_helper(prefix, "WineBoot -i")
    # wine's own way to name a port: its serial driver links it and enters it
    # in the system's port list when wine's services start again.
    for port, slave_name in links.items():
        quiet(["wine", "reg", "add", r"HKLM\Software\Wine\Ports", "/v", port, "/t", "REG_SZ", "/d",
               slave_name, "/f"], env)
    prefix_helper(prefix, "WineRestart " + " ".join(port.lower() for port in links))
    return env


class FarEnd(threading.Thread):
    """The far end of a pseudo-terminal: sends back every byte, or ends the
    line (closes the master) at the first one."""

    def __init__(self, master, hang_up):
        super().__init__(daemon=True)
        self.master, self.hang_up, self.stopped = master, hang_up, False

    def run(self):
        while not self.stopped:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if not ready:
                continue
            try:
                data = os.read(self.master, 256)
            except OSError:  # no opener on the slave side just now
                time.sleep(0.02)
                continue
            if self.hang_up:
                os.close(self.master)
                return
            os.write(self.master, data)


def run(comcheck, args, env, timeout=60):
    done = subprocess.run(["wine", comcheck] + args, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=timeout)
    return done.returncode, done.stdout.splitlines()


def fields(lines):
    result = {}
    for line in lines:
        key, _, value = line.partition(" ")
        result.setdefault(key, value)
    return result


def read_line(process, deadline):
    ready, _, _ = select.select([process.stdout], [], [], max(0.0, deadline - time.monotonic()))
    return process.stdout.readline().rstrip("\n") if ready else None


def read_bytes(fd, count, seconds):
    data = b""
    deadline = time.monotonic() + seconds
    while len(data) < count and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if ready:
            data += os.read(fd, 64)
    return data


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    enter_own_namespace()
    comcheck = os.path.abspath(sys.argv[1])
    unit_tests = os.path.abspath(sys.argv[2])
    prefix = tempfile.mkdtemp(prefix="xedo-wine-")
    ptys = {port: os.openpty() for port in (PORT, ECHO_PORT, HANGUP_PORT)}
    master, slave = ptys[PORT]
    env = None
    far_ends = []
    try:
        env = start_prefix(prefix, {port: os.ttyname(pair[1]) for port, pair in ptys.items()})
        links = sorted(os.listdir(os.path.join(prefix, "dosdevices")))
        check([l for l in links if l.startswith("com")] == sorted(p.lower() for p in ptys),
              "the prefix links only " + ", ".join(sorted(ptys)))

        # The port list: the linked port with wine's description of it. What
        # else wine lists is shown, not required: its port list is rebuilt
        # from /dev/ttyS* every time its services start.
        code, lines = run(comcheck, ["list"], env)
        print("      list: " + repr(lines))
        check(code == 0 and any(l == "port " + PORT or l.startswith("port " + PORT + ":") for l in lines),
              PORT + " in the port list")

        # Open, line settings, a byte written.
        holder = subprocess.Popen(["wine", comcheck, "hold", PORT, "5a"], env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            deadline = time.monotonic() + 60
            first = read_line(holder, deadline)
            check(first == "held", PORT + " opened (" + repr(first) + ")")
            attrs = termios.tcgetattr(master)
            iflag, oflag, cflag, lflag, ispeed, ospeed = attrs[:6]
            check(ispeed == termios.B9600 and ospeed == termios.B9600, "9600 baud")
            check(cflag & termios.CSIZE == termios.CS8, "8 data bits")
            check(not cflag & termios.PARENB, "no parity")
            check(bool(cflag & termios.CSTOPB), "2 stop bits")
            check(not cflag & termios.CRTSCTS and not iflag & (termios.IXON | termios.IXOFF), "no flow control")
            check(read_bytes(master, 1, 60) == b"\x5a", "the written byte reached the pseudo-terminal")

        finally:
            holder.stdin.close()
            last = read_line(holder, time.monotonic() + 30)
            holder.wait(timeout=30)
        check(last == "closed", PORT + " closed (" + repr(last) + ")")

        # Bytes received: sent by the far end once the port is open, after
        # bytes that were waiting before the open, which the open purges.
        os.write(master, b"\x99\x98")
        reader = subprocess.Popen(["wine", comcheck, "read", PORT, "3", "30000"], env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        opened = read_line(reader, time.monotonic() + 60)
        check(opened == "opened", PORT + " opened to read (" + repr(opened) + ")")
        os.write(master, b"\x55\x00\xff")
        out, _ = reader.communicate(timeout=60)
        got = fields(out.splitlines())
        print("      read: " + repr(out.splitlines()))
        check(reader.returncode == 0 and got.get("received") == "5500ff",
              "the bytes sent after the open were received, and none from before it")

        # The port's own cases on a line that answers and on one that ends.
        for port, hang_up in ((ECHO_PORT, False), (HANGUP_PORT, True)):
            far_ends.append(FarEnd(ptys[port][0], hang_up))
            far_ends[-1].start()
        units = subprocess.run(["wine", unit_tests, "--gtest_filter=LinkedComPort.*"],
                               env=dict(env, XEDO_ECHO_PORT=ECHO_PORT, XEDO_HANGUP_PORT=HANGUP_PORT),
                               stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=180)
        print("      " + "\n      ".join(l for l in units.stdout.splitlines() if l.startswith("[")))
        check(units.returncode == 0 and "[  PASSED  ] 5 tests." in units.stdout and "SKIPPED" not in units.stdout,
              "the linked-port cases of the programs' port passed")

        # A port that is not there.
        code, lines = run(comcheck, ["hold", ABSENT], env)
        absent = fields(lines)
        print("      absent port: " + repr(lines))
        check(code == 1 and absent.get("fault") == "missing" and absent.get("code") == "2",
              ABSENT + " (not linked) is missing")
    finally:
        for far_end in far_ends:
            far_end.stopped = True
            far_end.join(timeout=5)
        if env:
            prefix_helper(prefix, "WineEnd", check=False)
        for port, (pty_master, pty_slave) in ptys.items():
            for fd in (pty_master, pty_slave):
                try:
                    os.close(fd)
                except OSError:  # the master the far end closed
                    pass
        shutil.rmtree(prefix, ignore_errors=True)
    if failures:
        sys.exit("failed: " + "; ".join(failures))
    print("all passed")


if __name__ == "__main__":
    main()
