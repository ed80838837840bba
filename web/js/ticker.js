// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The page's clock, in a dedicated worker: browsers slow the timers of a
// hidden page down to once a second and later once a minute, but not a
// worker's, so the link's 50 ms ticks and the simulated server's answers
// keep their pace with the page in the background.
//
// Messages from the page:
//   {op: "start", gen}   ticks every 50 ms from now on, each {op: "tick", gen}
//   {op: "stop"}         no more ticks
//   {op: "wake", delay}  one {op: "wake"} after delay milliseconds (a later
//                        request replaces an earlier one)
let interval = 0;
let wakeTimer = 0;

onmessage = (event) => {
  const m = event.data;
  if (m.op === "start") {
    clearInterval(interval);
    const gen = m.gen;
    interval = setInterval(() => postMessage({ op: "tick", gen }), 50);
  } else if (m.op === "stop") {
    clearInterval(interval);
    interval = 0;
  } else if (m.op === "wake") {
    clearTimeout(wakeTimer);
    wakeTimer = setTimeout(() => {
      wakeTimer = 0;
      postMessage({ op: "wake" });
    }, Math.max(0, m.delay));
  }
};
