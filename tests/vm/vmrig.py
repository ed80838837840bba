# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle
"""A virtual machine whose serial ports are the kernel's own drivers, for the tests.

QEMU (Debian's, under TCG: KVM hangs on these machines) boots Debian's kernel
with the initramfs of vmimage.py. The guest runs the host's tree, shared
read-only over 9p, in a chroot with tmpfs where programs write, so it runs the
very programs of the host's build. Its serial devices, each joined to a host
pseudo-terminal that the rig holds for the whole boot (Port):
  - ttyS1: the guest's second 16550 UART on the 8250 driver (QEMU's -serial);
  - ttyUSB0: QEMU's emulated USB serial adapter, an FTDI FT232 behind QEMU's
    xHCI on the guest's ftdi_sio driver (with its latency_timer in sysfs),
    pulled out and plugged in through QEMU's monitor (Guest.unplug, plug,
    replug).
QEMU runs with the tests' modem-line library preloaded
(tests/preload/modemlines.cpp): it keeps DTR and RTS for each pseudo-terminal,
answers QEMU's TIOCMGET/TIOCMSET, and reports every change to a datagram
socket of the rig's per pseudo-terminal. Each case starts xedo-sim on the
ports it needs (Guest.serve): the server gets the pseudo-terminal's master
side and that socket as descriptors, so that servers follow one another on a
line the guest never sees close, and resets on the guest's DTR as a real
server does.

The guest's cases travel through two channels:
  - the job folder, shared writable over 9p (tag "job", /run/job in the
    guest): the rig writes each case's script there (CASE/run.sh), and the
    case leaves its output and files beside it (stdout, stderr, ...);
  - the control channel, a virtio-serial port (xedo.ctl): the rig asks
    "CASE ID", the guest's runner (guest/runner.sh) answers "DONE ID CODE".
Everything the rig starts (QEMU, the servers) it ends by its process id, and
each is set to die with the rig's process should that die first.

    with Guest() as vm:
        vm.boot()
        with vm.case("update"):
            sim = vm.serve("ttyS1")
            done = vm.run("$XEDO_BUILD/update/xedo-update --json /dev/ttyS1",
                          sysfs={"/sys/class/tty/ttyS1/rx_trig_bytes": 1})
            done.code, done.stdout, sim.received(), sim.resets()

Nothing here waits a fixed time: every wait is for an event, with an upper
bound that only fails a wait whose event never comes.
"""

import ctypes
import json
import os
import pathlib
import queue
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty

Here = pathlib.Path(__file__).resolve().parent
Source = Here.parent.parent
sys.path.insert(0, str(Here))
sys.path.insert(0, str(Here.parent))
import vmimage  # noqa: E402
from rigcheck import Check, Contains, Equal, Failure, WaitUntil  # noqa: E402,F401  (for the cases: V.Check ...)

# The guest's devices the rig joins to host pseudo-terminals: name, device in
# the guest.
Ports = {"ttyS1": "/dev/ttyS1", "ttyUSB0": "/dev/ttyUSB0"}

BootLimit = 300      # s; the guest boots in seconds, a slow machine may take a minute
CaseLimit = 600      # s; a guest case's default time limit (the guest enforces it)


class Suite:
    """Cases that share one boot of the guest, in the order they are declared; vm_test.py runs them.

        linux = Suite("linux", memory=1024)

        @linux.case("update-ttyS1")
        def UpdateS1(vm):
            ...

    guest: the Guest's options for the suite's boot (memory, cpus, usb).
    """

    All = {}

    def __init__(self, name, **guest):
        if name in Suite.All:
            raise ValueError(f"two suites named {name}")
        self.name = name
        self.guest = guest
        self.cases = {}
        Suite.All[name] = self

    def case(self, name):
        def register(f):
            if name in self.cases:
                raise ValueError(f"suite {self.name}: two cases named {name}")
            self.cases[name] = f
            return f
        return register


def Build():
    return pathlib.Path(os.environ.get("XEDO_BUILD", Source / "build")).resolve()


def Qemu():
    return shutil.which("qemu-system-x86_64") or "/usr/bin/qemu-system-x86_64"


