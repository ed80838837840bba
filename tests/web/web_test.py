#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle
"""The web page in Debian's headless Chromium: what a person and the server see.

Each case runs the site (build-web/site) in a browser of its own, with the
test-only stand-in for navigator.serial carrying the page's bytes and its
DTR/RTS changes through websockify and ser2net to xedo-sim on a
pseudo-terminal (xedoweb.py). Every case fails on an exception or a console
error in the page or its workers, on a call the stand-in refuses as the Web
Serial standard does, and on a worker without the stand-in.

    web_test.py --list          the cases, one a line
    web_test.py CASE...         runs them; exit 0 passed, 1 failed, 77 skipped

A developer run without Chromium, websockify, ser2net, the site or the build
skips (exit 77) and says what is missing; with CI or XEDO_WEB_REQUIRED set (the
web stage of scripts/test.sh) it fails instead.
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import time
import traceback

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import xedoweb as X  # noqa: E402
from rigcheck import Check, Contains, Equal  # noqa: E402  (xedoweb puts tests/ on the path)

Signing = X.Source / "tests" / "data" / "signing"

UpdateLimit = 180  # a whole unpaced update takes seconds; only a hang reaches this
StepLimit = 60

# DTR and RTS on the device as the modem-line log records their changes: the
# open (RTS on; DTR stays off), the reset (DTR on, then RTS off), and ser2net
# dropping DTR when the connection closes.
ResetLines = [("RTS", 1), ("DTR", 1), ("RTS", 0), ("DTR", 0)]

Cases = {}


def Case(name):
    def register(f):
        Cases[name] = f
        return f

    return register


def Calls(page, *ops):
    """The stand-in's log entries of these kinds."""
    return [e for e in page.standin()["log"] if e["op"] in ops]


def Opened(page):
    return [e["port"] for e in Calls(page, "open")]


def Healthy(page, workers=True):
    """What every case requires of a page at its end."""
    Equal(page.problems, [], "exceptions or console errors")
    if page.standin_on:
        Equal(page.standin()["misuse"], [], "calls the Web Serial standard refuses")
        if workers:
            realms = page.worker_realms()
            Check(realms, "the page started no worker (its ticker)")
            Equal(realms, ["worker"] * len(realms), "the stand-in in each worker")
    # Whatever the page opened it closes again (a close takes its time).
    if page.standin_on and not page.worker_config.get("absent"):
        X.WaitUntil(lambda: len(Calls(page, "closed")) == len(Calls(page, "opened")), 30,
                    "every port opened is closed again")


def ToConnecting(page):
    """From the language page: Next, Next (real clicks)."""
    page.click("next")
    page.wait_step("stConnectPrompt", StepLimit)
    page.click("next")


def WaitHangups(sim, count):
    X.WaitUntil(lambda: sim.hangups() >= count, 30, f"the server sees the host close the line {count} times")


def LastRecord(page):
    records = page.history()
    Check(records, "no history record in IndexedDB")
    return records[-1]


# ------------------------------------------------------------------ a whole update


def AgainByXedoUpdate(rig, sim, line, page):
    """After the page's update on port "a": the page wrote what the server received, and xedo-update, updating
    the same server through the same ser2net, sends it exactly the same bytes. Returns xedo-update's history
    records and the number of modem-line events of the page's update."""
    WaitHangups(sim, 1)
    by_page = sim.received()
    lines_page = len(line.events())
    Equal(page.sent("a"), by_page, "what the page wrote and what the server received")
    code, events, records = rig.xedo_update(line.address)
    Equal(code, 0, f"xedo-update's exit code ({events[-2:]})")
    WaitHangups(sim, 2)
    by_update = sim.received()[len(by_page):]
    Check(len(by_page) > 20000, f"a whole update is more than 20000 bytes, not {len(by_page)}")
    if by_page != by_update:
        at = next((i for i, (a, b) in enumerate(zip(by_page, by_update)) if a != b), min(len(by_page), len(by_update)))
        raise X.Failure(f"the page's bytes ({len(by_page)}) and xedo-update's ({len(by_update)}) differ from byte {at}:"
                        f" {by_page[at:at + 16].hex()} / {by_update[at:at + 16].hex()}")
    return records, lines_page


