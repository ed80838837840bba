// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The update from a web page: this script makes the wizard in the element
// with the id "xedo-update" (or the attribute data-xedo-update; without
// either, at the end of the page), loads the module (xedo-engine.js and
// .wasm, beside this script) and hands it the page's services. The module
// decides everything the page shows (its view); this script draws the view,
// carries clicks and the browser's events in, and does what only a page can
// do: the serial port (serialline.js), the 50 ms timer (ticker.js, a
// worker), the history kept by the browser (historystore.js), the screen
// kept awake and the question before the page is left while the server is
// being reprogrammed, the release files chosen or dropped, and downloads.
//
// Every call into the module goes through one queue: while the module waits
// for the browser (the port's open, the list of ports) nothing else reaches
// it; ticks that fall meanwhile are given as one when it is free again.

import { SerialLine } from "./serialline.js";
import { HistoryStore } from "./historystore.js";

const base = import.meta.url;

// The link's timer period, as ticker.js keeps it.
const tickMs = 50;

// ------------------------------------------------------------ the page's elements

function element(tag, props = {}, children = []) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === "class") e.className = v;
    else if (k === "dataset") Object.assign(e.dataset, v);
    else if (k in e) e[k] = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
}

function findRoot() {
  let root = document.getElementById("xedo-update") || document.querySelector("[data-xedo-update]");
  if (!root) {
    root = element("div", { id: "xedo-update" });
    document.body.append(root);
  }
  return root;
}

// The wizard's window, as the program's, and the page's extras around it.
function makePage(root) {
  const ids = {};
  const e = (tag, id, props = {}, children = []) => {
    const x = element(tag, id ? { id, ...props } : props, children);
    if (id) ids[id] = x;
    return x;
  };
  const dialog = e("section", "xedo-dialog", { class: "xedo-dialog", "aria-labelledby": "xedo-title" }, [
    e("header", "", { class: "xedo-titlebar" }, [
      e("img", "", { src: new URL("icon.svg", base).href, alt: "", class: "xedo-icon" }),
      e("span", "xedo-title"),
    ]),
    e("div", "", { class: "xedo-client" }, [
      e("div", "instr", { class: "xedo-instr", role: "status" }),
      e("fieldset", "xedo-langgrp", { class: "xedo-langgrp" }, [e("legend", "xedo-lang-caption"), e("select", "lang")]),
      e("div", "", { class: "xedo-options" }, [
        e("label", "xedo-advanced-label", { class: "xedo-adv" }, [
          e("input", "advanced", { type: "checkbox" }),
          e("span", "xedo-advanced-text"),
        ]),
        e("label", "xedo-port-label", { htmlFor: "port", class: "xedo-portlabel" }),
        e("select", "port"),
      ]),
      e("div", "identity", { class: "xedo-identity" }),
      e("div", "notice", { class: "xedo-notice", role: "status" }),
      e("div", "", { class: "xedo-barline" }, [
        e("progress", "progress", { max: 100, value: 0 }),
        e("div", "reason", { class: "xedo-reason", role: "alert" }),
      ]),
      e("div", "timeleft", { class: "xedo-timeleft" }),
      e("hr", "", { class: "xedo-bevel" }),
      e("div", "", { class: "xedo-buttons" }, [
        e("button", "exit", { type: "button" }),
        e("button", "next", { type: "button", class: "xedo-default" }),
      ]),
    ]),
  ]);
  const extras = e("div", "", { class: "xedo-extras" }, [
    e("p", "xedo-note", { class: "xedo-note", role: "status" }),
    e("section", "xedo-demo-area", { class: "xedo-demo" }, [
      e("button", "demo", { type: "button" }),
      e("p", "xedo-demo-note"),
    ]),
    e("section", "xedo-firmware-area", { class: "xedo-firmware" }, [
      e("h2", "xedo-firmware-caption"),
      e("p", "firmware-status", { role: "status" }),
      e("label", "xedo-firmware-choose", { htmlFor: "firmware" }),
      e("input", "firmware", { type: "file", multiple: true, accept: ".hex,.ihex,.minisig" }),
      e("button", "xedo-builtin", { type: "button" }),
    ]),
    e("section", "xedo-history-area", { class: "xedo-history" }, [
      e("h2", "xedo-history-caption"),
      e("ol", "history"),
      e("p", "xedo-history-empty"),
      e("button", "save-history", { type: "button" }),
      e("button", "save-trace", { type: "button" }),
    ]),
    e("footer", "", { class: "xedo-footer" }, [e("a", "xedo-third-party", { href: new URL("THIRD-PARTY.txt", base).href })]),
  ]);
  root.classList.add("xedo");
  root.replaceChildren(dialog, extras);
  return ids;
}