def Missing():
    """What the rig needs and this machine lacks, one phrase each."""
    need = []
    if not os.path.exists(Qemu()):
        need.append("qemu-system-x86_64 (Debian's qemu-system-x86; scripts/deps.sh installs it)")
    for tool in ("apt-get", "apt-cache", "dpkg-deb"):
        if not shutil.which(tool):
            need.append(tool)
    for exe in ("sim/xedo-sim", "update/xedo-update", "tests/preload/xedo_modemlines.so"):
        if not (Build() / exe).exists():
            need.append(f"{Build() / exe} (the default build)")
    return need


_Libc = ctypes.CDLL(None, use_errno=True)


def _DieWithRig():
    """In a child before exec: SIGKILL when the rig's process ends, and a session of its own."""
    _Libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    os.setsid()


class Process:
    """A program the rig started, its output in a log file; ended by its process id."""

    def __init__(self, name, args, log, env=None, pass_fds=()):
        self.name = name
        self.log = pathlib.Path(log)
        self.out = open(log, "wb")
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.out, stderr=subprocess.STDOUT,
                                     env=env, pass_fds=pass_fds, preexec_fn=_DieWithRig)
        self.pid = self.proc.pid

    def running(self):
        return self.proc.poll() is None

    def output(self):
        try:
            return self.log.read_text(errors="replace")
        except OSError:
            return ""

    def wait(self, limit):
        """Its exit code once it ends within limit seconds, else None."""
        try:
            return self.proc.wait(limit)
        except subprocess.TimeoutExpired:
            return None

    def stop(self, sig=signal.SIGTERM, limit=20):
        """Ends it (sig, then SIGKILL after limit seconds) and returns its exit code."""
        if self.proc.poll() is None:
            os.kill(self.pid, sig)
            if self.wait(limit) is None:
                os.kill(self.pid, signal.SIGKILL)
                self.proc.wait()
        self.out.close()
        return self.proc.returncode


class Port:
    """One of the guest's serial devices, joined to a host pseudo-terminal the rig holds for the whole boot."""

    def __init__(self, name, device, sockets):
        self.name = name
        self.device = device
        self.master, slave = os.openpty()
        tty.setraw(slave)
        self.path = os.ttyname(slave)
        os.close(slave)
        os.set_blocking(self.master, False)
        self.number = int(self.path.rsplit("/", 1)[1])
        # Where the modem-line library in QEMU reports this line's DTR and RTS.
        self.lines = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.lines.bind(str(sockets / f"pts{self.number}"))
        self.lines.setblocking(False)

    def drain(self):
        """Drops what the guest sent while no server was on the line."""
        while True:
            try:
                if not os.read(self.master, 65536):
                    return
            except (BlockingIOError, OSError):
                return

    def close(self):
        os.close(self.master)
        self.lines.close()


class Server:
    """xedo-sim on one of the guest's ports for one case: it records every byte and every change of the lines."""

    def __init__(self, vm, port, args):
        self.port = port
        self.dir = vm.case_dir / f"server-{port.name}"
        self.dir.mkdir(parents=True, exist_ok=True)
        self.record = self.dir / "received.bin"
        self.memory = self.dir / "memory.hex"
        self.lines_log = self.dir / "lines.log"
        port.drain()
        argv = [str(Build() / "sim" / "xedo-sim"), "--line-fd", str(port.master),
                "--modem-lines", f"fd:{port.lines.fileno()}", "--lines-log", str(self.lines_log),
                "--record", str(self.record), "--write-hex", str(self.memory), *args]
        self.process = Process(f"xedo-sim-{port.name}", argv, self.dir / "xedo-sim.log",
                               pass_fds=(port.master, port.lines.fileno()))
        WaitUntil(self._ready, 30, f"xedo-sim on {port.name} starts")

    def _ready(self):
        if not self.process.running():
            raise Failure(f"xedo-sim on {self.port.name} ended: {self.process.output()[-800:]}")
        return self.process.output().startswith(self.port.path + "\n")

    def received(self):
        """Every byte the server received so far, in order."""
        return self.record.read_bytes() if self.record.exists() else b""

    def lines(self):
        """The changes of the guest's lines: [(nanoseconds, DTR, RTS)], 1 for active."""
        out = []
        for row in self._log():
            t, rest = row.split(" ", 1)
            if rest.startswith("DTR="):
                d, r = rest.split()
                out.append((int(t), int(d[4:]), int(r[4:])))
        return out

    def resets(self):
        """The server's verdict on each reset through the lines: [(nanoseconds, "in order" or "out of order: ...")]."""
        return [(int(t), rest[len("reset "):]) for t, rest in (row.split(" ", 1) for row in self._log())
                if rest.startswith("reset ")]

    def sessions(self):
        """Where each session the resets began starts in received(): [byte offset], one for each reset."""
        return [int(rest.rsplit(" ", 1)[1]) for t, rest in (row.split(" ", 1) for row in self._log())
                if rest.startswith("session from byte ")]

    def _log(self):
        return self.lines_log.read_text().splitlines() if self.lines_log.exists() else []

    def output(self):
        return self.process.output()

    def stop(self):
        """Ends the server (it writes its memory and its last verdict) and returns its exit code."""
        return self.process.stop()


