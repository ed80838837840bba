#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle
"""The web page measured (scripts/bench.sh --web): never a test, never in CI.

    bench/web_bench.py [--rounds N] [--unpaced] [--spin] [--isolated] [--no-wire] [--sizes-only]

Uses the browser tests' rig (tests/web/xedoweb.py): xedo-sim on a
pseudo-terminal, ser2net with its telnet(rfc2217) accepter in front of it and
websockify in front of that, the site served on http://localhost, Debian's
headless Chromium with the tests' stand-in for navigator.serial, and beside
it the bench's own probe (bench/webprobe.js), which times the page from the
inside. XEDO_BUILD (xedo-sim, xedo-update, the modem-line library) and
XEDO_SITE (build-web/site) say where the programs and the site are.

It prints:
  1. the site's size: each file, uncompressed, gzip -9 and brotli (where the
     brotli program is installed), and the sums of what the page loads;
  2. whole updates with xedo-sim paced at 9600 baud 8N2 (--unpaced: not
     paced), in rounds of three, each against a fresh server: the page through
     the stand-in and the bridge (websockify, ser2net), xedo-update through
     the same ser2net (rfc2217://), and xedo-update on the pseudo-terminal
     directly; the order turns from round to round. Per run: the update's own
     time (duration_ms of its history record: from the start of connecting to
     the end, the same for both programs), the host's gap per byte as the
     server saw it (xedo-sim --timing), and for the page its own reaction
     per answer in its parts (the probe), its main thread's busy time, and
     the bridge's share, split on loopback by tcpdump (where it is
     installed) into websockify each way and the browser;
  3. the page's first byte: from the click on Next to the first byte the
     server received, with its parts, on one clock;
  4. the page's memory during the update: the JS heap, the module's
     WebAssembly memory and the renderer process's resident memory, sampled
     every half second, peak.
The medians and the spread (least to most) of the rounds end the report.
"""

import argparse
import functools
import pathlib
import shutil
import statistics
import subprocess
import sys
import threading
import time

Here = pathlib.Path(__file__).resolve().parent
sys.dont_write_bytecode = True  # nothing left in the tree
sys.path.insert(0, str(Here.parent / "tests" / "web"))
import xedoweb as X  # noqa: E402

Probe = (Here / "webprobe.js").read_text(encoding="utf-8")
UpdateLimit = 600  # a paced update takes about 70 s; only a hang reaches this
SampleEvery = 0.5  # seconds between two samples of the page's memory

# ------------------------------------------------------------------ the site's size

# What the page loads, by the part it is.
SiteParts = (
    ("page", ("index.html", "xedo-web.css", "manifest.webmanifest", "icon.svg")),
    ("scripts", ("xedo-web.js", "serialline.js", "ticker.js", "historystore.js")),
    ("module's loader", ("xedo-engine.js",)),
    ("module (wasm)", ("xedo-engine.wasm",)),
)


def Compressed(path, argv):
    with open(path, "rb") as f:
        return len(subprocess.run(argv, stdin=f, capture_output=True, check=True).stdout)


def SiteSizes(site):
    brotli = shutil.which("brotli")
    print(f"== The site's size ({site}); bytes, uncompressed / gzip -9 / brotli -q 11"
          + ("" if brotli else " (brotli not installed)"))
    total = [0, 0, 0]
    for part, names in SiteParts:
        sums = [0, 0, 0]
        for name in names:
            path = site / name
            if not path.exists():
                raise X.Failure(f"{path} is missing (scripts/web.sh builds the site)")
            sizes = [path.stat().st_size, Compressed(path, ["gzip", "-9", "-n", "-c"]),
                     Compressed(path, [brotli, "-q", "11", "-c"]) if brotli else 0]
            print(f"  {name:22} {sizes[0]:9,} {sizes[1]:9,} {sizes[2]:9,}")
            sums = [a + b for a, b in zip(sums, sizes)]
        print(f"  {'= ' + part:22} {sums[0]:9,} {sums[1]:9,} {sums[2]:9,}")
        total = [a + b for a, b in zip(total, sums)]
    print(f"  {'== all the page loads':22} {total[0]:9,} {total[1]:9,} {total[2]:9,}")
    notices = sum(p.stat().st_size for p in [site / "THIRD-PARTY.txt", *(site / "licenses").rglob("*")] if p.is_file())
    print(f"  (beside it, not loaded: THIRD-PARTY.txt and licenses/, {notices:,} bytes)")
    print()