function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

function show(el, on) {
  el.hidden = !on;
}

// A text whose part in [...] is a link to href.
function linkedText(el, text, href) {
  const open = text.indexOf("[");
  const close = text.indexOf("]", open);
  if (el.dataset.text === text) return;
  el.dataset.text = text;
  if (open < 0 || close < 0) {
    el.textContent = text;
    return;
  }
  el.replaceChildren(text.slice(0, open), element("a", { href, textContent: text.slice(open + 1, close) }),
    text.slice(close + 1));
}

function setOptions(select, items) {
  const now = Array.from(select.options, (o) => o.text);
  if (now.length === items.length && now.every((t, i) => t === items[i])) return;
  select.replaceChildren(...items.map((t) => element("option", { text: t })));
}

// ------------------------------------------------------------ the browser's services

function browserName() {
  const data = navigator.userAgentData;
  if (data && Array.isArray(data.brands) && data.brands.length) {
    const brands = data.brands.filter((b) => !/not.?a.?brand/i.test(b.brand));
    const named = brands.find((b) => b.brand !== "Chromium") || brands[0];
    if (named) return `${named.brand} ${named.version}`;
  }
  return navigator.userAgent;
}

function download(name, text, type) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = element("a", { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function stamp() {
  return new Date().toISOString().replace(/[:.]/g, "-");
}

// The 50 ms ticks and the wake-ups: a worker where the page can make one
// (its timers keep their pace while the page is hidden), else this page's
// own timers.
async function makeClock(onMessage) {
  const url = new URL("ticker.js", base);
  const attempts = [
    () => new Worker(url),
    async () => {
      const source = await (await fetch(url)).text();
      return new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
    },
  ];
  for (const make of attempts) {
    try {
      const worker = await make();
      worker.onmessage = (event) => onMessage(event.data);
      return (message) => worker.postMessage(message);
    } catch (error) {
      // The next way.
    }
  }
  // This page's timers stop while the page cannot run and give one tick
  // when it runs again, so a tick here is never late ("took" has nothing to
  // do).
  let interval = 0;
  let wake = 0;
  return (m) => {
    if (m.op === "start") {
      clearInterval(interval);
      interval = setInterval(() => onMessage({ op: "tick", gen: m.gen, at: performance.timeOrigin + performance.now() }),
        tickMs);
    } else if (m.op === "stop") {
      clearInterval(interval);
    } else if (m.op === "wake") {
      clearTimeout(wake);
      wake = setTimeout(() => onMessage({ op: "wake" }), Math.max(0, m.delay));
    }
  };
}

// ------------------------------------------------------------ the wizard

async function main() {
  const fallback = document.getElementById("fallback");
  const root = findRoot();
  const ownPage = !!fallback;
  const ui = makePage(root);
  root.hidden = true;
  // The wizard's looks, in a vendor's page too.
  const css = new URL("xedo-web.css", base).href;
  if (!Array.from(document.styleSheets).some((s) => s.href === css))
    document.head.append(element("link", { rel: "stylesheet", href: css }));
  const html = document.documentElement;

  // Where the programs for Windows and Linux are offered: the page beside
  // this script, or a vendor's own page named by the wizard's element.
  const programsHref = root.dataset.xedoPrograms || new URL("programs.html", base).href;

  const store = new HistoryStore();
  let engine = null;
  let view = null;
  let wakeLock = null;
  let lastStep = "";

  // The queue of calls into the module.
  const queue = [];
  let pumping = false;
  const pump = async () => {
    if (pumping || !engine) return;
    pumping = true;
    try {
      while (queue.length) {
        const call = queue.shift();
        await engine.ccall(call.name, null, call.types, call.args, { async: true });
        if (call.then) call.then();
      }
    } catch (error) {
      // The module has stopped; the page cannot go on.
      root.hidden = true;
      if (fallback) fallback.hidden = false;
    } finally {
      pumping = false;
    }
  };
  // Ticks, arrivals on one session and wake-ups waiting in the queue are
  // given once.
  const post = (name, args = [], types = args.map(() => "number"), then = null) => {
    if ((name === "xedo_tick" || name === "xedo_wake" || name === "xedo_arrived") &&
        queue.some((c) => c.name === name && (name !== "xedo_arrived" || c.args[0] === args[0])))
      return;
    queue.push({ name, args, types, then });
    pump();
  };

  const line = new SerialLine((session) => post("xedo_arrived", [session]), () => post("xedo_ports_changed"));
  // A tick that reaches the page only after the next one should have
  // fallen came while the page could not run (the question before leaving,
  // a long script). The answers that arrived meanwhile may still be on their
  // way to the page, behind it: the tick is put aside, and the clock gives
  // the next one a whole period later, after them. Never two in a row, so
  // that a page that is always late still counts time.
  let setAside = false;
  const clock = await makeClock((m) => {
    if (m.op === "tick") {
      const late = !setAside && performance.timeOrigin + performance.now() - m.at > tickMs;
      setAside = late;
      clock({ op: "took", gen: m.gen, late });
      if (!late) post("xedo_tick", [m.gen]);
    } else if (m.op === "wake") {
      post("xedo_wake");
    }
  });
  // A wake-up due now comes as the next task, not by a timer.
  const now = new MessageChannel();
  now.port1.onmessage = () => post("xedo_wake");

  const keepAwake = async () => {
    if (!view || !view.protect || wakeLock || !("wakeLock" in navigator) || document.visibilityState !== "visible")
      return;
    try {
      wakeLock = await navigator.wakeLock.request("screen");
      wakeLock.addEventListener("release", () => {
        wakeLock = null;
      });
    } catch (error) {
      wakeLock = null;
    }
  };

  const render = (json) => {
    view = JSON.parse(json);
    html.dataset.step = view.step;
    const onFirst = view.page === "language";
    if (ownPage) {
      document.title = view.title;
      html.lang = ["en", "nl", "de"][view.lang] || "en";
    }
    setText(ui["xedo-title"], view.title);
    show(ui["xedo-dialog"], view.wizard);

    // The first page: languages, Advanced, the port.
    setText(ui["xedo-lang-caption"], view.langCaption);
    setOptions(ui.lang, view.langs);
    ui.lang.selectedIndex = view.lang;
    show(ui["xedo-langgrp"], onFirst);
    setText(ui["xedo-advanced-text"], view.advanced.text);
    ui.advanced.accessKey = view.advanced.key;
    ui.advanced.checked = view.advanced.checked;
    show(ui["xedo-advanced-label"], onFirst);
    setText(ui["xedo-port-label"], view.portCaption.text);
    ui.port.accessKey = view.portCaption.key;
    setOptions(ui.port, view.ports);
    ui.port.selectedIndex = view.portItem;
    show(ui["xedo-port-label"], onFirst && view.advanced.checked);
    show(ui.port, onFirst && view.advanced.checked);

    // The step.
    setText(ui.instr, view.instr);
    show(ui.instr, !onFirst);
    setText(ui.identity, view.identity);
    show(ui.identity, !!view.identity);
    setText(ui.notice, view.notice);
    show(ui.notice, !!view.notice);
    setText(ui.reason, view.reason);
    show(ui.reason, !!view.reason);
    ui.progress.max = view.progress.max;
    ui.progress.value = view.progress.pos;
    ui.progress.setAttribute("aria-label", view.progressName);
    show(ui.progress, view.progress.visible);
    setText(ui.timeleft, view.timeleft);
    show(ui.timeleft, !!view.timeleft);
    for (const [b, v] of [[ui.next, view.next], [ui.exit, view.exit]]) {
      setText(b, v.text);
      b.accessKey = v.key;
      b.disabled = !v.enabled;
    }
    if (view.step !== lastStep) {
      lastStep = view.step;
      if (view.next.focus) ui.next.focus();
      else if (onFirst && view.wizard && root.contains(document.activeElement) === false) ui.lang.focus();
    }

    // The extras.
    setText(ui["xedo-note"], view.note);
    show(ui["xedo-note"], !!view.note);
    setText(ui.demo, view.demo.text);
    ui.demo.disabled = !view.demo.enabled;
    setText(ui["xedo-demo-note"], view.demoNote);
    show(ui["xedo-demo-note"], !!view.demoNote);
    setText(ui["xedo-firmware-caption"], view.firmware.caption);
    setText(ui["firmware-status"], view.firmware.status);
    ui["firmware-status"].classList.toggle("xedo-refused", view.firmware.refused);
    setText(ui["xedo-firmware-choose"], view.firmware.choose);
    ui.firmware.disabled = !view.firmware.enabled;
    setText(ui["xedo-builtin"], view.firmware.useBuiltIn);
    show(ui["xedo-builtin"], !view.firmware.builtin);
    ui["xedo-builtin"].disabled = !view.firmware.enabled;
    setText(ui["save-trace"], view.trace.text);
    ui["save-trace"].disabled = !view.trace.enabled;
    setText(ui["xedo-third-party"], view.thirdParty);

    // A browser that cannot reach serial ports: the page says so.
    let unsupported = document.getElementById("unsupported");
    if (view.unsupported) {
      if (!unsupported) {
        unsupported = element("section", { id: "unsupported", class: "xedo-unsupported", role: "alert" }, [
          element("h2"), element("p"), element("p"), element("p"),
        ]);
        root.prepend(unsupported);
      }
      setText(unsupported.children[0], view.unsupported.title);
      setText(unsupported.children[1], view.unsupported.text);
      linkedText(unsupported.children[2], view.unsupported.programs, programsHref);
      setText(unsupported.children[3], view.unsupported.demo);
    } else if (unsupported) {
      unsupported.remove();
    }

    // While the server is being reprogrammed the screen stays on.
    if (view.protect) keepAwake();
    else if (wakeLock) {
      wakeLock.release().catch(() => {});
      wakeLock = null;
    }
  };

  const renderHistory = (json) => {
    const h = JSON.parse(json);
    setText(ui["xedo-history-caption"], h.caption);
    ui.history.replaceChildren(...h.items.map((t) => element("li", { textContent: t })));
    setText(ui["xedo-history-empty"], h.empty);
    show(ui["xedo-history-empty"], h.items.length === 0);
    setText(ui["save-history"], h.save);
    ui["save-history"].disabled = h.items.length === 0;
  };

  const host = {
    render,
    renderHistory,
    tickerStart: (gen) => clock({ op: "start", gen }),
    tickerStop: () => clock({ op: "stop" }),
    wakeAt: (at) => {
      const delay = at - performance.now();
      if (delay < 0.5) now.port2.postMessage(0);
      else clock({ op: "wake", delay });
    },
    listPorts: (ask) => line.listPorts(ask),
    portOpen: (handle, dtr, rts) => line.portOpen(handle, dtr, rts),
    portError: () => line.portError(),
    portClose: (s) => line.portClose(s),
    portSignal: (s, isDtr, active) => line.portSignal(s, isDtr, active),
    portWrite: (s, b) => line.portWrite(s, b),
    portPending: (s) => line.portPending(s),
    portTake: (s, max) => line.portTake(s, max),
    portPurge: (s) => line.portPurge(s),
    portBroken: (s) => line.portBroken(s),
    keepRecord: (text) => {
      store.add(text);
    },
  };

  try {
    const { default: XedoEngine } = await import(new URL("xedo-engine.js", base).href);
    engine = await XedoEngine({ xedoHost: host, print: () => {}, printErr: () => {} });
  } catch (error) {
    // No WebAssembly, or the module could not be loaded: the page's own
    // words stay.
    return;
  }
  await store.open();

  // The person's clicks and choices.
  ui.lang.addEventListener("change", () => post("xedo_lang", [ui.lang.selectedIndex]));
  ui.advanced.addEventListener("change", () => post("xedo_advanced", [ui.advanced.checked ? 1 : 0]));
  ui.port.addEventListener("change", () => post("xedo_port_item", [ui.port.selectedIndex]));
  ui.next.addEventListener("click", () => post("xedo_next"));
  ui.exit.addEventListener("click", () => post("xedo_exit"));
  ui.demo.addEventListener("click", () => post("xedo_demo"));
  ui["xedo-builtin"].addEventListener("click", () => post("xedo_builtin"));
  // Enter presses Next wherever the focus is in the window, as in the
  // program; a button or a list takes its own keys.
  ui["xedo-dialog"].addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || event.target.closest("button, select")) return;
    event.preventDefault();
    if (!ui.next.disabled) ui.next.click();
  });

  // Release files: read here, checked by the module.
  const maxBytes = engine._xedo_max_file_bytes();
  const takeFiles = async (files) => {
    const read = [];
    for (const f of files) {
      if (f.size > maxBytes) {
        read.push({ name: f.name, bytes: null, tooLarge: 1, unreadable: 0 });
        continue;
      }
      try {
        read.push({ name: f.name, bytes: new Uint8Array(await f.arrayBuffer()), tooLarge: 0, unreadable: 0 });
      } catch (error) {
        read.push({ name: f.name, bytes: null, tooLarge: 0, unreadable: 1 });
      }
    }
    post("xedo_files_begin");
    for (const f of read) {
      const n = f.bytes ? f.bytes.length : 0;
      const at = engine._malloc(Math.max(1, n));
      if (n) engine.HEAPU8.set(f.bytes, at);
      post("xedo_file_add", [f.name, at, n, f.tooLarge, f.unreadable], ["string", "number", "number", "number", "number"],
        () => engine._free(at));
    }
    post("xedo_files_end");
  };
  ui.firmware.addEventListener("change", () => {
    const files = Array.from(ui.firmware.files || []);
    ui.firmware.value = "";
    if (files.length) takeFiles(files);
  });
  const area = ui["xedo-firmware-area"];
  area.addEventListener("dragover", (event) => {
    if (ui.firmware.disabled) return;
    event.preventDefault();
    area.classList.add("xedo-drop");
  });
  area.addEventListener("dragleave", () => area.classList.remove("xedo-drop"));
  area.addEventListener("drop", (event) => {
    event.preventDefault();
    area.classList.remove("xedo-drop");
    if (ui.firmware.disabled) return;
    const files = Array.from((event.dataTransfer && event.dataTransfer.files) || []);
    if (files.length) takeFiles(files);
  });

  // Downloads: the history as JSON lines, the line trace.
  ui["save-history"].addEventListener("click", async () => {
    const lines = await store.lines();
    download("korvanelle-update-history.jsonl", lines.map((l) => l + "\n").join(""), "application/x-ndjson");
  });
  ui["save-trace"].addEventListener("click", () => {
    if (pumping) return;
    download(`korvanelle-update-trace-${stamp()}.txt`, engine.UTF8ToString(engine._xedo_trace()), "text/plain");
  });

  // Protecting an update in progress.
  window.addEventListener("beforeunload", (event) => {
    if (!view || !view.protect) return;
    event.preventDefault();
    event.returnValue = "";
  });
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") keepAwake();
  });
  window.addEventListener("pagehide", () => {
    if (view && view.protect && !pumping) engine._xedo_page_gone();
  });

  // Start-up: the browser's languages, its name, what it can do here; then
  // the history it kept.
  const tags = (navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || ""])
    .join("\n");
  post("xedo_start", [tags, browserName(), SerialLine.available() ? 1 : 0, window.isSecureContext ? 1 : 0],
    ["string", "string", "number", "number"]);
  for (const l of await store.lines()) post("xedo_history_line", [l], ["string"]);
  post("xedo_history_end", [], [], () => {
    root.hidden = false;
    if (fallback) fallback.hidden = true;
    // On its own page the wizard starts with the focus on the language
    // list, as the program's window does (not in a vendor's page, where the
    // person may be reading elsewhere).
    if (ownPage && view && view.page === "language" && view.wizard) ui.lang.focus();
    html.dataset.ready = "1";
  });
}

main().catch(() => {
  // The page's own words stay where the wizard cannot run.
});