class Result:
    """What a guest case left: its exit code, its output, and its folder (the host's side of /run/job/ID)."""

    def __init__(self, dir, code):
        self.dir = dir
        self.code = code
        self.stdout = self.text("stdout")
        self.stderr = self.text("stderr")

    def text(self, name):
        path = self.dir / name
        return path.read_text(errors="replace") if path.exists() else ""

    def json(self, name="stdout"):
        """The JSON lines of a file (xedo-update --json's events)."""
        return [json.loads(l) for l in self.text(name).splitlines() if l.startswith("{")]

    def __repr__(self):
        return f"exit {self.code}; stdout {self.stdout[-1200:]!r}; stderr {self.stderr[-1200:]!r}"


class Job:
    """A guest case on its way."""

    def __init__(self, vm, id, dir):
        self.vm, self.id, self.dir = vm, id, dir
        self.result = None

    def done(self):
        if self.result is None:
            self.vm._answers(block=False)
            code = self.vm.done.pop(self.id, None)
            if code is not None:
                self.result = Result(self.dir, code)
        return self.result is not None

    def wait(self, limit=None):
        limit = limit or CaseLimit + 30
        WaitUntil(lambda: self.done() or self.vm._check_alive(), limit, f"the guest's case {self.id} ends")
        return self.result


