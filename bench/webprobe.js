// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The web benchmark's probe (bench/web_bench.py): put into the page by the
// DevTools protocol after the tests' stand-in for navigator.serial and
// before any script of the page, never part of the site. It times, on the
// page's own clock (performance.now()):
//   - the click on Next and every step the page shows (dataset.step);
//   - for each answer while programming, the page's reaction in four parts:
//     the chunk given to the port's readable stream (the stand-in, as the
//     browser's serial service gives it) to the page's reader holding it;
//     from there to the page's write of the next byte (the page's queue and
//     the engine); from that write to the byte leaving the writable stream
//     (the stand-in's sink hands it to its WebSocket); and the WebSocket's
//     send (the stand-in's, where a browser's serial service would take it);
//   - the first open, line change and write, for the first byte's parts;
// and it finds the page's WebAssembly memory, for its size.
//
// The stand-in keeps a log entry for every chunk read and written and
// every byte both ways; here the per-byte entries are counted and not kept,
// so that the heap measured during an update is the page's own, not the
// stand-in's log.
(function installProbe() {
  "use strict";
  const record = globalThis.__xedoStandIn;
  const max = 1 << 16;
  const probe = {
    clicks: [],          // performance.now() of each click on Next
    steps: [],           // {step, t} as the page shows them
    first: {},           // op -> t of the stand-in's first such call
    reads: 0,            // bytes read
    writes: 0,           // bytes written
    n: 0,                // reactions timed (programming only)
    lost: 0,             // reactions beyond the arrays' room
    delivery: new Float64Array(max), // chunk given to the stream -> the page's reader has it
    engine: new Float64Array(max),   // the reader has it -> the page writes the next byte
    sending: new Float64Array(max),  // the page's write -> the byte leaves the writable stream
    socket: new Float64Array(max),   // the stand-in's WebSocket send
    memories: [],        // the module's WebAssembly.Memory
  };
  Object.defineProperty(globalThis, "__xedoBench", { value: probe, enumerable: false });
  const now = () => performance.now();
  let programming = false;
  let given = -1; // the last chunk given to the readable stream since the last write
  let held = -1;  // the page's reader had it
  let asked = -1; // the page wrote
  let sent = -1;  // the stand-in's sink called its WebSocket's send

  if (record) {
    const keep = record.log.push.bind(record.log);
    record.log.push = (e) => {
      if (!(e.op in probe.first)) probe.first[e.op] = now();
      if (e.op === "read") {
        probe.reads += e.n;
        given = now();
        held = -1;
        return record.log.length;
      }
      if (e.op === "write") {
        const t = now();
        probe.writes += e.n;
        if (programming && given >= 0 && held >= given && asked >= held && sent >= asked) {
          if (probe.n < max) {
            probe.delivery[probe.n] = held - given;
            probe.engine[probe.n] = asked - held;
            probe.sending[probe.n] = sent - asked;
            probe.socket[probe.n] = t - sent;
            probe.n++;
          } else {
            probe.lost++;
          }
        }
        given = held = asked = sent = -1;
        return record.log.length;
      }
      return keep(e);
    };
    const counting = { push() {} };
    for (const id of Object.keys(record.sent)) {
      record.sent[id] = counting;
      record.received[id] = counting;
    }
  }

  // The page's reader and writer: when a read gives the page its chunk, and
  // when the page writes.
  const read = ReadableStreamDefaultReader.prototype.read;
  ReadableStreamDefaultReader.prototype.read = function timedRead(...args) {
    return read.apply(this, args).then((r) => {
      if (given >= 0 && r && !r.done) held = now();
      return r;
    });
  };
  const write = WritableStreamDefaultWriter.prototype.write;
  WritableStreamDefaultWriter.prototype.write = function timedWrite(...args) {
    if (given >= 0) asked = now();
    return write.apply(this, args);
  };

  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function timedSend(...args) {
    if (asked >= 0) sent = now();
    return send.apply(this, args);
  };

  // The module's memory, as it is made.
  const keepMemory = (result) => {
    const instance = result && (result.instance || result);
    if (instance && instance.exports)
      for (const v of Object.values(instance.exports)) if (v instanceof WebAssembly.Memory) probe.memories.push(v);
    return result;
  };
  for (const name of ["instantiate", "instantiateStreaming"]) {
    const f = WebAssembly[name];
    if (typeof f === "function")
      WebAssembly[name] = function timedInstantiate(...args) {
        return f.apply(this, args).then(keepMemory);
      };
  }
  probe.wasmBytes = () => probe.memories.reduce((sum, m) => sum + m.buffer.byteLength, 0);

  addEventListener(
    "click",
    (event) => {
      if (event.target && event.target.id === "next") probe.clicks.push(now());
    },
    true,
  );
  new MutationObserver(() => {
    const step = document.documentElement.dataset.step || "";
    const last = probe.steps[probe.steps.length - 1];
    if (!last || last.step !== step) {
      probe.steps.push({ step, t: now() });
      programming = step === "stProgramming";
    }
  }).observe(document, { attributes: true, subtree: true, attributeFilter: ["data-step"] });

  // Figures of the reactions (milliseconds): mean, median, 99th percentile, largest.
  probe.figures = () => {
    const out = { n: probe.n, lost: probe.lost };
    for (const part of ["delivery", "engine", "sending", "socket"]) {
      const v = Float64Array.from(probe[part].subarray(0, probe.n)).sort();
      const at = (q) => (v.length ? v[Math.floor(q * (v.length - 1))] : 0);
      out[part] = { mean: v.length ? v.reduce((a, b) => a + b, 0) / v.length : 0, p50: at(0.5), p99: at(0.99), max: at(1) };
    }
    return out;
  };
})();