@Case("update")
def WholeUpdate(rig):
    """The page updates the server, and the server received exactly what xedo-update sends it."""
    sim = rig.sim()
    line = rig.line(sim.path)
    page = rig.browser().page(ports=[line.port("a")])
    ToConnecting(page)
    page.wait_step("stProgramming", StepLimit)
    # Programming: the bar, the server found and (soon) the time left.
    page.wait_for("document.getElementById('timeleft').textContent !== ''", 60, "the time left is shown")
    Check(page.shown("progress"), "the progress bar is shown while programming")
    Contains(page.text("identity"), "SIM-0001", "the server's identity")
    Check(not page.enabled("next") and not page.enabled("exit"), "Next and Exit are disabled while programming")
    page.wait_step("stSuccess", UpdateLimit)
    Contains(page.text("instr"), "successfully", "the success page")
    records, lines_page = AgainByXedoUpdate(rig, sim, line, page)
    Equal(line.signals(until=lines_page), ResetLines, "DTR and RTS on the device during the page's update")
    Equal(line.signals(since=lines_page), ResetLines, "DTR and RTS on the device during xedo-update's update")

    # What the page asked of Web Serial: the line's settings, then DTR off
    # and RTS on, then the reset: DTR on, RTS off.
    opens = Calls(page, "open")
    Equal(len(opens), 1, "opens")
    Equal(opens[0]["given"], {"baudRate": 9600, "dataBits": 8, "parity": "none", "stopBits": 2, "flowControl": "none"},
          "the options of open()")
    Equal([e["signals"] for e in Calls(page, "setSignals")],
          [{"dataTerminalReady": False, "requestToSend": True}, {"dataTerminalReady": True},
           {"requestToSend": False}], "setSignals calls")

    # The record kept by the browser: the fields of history.jsonl, as
    # xedo-update writes them for the same server and release.
    mine = LastRecord(page)
    theirs = records[-1]
    Equal(sorted(mine), sorted(theirs), "the fields of the page's history record")
    for key, want in (("program", "progXEDO-web"), ("outcome", "updated"), ("reason", "none"),
                      ("port", "USB 0403:6001"), ("source", "built-in"), ("phase", None), ("block", None)):
        Equal(mine[key], want, f"history record: {key}")
    for key in ("identity", "firmware", "image_sha256", "version", "signed", "signer"):
        Equal(mine[key], theirs[key], f"history record: {key} as xedo-update's")
    Check(mine["host"].startswith("Chromium "), f"history record: host {mine['host']!r}")
    Check(isinstance(mine["duration_ms"], int) and mine["duration_ms"] > 0, "history record: duration_ms")
    shown = page.evaluate("document.getElementById('history').textContent")
    Contains(shown, "updated · USB 0403:6001 · Update Korvanelle server", "the history shown")

    sim.stop()
    memcheck = subprocess.run([str(X.Build() / "sim" / "xedo-memcheck"), str(sim.memory)], capture_output=True)
    Equal(memcheck.returncode, 0, f"the server's memory is the release ({memcheck.stdout.decode()[-300:]})")
    Healthy(page)


# ------------------------------------------------------------------ failures


def TraceLines(text, port, named=False):
    """A line trace's lines without their timestamps, the port's name put as PORT. named: each line names
    its port after the time (xedo-update's, which drives several links; the page's and the wizard's do not)."""
    lines = []
    for line in text.splitlines():
        stamp, _, rest = line.strip().partition(" ")
        float(stamp)  # every line begins with its time
        if named:
            Check(rest.startswith(port + " "), f"the trace's line names its port: {line!r}")
            rest = rest[len(port) + 1:]
        lines.append(rest.replace(port, "PORT"))
    return lines


def SavedAsTheProgramsSay(rig, page, sim_args, record):
    """The saved line trace is the text of xedo-update's trace of the same failure; the saved history, the records."""
    name, trace = page.download("save-trace")
    Check(name.startswith("korvanelle-update-trace-") and name.endswith(".txt"), f"the trace's file name {name!r}")
    other = rig.sim(*sim_args)
    line = rig.line(other.path)
    env = {"QT_LOGGING_RULES": "xedo.link.debug=true"}
    code, _, _, stderr = rig.xedo_update(line.address, env=env, stderr=True)
    Check(code != 0, "xedo-update fails as the page did")
    theirs = [l.split("xedo.link:", 1)[1] for l in stderr.splitlines() if l.startswith("xedo.link:")]
    mine = TraceLines(trace.decode(), record["port"])
    Equal(mine, TraceLines("\n".join(theirs), line.address, named=True), "the page's trace against xedo-update's")
    name, saved = page.download("save-history")
    Equal(name, "korvanelle-update-history.jsonl", "the history's file name")
    lines = [json.loads(l) for l in saved.decode().splitlines()]
    Equal(lines[-1], record, "the saved history's last line and the record kept by the browser")