class Guest:
    """The virtual machine: booted once, then case after case (a with block ends it)."""

    def __init__(self, memory=1024, cpus=2, usb=True, name="vm"):
        self.memory, self.cpus, self.usb = memory, cpus, usb
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix=f"xedo-{name}-"))
        self.job = self.dir / "job"
        self.job.mkdir()
        (self.dir / "lines").mkdir()
        self.ports = {}
        self.qemu = None
        self.ctl = None
        self.qmp = None
        self.events = []       # QMP events seen
        self.done = {}         # case id -> exit code, as the guest answered
        self.lines_in = queue.Queue()
        self.case_dir = self.dir / "host"
        self.case_id = None
        self.servers = []
        self.plugged = usb
        self.cases = 0
        self.boot_seconds = None

    def __enter__(self):
        return self

    def __exit__(self, kind, value, tb):
        self.close()

    # ------------------------------------------------------------ boot

    def boot(self):
        need = Missing()
        if need:
            raise Failure("the virtual machine cannot run: missing " + "; ".join(need))
        try:
            image = vmimage.Prepare()
        except vmimage.PrepareError as e:
            raise Failure(f"the guest's kernel or initramfs cannot be made: {e}")
        self.image = image
        for name, device in Ports.items():
            if name == "ttyUSB0" and not self.usb:
                continue
            self.ports[name] = Port(name, device, self.dir / "lines")
        (self.job / "env").write_text(
            f"XEDO_SOURCE={Source}\nXEDO_BUILD={Build()}\nXEDO_WAIT_USB={'1' if self.usb else ''}\n")
        ctl, qmp = self.dir / "ctl.sock", self.dir / "qmp.sock"
        args = [Qemu(), "-accel", "tcg", "-M", "pc", "-m", str(self.memory), "-smp", str(self.cpus),
                "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
                "-kernel", str(image["kernel"]), "-initrd", str(image["initrd"]),
                "-append", "console=ttyS0 8250.nr_uarts=2 panic=-1 quiet "
                           f"xedo.runner={Here / 'guest' / 'runner.sh'}",
                "-chardev", f"file,id=con,path={self.dir / 'console.log'}", "-serial", "chardev:con",
                "-chardev", f"serial,id=s1,path={self.ports['ttyS1'].path}", "-serial", "chardev:s1",
                "-fsdev", "local,id=hostfs,path=/,security_model=none,readonly=on,multidevs=remap",
                "-device", "virtio-9p-pci,fsdev=hostfs,mount_tag=host",
                "-fsdev", f"local,id=jobfs,path={self.job},security_model=none",
                "-device", "virtio-9p-pci,fsdev=jobfs,mount_tag=job",
                "-device", "virtio-serial-pci,id=vser",
                "-chardev", f"socket,id=ctl,path={ctl},server=on,wait=off",
                "-device", "virtserialport,bus=vser.0,chardev=ctl,name=xedo.ctl",
                "-device", "virtio-rng-pci",
                "-qmp", f"unix:{qmp},server=on,wait=off"]
        if self.usb:
            # On xHCI, as on today's PCs: QEMU's UHCI serves a device once a
            # 1 ms frame, which costs every answer two frames.
            args += ["-device", "qemu-xhci,id=xhci", "-chardev", f"serial,id=u0,path={self.ports['ttyUSB0'].path}",
                     "-device", "usb-serial,bus=xhci.0,chardev=u0,id=usbserial"]
        env = dict(os.environ, LD_PRELOAD=str(Build() / "tests" / "preload" / "xedo_modemlines.so"),
                   XEDO_LINES_SOCKETS=str(self.dir / "lines"))
        env.pop("XEDO_LINES_LOG", None)
        start = time.monotonic()
        self.qemu = Process("qemu", args, self.dir / "qemu.log", env=env)
        self.ctl = self._connect(ctl)
        threading.Thread(target=self._read_ctl, daemon=True).start()
        self.qmp = self._connect(qmp)
        self.qmp_in = self.qmp.makefile("r")
        self._qmp_read()  # the greeting
        self.monitor("qmp_capabilities")
        WaitUntil(lambda: self._answers(block=False, want="HELLO") or self._check_alive(), BootLimit,
                  "the guest boots and its runner says HELLO")
        self.boot_seconds = time.monotonic() - start

    def _connect(self, path):
        def attempt():
            self._check_alive()
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                s.connect(str(path))
                return s
            except (FileNotFoundError, ConnectionRefusedError):
                s.close()
                return None
        return WaitUntil(attempt, 60, f"QEMU listens on {path.name}")

    def _read_ctl(self):
        try:
            for line in self.ctl.makefile("r", errors="replace"):
                self.lines_in.put(line.strip())
        except OSError:
            pass  # QEMU went away: _check_alive says how
        self.lines_in.put(None)

    def _answers(self, block, want=None):
        """Takes the runner's answers; true when want (a whole line) was among them."""
        seen = False
        while True:
            try:
                line = self.lines_in.get(block=block, timeout=0.05 if block else None)
            except queue.Empty:
                return seen
            if line is None:
                self.ctl_closed = True
                return seen
            if line == want:
                seen = True
            parts = line.split()
            if len(parts) == 3 and parts[0] == "DONE":
                self.done[parts[1]] = int(parts[2])

    def _check_alive(self):
        """Raises Failure, with the end of the guest's console, when QEMU has ended."""
        if self.qemu is not None and not self.qemu.running():
            raise Failure(f"QEMU ended (exit status {self.qemu.proc.returncode}): {self.qemu.output()[-1500:]}\n"
                          f"console: {self.console()[-3000:]}")
        return False

    def console(self):
        p = self.dir / "console.log"
        return p.read_text(errors="replace") if p.exists() else ""

    # ------------------------------------------------------------ the monitor

    def _qmp_read(self):
        while True:
            try:
                line = self.qmp_in.readline()
            except OSError:
                line = ""
            if not line:
                # QEMU is going away: what it said, once it has gone.
                self.qemu.wait(10)
                self._check_alive()
                raise Failure("QEMU's monitor closed")
            msg = json.loads(line)
            if "event" in msg:
                self.events.append(msg)
                continue
            return msg

    def monitor(self, command, **arguments):
        """A QMP command: its "return", or Failure with QEMU's error."""
        msg = {"execute": command}
        if arguments:
            msg["arguments"] = arguments
        self.qmp.sendall((json.dumps(msg) + "\n").encode())
        answer = self._qmp_read()
        if "error" in answer:
            raise Failure(f"QEMU's monitor refused {command}: {answer['error'].get('desc')}")
        return answer.get("return")

    def unplug(self):
        """Pulls the USB adapter out (device_del). The guest is held still for the moment of it: QEMU 7.2 now and
        then crashes (a null pointer in its xHCI code, measured here about once in twenty) when the unplug meets
        a transfer in flight on another thread; held, it never did in thirty."""
        self._held("device_del", id="usbserial")
        self.plugged = False

    def plug(self):
        """Plugs the adapter in again, on the same line; the guest's ttyUSB0 comes back."""
        self._held("device_add", driver="usb-serial", bus="xhci.0", chardev="u0", id="usbserial")
        self.plugged = True

    def _held(self, command, **arguments):
        self.monitor("stop")
        try:
            self.monitor(command, **arguments)
        finally:
            self.monitor("cont")

    def replug(self):
        """A fresh adapter: pulled out and plugged in again, and its ttyUSB0 back in the guest (the driver's state
        of the last program gone)."""
        self.unplug()
        self.run("WaitFor 60 test ! -e /dev/ttyUSB0", limit=90)
        self.plug()
        done = self.run("WaitFor 60 test -e /dev/ttyUSB0", limit=90)
        if done.code != 0:
            raise Failure(f"the adapter plugged in again: no /dev/ttyUSB0 ({done})")

    # ------------------------------------------------------------ cases

    def case(self, name):
        """A case's span (a with block): its folder on the host, and its servers stopped at its end."""
        vm = self

        class Span:
            def __enter__(self):
                vm.cases += 1
                vm.case_id = f"{vm.cases:02d}-{name}"
                vm.case_dir = vm.dir / "host" / vm.case_id
                vm.case_dir.mkdir(parents=True)
                vm.runs = 0
                return vm

            def __exit__(self, kind, value, tb):
                vm.end_case()

        return Span()

    def end_case(self):
        for s in self.servers:
            s.stop()
        self.servers = []
        if self.usb and not self.plugged:
            self.plug()
            done = self.run("WaitFor 60 test -e /dev/ttyUSB0", limit=90)
            if done.code != 0:
                raise Failure(f"the adapter plugged in again: no /dev/ttyUSB0 ({done})")

    def serve(self, port, *args):
        """Starts xedo-sim on the guest's port (ttyS1, ttyUSB0) with these options, for this case."""
        if port not in self.ports:
            raise Failure(f"the guest has no port {port}")
        s = Server(self, self.ports[port], list(args))
        self.servers.append(s)
        return s

    def start(self, script, sysfs=None, limit=CaseLimit):
        """Starts a bash script in the guest (in the chroot, in the case's folder); sysfs: {path: value} set for
        it and put back after it. Returns a Job."""
        self._check_alive()
        self.runs += 1
        id = f"{self.case_id}-{self.runs}"
        dir = self.job / id
        dir.mkdir()
        setup = "".join(f"SetSys {path} {value} || exit 90\n" for path, value in (sysfs or {}).items())
        (dir / "run.sh").write_text("set -u\n. \"$XEDO_SOURCE/tests/vm/guest/lib.sh\"\n"
                                    "trap 'Code=$?; RestoreSys; exit $Code' EXIT\n" + setup + script + "\n")
        (dir / "limit").write_text(f"{limit}\n")
        self.ctl.sendall(f"CASE {id}\n".encode())
        return Job(self, id, dir)

    def run(self, script, sysfs=None, limit=CaseLimit):
        """start(...).wait(): the Result of a guest script."""
        return self.start(script, sysfs, limit).wait(limit + 30)

    # ------------------------------------------------------------ the end

    def close(self, keep=False):
        """Ends the guest and everything the rig started; its folder stays when keep is set (and is named)."""
        for s in self.servers:
            s.stop()
        self.servers = []
        if self.qemu is not None and self.qemu.running():
            try:
                self.ctl.sendall(b"EXIT\n")
            except OSError:
                pass
            if self.qemu.wait(60) is None:
                try:
                    self.monitor("quit")
                except (Failure, OSError):
                    pass
            self.qemu.stop(limit=20)
        for s in (self.ctl, self.qmp):
            if s is not None:
                s.close()
        for p in self.ports.values():
            p.close()
        self.ports = {}
        if keep:
            print(f"vmrig: the guest's folder is kept: {self.dir}", file=sys.stderr)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)
