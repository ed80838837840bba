#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle
"""Whole unpaced updates by xedo-update in the virtual machine of the tests (tests/vm/vmrig.py), beside the same
on a pseudo-terminal of this machine.

    bench/vm_bench.py [--runs N] [--only NAME...]

For each line: the update's time (the median of N runs, 1 unless given) and the host's gap, as xedo-sim measures
it: from an answer written to the host's next byte read, in the command exchange (its --timing), median and 99th
percentile. Lines:
  pty            xedo-update on a host pseudo-terminal;
  ttyS1-trig8    the guest's 16550 on the 8250 driver, receive trigger 8 (the driver's default);
  ttyS1-trig1    the same, trigger 1 (rx_trig_bytes);
  ttyUSB0        QEMU's FTDI adapter on ftdi_sio, behind QEMU's xHCI.
QEMU 7.2's UART does not pace bytes at the baud rate (its FIFO's timeout it does emulate, at the baud rate
set), nor does its USB adapter: none of these is a real machine's figure. The end of the report estimates what
a real 16550 at 9600 baud adds to an update from the FIFO's timeout.
Needs the default build (build/, XEDO_BUILD) and QEMU; scripts/bench.sh --vm builds and runs it.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import time

Here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(Here.parent / "tests" / "vm"))
import vmrig as V  # noqa: E402

CharMs = 11 * 1000 / 9600       # one character of 8N2 at 9600 baud
FifoTimeoutMs = 4 * CharMs      # a 16550 reports bytes below its trigger after four character times

Lines = {
    "pty": None,
    "ttyS1-trig8": ("ttyS1", {"/sys/class/tty/ttyS1/rx_trig_bytes": 8}),
    "ttyS1-trig1": ("ttyS1", {"/sys/class/tty/ttyS1/rx_trig_bytes": 1}),
    "ttyUSB0": ("ttyUSB0", {}),
}


def Timing(path):
    fields = dict(f.split("=", 1) for f in pathlib.Path(path).read_text().split())
    return float(fields["host_gap_p50_us"]), float(fields["host_gap_p99_us"]), int(fields["host_gap_n"])


def HostRun(dir):
    """One update on a host pseudo-terminal: (seconds, timing, bytes the server received)."""
    timing, record = dir / "timing.txt", dir / "received.bin"
    sim = V.Process("sim", [str(V.Build() / "sim" / "xedo-sim"), "--timing", str(timing), "--record", str(record)],
                    dir / "sim.log")
    try:
        path = V.WaitUntil(lambda: sim.output().split("\n", 1)[0] if "\n" in sim.output() else None, 30,
                           "xedo-sim names its pseudo-terminal")
        start = time.monotonic()
        done = subprocess.run([str(V.Build() / "update" / "xedo-update"), "--no-history", "-q", path],
                              capture_output=True, timeout=600)
        seconds = time.monotonic() - start
        if done.returncode != 0:
            raise V.Failure(f"the update on {path} failed: {done.stderr.decode()[-400:]}")
    finally:
        sim.stop()
    return seconds, Timing(timing), len(record.read_bytes())


def GuestRun(vm, port, sysfs):
    """One update in the guest: (seconds by the guest's clock, timing, bytes the server received)."""
    sim = vm.serve(port, "--timing", str(vm.case_dir / "timing.txt"))
    done = vm.run(f"""
        Start=$(date +%s%N)
        $XEDO_BUILD/update/xedo-update --no-history -q {V.Ports[port]} || exit $?
        echo $(( ($(date +%s%N) - Start) / 1000000 ))
        """, sysfs=sysfs, limit=900)
    if done.code != 0:
        raise V.Failure(f"the update on {port} failed: {done}")
    sim.stop()
    return int(done.stdout.split()[-1]) / 1000, Timing(vm.case_dir / "timing.txt"), len(sim.received())


def Main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--only", nargs="+", choices=list(Lines), default=list(Lines))
    args = parser.parse_args()

    results = {}
    with V.Guest(name="vm-bench") as vm:
        vm.boot()
        print(f"== the guest: {vm.image['package']}, QEMU {Qemu()}, TCG, {vm.cpus} processors, booted in"
              f" {vm.boot_seconds:.1f} s", flush=True)
        for name in args.only:
            runs = []
            for i in range(args.runs):
                with vm.case(f"{name}-{i}"):
                    runs.append(HostRun(vm.case_dir) if Lines[name] is None else GuestRun(vm, *Lines[name]))
            results[name] = runs
            seconds = statistics.median(r[0] for r in runs)
            p50, p99, n = runs[len(runs) // 2][1]
            print(f"{name:12s}  update {seconds:7.2f} s (median of {len(runs)})  host gap median {p50 / 1000:6.3f} ms"
                  f"  p99 {p99 / 1000:6.3f} ms  ({n} answers, {runs[0][2]} bytes received)", flush=True)

    # What a real 16550 adds: every answer of one byte (the command exchange answers each byte with one)
    # waits for the FIFO's timeout unless the trigger is 1.
    answers = next(iter(results.values()))[0][1][2]
    wire = answers * 2 * CharMs / 1000
    added = answers * FifoTimeoutMs / 1000
    print(f"== a real 16550 at 9600 baud 8N2: each one-byte answer waits {FifoTimeoutMs:.2f} ms (four characters)"
          f" for the FIFO's timeout when the receive trigger is above 1;")
    print(f"   {answers} answers in the command exchange: {added:.0f} s on top of their {wire:.0f} s on the wire"
          f" ({(wire + added) / wire:.1f} x)")


def Qemu():
    out = subprocess.run([V.Qemu(), "--version"], capture_output=True, text=True).stdout
    return out.split("version", 1)[1].split()[0] if "version" in out else "?"


if __name__ == "__main__":
    Main()