def Failing(rig, sim_args, final, reason, words, unplug=False, trace_like_update=False):
    sim = rig.sim(*sim_args)
    line = rig.line(sim.path)
    page = rig.browser().page(ports=[line.port("a")])
    ToConnecting(page)
    if unplug:
        page.wait_step("stProgramming", StepLimit)
        X.WaitUntil(lambda: page.evaluate("__xedoStandIn.written('a')") > 3000, 60, "3000 bytes written")
        page.unplug("a")
    page.wait_step(final, UpdateLimit)
    Contains(page.text("reason"), words, "the reason line")
    record = LastRecord(page)
    Equal(record["reason"], reason, "history record: reason")
    Equal(record["outcome"], "error" if final == "stError" else "not-found", "history record: outcome")
    if final == "stError":
        Check(record["block"], f"history record: the block ({record['block']!r})")
        Check(record["phase"], "history record: the phase")
    Check(page.enabled("save-trace"), "the line trace can be saved")
    Check(page.enabled("next"), "Next (to retry) is enabled")
    if trace_like_update:
        SavedAsTheProgramsSay(rig, page, sim_args, record)
    if unplug:
        Equal(len(Calls(page, "disconnect")), 1, "disconnect events")
        Equal(page.evaluate("navigator.serial.getPorts().then((p) => p.length)"), 0, "ports left")
    Healthy(page)


for Name, Args, Final, Reason, Words in (
        ("wrong_device", ["--identity", "XEDOCAMS-0001"], "stNotFound", "wrong-device",
         "USB 0403:6001 answered, but it is not this kind of server"),
        ("silent_while_writing", ["--fault", "silence@command,cmd=D,index=5"], "stError", "server-silent",
         "USB 0403:6001: the server stopped answering (block 0x"),
        ("block_refused", ["--fault", "wrongbyte@status,cmd=D,index=3,value=8"], "stError", "block-refused",
         "the server refused a block (block 0x"),
        ("verify_failed", ["--fault", "wrongbyte@status,cmd=K,n=3,value=8"], "stError", "verify-failed",
         "a block failed verification (block 0x")):
    # One failure's trace and history are also saved and compared with xedo-update's.
    Case(Name)(lambda rig, a=Args, f=Final, r=Reason, w=Words, t=Name == "block_refused":
               Failing(rig, a, f, r, w, trace_like_update=t))


@Case("unplugged")
def Unplugged(rig):
    """The adapter pulled out while programming: the disconnect event ends the attempt as the line lost."""
    Failing(rig, [], "stError", "line-lost", "the line to the server was lost (block 0x", unplug=True)


@Case("slow_line")
def SlowLine(rig):
    """A line that holds every answer (an adapter's 16 ms latency timer): the notice, once, while programming."""
    sim = rig.sim("--latency", "16")
    line = rig.line(sim.path)
    page = rig.browser().page(ports=[line.port("a")])
    ToConnecting(page)
    page.wait_step("stProgramming", StepLimit)
    page.wait_for("document.getElementById('notice').textContent !== ''", 120, "the slow-line notice")
    notice = page.text("notice")
    Contains(notice, "The server's answers take ", "the notice's figures")
    Contains(notice, "Something on the line holds every answer: a USB adapter's latency timer should be 1 ms.",
             "the notice's fix, for a line the page cannot look into")
    held = float(notice.split("The server's answers take ", 1)[1].split(" ms", 1)[0])
    Check(held > 7, f"the answers' time in the notice ({held} ms) is above the line's own")
    Check(page.shown("progress"), "the progress bar stays beside the notice")
    # At this line's pace the update would take minutes: the adapter is
    # pulled out, and the error page shows the reason, not the notice.
    page.unplug("a")
    page.wait_step("stError", UpdateLimit)
    Equal(page.text("notice"), "", "the notice after programming")
    Healthy(page)


# ------------------------------------------------------------------ not found, the scan, the chooser


def NotFound(rig, advanced_item, want_opens):
    silent = rig.sim("--fault", "silence@any")
    a = rig.line(silent.path, "silent")
    b = rig.line(rig.dead_device(), "dead")
    page = rig.browser().page(ports=[a.port("a"), b.port("b", usb=None)])
    if advanced_item is not None:
        page.check("advanced")
        page.choose("port", advanced_item)
    ToConnecting(page)
    page.wait_step("stNotFound", UpdateLimit)
    Equal(Opened(page), want_opens, "the ports opened, in order")
    reason = page.text("reason")
    Contains(reason, "No answer on", "the reason line")
    Contains(page.text("instr"), "Server could not be found", "the page")
    for port in sorted(set(want_opens)):
        Contains(reason, {"a": "USB 0403:6001", "b": "serial port"}[port], "the reason names the port")
    record = LastRecord(page)
    Equal((record["outcome"], record["reason"]), ("not-found", "no-answer"), "history record")
    Check(page.enabled("save-trace"), "the line trace can be saved")
    Healthy(page)


