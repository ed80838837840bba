# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle
"""The Linux programs in the guest, on the 8250 driver's /dev/ttyS1 and the ftdi_sio driver's /dev/ttyUSB0.

What the server sees is compared with the same update on a host pseudo-terminal
(the reference, made once a run): every byte it received, in order. Each case
says in its docstring what it shows.
"""

import subprocess

import vmrig as V

linux = V.Suite("linux", memory=1024, cpus=2)

# With the 8250 driver's default receive trigger (8 bytes) every one-byte
# answer waits for the UART's FIFO timeout: an unpaced update then takes
# minutes in the guest instead of seconds. Cases about what the server sees
# set it to 1.
FastTrigger = {"/sys/class/tty/ttyS1/rx_trig_bytes": 1}
UpdateLimit = 300


def Check(condition, what):
    if not condition:
        raise V.Failure(what)


def Equal(got, want, what):
    if got != want:
        raise V.Failure(f"{what}: got {got!r}, expected {want!r}")


def Contains(text, part, what):
    if part not in (text or ""):
        raise V.Failure(f"{what}: {text[-1500:]!r} does not contain {part!r}")


def Reference(vm):
    """Every byte a server receives in a whole update by xedo-update on a host pseudo-terminal (once a run)."""
    if getattr(vm, "reference", None) is None:
        dir = vm.dir / "reference"
        dir.mkdir()
        record = dir / "received.bin"
        sim = V.Process("reference-sim", [str(V.Build() / "sim" / "xedo-sim"), "--record", str(record)],
                        dir / "xedo-sim.log")
        try:
            path = V.WaitUntil(lambda: sim.output().split("\n", 1)[0] if "\n" in sim.output() else None, 30,
                               "the reference's xedo-sim names its pseudo-terminal")
            done = subprocess.run([str(V.Build() / "update" / "xedo-update"), "--json", "--no-history", path],
                                  capture_output=True, timeout=UpdateLimit)
            Equal(done.returncode, 0, f"the reference update on {path} ({done.stderr.decode()[-600:]})")
        finally:
            sim.stop()
        vm.reference = record.read_bytes()
        Check(len(vm.reference) > 20000, f"a whole update is more than 20000 bytes, not {len(vm.reference)}")
    return vm.reference


def SameBytes(got, want, what):
    if got != want:
        at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
        raise V.Failure(f"{what}: {len(got)} bytes against the reference's {len(want)}, different from byte {at}:"
                        f" {got[at:at + 16].hex()} / {want[at:at + 16].hex()}")


def MemoryIsTheRelease(sim):
    Equal(sim.stop(), 0, f"xedo-sim's exit code ({sim.output()[-600:]})")
    done = subprocess.run([str(V.Build() / "sim" / "xedo-memcheck"), str(sim.memory)], capture_output=True)
    Equal(done.returncode, 0, f"the server's memory is the release ({done.stdout.decode()[-300:]})")


def ResetInOrder(sim):
    """The server saw the reset that began the update in the order the protocol drives it, and the port closed
    after it: DTR inactive with RTS active (the open), DTR active with RTS still active, then RTS inactive; at
    the close both inactive."""
    resets = sim.resets()
    Check(resets, f"the server saw no reset through the lines ({sim.lines()})")
    Equal(resets[-1][1], "in order", f"the last reset's order (lines {sim.lines()})")
    Equal([(d, r) for _, d, r in sim.lines()[-4:]], [(0, 1), (1, 1), (1, 0), (0, 0)],
          "the last four states of DTR and RTS")


def XedoUpdate(*args):
    """The guest's command line of xedo-update with --json and no history."""
    return "$XEDO_BUILD/update/xedo-update --json --no-history " + " ".join(args)


def Outcome(result):
    events = [e for e in result.json() if e.get("event") == "result"]
    Check(len(events) == 1, f"one result event, not {events} ({result})")
    return events[0]


def WholeUpdate(vm, port, sysfs):
    sim = vm.serve(port)
    done = vm.run(XedoUpdate(V.Ports[port]), sysfs=sysfs, limit=UpdateLimit)
    Equal(done.code, 0, f"xedo-update's exit code ({done})")
    Equal(Outcome(done)["outcome"], "updated", "the outcome")
    SameBytes(sim.received(), Reference(vm), "the bytes the server received")
    ResetInOrder(sim)
    MemoryIsTheRelease(sim)


@linux.case("update-ttyS1")
def UpdateS1(vm):
    """A whole update on the 8250 UART: the bytes of the host's pseudo-terminal, the reset in order."""
    WholeUpdate(vm, "ttyS1", FastTrigger)


@linux.case("update-ttyUSB0")
def UpdateUsb(vm):
    """A whole update through the FTDI adapter: the same bytes, the same reset."""
    WholeUpdate(vm, "ttyUSB0", {})