# ------------------------------------------------------------------ processes and clocks


def Timing(path):
    """xedo-sim --timing's line as a dictionary of numbers."""
    out = {}
    text = path.read_text() if path.exists() else ""
    for item in text.split():
        key, _, value = item.partition("=")
        out[key] = float(value)
    return out


def Children(pid):
    """Every process below pid."""
    parents = {}
    for d in pathlib.Path("/proc").iterdir():
        if d.name.isdigit():
            try:
                fields = (d / "stat").read_text().rsplit(")", 1)[1].split()
            except OSError:
                continue
            parents[int(d.name)] = int(fields[1])
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        kids = [c for c, pp in parents.items() if pp == p]
        out += kids
        todo += kids
    return out


def Renderers(browser_pid):
    out = []
    for p in Children(browser_pid):
        try:
            if b"--type=renderer" in pathlib.Path(f"/proc/{p}/cmdline").read_bytes():
                out.append(p)
        except OSError:
            pass
    return out


def CpuTicks(pid):
    try:
        fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return 0


def MemoryKb(pid):
    """VmRSS (and its parts) and VmHWM of pid, in kB."""
    out = {"VmRSS": 0, "VmHWM": 0, "RssAnon": 0, "RssFile": 0, "RssShmem": 0}
    try:
        for row in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            key, _, value = row.partition(":")
            if key in out:
                out[key] = int(value.split()[0])
    except OSError:
        pass
    return out


def PageClockOffset(page):
    """Seconds to add to the page's clock (performance.now() / 1000) for the system's wall clock
    (CLOCK_REALTIME), from the closest of a few round trips; and that round trip."""
    best = None
    for _ in range(7):
        t0 = time.time()
        p = page.now() / 1000
        t1 = time.time()
        if best is None or t1 - t0 < best[0]:
            best = (t1 - t0, (t0 + t1) / 2 - p)
    return best[1], best[0]


def MonotonicToWall():
    """Seconds to add to CLOCK_MONOTONIC for CLOCK_REALTIME."""
    best = None
    for _ in range(5):
        a = time.time()
        m = time.monotonic()
        b = time.time()
        if best is None or b - a < best[0]:
            best = (b - a, (a + b) / 2 - m)
    return best[1]


class Wire:
    """tcpdump on loopback between ser2net, websockify and the browser, for the bridge's legs: each byte
    the server answered, from ser2net to websockify (A), websockify to the browser (B), the browser's
    next byte to websockify (C), websockify to ser2net (D); kernel time stamps, nothing slowed."""

    def __init__(self, rig, line, name):
        self.line = line
        self.file = rig.folder("wire") / f"{name}.pcap"
        self.log = rig.folder("wire") / f"{name}.log"
        self.out = open(self.log, "wb")
        self.proc = subprocess.Popen(
            ["tcpdump", "-i", "lo", "-n", "-s", "128", "-B", "16384", "-U", "--immediate-mode", "--time-stamp-precision=nano", "-w", str(self.file),
             f"tcp port {line.tcp} or tcp port {line.ws}"], stdout=self.out, stderr=subprocess.STDOUT)
        X.WaitUntil(lambda: b"listening on" in self.log.read_bytes() or self.proc.poll() is not None, 30,
                    "tcpdump listens")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(30)
        self.out.close()

    def dropped(self):
        text = self.log.read_text(errors="replace")
        rows = [r for r in text.splitlines() if "dropped by kernel" in r]
        return int(rows[0].split()[0]) if rows else -1

    def legs(self, since, until):
        """Means in ms of A->B, B->C and C->D over the cycles between the wall-clock times given."""
        text = subprocess.run(["tcpdump", "-r", str(self.file), "-n", "-q", "-tt", "--time-stamp-precision=nano"],
                              capture_output=True, text=True, check=True).stdout
        tcp, ws = str(self.line.tcp), str(self.line.ws)
        order = "ABCD"
        seen, sums, n = [], [0.0, 0.0, 0.0], 0
        for row in text.splitlines():
            f = row.split()
            # 1799020794.123456789 IP 127.0.0.1.41229 > 127.0.0.1.55550: tcp 3
            if len(f) < 7 or f[1] != "IP" or f[-2] != "tcp" or f[-1] == "0":
                continue
            t = float(f[0])
            if not since <= t <= until:
                continue
            src, dst = f[2].rsplit(".", 1)[1], f[4].rstrip(":").rsplit(".", 1)[1]
            kind = "A" if src == tcp else "B" if src == ws else "C" if dst == ws else "D" if dst == tcp else ""
            seen = [(kind, t)] if kind == "A" else seen + [(kind, t)]
            if "".join(k for k, _ in seen) != order[:len(seen)]:
                seen = []
            elif len(seen) == 4:
                for i in range(3):
                    sums[i] += seen[i + 1][1] - seen[i][1]
                n += 1
                seen = []
        return {"n": n, "in": sums[0] / max(n, 1) * 1000, "browser": sums[1] / max(n, 1) * 1000,
                "out": sums[2] / max(n, 1) * 1000}