@Case("not_found_scan")
def NotFoundScan(rig):
    """Auto-scan over the ports allowed before, each tried twice in order; a silent server and none at all."""
    NotFound(rig, None, ["a", "b", "a", "b"])


@Case("not_found_fixed")
def NotFoundFixed(rig):
    """One port chosen under Advanced: that port tried twice, no other."""
    NotFound(rig, 3, ["b", "b"])


def Chooser(rig, allowed, chooser, item, want_opens, final):
    sims = {}
    ports = []
    # In the browser's order: the ports allowed before as listed, then the one
    # the chooser offers. "a" has a server, "b" nothing behind it.
    for id in dict.fromkeys([*allowed, *([chooser] if chooser else []), "a"]):
        sim = rig.sim() if id == "a" else None
        line = rig.line(sim.path if sim else rig.dead_device(), id)
        sims[id] = sim
        ports.append(line.port(id, allowed=id in allowed, usb=(0x0403, 0x6001) if id == "a" else (0x10C4, 0xEA60)))
    page = rig.browser().page(ports=ports, chooser=chooser)
    if item is not None:
        page.check("advanced")
        page.choose("port", item)
    ToConnecting(page)
    if final == "stConnectPrompt":
        page.wait_for("document.getElementById('reason').textContent !== ''", StepLimit, "a reason on the prompt")
        Equal(page.step(), "stConnectPrompt", "the step")
        Equal(page.text("reason"), "No serial port was chosen", "the reason line")
    else:
        page.wait_step(final, UpdateLimit)
    asked = Calls(page, "requestPort")
    Equal([e["chosen"] for e in asked], [chooser] if (item == 1 or not allowed) else [], "the chooser's answers")
    Equal(Opened(page), want_opens, "the ports opened, in order")
    if final == "stSuccess":
        Equal(page.evaluate("navigator.serial.getPorts().then((p) => p.length)"),
              len(set(allowed) | ({chooser} if chooser else set())),
              "the port chosen is allowed from now on")
    Healthy(page)


@Case("scan_order")
def ScanOrder(rig):
    """Auto-scan takes the ports allowed before in the browser's order: the first has no server, the second has."""
    Chooser(rig, allowed=["b", "a"], chooser=None, item=None, want_opens=["b", "a"], final="stSuccess")


@Case("scan_asks_chooser")
def ScanAsksChooser(rig):
    """Auto-scan with no port allowed before asks the browser's chooser, then updates the port chosen."""
    Chooser(rig, allowed=[], chooser="a", item=None, want_opens=["a"], final="stSuccess")


@Case("chooser_picked")
def ChooserPicked(rig):
    """"Choose in the browser…": the chooser asks even with ports allowed before, and the port chosen is updated."""
    Chooser(rig, allowed=["b"], chooser="a", item=1, want_opens=["a"], final="stSuccess")


@Case("chooser_closed")
def ChooserClosed(rig):
    """The chooser closed without a port: the prompt stays, with the reason; nothing is opened."""
    Chooser(rig, allowed=["a"], chooser=None, item=1, want_opens=[], final="stConnectPrompt")


@Case("plugged_in")
def PluggedIn(rig):
    """On the first page the port list follows the adapters: plugged in, it is listed; pulled out, it goes."""
    sim = rig.sim()
    line = rig.line(sim.path)
    page = rig.browser().page(ports=[line.port("a", present=False)])
    page.check("advanced")
    items = "Array.from(document.getElementById('port').options, (o) => o.text)"
    Equal(len(page.evaluate(items)), 2, "the port list with no adapter (auto-scan, the chooser)")
    page.plug("a")
    page.wait_for(f"{items}.length === 3", StepLimit, "the adapter plugged in is listed")
    Equal(page.evaluate(items)[2], "USB 0403:6001", "the port's name")
    page.choose("port", 2)
    page.unplug("a")
    page.wait_for(f"{items}.length === 2", StepLimit, "the adapter pulled out leaves the list")
    page.plug("a")
    page.wait_for(f"{items}.length === 3", StepLimit, "the adapter plugged in again is listed")
    page.choose("port", 2)
    ToConnecting(page)
    page.wait_step("stSuccess", UpdateLimit)
    Equal(Opened(page), ["a"], "the ports opened")
    Healthy(page)


