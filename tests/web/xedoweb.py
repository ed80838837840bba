# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle
"""The web page in a real browser, for the tests and for scripts (benchmarks, pictures).

The rig (Rig) runs, on loopback ports of their own and in a temporary folder
of its own:
  - xedo-sim on a pseudo-terminal, recording every byte it receives (--record);
  - for each such device a line (Line): ser2net in front of it with a
    telnet(rfc2217) accepter, the modem-line library preloaded (it gives the
    pseudo-terminal DTR and RTS and logs each change with its time), and
    websockify in front of that, so that a page reaches the device server
    by a WebSocket; xedo-update reaches the same ser2net by rfc2217://;
  - the site (build-web/site) served over http://localhost (a secure
    context);
  - Debian's Chromium, headless, driven by the DevTools protocol (Browser),
    with pages (Page) that get the test-only stand-in for navigator.serial
    (serialstandin.js) before any script of theirs runs, in the page and in
    every worker they start.

A small use:

    with Rig() as rig:
        sim = rig.sim()
        line = rig.line(sim.path)
        page = rig.browser().page(ports=[line.port("a")])
        page.click("next"); page.click("next")
        page.wait_step("stSuccess", 120)
        sim.received()             # every byte the server got
        line.signals()             # [("RTS", 1), ("DTR", 1), ("RTS", 0)]
        page.standin()             # the stand-in's log of every call

Nothing in here waits a fixed time: every wait is for an event, with an
upper bound that only fails a wait whose event never comes.
"""

import base64
import json
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

Here = pathlib.Path(__file__).resolve().parent
Source = Here.parent.parent
sys.path.insert(0, str(Source / "scripts"))
sys.path.insert(0, str(Here.parent))
import siteserver  # noqa: E402  (the server of scripts/web.sh --serve)
from rigcheck import Failure, WaitUntil  # noqa: E402,F401  (the tests' own: X.Failure, X.WaitUntil)

StandInSource = (Here / "serialstandin.js").read_text(encoding="utf-8")


def Build():
    return pathlib.Path(os.environ.get("XEDO_BUILD", Source / "build"))


def Site():
    return pathlib.Path(os.environ.get("XEDO_SITE", Source / "build-web" / "site"))


def Chromium():
    return shutil.which("chromium") or "/usr/bin/chromium"


def Missing():
    """What the browser tests need and this machine lacks, one phrase each."""
    need = []
    for program, package in (("chromium", "chromium"), ("websockify", "websockify"), ("minisign", "minisign")):
        if not shutil.which(program):
            need.append(f"{program} (Debian's {package})")
    try:
        import websocket  # noqa: F401
    except ImportError:
        need.append("Debian's python3-websocket (for /usr/bin/python3)")
    if not (shutil.which("ser2net") or os.path.exists("/usr/sbin/ser2net")):
        need.append("ser2net")
    if not (Site() / "index.html").exists():
        need.append(f"the site in {Site()} (scripts/web.sh)")
    for exe in ("sim/xedo-sim", "update/xedo-update", "tests/preload/xedo_modemlines.so"):
        if not (Build() / exe).exists():
            need.append(f"{Build() / exe} (the default build)")
    return need


def FreePort():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def Listening(port):
    want = f"0100007F:{port:04X}"
    with open("/proc/net/tcp") as f:
        for row in f.readlines()[1:]:
            fields = row.split()
            if len(fields) > 3 and fields[1] == want and fields[3] == "0A":
                return True
    return False


# ------------------------------------------------------------------ the rig


