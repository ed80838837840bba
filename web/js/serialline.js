// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The page's serial port: the Web Serial API behind the few operations the
// link's port needs (webhost.h), and nothing else. Only the standard API is
// used: requestPort, getPorts, open, setSignals, the readable and writable
// streams, close and the disconnect event.
//
// Every port the browser has let this page use gets a handle, the same for
// the page's whole life. Each open is a session of its own with one reader
// loop, which collects what arrives, and one writer; line changes and
// writes go out in call order. A session whose line fails (the adapter
// unplugged, a write or line change refused, the stream's fatal error)
// stays broken until it is closed; onNews(session) tells the page of
// arrivals and of a broken line.

// What the line is: 9600 baud, 8 data bits, no parity, 2 stop bits, no flow
// control.
const lineSettings = { baudRate: 9600, dataBits: 8, parity: "none", stopBits: 2, flowControl: "none" };

// The most bytes a session keeps unread (a flooding far end must not fill
// the page); what arrives beyond it is lost, as on a full driver buffer.
const maxUnread = 64 * 1024;

// How long an open may take before it counts as failed: a browser whose
// open never answers must not hold the wizard on "connecting" for good.
const openLimitMs = 10000;

// Errors after which the port's readable stream is replaced by a new one
// and reading goes on.
const passingErrors = new Set(["BufferOverrunError", "BreakError", "FramingError", "ParityError"]);

function describe(error) {
  if (error && typeof error === "object" && "name" in error)
    return `${error.name}: ${error.message}`;
  return String(error);
}

export class SerialLine {
  constructor(onNews, onPortsChanged) {
    this.onNews = onNews;
    this.known = [];           // every SerialPort seen; its index is its handle
    this.sessions = new Map(); // session number -> session
    this.closing = new Map();  // SerialPort -> promise of its last close
    this.nextSession = 1;
    this.lastError = "";
    if (navigator.serial) {
      navigator.serial.addEventListener("disconnect", (event) => {
        for (const s of this.sessions.values())
          if (s.port === event.target)
            this.breakLine(s, "the browser reports the port disconnected (adapter unplugged)");
        onPortsChanged();
      });
      navigator.serial.addEventListener("connect", () => onPortsChanged());
    }
  }

  static available() {
    return window.isSecureContext && "serial" in navigator && !!navigator.serial;
  }

  handleOf(port) {
    let handle = this.known.indexOf(port);
    if (handle < 0) {
      this.known.push(port);
      handle = this.known.length - 1;
    }
    return handle;
  }

  describePort(port) {
    let vendor = -1;
    let product = -1;
    try {
      const info = port.getInfo();
      if (typeof info.usbVendorId === "number") vendor = info.usbVendorId;
      if (typeof info.usbProductId === "number") product = info.usbProductId;
    } catch (error) {
      // A port that tells nothing is named by its handle.
    }
    return { handle: this.handleOf(port), vendor, product };
  }

  // ask: 0 the ports allowed before; 1 those, or the chooser when there are
  // none; 2 the chooser. A closed chooser gives none.
  async listPorts(ask) {
    if (!navigator.serial) return [];
    try {
      if (ask !== 2) {
        const ports = await navigator.serial.getPorts();
        if (ports.length > 0 || ask === 0) return ports.map((p) => this.describePort(p));
      }
      return [this.describePort(await navigator.serial.requestPort())];
    } catch (error) {
      return [];
    }
  }

  portError() {
    return this.lastError;
  }

  // Opens the port and sets DTR and RTS as asked; the session's number, or
  // 0 with portError() saying why.
  async portOpen(handle, dtr, rts) {
    const port = this.known[handle];
    if (!port) {
      this.lastError = "the browser does not offer this port";
      return 0;
    }
    // The close of an earlier session on this port has to be over first.
    await this.closing.get(port);
    let timer = 0;
    const opening = port.open(lineSettings);
    try {
      await Promise.race([
        opening,
        new Promise((resolve, reject) => {
          timer = setTimeout(() => reject(new Error(`the browser did not open the port in ${openLimitMs / 1000} s`)),
            openLimitMs);
        }),
      ]);
    } catch (error) {
      this.lastError = describe(error);
      // An open that answers after all is closed again.
      this.closing.set(port, opening.then(() => port.close()).catch(() => {}));
      return 0;
    } finally {
      clearTimeout(timer);
    }
    const s = {
      id: this.nextSession++, port, open: true, broken: "",
      unread: [], unreadBytes: 0, reader: null, writer: null,
      tail: Promise.resolve(), signalsPending: 0,
    };
    try {
      await port.setSignals({ dataTerminalReady: dtr, requestToSend: rts });
      s.writer = port.writable.getWriter();
    } catch (error) {
      this.lastError = describe(error);
      try {
        if (s.writer) s.writer.releaseLock();
        await port.close();
      } catch (closeError) {
        // Closed as far as it goes.
      }
      return 0;
    }
    this.sessions.set(s.id, s);
    this.readLoop(s);
    return s.id;
  }

