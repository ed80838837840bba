# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle
"""The Linux programs in the guest, on the 8250 driver's /dev/ttyS1 and the ftdi_sio driver's /dev/ttyUSB0.

What the server sees is compared with the same update on a host pseudo-terminal
(the reference, made once a run): every byte it received, in order. Each case
says in its docstring what it shows.
"""

import subprocess

import vmrig as V
from rigcheck import Check, Contains, Equal  # noqa: F401  (vmrig puts tests/ on the path)

linux = V.Suite("linux", memory=1024, cpus=2)

# With the 8250 driver's default receive trigger (8 bytes) every one-byte
# answer waits for the UART's FIFO timeout: an unpaced update then takes
# minutes in the guest instead of seconds. Cases about what the server sees
# set it to 1.
FastTrigger = {"/sys/class/tty/ttyS1/rx_trig_bytes": 1}
UpdateLimit = 300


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
    V.WaitUntil(lambda: sim.lines() and sim.lines()[-1][1:] == (0, 0), 30,
                f"the server sees the port closed, both lines inactive ({sim.lines()[-4:]})")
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


def Trace(result):
    """xedo-update's line trace (QT_LOGGING_RULES xedo.link.debug) from its stderr: [(seconds, text)]."""
    out = []
    for line in result.stderr.splitlines():
        if line.startswith("xedo.link:"):
            fields = line[len("xedo.link:"):].split(None, 2)
            if len(fields) == 3:
                out.append((float(fields[0]), fields[2]))
    return out


TraceOn = "QT_LOGGING_RULES=xedo.link.debug=true "


@linux.case("purge-ttyS1")
def PurgeS1(vm):
    """Bytes the server sends as the port opens and again as it is reset, before the link's purge, never reach the
    engine after it: what the port read before the purge is stray bytes only (those it has not read by then go
    with the purge, however many that is: it depends on when the engine's thread last read); the first answer
    taken after the purge is the server's "U" to the first 0x00, alone; the update is the reference's. (Bytes
    sent at the open may go with the port's own purge as it opens, or make the link reset early.) The server resets at the DTR pulse of the open too, and
    what it sends then may reach the port before Qt has set it raw: the kernel echoes it back (the settings Qt
    put back at the last close have ECHO on). The link's own reset starts the server over after that: the
    session it begins receives the reference's bytes, and before it the server received nothing but its own
    stray bytes."""
    at_open, at_reset = bytes.fromhex("55005500"), bytes.fromhex("2a4058")
    sim = vm.serve("ttyS1", "--stray-at-open", at_open.hex(), "--stray-at-reset", at_reset.hex())
    done = vm.run(TraceOn + XedoUpdate("/dev/ttyS1"), sysfs=FastTrigger, limit=UpdateLimit)
    Equal(done.code, 0, f"xedo-update's exit code ({done.stdout[-600:]})")
    Contains(sim.output(), "the host reset the server: 3 stray bytes sent", "the server sent its stray bytes")
    texts = [t for _, t in Trace(done)]
    purged = [i for i, t in enumerate(texts) if t == "port: input purged"]
    Equal(len(purged), 1, "purges in the trace")
    before = bytes.fromhex("".join(t[3:].replace(" ", "") for t in texts[:purged[0]] if t.startswith("<- ")))
    Check(set(before) <= set(at_open + at_reset),
          f"what the port read before the purge: {before.hex()} (stray bytes only)")
    after = [t for t in texts[purged[0]:] if t.startswith("<- ") or t.startswith("-> ")]
    Equal(after[:2], ["-> 00", "<- 55"], "the first probe after the purge and the answer taken")
    received, start = sim.received(), sim.sessions()[-1]
    Check(set(received[:start]) <= set(at_open + at_reset),
          f"before the last reset the server received its own stray bytes at most: {received[:start].hex()}")
    SameBytes(received[start:], Reference(vm), "the bytes the server received in the update's session")
    ResetInOrder(sim)
    MemoryIsTheRelease(sim)