# ------------------------------------------------------------------ protecting the update


@Case("hidden")
def Hidden(rig):
    """The page hidden from before the update starts until it ends: it still succeeds, on the worker's ticks."""
    # Every answer held 200 us: the update lasts several seconds however
    # fast the machine is, long enough to see the page's own timers slowed.
    sim = rig.sim("--turnaround-us", "200")
    line = rig.line(sim.path)
    page = rig.browser().page(ports=[line.port("a")])
    page.click("next")
    page.wait_step("stConnectPrompt", StepLimit)
    Check(page.workers, "the page has its ticker worker")
    # Probes: the page's own 50 ms timer on its main thread, the ticks the
    # worker posts, and every change of the page's visibility.
    page.evaluate("""window.__probe = {ticks: [], seen: []};
        setInterval(() => __probe.ticks.push(performance.now()), 50);
        document.addEventListener('visibilitychange', () => __probe.seen.push(document.visibilityState));""")
    for w in page.workers:
        page.evaluate("""self.__ticks = 0; { const post = self.postMessage.bind(self);
            self.postMessage = (m, ...rest) => { if (m && m.op === 'tick') ++self.__ticks; return post(m, ...rest); }; }""",
                      session=w)
    page.hide()
    start = page.evaluate("({t: performance.now(), n: __probe.ticks.length})")
    ticks0 = sum(page.evaluate("self.__ticks", session=w) for w in page.workers)
    # Next, as a person's click would (the page is behind another tab).
    page.evaluate("document.getElementById('next').click()", gesture=True)
    page.wait_step("stSuccess", UpdateLimit)
    end = page.evaluate("({t: performance.now(), n: __probe.ticks.length, v: document.visibilityState,"
                        " seen: __probe.seen, ticks: __probe.ticks})")
    ticks = sum(page.evaluate("self.__ticks", session=w) for w in page.workers) - ticks0
    print(f"hidden for {(end['t'] - start['t']) / 1000:.1f} s: the page's 50 ms timer fired"
          f" {end['n'] - start['n']} times, the worker ticked {ticks} times")
    Equal(end["v"], "hidden", "the page's visibility at the end")
    Equal(end["seen"], ["hidden"], "the page's visibility changes (hidden once, never shown)")
    during = [t for t in end["ticks"] if t > start["t"]]
    gaps = [b - a for a, b in zip(during, during[1:])]
    seconds = (end["t"] - start["t"]) / 1000
    Check(len(gaps) >= 2, f"the update took {seconds:.1f} s hidden; too short to see the page's timers slowed")
    # A hidden page's 50 ms timer fires at most once a second (throttled);
    # the worker's 50 ms ticks kept coming, many times as often.
    Check(min(gaps) >= 900, f"the page's own 50 ms timer was not slowed down: gaps {sorted(gaps)[:5]} ms")
    Check(ticks >= 5 * len(during), f"the worker's ticks ({ticks}) against the page's timer ({len(during)})")
    Equal(page.sent("a"), sim.received(), "what the page wrote and what the server received")
    Equal(LastRecord(page)["outcome"], "updated", "history record")
    Healthy(page)


@Case("close_question")
def CloseQuestion(rig):
    """Reloading while programming asks first; staying lets the update go on. After it, nothing is asked."""
    sim = rig.sim("--turnaround-us", "500")  # a slower server: programming lasts half a minute
    line = rig.line(sim.path)
    page = rig.browser().page(ports=[line.port("a")])
    ToConnecting(page)
    page.wait_step("stProgramming", StepLimit)
    page.reload()
    dialog = page.browser.wait_event(lambda e: e.get("method") == "Page.javascriptDialogOpening"
                                     and e.get("sessionId") == page.session.id, 30, "the question before leaving")
    Equal(dialog["params"]["type"], "beforeunload", "the kind of question")
    page.answer_dialog(accept=False)
    Equal(page.step(), "stProgramming", "the step after staying")
    page.wait_step("stSuccess", UpdateLimit + 120)
    Equal(len(Calls(page, "installed")), 1, "the page was never reloaded")
    Equal([r["outcome"] for r in page.history()], ["updated"], "history records")
    Healthy(page)
    # The update over, a reload goes at once.
    page.reload()
    page.wait_ready()
    Equal(len(Calls(page, "installed")), 1, "the stand-in of the reloaded page")
    Check(not Calls(page, "open"), "the reloaded page opened nothing")
    Equal(len(page.dialogs), 1, "questions before leaving")