# ------------------------------------------------------------------ the runs


def SimArgs(opt, timing):
    return [*(["--pace"] if not opt.unpaced else []), *(["--spin"] if opt.spin else []), "--timing", str(timing)]


def Loaded(browser, sid):
    """What the page fetched: (address, bytes on the wire) for each response that finished loading."""
    urls, sizes = {}, {}
    with browser.changed:
        events = list(browser.events)
    for e in events:
        if e.get("sessionId") != sid:
            continue
        p = e.get("params", {})
        if e.get("method") == "Network.responseReceived":
            urls[p["requestId"]] = p["response"]["url"]
        elif e.get("method") == "Network.loadingFinished":
            sizes[p["requestId"]] = int(p.get("encodedDataLength", 0))
    return [(urls[r], sizes[r]) for r in urls if r in sizes]


def IsolatedSite(rig):
    """The site served as the rig serves it, and cross-origin isolated (COOP and COEP), where the page's clock
    (performance.now()) counts in 5 us steps rather than 100 us."""
    if not hasattr(rig, "isolated"):
        class Handler(X.siteserver.QuietHandler):
            def end_headers(self):
                self.send_header("Cross-Origin-Opener-Policy", "same-origin")
                self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
                super().end_headers()

        server = X.siteserver.Server(("127.0.0.1", 0), functools.partial(Handler, directory=str(X.Site())))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        rig.isolated = server
    return f"http://localhost:{rig.isolated.server_address[1]}/"


def Metrics(session):
    """Chromium's figures of the page (Performance.getMetrics): among them the seconds its main thread spent
    on tasks, scripts, style and layout since it started."""
    return {m["name"]: m["value"] for m in session.call("Performance.getMetrics")["metrics"]}