def WhileTheFirstPrograms(first, second):
    """A guest script: xedo-update on the port named first (events in first.json, stderr first.err) and, once it
    programs, a second on the port named second (second.json); prints "second CODE", then "first CODE"."""
    return f"""
        {XedoUpdate(first)} >first.json 2>first.err &
        First=$!
        WaitFor 120 grep -q '"phase":"programming"' first.json || {{ echo "the first never programmed"; exit 1; }}
        {XedoUpdate(second)} >second.json 2>second.err
        echo "second $?"
        wait $First
        echo "first $?"
        """


def FirstUpdatedSecondRefused(done, first, second):
    """The first program of WhileTheFirstPrograms updated the server through first; the second was refused as
    the port in use by it."""
    Equal(done.code, 0, f"the guest's script ({done})")
    Contains(done.stdout, "first 0", f"the first program's exit code ({done.text('first.err')[-600:]})")
    Equal([e["port"] for e in done.json("first.json") if e.get("event") == "result"], [first],
          "the port as the first program's result names it")
    Contains(done.stdout, "second 2", "the second program's exit code")
    result = [e for e in done.json("second.json") if e.get("event") == "result"]
    Equal([e["reason"] for e in result], ["port-busy"], "the second program's reason")
    Contains(result[0]["message"], f"{second} is in use by another program (xedo-update)",
             "the second program's words")
    Contains(done.text("second.err"), "in use", "the second program's standard error")


@linux.case("in-use-ttyS1")
def InUseS1(vm):
    """A second program on the port that one is programming through is refused "in use", naming the holder; the
    first goes on to the end."""
    sim = vm.serve("ttyS1")
    done = vm.run(WhileTheFirstPrograms("/dev/ttyS1", "/dev/ttyS1"), sysfs=FastTrigger, limit=UpdateLimit)
    FirstUpdatedSecondRefused(done, "/dev/ttyS1", "/dev/ttyS1")
    SameBytes(sim.received(), Reference(vm), "the bytes the server received (the first program's alone)")
    MemoryIsTheRelease(sim)


def ProgrammingStarted(sim, job, bytes=5000):
    """Waits until the server has received well past the start of the update's blocks."""
    V.WaitUntil(lambda: len(sim.received()) > bytes or job.done(), 180, "the update reaches its blocks")
    Check(not job.done(), f"the update ended before its blocks: {job.result}")


@linux.case("pulled-ttyUSB0")
def PulledUsb(vm):
    """The USB adapter pulled out while the blocks are written (QEMU's device_del): the update fails with the line
    lost, naming the block, and the system's words for it."""
    sim = vm.serve("ttyUSB0")
    job = vm.start(XedoUpdate("/dev/ttyUSB0"), limit=UpdateLimit)
    ProgrammingStarted(sim, job)
    vm.unplug()
    done = job.wait()
    Equal(done.code, 1, f"xedo-update's exit code ({done})")
    result = Outcome(done)
    for key, want in (("outcome", "error"), ("reason", "line-lost"), ("phase", "programming")):
        Equal(result.get(key), want, f"the result's {key}")
    Check(result.get("address", "").startswith("0x"), f"the result names the block: {result}")
    Contains(result["message"], f"The line to the server failed while writing the blocks (block {result['address']})",
             "the words of the result")
    Contains(done.stderr, "was the cable or the adapter unplugged?", "xedo-update's standard error")


def BySerialId(target):
    """A guest command that makes the link /dev/serial/by-id/... (as udev names an FTDI adapter) to target."""
    return ("mkdir -p /dev/serial/by-id && "
            f"ln -sf ../../{target.rsplit('/', 1)[1]} /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_XEDO0001-if00-port0")


ById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_XEDO0001-if00-port0"


@linux.case("by-id-ttyUSB0")
def ByIdUsb(vm):
    """The port named through a link, as /dev/serial/by-id/... is: a whole update reaches the adapter behind it,
    the server sees the reference's bytes and the reset in order; meanwhile a second program naming the same
    adapter by its own name, /dev/ttyUSB0, is refused "in use" (the guest's programs run as root, whom the
    device's exclusive flag does not stop: only a lock file named after the device does)."""
    sim = vm.serve("ttyUSB0")
    done = vm.run(BySerialId("/dev/ttyUSB0") + WhileTheFirstPrograms(ById, "/dev/ttyUSB0"), limit=UpdateLimit)
    FirstUpdatedSecondRefused(done, ById, "/dev/ttyUSB0")
    SameBytes(sim.received(), Reference(vm), "the bytes the server received (the first program's alone)")
    ResetInOrder(sim)
    MemoryIsTheRelease(sim)


