// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// A stand-in for navigator.serial, for the browser tests only: the page's
// tests put it in place (by the DevTools protocol) before any script of the
// page runs, in the page and in every worker the page starts, so that no
// real port can be reached. It is never part of the site.
//
// It offers the Web Serial API as the standard describes it, and only that:
// navigator.serial with requestPort, getPorts and the connect and disconnect
// events; SerialPort with getInfo, open, setSignals, close, connected, and
// the readable and writable streams with their locks. A call the standard
// refuses is refused here with the standard's error (an open port opened
// again, a close while a stream is locked, a write of something that is not
// bytes, a chooser without a user gesture ...), and each such refusal is
// also kept in the misuse list, which the tests require to stay empty.
//
// Each port of the configuration is a device server behind a WebSocket
// (websockify in front of ser2net): open connects, agrees on Telnet's binary
// transmission and RFC 2217's serial-port option, and sets the line as
// asked; setSignals sends RFC 2217's SET-CONTROL for DTR and RTS and waits
// for the device server's answer, so the lines really change on the device;
// a write sends the bytes with 0xFF doubled, as Telnet wants. Open changes
// neither DTR nor RTS.
//
// This file is one function expression; the tests call it with the
// configuration:
//   { realm: "page" | "worker",
//     absent: true          // no navigator.serial at all (a browser without it)
//     ports: [{ id, url, usbVendorId?, usbProductId?, allowed, present? }],
//     chooser: id | null }  // what the browser's chooser gives; null: closed
// and read what happened from globalThis.__xedoStandIn (log, misuse, sent,
// received, written(id)) or act there (unplug(id), plug(id), setChooser(id)).
(function installSerialStandIn(config) {
  "use strict";

  const navProto = Object.getPrototypeOf(navigator);
  const record = {
    realm: config.realm,
    log: [],      // {t, op, port, ...} in call order
    misuse: [],   // calls the standard refuses
    sent: {},     // port id -> every byte written, in order
    received: {}, // port id -> every byte read from the device server
  };
  Object.defineProperty(globalThis, "__xedoStandIn", { value: record, enumerable: false });

  const now = () => Math.round(performance.now() * 1000) / 1000;
  const note = (op, fields = {}) => record.log.push({ t: now(), op, ...fields });
  const refuse = (call, error) => {
    record.misuse.push({ t: now(), call, error: `${error.name}: ${error.message}` });
    return error;
  };
  const domError = (name, message) => new DOMException(message, name);

  if (config.absent) {
    // A browser without Web Serial: the attribute does not exist.
    delete navProto.serial;
    note("absent");
    return;
  }

  // --------------------------------------------------------- Telnet, RFC 2217
  const IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;
  const BINARY = 0, SGA = 3, COMPORT = 44;
  const SET_BAUDRATE = 1, SET_DATASIZE = 2, SET_PARITY = 3, SET_STOPSIZE = 4, SET_CONTROL = 5;
  const SERVER = 100; // the device server answers a command with its number + 100
  const CONTROL = { noFlow: 1, hardwareFlow: 3, dtrOn: 8, dtrOff: 9, rtsOn: 11, rtsOff: 12 };
  const PARITY = { none: 1, odd: 2, even: 3 };
  const offered = new Set([BINARY, SGA, COMPORT]); // we WILL these
  const asked = new Set([BINARY, SGA]);             // we want the far end to WILL these

  // One connection to a device server: bytes in and out, commands answered.
  class DeviceServerLink {
    constructor(url, onData, onGone) {
      this.url = url;
      this.onData = onData;
      this.onGone = onGone;
      this.ws = null;
      this.state = 0;      // 0 data, 1 IAC, 2 option verb, 3 subnegotiation, 4 IAC in it
      this.verb = 0;
      this.sub = [];
      this.theyDo = new Set();
      this.theyWill = new Set();
      this.waiting = [];   // {command, resolve} for answers of the device server
      this.agreed = null;
      this.gone = false;
    }

    // Resolves once binary transmission and the serial-port option are agreed.
    connect() {
      return new Promise((resolve, reject) => {
        let ws;
        try {
          ws = new WebSocket(this.url, ["binary"]);
        } catch (error) {
          reject(error);
          return;
        }
        ws.binaryType = "arraybuffer";
        this.ws = ws;
        this.agreed = resolve;
        ws.onopen = () => {
          const out = [];
          for (const o of offered) out.push(IAC, WILL, o);
          for (const o of asked) out.push(IAC, DO, o);
          this.send(out);
        };
        ws.onmessage = (event) => this.decode(new Uint8Array(event.data));
        ws.onerror = () => {};
        ws.onclose = () => {
          const wasAgreed = this.agreed === null;
          this.gone = true;
          for (const w of this.waiting.splice(0)) w.reject(domError("NetworkError", "The device has been lost."));
          if (!wasAgreed) reject(domError("NetworkError", "Failed to open serial port."));
          else this.onGone();
        };
      });
    }

    send(bytes) {
      if (this.gone || !this.ws || this.ws.readyState !== WebSocket.OPEN)
        throw domError("NetworkError", "The device has been lost.");
      this.ws.send(Uint8Array.from(bytes));
    }

    sendData(bytes) {
      const out = [];
      for (const b of bytes) {
        out.push(b);
        if (b === IAC) out.push(IAC);
      }
      this.send(out);
    }

    // A COM-PORT command; resolves with the device server's answer.
    command(code, value) {
      const out = [IAC, SB, COMPORT, code];
      for (const b of value) {
        out.push(b);
        if (b === IAC) out.push(IAC);
      }
      out.push(IAC, SE);
      return new Promise((resolve, reject) => {
        this.waiting.push({ command: code, resolve, reject });
        try {
          this.send(out);
        } catch (error) {
          this.waiting.pop();
          reject(error);
        }
      });
    }

    close() {
      return new Promise((resolve) => {
        if (!this.ws || this.ws.readyState === WebSocket.CLOSED) {
          resolve();
          return;
        }
        this.onGone = () => {};
        const ws = this.ws;
        const before = ws.onclose;
        ws.onclose = (event) => {
          before(event);
          resolve();
        };
        // A normal closure: with no code the far end may echo a reserved one.
        ws.close(1000);
      });
    }

    checkAgreed() {
      if (this.agreed && this.theyDo.has(COMPORT) && this.theyDo.has(BINARY) && this.theyWill.has(BINARY)) {
        const done = this.agreed;
        this.agreed = null;
        done();
      }
    }

    option(verb, o) {
      if (verb === DO) {
        if (offered.has(o)) {
          if (!this.theyDo.has(o)) this.theyDo.add(o);
        } else {
          this.send([IAC, WONT, o]);
        }
      } else if (verb === DONT) {
        this.theyDo.delete(o);
      } else if (verb === WILL) {
        if (asked.has(o)) this.theyWill.add(o);
        else this.send([IAC, DONT, o]);
      } else if (verb === WONT) {
        this.theyWill.delete(o);
      }
      this.checkAgreed();
    }

    subnegotiation(sub) {
      if (sub.length < 2 || sub[0] !== COMPORT) return;
      const code = sub[1] - SERVER;
      const i = this.waiting.findIndex((w) => w.command === code);
      if (i >= 0) this.waiting.splice(i, 1)[0].resolve(sub.slice(2));
    }

    decode(bytes) {
      let data = [];
      for (const b of bytes) {
        switch (this.state) {
          case 0:
            if (b === IAC) this.state = 1;
            else data.push(b);
            break;
          case 1:
            if (b === IAC) {
              data.push(IAC);
              this.state = 0;
            } else if (b === SB) {
              this.sub = [];
              this.state = 3;
            } else if (b >= WILL) {
              this.verb = b;
              this.state = 2;
            } else {
              this.state = 0; // NOP and the other two-byte commands
            }
            break;
          case 2:
            this.option(this.verb, b);
            this.state = 0;
            break;
          case 3:
            if (b === IAC) this.state = 4;
            else this.sub.push(b);
            break;
          case 4:
            if (b === SE) {
              this.subnegotiation(this.sub);
              this.state = 0;
            } else {
              this.sub.push(b);
              this.state = 3;
            }
            break;
        }
      }
      if (data.length) this.onData(Uint8Array.from(data));
    }
  }

  // --------------------------------------------------------- the standard's objects
  const validParity = ["none", "even", "odd"];
  const validFlow = ["none", "hardware"];
  const maxBufferSize = 16 * 1024 * 1024;

  // The onconnect and ondisconnect attributes of the standard's Serial and
  // SerialPort: one handler each, beside the listeners.
  class ConnectEvents extends EventTarget {
    constructor() {
      super();
      this._handlers = {};
    }

    _handler(kind, f) {
      if (this._handlers[kind]) this.removeEventListener(kind, this._handlers[kind]);
      this._handlers[kind] = typeof f === "function" ? f : null;
      if (this._handlers[kind]) this.addEventListener(kind, this._handlers[kind]);
    }

    get onconnect() {
      return this._handlers.connect || null;
    }
    set onconnect(f) {
      this._handler("connect", f);
    }
    get ondisconnect() {
      return this._handlers.disconnect || null;
    }
    set ondisconnect(f) {
      this._handler("disconnect", f);
    }
  }

  class StandInSerialPort extends ConnectEvents {
    constructor(setup, serial) {
      super();
      this._setup = setup;
      this._serial = serial;
      this._state = "closed"; // closed, opening, opened, closing
      this._present = setup.present !== false;
      this._link = null;
      this._readable = null;
      this._readController = null;
      this._writable = null;
      this._written = 0;
      this._options = null;
      this._early = [];
    }

    get [Symbol.toStringTag]() {
      return "SerialPort";
    }

    get connected() {
      return this._present;
    }

    getInfo() {
      const info = {};
      if (typeof this._setup.usbVendorId === "number") info.usbVendorId = this._setup.usbVendorId;
      if (typeof this._setup.usbProductId === "number") info.usbProductId = this._setup.usbProductId;
      return info;
    }

    async open(options) {
      const id = this._setup.id;
      if (this._state !== "closed")
        throw refuse("open", domError("InvalidStateError", "The port is already open."));
      if (!options || typeof options !== "object" || !("baudRate" in options))
        throw refuse("open", new TypeError("Failed to read the 'baudRate' property from 'SerialOptions': Required member is undefined."));
      const o = {
        baudRate: Number(options.baudRate),
        dataBits: "dataBits" in options ? Number(options.dataBits) : 8,
        stopBits: "stopBits" in options ? Number(options.stopBits) : 1,
        parity: "parity" in options ? String(options.parity) : "none",
        bufferSize: "bufferSize" in options ? Number(options.bufferSize) : 255,
        flowControl: "flowControl" in options ? String(options.flowControl) : "none",
      };
      if (!(o.baudRate > 0)) throw refuse("open", new TypeError("Requested baud rate must be greater than zero."));
      if (o.dataBits !== 7 && o.dataBits !== 8) throw refuse("open", new TypeError("Requested number of data bits must be 7 or 8."));
      if (o.stopBits !== 1 && o.stopBits !== 2) throw refuse("open", new TypeError("Requested number of stop bits must be 1 or 2."));
      if (!validParity.includes(o.parity)) throw refuse("open", new TypeError(`The provided value '${o.parity}' is not a valid enum value of type ParityType.`));
      if (!validFlow.includes(o.flowControl)) throw refuse("open", new TypeError(`The provided value '${o.flowControl}' is not a valid enum value of type FlowControlType.`));
      if (!(o.bufferSize > 0) || o.bufferSize > maxBufferSize) throw refuse("open", new TypeError("Requested buffer size is out of range."));
      const given = {};
      for (const k of ["baudRate", "dataBits", "stopBits", "parity", "bufferSize", "flowControl"])
        if (k in options) given[k] = options[k];
      note("open", { port: id, given, options: o });
      if (!this._present) {
        note("open-failed", { port: id, why: "the device is not there" });
        throw domError("NetworkError", "Failed to open serial port.");
      }
      this._state = "opening";
      this._options = o;
      this._early = [];
      const link = new DeviceServerLink(this._setup.url, (bytes) => this._received(bytes), () => this._lost("the device server closed the connection"));
      try {
        await link.connect();
        const baud = o.baudRate >>> 0;
        await link.command(SET_BAUDRATE, [(baud >>> 24) & 255, (baud >>> 16) & 255, (baud >>> 8) & 255, baud & 255]);
        await link.command(SET_DATASIZE, [o.dataBits]);
        await link.command(SET_PARITY, [PARITY[o.parity]]);
        await link.command(SET_STOPSIZE, [o.stopBits]);
        await link.command(SET_CONTROL, [o.flowControl === "hardware" ? CONTROL.hardwareFlow : CONTROL.noFlow]);
      } catch (error) {
        this._state = "closed";
        link.close();
        note("open-failed", { port: id, why: String(error && error.message) });
        throw domError("NetworkError", "Failed to open serial port.");
      }
      this._link = link;
      this._state = "opened";
      this._readable = null;
      this._writable = null;
      note("opened", { port: id });
    }

    get readable() {
      if (this._readable) return this._readable;
      if (this._state !== "opened" || !this._link || this._link.gone) return null;
      const port = this;
      const stream = new ReadableStream(
        {
          start(controller) {
            port._readController = controller;
            if (port._early.length) controller.enqueue(Uint8Array.from(port._early.splice(0)));
          },
          cancel() {
            // The standard: what is buffered is thrown away, and the stream
            // is let go; the next read of port.readable gives a new one.
            if (port._readable === stream) {
              port._readable = null;
              port._readController = null;
            }
            note("read-cancelled", { port: port._setup.id });
          },
        },
        { highWaterMark: this._options.bufferSize, size: (chunk) => chunk.length },
      );
      this._readable = stream;
      return stream;
    }

    get writable() {
      if (this._writable) return this._writable;
      if (this._state !== "opened" || !this._link || this._link.gone) return null;
      const port = this;
      const stream = new WritableStream(
        {
          start(controller) {
            port._writeController = controller;
          },
          write(chunk) {
            let bytes;
            if (chunk instanceof ArrayBuffer) bytes = new Uint8Array(chunk);
            else if (ArrayBuffer.isView(chunk)) bytes = new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength);
            else throw refuse("write", new TypeError("Can only write ArrayBuffer or ArrayBufferView."));
            if (!port._link || port._link.gone) throw domError("NetworkError", "The device has been lost.");
            port._link.sendData(bytes);
            port._written += bytes.length;
            note("write", { port: port._setup.id, n: bytes.length });
            for (const b of bytes) record.sent[port._setup.id].push(b);
          },
          close() {
            if (port._writable === stream) port._writable = null;
          },
          abort() {
            if (port._writable === stream) port._writable = null;
          },
        },
        { highWaterMark: this._options.bufferSize, size: (chunk) => chunk.byteLength || 1 },
      );
      this._writable = stream;
      return stream;
    }

    async setSignals(signals) {
      const id = this._setup.id;
      if (this._state !== "opened")
        throw refuse("setSignals", domError("InvalidStateError", "The port is closed."));
      const s = signals || {};
      const members = ["dataTerminalReady", "requestToSend", "break"].filter((m) => s[m] !== undefined);
      if (members.length === 0)
        throw refuse("setSignals", new TypeError("Signals dictionary must contain at least one member."));
      note("setSignals", { port: id, signals: Object.fromEntries(members.map((m) => [m, !!s[m]])) });
      if (!this._link || this._link.gone) throw domError("NetworkError", "The device has been lost.");
      try {
        if (s.dataTerminalReady !== undefined)
          await this._link.command(SET_CONTROL, [s.dataTerminalReady ? CONTROL.dtrOn : CONTROL.dtrOff]);
        if (s.requestToSend !== undefined)
          await this._link.command(SET_CONTROL, [s.requestToSend ? CONTROL.rtsOn : CONTROL.rtsOff]);
        if (s.break !== undefined) await this._link.command(SET_CONTROL, [s.break ? 5 : 6]);
      } catch (error) {
        throw domError("NetworkError", "Failed to set control signals.");
      }
    }

    async close() {
      const id = this._setup.id;
      if (this._state !== "opened")
        throw refuse("close", domError("InvalidStateError", "The port is already closed."));
      // As the standard's close: cancel the readable, abort the writable,
      // both of which fail on a stream that is still locked.
      const readable = this._readable;
      const writable = this._writable;
      this._state = "closing";
      try {
        await Promise.all([readable ? readable.cancel() : undefined, writable ? writable.abort() : undefined]);
      } catch (error) {
        this._state = "opened";
        throw refuse("close", error);
      }
      this._readable = null;
      this._writable = null;
      const link = this._link;
      this._link = null;
      if (link) await link.close();
      this._state = "closed";
      note("closed", { port: id });
    }

    _received(bytes) {
      note("read", { port: this._setup.id, n: bytes.length });
      for (const b of bytes) record.received[this._setup.id].push(b);
      const c = this._readController;
      if (c && this._readable) {
        try {
          c.enqueue(bytes);
        } catch (error) {
          // A stream already errored or cancelled takes nothing.
        }
      } else if (this._early.length + bytes.length <= this._options.bufferSize) {
        // Kept for the stream not yet asked for, as the system's buffer
        // keeps them; beyond the buffer's size they are lost.
        this._early.push(...bytes);
      }
    }

    // The line has gone: the streams fail with the standard's error.
    _lost(why) {
      note("lost", { port: this._setup.id, why });
      const error = domError("NetworkError", "The device has been lost.");
      if (this._readController) {
        try {
          this._readController.error(error);
        } catch (e) {
          // Already closed.
        }
      }
      if (this._writeController) {
        try {
          this._writeController.error(error);
        } catch (e) {
          // Already closed.
        }
      }
      this._readable = null;
      this._readController = null;
      this._writable = null;
      this._writeController = null;
    }

    // The adapter pulled out: the streams fail, the port leaves getPorts(),
    // and "disconnect" is fired at the port and at navigator.serial with the
    // port as its target.
    _unplug() {
      this._present = false;
      this._lost("unplugged");
      if (this._link) {
        const link = this._link;
        link.onGone = () => {};
        link.close();
      }
      this._fire("disconnect");
    }

    // The adapter plugged in (again): the port is there, and "connect" is
    // fired as "disconnect" is.
    _plug() {
      this._present = true;
      this._fire("connect");
    }

    // The event at the port, then at navigator.serial (where the standard's
    // event arrives by bubbling), there with the port as its target.
    _fire(kind) {
      note(kind, { port: this._setup.id });
      this.dispatchEvent(new Event(kind, { bubbles: true }));
      const atSerial = new Event(kind, { bubbles: true });
      Object.defineProperty(atSerial, "target", { value: this });
      this._serial.dispatchEvent(atSerial);
    }
  }

  class StandInSerial extends ConnectEvents {
    get [Symbol.toStringTag]() {
      return "Serial";
    }

    async getPorts() {
      const list = ports.filter((p) => p._setup.allowed && p._present);
      note("getPorts", { ports: list.map((p) => p._setup.id) });
      return list;
    }
  }

  const serial = new StandInSerial();
  const ports = (config.ports || []).map((setup) => new StandInSerialPort({ ...setup }, serial));
  for (const p of ports) {
    record.sent[p._setup.id] = [];
    record.received[p._setup.id] = [];
  }
  let chooser = config.chooser === undefined ? null : config.chooser;

  if (config.realm === "page") {
    // The chooser: only within a user gesture, as the standard asks.
    serial.requestPort = async function requestPort(options) {
      const filters = (options && options.filters) || [];
      for (const f of filters) {
        if (f.usbProductId !== undefined && f.usbVendorId === undefined)
          throw refuse("requestPort", new TypeError("A filter containing a usbProductId must also contain a usbVendorId."));
      }
      if (!navigator.userActivation || !navigator.userActivation.isActive)
        throw refuse("requestPort", domError("SecurityError", "Must be handling a user gesture to show a permission request."));
      const chosen = ports.find((p) => p._setup.id === chooser && p._present);
      note("requestPort", { chosen: chosen ? chosen._setup.id : null });
      if (!chosen) throw domError("NotFoundError", "No port selected by the user.");
      chosen._setup.allowed = true;
      return chosen;
    };
  }

  Object.defineProperty(navProto, "serial", {
    configurable: true,
    enumerable: true,
    get() {
      return serial;
    },
  });

  const byId = (id) => {
    const p = ports.find((x) => x._setup.id === id);
    if (!p) throw new Error(`no port ${id}`);
    return p;
  };
  record.unplug = (id) => byId(id)._unplug();
  record.plug = (id) => byId(id)._plug();
  record.setChooser = (id) => {
    chooser = id;
  };
  record.written = (id) => byId(id)._written;
  record.state = (id) => byId(id)._state;
  note("installed", { ports: ports.map((p) => p._setup.id) });
})