def PageRun(rig, browser, opt, n):
    timing = rig.folder("timing") / f"page-{n}.timing"
    sim = rig.sim(*SimArgs(opt, timing))
    line = rig.line(sim.path)
    page = browser.page(ports=[line.port("a")], url="about:blank", wait_ready=False)
    s = page.session
    s.call("Page.addScriptToEvaluateOnNewDocument", {"source": Probe})
    s.call("Performance.enable")
    s.call("Network.enable")
    s.call("Page.navigate", {"url": IsolatedSite(rig) if opt.isolated else rig.site()})
    page.wait_ready()
    loaded = Loaded(browser, s.id)
    # Off before the update: it would report every WebSocket frame, a byte each.
    s.call("Network.disable")
    page.click("next")
    page.wait_step("stConnectPrompt", 60)
    s.call("HeapProfiler.collectGarbage")
    before = s.call("Runtime.getHeapUsage")["usedSize"]
    offset, spread = PageClockOffset(page)
    mono = MonotonicToWall()
    renderers = {p: CpuTicks(p) for p in Renderers(browser.process.proc.pid)}
    wire = Wire(rig, line, f"page-{n}") if shutil.which("tcpdump") and opt.wire else None

    busy = Metrics(s)
    clicked = time.time()
    page.click("next")
    clicked_after = time.time()
    heap = wasm = worker = 0
    rss = {}  # renderer -> its sample with the most resident memory (MemoryKb)
    samples = 0
    end = time.monotonic() + UpdateLimit
    while True:
        step = page.step()
        if step in ("stSuccess", "stError", "stNotFound"):
            break
        if time.monotonic() > end:
            raise X.Failure(f"the page's update did not end within {UpdateLimit} s (it shows {step})")
        used = s.call("Runtime.getHeapUsage")["usedSize"]
        metrics = Metrics(s)
        heap = max(heap, used, metrics.get("JSHeapUsedSize", 0))
        wasm = max(wasm, page.evaluate("__xedoBench.wasmBytes()"))
        for p in Renderers(browser.process.proc.pid):
            renderers.setdefault(p, 0)
            m = MemoryKb(p)
            if m["VmRSS"] > rss.get(p, {"VmRSS": -1})["VmRSS"]:
                rss[p] = m
        for w in page.workers:
            worker = max(worker, w.call("Runtime.getHeapUsage")["usedSize"])
        samples += 1
        time.sleep(SampleEvery)
    if step != "stSuccess":
        raise X.Failure(f"the page's update ended on {step}: {page.text('reason')!r}")
    busy = {k: v - busy.get(k, 0) for k, v in Metrics(s).items() if k.endswith("Duration")}
    # The page's renderer: of this browser's renderers, the one that worked the most during the update.
    busiest = max(renderers, key=lambda p: CpuTicks(p) - renderers[p])
    mem = MemoryKb(busiest)
    peak = max(rss.get(busiest, mem), mem, key=lambda m: m["VmRSS"])
    s.call("HeapProfiler.collectGarbage")
    after = s.call("Runtime.getHeapUsage")["usedSize"]
    figures = page.evaluate("__xedoBench.figures()")
    if wire:
        wire.stop()
    bench = page.evaluate("JSON.parse(JSON.stringify({clicks: __xedoBench.clicks, steps: __xedoBench.steps,"
                          " first: __xedoBench.first, reads: __xedoBench.reads, writes: __xedoBench.writes}))")
    log = page.standin()["log"]
    record = page.history()[-1]
    problems = list(page.problems) + [f"misuse: {m}" for m in page.standin()["misuse"]]
    page.close()
    sim.stop()
    received = sim.received()
    steps = {e["step"]: e["t"] / 1000 + offset for e in bench["steps"]}
    legs = wire.legs(steps["stProgramming"], steps["stSuccess"]) if wire else None
    if legs:
        legs["dropped"] = wire.dropped()
    return {
        "who": "page", "legs": legs, "duration": record["duration_ms"] / 1000, "timing": Timing(timing), "received": received,
        "figures": figures, "bench": bench, "log": log, "offset": offset, "offset_spread": spread,
        "clicked": (clicked, clicked_after), "lines": [(t / 1e9 + mono, w, v) for t, w, v in line.events()],
        "loaded": loaded, "busy": busy, "heap": heap, "wasm": wasm, "renderer": busiest, "rss_peak_kb": peak["VmRSS"],
        "rss_parts_kb": (peak["RssAnon"], peak["RssFile"], peak["RssShmem"]), "hwm_kb": mem["VmHWM"],
        "heap_before": before, "heap_after": after, "worker_heap": worker, "samples": samples, "problems": problems,
    }


def UpdateRun(rig, opt, n, through_ser2net):
    who = "xedo-update, ser2net" if through_ser2net else "xedo-update, pty"
    timing = rig.folder("timing") / f"update-{n}-{'net' if through_ser2net else 'pty'}.timing"
    sim = rig.sim(*SimArgs(opt, timing))
    address = rig.line(sim.path).address if through_ser2net else sim.path
    started = time.time()
    code, events, records = rig.xedo_update(address, limit=UpdateLimit)
    if code != 0:
        raise X.Failure(f"{who}: exit code {code}: {[e for e in events if e.get('event') == 'result']}")
    sim.stop()
    return {"who": who, "duration": records[-1]["duration_ms"] / 1000, "timing": Timing(timing),
            "received": sim.received(), "started": started}


# ------------------------------------------------------------------ the report


def Ms(seconds):
    return f"{seconds * 1000:8.1f}"