def HeldWhileProgramming(rig, hold):
    """The page's main thread held in mid-update by hold(page), which returns the span it was held (epoch
    seconds, from, to): the worker posted at most one tick meanwhile, none counted down all at once when the
    page ran again, and the update ends in success with every byte as xedo-update's."""
    # A pseudo-terminal carries no reset: xedo-sim would take the held
    # line's silence and a 0x00 after it for one. Only the page's close
    # starts it over here, as the reset through DTR and RTS would.
    sim = rig.sim("--no-silence-reset")
    line = rig.line(sim.path)
    page = rig.browser().page(ports=[line.port("a")])
    Check(page.workers, "the page has its ticker worker")
    # Probes in the worker: when it posted each tick, and when the page
    # answered each (put aside or not), in epoch seconds.
    for w in page.workers:
        page.evaluate("""self.__ticks = []; self.__took = []; {
            const clock = () => (performance.timeOrigin + performance.now()) / 1000;
            const post = self.postMessage.bind(self);
            self.postMessage = (m, ...rest) => {
              if (m && m.op === 'tick') self.__ticks.push(clock());
              return post(m, ...rest); };
            const on = self.onmessage;
            self.onmessage = (e) => { if (e.data.op === 'took') self.__took.push([clock(), e.data.late]); on(e); }; }""",
                      session=w)
    ToConnecting(page)
    page.wait_step("stProgramming", StepLimit)
    X.WaitUntil(lambda: page.evaluate("__xedoStandIn.written('a')") > 3000, 60, "3000 bytes written")
    held_from, held_to = hold(page)
    page.wait_step("stSuccess", UpdateLimit)
    ticks = sorted(t for w in page.workers for t in page.evaluate("self.__ticks", session=w))
    took = sorted(t for w in page.workers for t in page.evaluate("self.__took", session=w))
    during = [t for t in ticks if held_from < t < held_to]
    print(f"held for {held_to - held_from:.1f} s: the worker posted {len(during)} ticks meanwhile")
    Check(len(during) <= 1, f"the worker posted {len(during)} ticks while the page was held for"
                            f" {held_to - held_from:.1f} s: they pile up")
    # The tick that fell while the page was held reached it late: the page
    # put it aside, so that the answers that came meanwhile go first, and the
    # next tick fell a whole period after the page ran again.
    resumed, late = next(((t, l) for t, l in took if t > held_from), (None, None))
    Check(resumed is not None, "the page answered no tick after it was held")
    Check(late, "the tick that fell while the page was held was taken at once, before the answers behind it")
    after = next((t for t in ticks if t > resumed), None)
    Check(after is not None and after - resumed >= 0.045,
          f"the next tick fell {None if after is None else round((after - resumed) * 1000)} ms after the page ran"
          " again, not a whole period")
    AgainByXedoUpdate(rig, sim, line, page)
    Equal([r["outcome"] for r in page.history()], ["updated"], "history records")
    Healthy(page)


@Case("question_held")
def QuestionHeld(rig):
    """A person who leaves the question before leaving open for 3 s in mid-update, then stays."""

    def hold(page):
        page.reload()
        dialog = page.browser.wait_event(lambda e: e.get("method") == "Page.javascriptDialogOpening"
                                         and e.get("sessionId") == page.session.id, 30, "the question before leaving")
        Equal(dialog["params"]["type"], "beforeunload", "the kind of question")
        opened = time.time()
        time.sleep(3)  # the person reads the question
        held = (opened, time.time())
        page.answer_dialog(accept=False)
        return held

    HeldWhileProgramming(rig, hold)


@Case("main_thread_held")
def MainThreadHeld(rig):
    """A script of the page (a vendor's, say) that keeps its main thread busy for 2 s in mid-update."""

    def hold(page):
        span = page.evaluate("(() => { const from = performance.timeOrigin + performance.now();"
                             " let now = from; while (now < from + 2000) now = performance.timeOrigin + performance.now();"
                             " return [from / 1000, now / 1000]; })()")
        return span[0], span[1]

    HeldWhileProgramming(rig, hold)


# ------------------------------------------------------------------ the browser cannot


def Unsupported(rig, page, words):
    page.wait_for("!!document.getElementById('unsupported')", StepLimit, "the page says what is missing")
    text = page.text("unsupported")
    Contains(text, "This browser cannot reach serial ports", "the unsupported page")
    Contains(text, words, "the unsupported page")
    Contains(text, "On Windows and Linux the update programs work too.", "the unsupported page names the programs")
    Check(page.enabled("demo"), "trying without a server still works")
    # The programs are linked: the page of this release's programs, beside
    # the page, in a real click.
    link = page.evaluate("(() => { const a = document.querySelector('#unsupported a');"
                         " return a && {text: a.textContent, href: a.href}; })()")
    Check(link, "the unsupported page links the programs")
    Equal(link["text"], "the update programs", "the link's words")
    Equal(link["href"], page.url.rsplit("/", 1)[0] + "/programs.html", "the link")
    Healthy(page, workers=False)


