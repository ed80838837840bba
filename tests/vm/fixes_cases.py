# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle
"""What the real drivers show that pseudo-terminals hid, in the guest: a UART's receive FIFO holding every answer
and the notice that names it, the driver's settings left as the program found them, and what the server sees of
DTR and RTS as a port opens. (The notice of an adapter named through its /dev/serial/by-id/ link is the "linux"
suite's latency-16-ttyUSB0.)

The updates here send a short release file (the built-in release's title and first 44 blocks, unsigned: sent with a
warning) so that an update at the 8250 driver's default receive trigger, where every answer waits for the FIFO's
timeout, ends in seconds instead of minutes; the whole release's bytes are the "linux" suite's.
"""

import re

import vmrig as V
from linux_cases import Check, Contains, Equal, Outcome, XedoUpdate

fixes = V.Suite("fixes", memory=1024, cpus=2)

UpdateLimit = 300
Trigger = "/sys/class/tty/ttyS1/rx_trig_bytes"
Timer = "/sys/class/tty/ttyUSB0/device/latency_timer"
LowLatency = 0x2000  # ASYNC_LOW_LATENCY, as /sys/class/tty/ttyS1/flags shows it


def ShortRelease(vm):
    """The guest's path of the short release file (made once a boot in the job folder)."""
    path = vm.job / "short-release.hex"
    if not path.exists():
        lines = (V.Source / "firmware" / "korvanelle-server-1.1.3a.hex").read_text().splitlines()
        Check(lines[-1] == ":00000001FF", "the release file ends with its end record")
        path.write_text("\n".join(lines[:30] + [lines[-1]]) + "\n")
    return "/run/job/short-release.hex"


def Update(vm, device):
    return XedoUpdate("--firmware", ShortRelease(vm), device)


def Notices(result):
    return [e for e in result.json() if e.get("event") == "notice"]


def Updated(result, what):
    Equal(result.code, 0, f"{what}: xedo-update's exit code ({result})")
    Equal(Outcome(result)["outcome"], "updated", f"{what}: the outcome")


@fixes.case("fifo-notice")
def FifoNotice(vm):
    """The 8250's 16550 at its default receive trigger (8 bytes) holds every one-byte answer for the FIFO's timeout:
    the notice names the FIFO and this port's rx_trig_bytes, and the update goes on to success. At trigger 1 the
    same update gets no notice."""
    sim = vm.serve("ttyS1")
    held = vm.run(Update(vm, "/dev/ttyS1"), sysfs={Trigger: 8}, limit=UpdateLimit)
    Updated(held, "trigger 8")
    notices = Notices(held)
    Equal(len(notices), 1, f"notices at trigger 8 ({held})")
    n = notices[0]
    Equal(n["fix"], "fifo-trigger", "the fix named")
    Equal(n["fifo_trigger_bytes"], 8, "the trigger level named")
    Contains(n["message"], f"To fix it, write 1 to {Trigger}.", "the notice's words")
    Check("latency" not in n["message"], f"no latency timer in the FIFO's notice: {n['message']}")
    Check(n["answer_ms"] > 2.3, f"the answers noticed take longer than the line's 2.3 ms: {n}")
    Contains(held.stderr, "The UART of /dev/ttyS1 holds each answer in its receive FIFO", "standard error")
    sim.stop()

    sim = vm.serve("ttyS1")
    quick = vm.run(Update(vm, "/dev/ttyS1"), sysfs={Trigger: 1}, limit=UpdateLimit)
    Updated(quick, "trigger 1")
    Equal(Notices(quick), [], "notices at trigger 1")
    Check("answers take" not in quick.stderr, f"no notice on standard error at trigger 1: {quick.stderr[-600:]}")