@linux.case("latency-16-ttyUSB0")
def Latency16(vm):
    """The adapter's latency_timer at 16 and the server holding each answer for a 16 ms timer (QEMU's adapter
    does not delay by itself), the port named through its /dev/serial/by-id/ link: the slow-line notice comes
    while programming, for the port as named, and names the adapter's own latency_timer file, never one made of
    the link's name; the update goes on (stopped here by two SIGINTs, as a person would). No earlier program
    leaves the driver's timer held at 1 (the fixes suite's driver-restored)."""
    sim = vm.serve("ttyUSB0", "--latency", "16")
    done = vm.run(f"""
        {BySerialId('/dev/ttyUSB0')}
        {XedoUpdate(ById)} >update.json 2>update.err &
        Update=$!
        WaitFor 240 grep -q '"notice":"slow-line"' update.json || {{ echo "no notice"; kill -9 $Update; exit 1; }}
        grep -q '"event":"progress"' update.json && echo "progress before the stop"
        kill -INT $Update
        WaitFor 60 grep -q '"action":"warned"' update.json || {{ echo "no warning"; kill -9 $Update; exit 1; }}
        kill -INT $Update
        wait $Update
        echo "update $?"
        """, sysfs={"/sys/class/tty/ttyUSB0/device/latency_timer": 16}, limit=UpdateLimit)
    Equal(done.code, 0, f"the guest's script ({done}; {done.text('update.err')[-800:]})")
    notices = [e for e in done.json("update.json") if e.get("event") == "notice"]
    Equal(len(notices), 1, "slow-line notices")
    n = notices[0]
    Equal(n["port"], ById, "the notice's port")
    Check(n["answer_ms"] >= 14, f"the answers take about the timer's 16 ms: {n}")
    Contains(n["message"], "/sys/class/tty/ttyUSB0/device/latency_timer", "the notice names the adapter's file")
    Check("/sys/class/tty/usb-FTDI" not in n["message"], f"no file made of the link's name: {n['message']}")
    Contains(done.text("update.err"), "/sys/class/tty/ttyUSB0/device/latency_timer", "the notice on standard error")
    Contains(done.stdout, "progress before the stop", "programming had begun before the stop")
    Check(len(sim.received()) > 0, "the server took part")


@linux.case("list-and-scan")
def ListAndScan(vm):
    """The guest's own port list: --list shows the 8250 port and the USB adapter, never the console ttyS0; a run
    without a port scans that list twice in its order, every attempt reaching the identification (0x80) on a
    server that stays silent, and ends with nothing found. (The guest runs no udev: the adapter's USB ids,
    which Qt reads from udev's database, are not listed.)"""
    quiet = ("--fault", "silence@any")
    s1, usb = vm.serve("ttyS1", *quiet), vm.serve("ttyUSB0", *quiet)
    done = vm.run(f"""
        $XEDO_BUILD/update/xedo-update --list >list.txt; echo "list $?"
        {XedoUpdate()} >scan.json 2>scan.err; echo "scan $?"
        """, sysfs=FastTrigger, limit=UpdateLimit)
    Contains(done.stdout, "list 0", "--list's exit code")
    listed = [line.split()[0] for line in done.text("list.txt").splitlines() if line.strip()]
    Equal(sorted(listed), ["/dev/ttyS1", "/dev/ttyUSB0"], "--list (never the console ttyS0)")
    Contains(done.stdout, "scan 2", "the scan's exit code")
    result = [e for e in done.json("scan.json") if e.get("event") == "result"]
    Equal(len(result), 1, f"the scan's results ({done.text('scan.json')[-600:]})")
    Equal(result[0]["outcome"], "not-found", "the scan's outcome")
    Equal(result[0]["tried"], listed, "the ports the scan tried")
    ScannedTwice({"/dev/ttyS1": s1, "/dev/ttyUSB0": usb}, listed)