def FollowProgramsLink(page):
    """The unsupported page's link, clicked: the page of this release's programs, in the three languages."""
    page.click_link("#unsupported a")
    page.wait_for("location.pathname.endsWith('/programs.html') && document.readyState === 'complete'", StepLimit,
                  "the programs' page")
    shown = page.evaluate("document.body.innerText")
    for words in ("The update programs for Windows and Linux", "De updateprogramma's voor Windows en Linux",
                  "Die Update-Programme für Windows und Linux"):
        Contains(shown, words, "the programs' page")
    files = page.evaluate("Array.from(document.querySelectorAll('section[lang=en] a'), (a) => a.getAttribute('href'))")
    Check(any(f.endswith("-setup.exe") for f in files) and any(f.endswith("-win64.zip") for f in files)
          and any(f.endswith("_amd64.deb") for f in files), f"the programs' page links the three files: {files}")


@Case("no_web_serial")
def NoWebSerial(rig):
    """A browser without Web Serial: a page that says so and names what works, and no exception."""
    page = rig.browser().page(absent=True)
    Unsupported(rig, page, "needs Web Serial, which this browser does not have")
    Check(page.workers, "the page started its worker")
    for w in page.workers:
        Equal(page.evaluate("'serial' in navigator", session=w), False, "Web Serial in the worker")
    FollowProgramsLink(page)


@Case("insecure")
def Insecure(rig):
    """The page by an address that is not a secure context: the browser itself offers no serial ports."""
    site = rig.site()
    url = site.replace("localhost", "xedo-update.test")
    browser = rig.browser(extra=["--host-resolver-rules=MAP xedo-update.test 127.0.0.1"])
    page = browser.page(standin=False, url=url)
    Equal(page.evaluate("[window.isSecureContext, 'serial' in navigator]"), [False, False], "the browser's context")
    Unsupported(rig, page, "only from pages opened over HTTPS")
    FollowProgramsLink(page)


def RefusedFile(rig, files, words, dropped=False):
    """Files chosen (or dropped) on the page: (name, bytes) or (name, "signed"), a signature by the tests' key."""
    sim = rig.sim()
    line = rig.line(sim.path)
    page = rig.browser().page(ports=[line.port("a")])
    work = rig.folder("files")
    paths = []
    for name, content in files:
        p = work / name
        if content == "signed":
            hex = work / name.removesuffix(".minisig")
            subprocess.run(["minisign", "-S", "-s", str(Signing / "test-only.key"), "-m", str(hex),
                            "-x", str(p), "-t", "test build"], check=True, capture_output=True)
        else:
            p.write_bytes(content)
        paths.append(p)
    if dropped:
        page.drop_files("xedo-firmware-area", paths)
    else:
        page.choose_files("firmware", paths)
    page.wait_for("document.getElementById('firmware-status').classList.contains('xedo-refused')", StepLimit,
                  "the release file refused")
    Contains(page.text("firmware-status"), words, "why the file is refused")
    ToConnecting(page)
    page.wait_for("document.getElementById('reason').textContent !== ''", StepLimit, "a reason on the prompt")
    Equal(page.step(), "stConnectPrompt", "the step")
    Equal(page.text("reason"), "The release file chosen was refused: nothing is sent", "the reason line")
    Equal(Calls(page, "requestPort", "open"), [], "ports asked for or opened")
    Equal(sim.received(), b"", "bytes the server received")
    Healthy(page)


# A whole release, as the vendor ships it (the built-in one).
Release = next((X.Source / "firmware").glob("korvanelle-server-*.hex")).read_bytes()
for Name, Files, Words in (
        # The tests' key (tests/data/signing) is no release key of the page.
        ("signed_by_unknown_key", [("r.hex", Release), ("r.hex.minisig", "signed")],
         "r.hex is refused: it is signed by key"),
        ("not_signed", [("r.hex", Release)], "r.hex is refused: it is not signed"),
        ("signature_malformed", [("r.hex", Release), ("r.hex.minisig", b"untrusted comment: x\nnot base64\n")],
         "r.hex is refused: r.hex.minisig is not a valid signature"),
        ("not_a_release", [("bad.hex", (X.Source / "tests" / "data" / "bad-checksum.hex").read_bytes())],
         "bad.hex is refused: it is not a valid release file")):
    Case(Name)(lambda rig, f=Files, w=Words: RefusedFile(rig, f, w))