def Watched(vm, device, file, sysfs):
    """Runs an update on device and reads file before it, while it programs and after it."""
    script = (f"cat {file} >before\n"
              f"{Update(vm, device)} >events 2>errors &\n"
              "Update=$!\n"
              "WaitFor 120 grep -q '\"phase\":\"programming\"' events && cat " + file + " >during\n"
              "wait $Update; echo $? >code\n"
              f"cat {file} >after\n")
    r = vm.run(script, sysfs=sysfs, limit=UpdateLimit)
    Equal(r.code, 0, f"the guest's script ({r}; {r.text('errors')[-600:]})")
    Equal(r.text("code").strip(), "0", f"xedo-update's exit code on {device} ({r.text('errors')[-600:]})")
    return r.text("before").strip(), r.text("during").strip(), r.text("after").strip()


@fixes.case("driver-restored")
def DriverRestored(vm):
    """What the program changes in the driver it restores: the low-latency flag it sets for the update is off again
    once the port is closed. ftdi_sio shows it as the adapter's latency_timer (1 while the flag is set, the
    adapter's own value before and after); the 8250 driver in the port's flags."""
    vm.serve("ttyUSB0")
    before, during, after = Watched(vm, "/dev/ttyUSB0", Timer, {})
    Equal(during, "1", f"the FTDI adapter's latency_timer while programming (before: {before})")
    Equal(after, before, "the FTDI adapter's latency_timer after the update")

    vm.serve("ttyS1")
    before, during, after = Watched(vm, "/dev/ttyS1", "/sys/class/tty/ttyS1/flags", {Trigger: 1})
    Check(not int(before, 16) & LowLatency, f"/dev/ttyS1 starts off low latency ({before})")
    Check(int(during, 16) & LowLatency, f"/dev/ttyS1 on low latency while programming ({during})")
    Equal(after, before, "the 8250 port's flags after the update")


@fixes.case("dtr-at-open")
def DtrAtOpen(vm):
    """What the server sees of DTR and RTS as the program opens the port, on both drivers. The kernel raises both
    lines as the device opens (its stored speed is not B0); the program lowers DTR as its first request after Qt
    Serial Port's open, then resets the server: a short DTR pulse with RTS active, the open state (DTR inactive,
    RTS active), then the reset in order. The pulse's length is printed, not judged; the order of the program's
    requests after the open (traced) is."""
    for port in ("ttyS1", "ttyUSB0"):
        sim = vm.serve(port)
        Updated(vm.run(Update(vm, V.Ports[port]), sysfs={Trigger: 1}, limit=UpdateLimit), port)
        lines = sim.lines()
        states = [(d, r) for _, d, r in lines]
        Equal(states[:4], [(1, 1), (0, 1), (1, 1), (1, 0)],
              f"{port}: the lines from the open: the kernel's raise, the open state, the reset ({lines})")
        Equal(states[-1], (0, 0), f"{port}: the lines once the port is closed")
        resets = sim.resets()
        Check(resets and resets[-1][1] == "in order", f"{port}: the program's reset in order ({resets})")
        pulse = (lines[1][0] - lines[0][0]) / 1e6
        opened = (lines[2][0] - lines[1][0]) / 1e6
        print(f"  {port}: DTR active for {pulse:.2f} ms at open, then the open state for {opened:.0f} ms",
              flush=True)
        sim.stop()

    # The pulse lasts until the port's first request after Qt's open: the lowering of DTR comes before the
    # purge and the low-latency request (each a driver request of its own, on a USB adapter a USB request).
    vm.serve("ttyS1")
    traced = vm.run(f"strace -f -qq -e trace=openat,ioctl -o requests {Update(vm, '/dev/ttyS1')}",
                    sysfs={Trigger: 1}, limit=UpdateLimit)
    Updated(traced, "traced")
    requests = traced.text("requests").splitlines()
    opened = next((i for i, l in enumerate(requests) if '"/dev/ttyS1"' in l and "openat(" in l), None)
    Check(opened is not None, f"the trace shows the port's open ({requests[:20]})")

    def First(name):
        at = next((i for i, l in enumerate(requests[opened:]) if re.search(rf", {name}[,)]", l)), None)
        Check(at is not None, f"the trace shows {name} after the open")
        return at

    Check(First("TIOCMBIC") < First("TCFLSH") and First("TIOCMBIC") < First("TIOCSSERIAL"),
          f"DTR lowered before the purge and the low-latency request: {requests[opened:opened + 40]}")