# The parts of the page's own reaction to an answer (webprobe.js); the stand-in's WebSocket send after
# them is the bridge's.
ReactionParts = (("delivery", "readable stream to the page's reader"), ("engine", "the page's queue and the engine"),
                 ("sending", "writable stream"))


def Reaction(r):
    """The page's own reaction per answer, mean ms."""
    return sum(r["figures"][k]["mean"] for k, _ in ReactionParts)


def PrintRun(r):
    t = r["timing"]
    line = (f"  {r['who']:22} {r['duration']:8.3f} s   host gap per byte (programming): mean {t.get('host_gap_mean_us', 0) / 1000:.3f}"
            f" p50 {t.get('host_gap_p50_us', 0) / 1000:.3f} p99 {t.get('host_gap_p99_us', 0) / 1000:.3f} ms"
            f"   server late: mean {t.get('late_mean_us', 0) / 1000:.3f} ms")
    print(line)
    if r["who"] == "page":
        f = r["figures"]
        reaction = Reaction(r)
        parts = " + ".join(f"{words} {f[k]['mean']:.3f} (p99 {f[k]['p99']:.3f})" for k, words in ReactionParts)
        print(f"      the page's own reaction per answer ({f['n']} answers), mean ms: {reaction:.3f} = {parts};"
              f" then the stand-in's WebSocket send {f['socket']['mean']:.3f} (p99 {f['socket']['p99']:.3f});"
              f" the bridge {t.get('host_gap_mean_us', 0) / 1000 - reaction:.3f} ms")
        b = r["busy"]
        print(f"      the page's main thread during the update: busy {b.get('TaskDuration', 0):.2f} s, of which scripts"
              f" {b.get('ScriptDuration', 0):.2f} s, style {b.get('RecalcStyleDuration', 0):.2f} s,"
              f" layout {b.get('LayoutDuration', 0):.2f} s")
        if r["legs"]:
            g = r["legs"]
            print(f"      the bridge on loopback ({g['n']} answers, {g['dropped']} packets lost): ser2net to websockify to"
                  f" the browser {g['in']:.3f} ms, in the browser {g['browser']:.3f} ms, websockify to ser2net"
                  f" {g['out']:.3f} ms")
        a, f_, sh = r["rss_parts_kb"]
        print(f"      memory: JS heap live {r['heap_before'] / 1e6:.2f} MB before, {r['heap_after'] / 1e6:.2f} MB after,"
              f" peak used {r['heap'] / 1e6:.2f} MB (garbage included); the ticker's worker {r['worker_heap'] / 1e6:.2f} MB;"
              f" WebAssembly memory {r['wasm'] / 1e6:.2f} MB")
        print(f"      renderer (pid {r['renderer']}) resident peak {r['rss_peak_kb'] / 1024:.1f} MB (anonymous {a / 1024:.1f},"
              f" file {f_ / 1024:.1f}, shared {sh / 1024:.1f}), VmHWM {r['hwm_kb'] / 1024:.1f} MB; {r['samples']} samples")
        if r["problems"]:
            print(f"      problems in the page: {r['problems'][:3]}")
    sys.stdout.flush()


def FirstByte(r):
    """The parts of the time from the click on Next to the server's first byte, in seconds."""
    b = r["bench"]
    wall = lambda page_ms: page_ms / 1000 + r["offset"]  # noqa: E731
    click = wall(b["clicks"][-1])
    log = r["log"]
    opened = [e["t"] for e in log if e["op"] == "open"]
    ready = [e["t"] for e in log if e["op"] == "opened"]
    signals = [e["t"] for e in log if e["op"] == "setSignals"]
    first_write = wall(b["first"]["write"])
    server = r["timing"].get("first_byte_epoch", 0)
    device = [t for t, w, v in r["lines"] if w in ("DTR", "RTS")]
    return {
        "click to first byte": server - click,
        "driver's click (before the mouse events) to first byte": server - r["clicked"][0],
        "click to the page's open": wall(opened[0]) - click,
        "the open (the stand-in's WebSocket and RFC 2217 agreement)": wall(ready[0]) - wall(opened[0]),
        "open to the reset (the link's first window)": wall(signals[1]) - wall(ready[0]),
        "reset to the first write (the link's wait after the reset)": first_write - wall(signals[1]),
        "first write to the server's first byte (the bridge)": server - first_write,
        "click to RTS on at the device": device[0] - click if device else float("nan"),
        "clock offset's uncertainty (page to system)": r["offset_spread"],
    }


