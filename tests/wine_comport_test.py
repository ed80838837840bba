#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

"""A COM port of a wine prefix linked to a pseudo-terminal, driven through the
serial layer by xedo-comcheck.exe: the port list, opening with the line
settings, a byte written, and a port that is not there. (wine lets a second
program open a COM port that one already holds, so the in-use reason cannot
be shown here: docs/windows.md.)

The machine's own serial ports are never touched: the test runs in a mount
namespace of its own in which every /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM*
is /dev/null (a fresh prefix links COM1 to /dev/ttyS0, the machine's console
here), the prefix is a fresh one in a temporary folder, its COM links are
removed, and every program is given its port.

Usage: wine_comport_test.py PATH/xedo-comcheck.exe   (as root; wine on PATH)
"""
import glob
import os
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time

WINE_PREFIX_HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "lib", "wineprefix.sh")
PORT = "COM7"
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


def start_prefix(prefix, slave_name):
    """A fresh prefix whose only COM link is PORT -> the pseudo-terminal."""
    env = wine_env(prefix)
    # Made as every script makes one: its wine server kept, no port links.
    prefix_helper(prefix, "WineBoot -i")
    # wine's own way to name a port: its serial driver links it and enters it
    # in the system's port list when wine's services start again.
    quiet(["wine", "reg", "add", r"HKLM\Software\Wine\Ports", "/v", PORT, "/t", "REG_SZ", "/d",
           slave_name, "/f"], env)
    prefix_helper(prefix, "WineRestart " + PORT.lower())
    return env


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
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    enter_own_namespace()
    comcheck = os.path.abspath(sys.argv[1])
    prefix = tempfile.mkdtemp(prefix="xedo-wine-")
    master, slave = os.openpty()
    slave_name = os.ttyname(slave)
    env = None
    try:
        env = start_prefix(prefix, slave_name)
        links = sorted(os.listdir(os.path.join(prefix, "dosdevices")))
        check([l for l in links if l.startswith("com")] == [PORT.lower()], "the prefix links only " + PORT)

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

        # A port that is not there.
        code, lines = run(comcheck, ["hold", ABSENT], env)
        absent = fields(lines)
        print("      absent port: " + repr(lines))
        check(code == 1 and absent.get("fault") == "missing" and absent.get("code") == "2",
              ABSENT + " (not linked) is missing")
    finally:
        if env:
            prefix_helper(prefix, "WineEnd", check=False)
        os.close(master)
        os.close(slave)
        shutil.rmtree(prefix, ignore_errors=True)
    if failures:
        sys.exit("failed: " + "; ".join(failures))
    print("all passed")


if __name__ == "__main__":
    main()