class Process:
    """A program the rig started, in a process group of its own (so that what it forks ends with it)."""

    def __init__(self, name, args, log, env=None):
        self.name = name
        self.log = log
        self.out = open(log, "wb")
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.out, stderr=subprocess.STDOUT,
                                     env=env, start_new_session=True)

    def running(self):
        return self.proc.poll() is None

    def output(self):
        try:
            return pathlib.Path(self.log).read_text(errors="replace")
        except OSError:
            return ""

    def stop(self, sig=signal.SIGTERM, limit=10):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, sig)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(limit)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(self.proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.proc.wait(limit)
        else:
            # Its children (websockify's, chromium's) may outlive it.
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        self.out.close()


class Sim:
    """xedo-sim on a pseudo-terminal."""

    def __init__(self, rig, name, args):
        self.dir = rig.folder(name)
        self.record = self.dir / "received.bin"
        self.memory = self.dir / "memory.hex"
        argv = [str(Build() / "sim" / "xedo-sim"), "--record", str(self.record), "--write-hex", str(self.memory),
                *args]
        self.process = rig.start(name, argv)
        self.path = WaitUntil(self._path, 10, f"{name}: xedo-sim names its pseudo-terminal")

    def _path(self):
        if not self.process.running():
            raise Failure(f"xedo-sim ended: {self.process.output()}")
        first = self.process.output().split("\n", 1)
        return first[0] if len(first) == 2 and first[0].startswith("/dev/") else None

    def hangups(self):
        """How often the server saw the host close the line (and started over)."""
        return self.process.output().count("reset: the host closed the line")

    def received(self):
        """Every byte the server received so far, in order."""
        return self.record.read_bytes() if self.record.exists() else b""

    def stop(self):
        """Ends the server; it writes its memory (memory.hex)."""
        self.process.stop()


class Line:
    """A device (a pseudo-terminal) behind ser2net's telnet(rfc2217) accepter, and websockify in front of that."""

    def __init__(self, rig, name, device):
        self.name = name
        self.dir = rig.folder(name)
        self.lines_log = self.dir / "lines.log"
        self.tcp = FreePort()
        config = self.dir / "ser2net.yaml"
        # nodelay: without it ser2net holds a small reply while its last one
        # is unacknowledged, until websockify's delayed ACK (about 40 ms): at
        # every fourth open or so, in the middle of the option agreement.
        config.write_text(f"connection: &{name}\n"
                          f"  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1,{self.tcp}\n"
                          f"  connector: serialdev,{device},9600n82,local\n"
                          "  options:\n"
                          "    chardelay: false\n")
        env = dict(os.environ, LD_PRELOAD=str(Build() / "tests" / "preload" / "xedo_modemlines.so"),
                   XEDO_LINES_LOG=str(self.lines_log))
        ser2net = shutil.which("ser2net") or "/usr/sbin/ser2net"
        self.ser2net = rig.start(f"{name}-ser2net",
                                 [ser2net, "-n", "-d", "-u", "-c", str(config), "-P", str(self.dir / "ser2net.pid")],
                                 env=env)
        WaitUntil(lambda: Listening(self.tcp) or self._ended(self.ser2net), 10, f"{name}: ser2net listens")
        self.ws = FreePort()
        self.websockify = rig.start(f"{name}-websockify",
                                    ["websockify", f"127.0.0.1:{self.ws}", f"127.0.0.1:{self.tcp}"])
        WaitUntil(lambda: Listening(self.ws) or self._ended(self.websockify), 10, f"{name}: websockify listens")

    @staticmethod
    def _ended(process):
        if not process.running():
            raise Failure(f"{process.name} ended: {process.output()}")
        return False

    @property
    def address(self):
        """The device server's address for xedo-update."""
        return f"rfc2217://127.0.0.1:{self.tcp}"

    @property
    def url(self):
        return f"ws://127.0.0.1:{self.ws}/"

    def port(self, id, allowed=True, usb=(0x0403, 0x6001), present=True):
        """The stand-in's port for this line: its id, whether the page was allowed it before, its USB ids,
        whether its adapter is plugged in at the start."""
        setup = {"id": id, "url": self.url, "allowed": allowed, "present": present}
        if usb:
            setup["usbVendorId"], setup["usbProductId"] = usb
        return setup

    def events(self):
        """The modem-line log: (nanoseconds, what, value) for each DTR or RTS change and each flush."""
        if not self.lines_log.exists():
            return []
        out = []
        for row in self.lines_log.read_text().splitlines():
            t, what, value = row.split()
            out.append((int(t), what, int(value)))
        return out

    def signals(self, since=0, until=None):
        """The DTR and RTS changes among events since..until (numbers of events()), as (line, value)."""
        return [(w, v) for _, w, v in self.events()[since:until] if w in ("DTR", "RTS")]


class Rig:
    """Everything a browser test runs, cleaned up when it ends (a with block, or close())."""

    def __init__(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="xedo-web-"))
        self.processes = []
        self.server = None
        self.browsers = []
        self.keep = os.environ.get("XEDO_WEB_KEEP")  # a folder to keep the logs in, for a failed test

    def __enter__(self):
        return self

    def __exit__(self, kind, value, tb):
        self.close(failed=kind is not None)

    def folder(self, name):
        d = self.dir / name
        d.mkdir(parents=True, exist_ok=True)
        return d

    def start(self, name, args, env=None):
        p = Process(name, args, str(self.folder("logs") / f"{name}.log"), env)
        self.processes.append(p)
        return p

    def sim(self, *args, name=None):
        """xedo-sim with these options (unpaced unless --pace is among them)."""
        return Sim(self, name or f"sim{sum(1 for p in self.processes if p.name.startswith('sim'))}", list(args))

    def line(self, device, name=None):
        return Line(self, name or f"line{sum(1 for p in self.processes if p.name.endswith('-ser2net'))}", device)

    def dead_device(self):
        """A pseudo-terminal with nothing behind it: what is sent is never answered."""
        master, slave = os.openpty()
        path = os.ttyname(slave)
        os.close(slave)
        self._dead = getattr(self, "_dead", []) + [master]
        return path

    def site(self):
        """The address of the site, served on a loopback port of its own."""
        if self.server is None:
            self.server = siteserver.Serve(Site(), host="127.0.0.1", quiet=True)
            threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self.server.address()

    def browser(self, lang=None, extra=()):
        b = Browser(self, lang=lang, extra=extra)
        self.browsers.append(b)
        return b

    def xedo_update(self, *args, limit=300, env=None, stderr=False):
        """xedo-update --json ARGS with a history of its own: (exit code, events, history records), and its
        standard error after them when stderr is set; env: more of its environment."""
        state = self.folder(f"xedo-update-{FreePort()}")
        env = dict(os.environ, **(env or {}), XDG_STATE_HOME=str(state))
        env.pop("XEDO_NO_HISTORY", None)
        done = subprocess.run([str(Build() / "update" / "xedo-update"), "--json", *args], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=limit)
        events = [json.loads(l) for l in done.stdout.decode().splitlines() if l.startswith("{")]
        history = state / "korvanelle-update" / "history.jsonl"
        records = [json.loads(l) for l in history.read_text().splitlines()] if history.exists() else []
        if stderr:
            return done.returncode, events, records, done.stderr.decode(errors="replace")
        return done.returncode, events, records

    def close(self, failed=False):
        for b in self.browsers:
            b.close()
        for p in reversed(self.processes):
            p.stop()
        for fd in getattr(self, "_dead", []):
            os.close(fd)
        if self.server:
            self.server.shutdown()
            self.server.server_close()
        if failed:
            print(f"--- the rig's logs ({self.dir}) ---")
            for log in sorted((self.dir / "logs").glob("*.log")) if (self.dir / "logs").exists() else []:
                text = log.read_text(errors="replace")
                if text.strip():
                    print(f"--- {log.name} (last lines)")
                    print("\n".join(text.splitlines()[-25:]))
        if self.keep:
            shutil.copytree(self.dir, pathlib.Path(self.keep) / self.dir.name, dirs_exist_ok=True,
                            ignore=shutil.ignore_patterns("chromium-profile*"))
        shutil.rmtree(self.dir, ignore_errors=True)