def Spread(values, fmt="{:.3f}"):
    v = sorted(values)
    return f"{fmt.format(statistics.median(v))} ({fmt.format(v[0])} to {fmt.format(v[-1])})"


def Summary(runs, opt):
    by = {}
    for r in runs:
        by.setdefault(r["who"], []).append(r)
    pages, nets, ptys = by["page"], by["xedo-update, ser2net"], by["xedo-update, pty"]
    print(f"== Summary of {len(pages)} rounds{' (unpaced)' if opt.unpaced else ', paced at 9600 baud 8N2'}:"
          " median (least to most)")
    for who, rs in by.items():
        print(f"  {who:22} update {Spread([r['duration'] for r in rs])} s,"
              f" host gap mean {Spread([r['timing'].get('host_gap_mean_us', 0) / 1000 for r in rs])} ms")
    # Pair by pair: the runs of one round share the machine's state of the moment.
    print(f"  page / xedo-update on the pty      {Spread([p['duration'] / q['duration'] for p, q in zip(pages, ptys)], '{:.4f}')}"
          " (goal: at most 1.02)")
    print(f"  page / xedo-update through ser2net {Spread([p['duration'] / q['duration'] for p, q in zip(pages, nets)], '{:.4f}')}")
    print(f"  xedo-update through ser2net / on the pty {Spread([p['duration'] / q['duration'] for p, q in zip(nets, ptys)], '{:.4f}')}")
    gap = lambda r: r["timing"].get("host_gap_mean_us", 0) / 1000  # noqa: E731
    reaction = Reaction
    n = lambda r: r["timing"].get("host_gap_n", 0)  # noqa: E731
    print("  where the page's extra time goes, per byte of the programming (ms, median of the rounds):")
    print(f"    host gap: page {Spread([gap(r) for r in pages])}, xedo-update through ser2net {Spread([gap(r) for r in nets])},"
          f" on the pty {Spread([gap(r) for r in ptys])}")
    print(f"    the page's own reaction {Spread([reaction(r) for r in pages])}: "
          + ", ".join(f"{words} {Spread([r['figures'][k]['mean'] for r in pages])}" for k, words in ReactionParts))
    print(f"    the stand-in's WebSocket send (the bridge's) {Spread([r['figures']['socket']['mean'] for r in pages])}")
    print(f"    the test bridge (host gap less the page's reaction) {Spread([gap(r) - reaction(r) for r in pages])};"
          f" xedo-update's whole gap through ser2net {Spread([gap(r) for r in nets])}")
    legs = [r["legs"] for r in pages if r["legs"]]
    if legs:
        print(f"    the bridge on loopback: websockify in {Spread([g['in'] for g in legs])}, out"
              f" {Spread([g['out'] for g in legs])}; in the browser {Spread([g['browser'] for g in legs])}, of which"
              f" the page's reaction {Spread([reaction(r) for r in pages if r['legs']])}: the browser's own WebSocket path"
              f" (the stand-in's send included) {Spread([r['legs']['browser'] - reaction(r) for r in pages if r['legs']])}")
    print(f"    the page's main thread busy during the update {Spread([r['busy'].get('TaskDuration', 0) for r in pages])} s"
          f" (scripts {Spread([r['busy'].get('ScriptDuration', 0) for r in pages])} s, style and layout"
          f" {Spread([r['busy'].get('RecalcStyleDuration', 0) + r['busy'].get('LayoutDuration', 0) for r in pages])} s)")
    print(f"    ser2net's share (xedo-update's gap through it less on the pty)"
          f" {Spread([gap(p) - gap(q) for p, q in zip(nets, ptys)])}")
    print(f"    the page's own reaction over the {Spread([n(r) for r in pages], '{:.0f}')} bytes timed:"
          f" {Spread([reaction(r) * n(r) / 1000 for r in pages])} s, of xedo-update's time on the pty"
          f" {Spread([100 * reaction(p) * n(p) / 1000 / q['duration'] for p, q in zip(pages, ptys)], '{:.2f}')} %")
    print("  the first byte after the click on Next (ms):")
    parts = [FirstByte(r) for r in pages]
    for key in parts[0]:
        print(f"    {key:58} {Spread([p[key] * 1000 for p in parts], '{:.1f}')}")
    print(f"    xedo-update from its start to the first byte: on the pty"
          f" {Spread([(r['timing'].get('first_byte_epoch', 0) - r['started']) * 1000 for r in ptys], '{:.1f}')},"
          f" through ser2net {Spread([(r['timing'].get('first_byte_epoch', 0) - r['started']) * 1000 for r in nets], '{:.1f}')}")
    print("  the page's memory during the update:")
    print(f"    JS heap: live before {Spread([r['heap_before'] / 1e6 for r in pages], '{:.2f}')} MB, live after"
          f" {Spread([r['heap_after'] / 1e6 for r in pages], '{:.2f}')} MB, peak used (garbage included)"
          f" {Spread([r['heap'] / 1e6 for r in pages], '{:.2f}')} MB; the ticker's worker"
          f" {Spread([r['worker_heap'] / 1e6 for r in pages], '{:.2f}')} MB")
    print(f"    WebAssembly memory {Spread([r['wasm'] / 1e6 for r in pages], '{:.2f}')} MB")
    print(f"    renderer resident, peak sampled {Spread([r['rss_peak_kb'] / 1024 for r in pages], '{:.1f}')} MB"
          f" (anonymous {Spread([r['rss_parts_kb'][0] / 1024 for r in pages], '{:.1f}')} MB),"
          f" VmHWM {Spread([r['hwm_kb'] / 1024 for r in pages], '{:.1f}')} MB")
    loaded = pages[0]["loaded"]
    print(f"  what the page fetched as it loaded (the first round): {len(loaded)} responses,"
          f" {sum(b for _, b in loaded):,} bytes on the wire:")
    for url, size in loaded:
        print(f"    {size:9,}  {url}")
    same = all(r["received"] == runs[0]["received"] for r in runs)
    print(f"  the server received the same {len(runs[0]['received']):,} bytes in every run: {'yes' if same else 'NO'}")
    problems = [p for r in pages for p in r["problems"]]
    print(f"  exceptions, console errors or refused calls in the page: {len(problems)}")
    return same and not problems