  async readLoop(s) {
    while (s.open && !s.broken) {
      const readable = s.port.readable;
      if (!readable) {
        this.breakLine(s, "the port can no longer be read");
        return;
      }
      let reader;
      try {
        reader = readable.getReader();
      } catch (error) {
        this.breakLine(s, describe(error));
        return;
      }
      s.reader = reader;
      let ended = false;
      try {
        for (;;) {
          const { value, done } = await reader.read();
          if (done) {
            ended = true;
            break;
          }
          if (!s.open) break;
          if (value && value.length) this.received(s, value);
        }
      } catch (error) {
        if (s.open && !passingErrors.has(error && error.name)) this.breakLine(s, describe(error));
      } finally {
        try {
          reader.releaseLock();
        } catch (error) {
          // Released by the close already.
        }
        if (s.reader === reader) s.reader = null;
      }
      // The stream ended without our close: the device has gone.
      if (ended && s.open) this.breakLine(s, "the port's stream ended");
    }
  }

  received(s, bytes) {
    const room = maxUnread - s.unreadBytes;
    if (room <= 0) return;
    const kept = bytes.length > room ? bytes.slice(0, room) : bytes;
    s.unread.push(kept);
    s.unreadBytes += kept.length;
    this.onNews(s.id);
  }

  breakLine(s, why) {
    if (s.broken) return;
    s.broken = why || "the line to the port was lost";
    this.onNews(s.id);
  }

  portClose(id) {
    const s = this.sessions.get(id);
    if (!s) return;
    this.sessions.delete(id);
    s.open = false;
    const done = (async () => {
      try {
        await s.tail;
      } catch (error) {
        // A failed write or line change: the port is closed all the same.
      }
      try {
        if (s.reader) await s.reader.cancel();
      } catch (error) {
        // Cancelled as far as it goes.
      }
      try {
        if (s.reader) s.reader.releaseLock();
      } catch (error) {
        // Released by the reader loop.
      }
      try {
        if (s.writer) s.writer.releaseLock();
      } catch (error) {
        // Released.
      }
      try {
        await s.port.close();
      } catch (error) {
        // A port that went away is closed already.
      }
    })();
    this.closing.set(s.port, done);
  }

  // Line changes wait for everything before them; a write waits only while
  // a line change is under way.
  portSignal(id, isDtr, active) {
    const s = this.sessions.get(id);
    if (!s || s.broken) return;
    const signals = isDtr ? { dataTerminalReady: active } : { requestToSend: active };
    ++s.signalsPending;
    s.tail = s.tail
      .then(() => s.port.setSignals(signals))
      .catch((error) => this.breakLine(s, describe(error)))
      .finally(() => --s.signalsPending);
  }

  portWrite(id, byte) {
    const s = this.sessions.get(id);
    if (!s || s.broken || !s.writer) return;
    const data = Uint8Array.of(byte);
    const write = s.signalsPending > 0 ? s.tail.then(() => s.writer.write(data)) : s.writer.write(data);
    s.tail = write.catch((error) => this.breakLine(s, describe(error)));
  }

  portPending(id) {
    const s = this.sessions.get(id);
    return s ? s.unreadBytes : 0;
  }

  // Up to max bytes received and not yet taken, oldest first.
  portTake(id, max) {
    const s = this.sessions.get(id);
    if (!s || s.unreadBytes === 0) return new Uint8Array(0);
    const out = new Uint8Array(Math.min(max, s.unreadBytes));
    let at = 0;
    while (at < out.length) {
      const chunk = s.unread[0];
      const n = Math.min(chunk.length, out.length - at);
      out.set(chunk.subarray(0, n), at);
      at += n;
      if (n === chunk.length) s.unread.shift();
      else s.unread[0] = chunk.subarray(n);
    }
    s.unreadBytes -= out.length;
    return out;
  }

  portPurge(id) {
    const s = this.sessions.get(id);
    if (!s) return;
    s.unread = [];
    s.unreadBytes = 0;
  }

  portBroken(id) {
    const s = this.sessions.get(id);
    return s ? s.broken : "";
  }
}