# ------------------------------------------------------------------ the browser


class Session:
    """One DevTools session: the page's, or a worker's."""

    def __init__(self, browser, id, kind, url=""):
        self.browser = browser
        self.id = id
        self.kind = kind
        self.url = url

    def call(self, method, params=None, limit=30):
        return self.browser.call(method, params, session=self.id, limit=limit)

    def send(self, method, params=None):
        """Sends a command without waiting for its answer; its number."""
        return self.browser.send(method, params, session=self.id)


class Browser:
    """Debian's Chromium, headless, with a profile of its own, driven over the DevTools protocol."""

    Flags = ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-extensions", "--disable-default-apps", "--mute-audio", "--window-size=900,1200"]

    def __init__(self, rig, lang=None, extra=()):
        self.rig = rig
        self.profile = rig.folder(f"chromium-profile-{len(rig.browsers)}")
        args = [Chromium(), *self.Flags, "--remote-debugging-port=0", f"--user-data-dir={self.profile}"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # the sandbox cannot run as root
        env = None
        if lang:
            # The languages the browser tells pages, and its own (on Linux
            # from LANGUAGE: the words of its own controls, such as a file
            # input's button, given Debian's chromium-l10n).
            args += [f"--lang={lang.split(',')[0]}", f"--accept-lang={lang}"]
            env = dict(os.environ, LANGUAGE=lang.split(",")[0].replace("-", "_"))
        args += list(extra) + ["about:blank"]
        self.process = rig.start(f"chromium-{len(rig.browsers)}", args, env=env)
        active = self.profile / "DevToolsActivePort"

        def port():
            if not self.process.running():
                raise Failure(f"chromium ended: {self.process.output()}")
            text = active.read_text() if active.exists() else ""
            rows = text.split("\n")
            return rows if len(rows) >= 2 and rows[1] else None

        rows = WaitUntil(port, 60, "chromium opens its DevTools port")
        import websocket  # Debian's python3-websocket (here, so that listing the cases needs nothing)
        self.ws = websocket.create_connection(f"ws://127.0.0.1:{rows[0]}{rows[1]}", suppress_origin=True,
                                              timeout=None)
        self.lock = threading.Lock()
        self.changed = threading.Condition()
        self.next_id = 0
        self.answers = {}
        self.events = []
        self.handlers = []
        self.closed = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                text = self.ws.recv()
            except Exception:
                break
            if not text:
                break
            m = json.loads(text)
            for h in list(self.handlers):
                h(m)
            with self.changed:
                if "id" in m:
                    self.answers[m["id"]] = m
                else:
                    self.events.append(m)
                self.changed.notify_all()
        with self.changed:
            self.closed = True
            self.changed.notify_all()

    def send(self, method, params=None, session=None):
        """Sends a command; its number (the answer is waited for by answer())."""
        with self.lock:
            self.next_id += 1
            n = self.next_id
            m = {"id": n, "method": method, "params": params or {}}
            if session:
                m["sessionId"] = session
            self.ws.send(json.dumps(m))
        return n

    def answer(self, n, limit=30):
        end = time.monotonic() + limit
        with self.changed:
            while n not in self.answers:
                if self.closed:
                    raise Failure("the browser closed its DevTools connection")
                left = end - time.monotonic()
                if left <= 0:
                    raise Failure(f"the browser did not answer command {n} within {limit} s")
                self.changed.wait(left)
            m = self.answers.pop(n)
        if "error" in m:
            raise Failure(f"DevTools: {m['error'].get('message')} {m['error'].get('data', '')}")
        return m.get("result", {})

    def call(self, method, params=None, session=None, limit=30):
        return self.answer(self.send(method, params, session), limit)

    def wait_event(self, test, limit, what):
        """The first event (from the start) that test accepts."""
        end = time.monotonic() + limit
        seen = 0
        with self.changed:
            while True:
                for e in self.events[seen:]:
                    if test(e):
                        return e
                seen = len(self.events)
                left = end - time.monotonic()
                if left <= 0 or self.closed:
                    raise Failure(f"{what}: not within {limit} s")
                self.changed.wait(left)

    def page(self, ports=(), chooser=None, absent=False, standin=True, url=None, wait_ready=True):
        """A new tab with the stand-in in place, showing the site (or url); waits for the wizard."""
        return Page(self, ports=ports, chooser=chooser, absent=absent, standin=standin, url=url,
                    wait_ready=wait_ready)

    def close(self):
        if self.closed:
            return
        try:
            self.call("Browser.close", limit=5)
        except Failure:
            pass
        try:
            self.ws.close()
        except Exception:
            pass
        self.closed = True


def StandIn(config):
    return f"({StandInSource.strip()})({json.dumps(config)});"


class Page:
    """A tab of the site with the stand-in for navigator.serial in the page and in each of its workers."""

    def __init__(self, browser, ports=(), chooser=None, absent=False, standin=True, url=None, wait_ready=True):
        self.browser = browser
        self.target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        sid = browser.call("Target.attachToTarget", {"targetId": self.target, "flatten": True})["sessionId"]
        self.session = Session(browser, sid, "page")
        self.workers = []
        self.problems = []  # exceptions and console errors, in the page and its workers
        self.dialogs = []
        self.sessions = {sid: self.session}
        self.worker_config = {"realm": "worker", "absent": absent, "ports": []}
        self.standin_on = standin
        browser.handlers.append(self._event)
        s = self.session
        s.call("Page.enable")
        s.call("Runtime.enable")
        s.call("Log.enable")
        if standin:
            config = {"realm": "page", "absent": absent, "ports": list(ports), "chooser": chooser}
            s.call("Page.addScriptToEvaluateOnNewDocument", {"source": StandIn(config)})
        # Workers stop before their first line until the stand-in is in place.
        s.call("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True})
        self.url = url or browser.rig.site()
        s.call("Page.navigate", {"url": self.url})
        if wait_ready:
            self.wait_ready()

    # -- events, in the browser's reader thread: nothing here waits for an answer
    def _event(self, m):
        method = m.get("method", "")
        sid = m.get("sessionId")
        if method == "Target.attachedToTarget" and sid in self.sessions:
            info = m["params"]["targetInfo"]
            wsid = m["params"]["sessionId"]
            w = Session(self.browser, wsid, info.get("type", ""), info.get("url", ""))
            self.sessions[wsid] = w
            self.workers.append(w)
            b = self.browser
            b.send("Runtime.enable", session=wsid)
            if self.standin_on and info.get("type") in ("worker", "shared_worker", "service_worker"):
                w.standin = b.send("Runtime.evaluate", {"expression": StandIn(self.worker_config)}, session=wsid)
            b.send("Runtime.runIfWaitingForDebugger", session=wsid)
            return
        if sid not in self.sessions:
            return
        where = self.sessions[sid].kind
        p = m.get("params", {})
        if method == "Runtime.exceptionThrown":
            d = p["exceptionDetails"]
            text = d.get("exception", {}).get("description") or d.get("text", "")
            self.problems.append(f"{where}: exception: {text}")
        elif method == "Runtime.consoleAPICalled" and p.get("type") in ("error", "assert"):
            args = " ".join(str(a.get("value", a.get("description", ""))) for a in p.get("args", []))
            self.problems.append(f"{where}: console.{p['type']}: {args}")
        elif method == "Log.entryAdded" and p["entry"].get("level") == "error":
            e = p["entry"]
            self.problems.append(f"{where}: {e.get('source')}: {e.get('text')} {e.get('url', '')}")
        elif method == "Page.javascriptDialogOpening":
            self.dialogs.append(p)

    # -- the page's state
    def evaluate(self, expression, gesture=False, session=None, await_promise=True):
        r = (session or self.session).call("Runtime.evaluate", {
            "expression": expression, "returnByValue": True, "awaitPromise": await_promise,
            "userGesture": gesture})
        if "exceptionDetails" in r:
            d = r["exceptionDetails"]
            raise Failure(f"evaluating {expression[:80]!r}: {d.get('exception', {}).get('description') or d.get('text')}")
        return r["result"].get("value")

    def wait_ready(self, limit=60):
        """Waits for the wizard of a document being loaded (whose context may not be there yet)."""

        def ready():
            try:
                return self.evaluate("!!document.documentElement && document.documentElement.dataset.ready === '1'")
            except Failure:
                return False  # between two documents

        WaitUntil(ready, limit, "the wizard is ready", step=0.05)

    def wait_for(self, expression, limit, what):
        return WaitUntil(lambda: self.evaluate(expression), limit, what, step=0.05)

    def now(self):
        """The page's clock (performance.now(), milliseconds), the one of the stand-in's log."""
        return self.evaluate("performance.now()")

    def step(self):
        return self.evaluate("document.documentElement.dataset.step || ''")

    def wait_step(self, step, limit):
        """Waits for dataset.step to be step; a different final page fails at once, with its reason."""
        finals = {"stSuccess", "stError", "stNotFound"}

        def test():
            now = self.step()
            if now == step:
                return True
            if now in finals and step in finals | {"stProgramming"}:
                raise Failure(f"the page shows {now} (reason: {self.text('reason')!r}), not {step}")
            return False

        WaitUntil(test, limit, f"the page shows {step} (it shows {self.step()!r})", step=0.05)

    def text(self, id):
        """The text of the element with this id, as shown ('' when hidden or missing)."""
        return self.evaluate(f"(() => {{ const e = document.getElementById({json.dumps(id)});"
                             " return e && !e.hidden && e.offsetParent !== null ? e.textContent : ''; })()")

    def shown(self, id):
        return self.evaluate(f"(() => {{ const e = document.getElementById({json.dumps(id)});"
                             " return !!e && !e.hidden && e.getClientRects().length > 0; })()")

    def enabled(self, id):
        return self.evaluate(f"!document.getElementById({json.dumps(id)}).disabled")

    # -- a person's input
    def click(self, id):
        """A real click (mouse down and up) in the middle of the element, which must be the one there."""
        box = self.evaluate(f"""(() => {{
            const e = document.getElementById({json.dumps(id)});
            if (!e) return null;
            e.scrollIntoView({{block: "center"}});
            const r = e.getBoundingClientRect();
            const x = r.left + r.width / 2, y = r.top + r.height / 2;
            const there = document.elementFromPoint(x, y);
            return {{x, y, hit: !!there && (there === e || e.contains(there)), w: r.width, h: r.height}};
        }})()""")
        if not box:
            raise Failure(f"no element {id} to click")
        if not box["hit"] or box["w"] == 0:
            raise Failure(f"the element {id} cannot be clicked: something else is at its place, or it is hidden")
        for kind in ("mousePressed", "mouseReleased"):
            self.session.call("Input.dispatchMouseEvent",
                              {"type": kind, "x": box["x"], "y": box["y"], "button": "left", "clickCount": 1})

    def click_link(self, selector):
        """A real click in the middle of the first element the CSS selector finds (a link in running text)."""
        box = self.evaluate(f"""(() => {{
            const e = document.querySelector({json.dumps(selector)});
            if (!e) return null;
            e.scrollIntoView({{block: "center"}});
            const r = e.getClientRects()[0];
            const x = r.left + r.width / 2, y = r.top + r.height / 2;
            const there = document.elementFromPoint(x, y);
            return {{x, y, hit: !!there && (there === e || e.contains(there))}};
        }})()""")
        if not box or not box["hit"]:
            raise Failure(f"{selector} cannot be clicked")
        for kind in ("mousePressed", "mouseReleased"):
            self.session.call("Input.dispatchMouseEvent",
                              {"type": kind, "x": box["x"], "y": box["y"], "button": "left", "clickCount": 1})

    def choose(self, id, index):
        """Picks item index of a <select>, as a person's pick does (a change event)."""
        self.evaluate(f"(() => {{ const s = document.getElementById({json.dumps(id)}); s.focus();"
                      f" s.selectedIndex = {int(index)}; s.dispatchEvent(new Event('change', {{bubbles: true}})); }})()",
                      gesture=True)

    def check(self, id, on=True):
        if bool(self.evaluate(f"document.getElementById({json.dumps(id)}).checked")) != on:
            self.click(id)

    def choose_files(self, id, paths):
        """Chooses files in the file input id, as the browser's file dialog does."""
        node = self.session.call("Runtime.evaluate", {"expression": f"document.getElementById({json.dumps(id)})"})
        self.session.call("DOM.enable")
        self.session.call("DOM.setFileInputFiles", {"files": [str(p) for p in paths],
                                                    "objectId": node["result"]["objectId"]})

    def download(self, id, limit=30):
        """Clicks the button id, which saves a file, and returns (the file's name, its bytes)."""
        folder = self.browser.rig.folder(f"downloads-{FreePort()}")
        self.browser.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(folder)})
        self.click(id)

        def saved():
            # Chromium writes into a .crdownload file and renames it when done.
            done = [f for f in folder.iterdir() if not f.name.endswith(".crdownload")]
            return done[0] if done else None

        f = WaitUntil(saved, limit, f"the file saved by {id}")
        return f.name, f.read_bytes()

    def drop_files(self, id, paths):
        """Drags files from outside the browser onto the middle of the element id and drops them, as a person does."""
        box = self.evaluate(f"""(() => {{
            const e = document.getElementById({json.dumps(id)});
            if (!e) return null;
            e.scrollIntoView({{block: "center"}});
            const r = e.getBoundingClientRect();
            return {{x: r.left + r.width / 2, y: r.top + r.height / 2}};
        }})()""")
        if not box:
            raise Failure(f"no element {id} to drop files on")
        data = {"items": [], "files": [str(p) for p in paths], "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            self.session.call("Input.dispatchDragEvent", {"type": kind, "x": box["x"], "y": box["y"], "data": data})

    def reload(self):
        """Asks the browser to reload the tab (a person's F5); a beforeunload question may stop it."""
        return self.session.send("Page.reload")

    def answer_dialog(self, accept):
        self.session.call("Page.handleJavaScriptDialog", {"accept": accept})

    # -- hidden and shown
    def hide(self):
        """Another tab in front: this page becomes hidden (its main-thread timers are slowed down)."""
        self.other = self.browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.browser.call("Target.activateTarget", {"targetId": self.other})
        self.wait_for("document.visibilityState === 'hidden'", 30, "the page is hidden")

    def show(self):
        self.browser.call("Target.activateTarget", {"targetId": self.target})
        if getattr(self, "other", None):
            self.browser.call("Target.closeTarget", {"targetId": self.other})
            self.other = None
        self.wait_for("document.visibilityState === 'visible'", 30, "the page is shown")

    def close(self):
        """Closes the tab (without asking the page)."""
        self.browser.call("Target.closeTarget", {"targetId": self.target})

    # -- what the stand-in saw
    def standin(self):
        """The stand-in's log and misuse list (without the bytes)."""
        return self.evaluate("JSON.parse(JSON.stringify({realm: __xedoStandIn.realm,"
                             " log: __xedoStandIn.log, misuse: __xedoStandIn.misuse}))")

    def sent(self, port):
        """Every byte the page wrote to the stand-in's port."""
        return bytes(self.evaluate(f"__xedoStandIn.sent[{json.dumps(port)}]"))

    def unplug(self, port):
        self.evaluate(f"__xedoStandIn.unplug({json.dumps(port)})")

    def plug(self, port):
        self.evaluate(f"__xedoStandIn.plug({json.dumps(port)})")

    def set_chooser(self, port):
        self.evaluate(f"__xedoStandIn.setChooser({json.dumps(port)})")

    def worker_realms(self):
        """For each worker the page started: the stand-in's realm there (None where it is not in place)."""
        out = []
        for w in self.workers:
            out.append(self.evaluate("typeof __xedoStandIn === 'object' ? __xedoStandIn.realm : null", session=w))
        return out

    def history(self):
        """The history records the page keeps in IndexedDB, oldest first."""
        lines = self.evaluate("""new Promise((resolve, reject) => {
            const r = indexedDB.open("korvanelle-update");
            r.onerror = () => reject(r.error);
            r.onsuccess = () => {
              const all = r.result.transaction("history").objectStore("history").getAll();
              all.onsuccess = () => { resolve(all.result); r.result.close(); };
              all.onerror = () => reject(all.error);
            };
        })""")
        return [json.loads(l) for l in lines]

    def screenshot(self, path, clip_id=None):
        """A PNG of the tab (or of one element with a margin) into path."""
        params = {"format": "png"}
        if clip_id:
            r = self.evaluate(f"(() => {{ const e = document.getElementById({json.dumps(clip_id)});"
                              " e.scrollIntoView({block: 'start'}); const r = e.getBoundingClientRect();"
                              " return {x: r.left + scrollX, y: r.top + scrollY, w: r.width, h: r.height}; })()")
            m = 8
            params["clip"] = {"x": max(0, r["x"] - m), "y": max(0, r["y"] - m), "width": r["w"] + 2 * m,
                              "height": r["h"] + 2 * m, "scale": 1}
            params["captureBeyondViewport"] = True
        data = self.session.call("Page.captureScreenshot", params)["data"]
        pathlib.Path(path).write_bytes(base64.b64decode(data))
