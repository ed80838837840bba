// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The page's clock, in a dedicated worker: browsers slow the timers of a
// hidden page down to once a second and later once a minute, but not a
// worker's, so the link's 50 ms ticks and the simulated server's answers
// keep their pace with the page in the background.
//
// A tick behaves as the programs' timer does: it is never queued twice.
// While the page has not taken the last tick (its main thread is held by
// the question before leaving, or by a long script), the ticks that fall
// are not posted; they do not pile up and count down all at once when the
// page runs again. A tick the page got only after the next one fell is put
// aside by the page (the answers that came meanwhile go first); the period
// then starts again from the moment the page answered.
//
// Messages from the page:
//   {op: "start", gen}   ticks every 50 ms from now on, each
//                        {op: "tick", gen, at}; at: when it fell, in
//                        milliseconds on the clock shared by the page and
//                        its workers (performance.timeOrigin + now())
//   {op: "took", gen, late}
//                        the page has the last tick of gen: the next may be
//                        posted; late: the page put it aside
//   {op: "stop"}         no more ticks
//   {op: "wake", delay}  one {op: "wake"} after delay milliseconds (a later
//                        request replaces an earlier one)
const periodMs = 50;

let interval = 0;
let gen = 0;
let posted = false; // a tick is on its way to the page, not taken yet
let wakeTimer = 0;

function fall() {
  if (posted) return;
  posted = true;
  postMessage({ op: "tick", gen, at: performance.timeOrigin + performance.now() });
}

function run() {
  clearInterval(interval);
  interval = setInterval(fall, periodMs);
}

onmessage = (event) => {
  const m = event.data;
  if (m.op === "start") {
    gen = m.gen;
    posted = false;
    run();
  } else if (m.op === "took") {
    if (m.gen !== gen || !interval) return;
    posted = false;
    if (m.late) run();
  } else if (m.op === "stop") {
    clearInterval(interval);
    interval = 0;
    posted = false;
  } else if (m.op === "wake") {
    clearTimeout(wakeTimer);
    wakeTimer = setTimeout(() => {
      wakeTimer = 0;
      postMessage({ op: "wake" });
    }, Math.max(0, m.delay));
  }
};