# Dropped on the release's section instead of chosen: checked the same way.
Case("dropped_not_signed")(lambda rig: RefusedFile(rig, [("r.hex", Release)], "r.hex is refused: it is not signed",
                                                   dropped=True))


# ------------------------------------------------------------------ languages, the demo


def Language(rig, browser_lang, index, next_text, prompt, none_yet, lang_attr):
    page = rig.browser(lang=browser_lang).page()
    Equal(page.evaluate("navigator.languages[0]"), browser_lang.split(",")[0], "the browser's first language")
    Equal(page.evaluate("document.getElementById('lang').selectedIndex"), index, "the language chosen first")
    Equal(page.evaluate("document.documentElement.lang"), lang_attr, "the page's language")
    Equal(page.text("next"), next_text, "Next")
    Equal(page.text("xedo-history-empty"), none_yet, "the history's words")
    page.click("next")
    page.wait_step("stConnectPrompt", StepLimit)
    Contains(page.text("instr"), prompt, "the connection prompt")
    Healthy(page)


for Name, Lang, Index, Next, Prompt, NoneYet, Attr in (
        ("language_en", "en-US,en", 0, "Next =>", "Connect the server to the serial port", "None yet.", "en"),
        ("language_nl", "nl-NL,nl", 1, "Verder =>", "Sluit de server aan op deze PC", "Nog geen.", "nl"),
        ("language_de", "de-DE,de", 2, "Weiter =>", "Server mit Seriell Port am Rechner", "Noch keine.", "de"),
        # A language that is not one of the three: English.
        ("language_other", "fr-FR,fr", 0, "Next =>", "Connect the server to the serial port", "None yet.", "en")):
    Case(Name)(lambda rig, *a, row=(Lang, Index, Next, Prompt, NoneYet, Attr): Language(rig, *row))


@Case("language_switch")
def LanguageSwitch(rig):
    """Choosing another language on the first page changes every word at once."""
    page = rig.browser(lang="en-US,en").page()
    for index, next_text, caption in ((2, "Weiter =>", "Updates aus diesem Browser"),
                                      (1, "Verder =>", "Updates vanuit deze browser"),
                                      (0, "Next =>", "Updates from this browser")):
        page.choose("lang", index)
        page.wait_for(f"document.getElementById('next').textContent === {json.dumps(next_text)}", StepLimit,
                      f"Next says {next_text}")
        Equal(page.text("xedo-history-caption"), caption, "the history's caption")
    Healthy(page)


@Case("demo")
def Demo(rig):
    """"Try it without a server": the same pages against the simulated server inside the page; no port is used, and
    nothing enters the history."""
    page = rig.browser().page(ports=[])
    page.click("demo")
    page.wait_step("stProgramming", StepLimit)
    page.wait_step("stSuccess", UpdateLimit)
    page.click("next")
    page.wait_for("document.documentElement.dataset.step === 'language'", StepLimit, "back on the first page")
    Contains(page.text("xedo-note"), "That was a try without a server", "the note")
    Equal(Calls(page, "requestPort", "open"), [], "ports asked for or opened")
    Equal(page.history(), [], "records of the try kept by the browser")
    Healthy(page)


# ------------------------------------------------------------------ running


def Run(names):
    missing = X.Missing()
    if missing:
        print("web_test: missing: " + "; ".join(missing))
        if os.environ.get("CI") or os.environ.get("XEDO_WEB_REQUIRED"):
            print("web_test: FAILED: in CI and in the web stage nothing may be missing")
            return 1
        print("web_test: SKIPPED")
        return 77
    failed = 0
    for name in names:
        if name not in Cases:
            print(f"web_test: no case {name}; --list names them")
            return 2
        started = time.monotonic()
        try:
            with X.Rig() as rig:
                Cases[name](rig)
            print(f"web_test: {name}: passed ({time.monotonic() - started:.1f} s)")
        except Exception as error:  # every failure is reported, the rig cleaned up
            failed += 1
            if not isinstance(error, X.Failure):
                traceback.print_exc()
            print(f"web_test: {name}: FAILED ({time.monotonic() - started:.1f} s): {error}")
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--list"]:
        print("\n".join(Cases))
        return 0
    if len(argv) < 2 or argv[1].startswith("-"):
        print(__doc__)
        return 2
    return Run(argv[1:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