def ScannedTwice(servers, order):
    """Each port opened twice, in the list's order twice over, every attempt sending the identification request:
    the opens as the servers saw them (DTR inactive with RTS active), by their time."""
    opens = sorted((t, name) for name, sim in servers.items()
                   for t, d, r in sim.lines() if (d, r) == (0, 1))
    Equal([name for _, name in opens], order * 2, "the opens the servers saw, in time order")
    for name, sim in servers.items():
        Equal(sim.received().count(b"\x80"), 2, f"identification requests on {name}")


def Wizard(*args):
    """A guest script running the wizard (xedo-demo: the window and serial layer of progXEDO, its port list from
    the command line) pressing Next by itself, under the guest's own Xvfb; its output in demo.out, pictures of
    its pages in shots/."""
    return f"""
        . "$XEDO_SOURCE/scripts/lib/xvfb.sh"
        mkdir -p /tmp/x shots
        XvfbStart /tmp/x || exit 1
        $XEDO_BUILD/demo/xedo-demo --auto --screenshots "$PWD/shots" {' '.join(args)} >demo.out 2>demo.err
        echo "demo $?"
        XvfbStop
        """


def Pages(done):
    return [line.split("page: ", 1)[1] for line in done.text("demo.out").splitlines() if "page: " in line]


@linux.case("wizard-update-ttyS1")
def WizardUpdateS1(vm):
    """The wizard updates the server on the 8250 port to the success page: the reference's bytes, the reset in
    order."""
    sim = vm.serve("ttyS1")
    done = vm.run(Wizard("/dev/ttyS1"), sysfs=FastTrigger, limit=UpdateLimit)
    Contains(done.stdout, "demo 0", f"the wizard's exit code ({done}; {done.text('demo.out')[-800:]})")
    Equal(Pages(done), ["language", "connect-prompt", "connecting", "programming", "success", "closing"], "the pages shown")
    SameBytes(sim.received(), Reference(vm), "the bytes the server received")
    ResetInOrder(sim)
    MemoryIsTheRelease(sim)


@linux.case("wizard-not-found")
def WizardNotFound(vm):
    """The wizard on two ports whose servers stay silent: each tried twice, in the list's order, every attempt
    reaching the identification; the "not found" page, with the reason naming both ports."""
    quiet = ("--fault", "silence@any")
    s1, usb = vm.serve("ttyS1", *quiet), vm.serve("ttyUSB0", *quiet)
    done = vm.run(Wizard("/dev/ttyS1", "/dev/ttyUSB0"), sysfs=FastTrigger, limit=UpdateLimit)
    Contains(done.stdout, "demo 1", f"the wizard's exit code ({done}; {done.text('demo.out')[-800:]})")
    Equal(Pages(done), ["language", "connect-prompt", "connecting", "not-found"], "the pages shown")
    Contains(done.text("demo.out"), "reason: No answer on /dev/ttyS1, /dev/ttyUSB0", "the reason shown")
    ScannedTwice({"/dev/ttyS1": s1, "/dev/ttyUSB0": usb}, ["/dev/ttyS1", "/dev/ttyUSB0"])


@linux.case("wizard-pulled-ttyUSB0")
def WizardPulledUsb(vm):
    """The USB adapter pulled out while the wizard writes the blocks: the error page, "the line to the server was
    lost" with the block."""
    sim = vm.serve("ttyUSB0")
    job = vm.start(Wizard("/dev/ttyUSB0"), limit=UpdateLimit)
    ProgrammingStarted(sim, job)
    vm.unplug()
    done = job.wait()
    Contains(done.stdout, "demo 1", f"the wizard's exit code ({done}; {done.text('demo.out')[-800:]})")
    Equal(Pages(done)[-2:], ["programming", "error"], "the last pages shown")
    Contains(done.text("demo.out"), "reason: /dev/ttyUSB0: the line to the server was lost (block 0x",
             "the reason shown")