def main(argv):
    parser = argparse.ArgumentParser(description="The web page measured (never a test).")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of page, xedo-update through ser2net and on the pty (3)")
    parser.add_argument("--unpaced", action="store_true", help="xedo-sim answers at once instead of at 9600 baud")
    parser.add_argument("--spin", action="store_true", help="xedo-sim --spin: paced answers leave on time")
    parser.add_argument("--sizes-only", action="store_true", help="only the site's size")
    parser.add_argument("--isolated", action="store_true",
                        help="serve the site cross-origin isolated, where the page's clock counts in 5 us steps")
    parser.add_argument("--no-wire", dest="wire", action="store_false",
                        help="leave out tcpdump's split of the bridge (on when tcpdump is installed)")
    opt = parser.parse_args(argv[1:])
    SiteSizes(X.Site())
    if opt.sizes_only:
        return 0
    missing = X.Missing()
    if missing:
        print("web_bench: missing: " + "; ".join(missing))
        return 1
    runs = []
    with X.Rig() as rig:
        browser = rig.browser()
        print(f"== Whole updates{' (xedo-sim unpaced)' if opt.unpaced else ', xedo-sim paced at 9600 baud 8N2'}"
              f"{' with --spin' if opt.spin else ''}: {opt.rounds} rounds, each run against a fresh server")
        kinds = (lambda n: PageRun(rig, browser, opt, n), lambda n: UpdateRun(rig, opt, n, True),
                 lambda n: UpdateRun(rig, opt, n, False))
        for i in range(opt.rounds):
            print(f" round {i + 1} (load {' '.join(pathlib.Path('/proc/loadavg').read_text().split()[:3])})")
            for k in range(3):
                r = kinds[(i + k) % 3](i)
                PrintRun(r)
                runs.append(r)
        print()
        ok = Summary(runs, opt)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
