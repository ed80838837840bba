// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The history of updates kept by the browser (IndexedDB): one record a
// line, each line as the programs write it to history.jsonl (the module
// makes the lines). Where the browser keeps nothing (storage turned off,
// a private window that refuses it), the lines of this visit are kept in
// memory only.

const dbName = "korvanelle-update";
const storeName = "history";
// As the programs' history file: the newest records are kept.
const maxRecords = 10000;

function request(r) {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

export class HistoryStore {
  constructor() {
    this.db = null;
    this.memory = [];
  }

  async open() {
    try {
      const r = indexedDB.open(dbName, 1);
      r.onupgradeneeded = () => r.result.createObjectStore(storeName, { autoIncrement: true });
      this.db = await request(r);
    } catch (error) {
      this.db = null;
    }
  }

  // Every line, oldest first.
  async lines() {
    if (!this.db) return this.memory.slice();
    try {
      const store = this.db.transaction(storeName, "readonly").objectStore(storeName);
      const all = await request(store.getAll());
      return all.filter((line) => typeof line === "string");
    } catch (error) {
      return this.memory.slice();
    }
  }

  async add(line) {
    this.memory.push(line);
    if (!this.db) return;
    try {
      const tx = this.db.transaction(storeName, "readwrite");
      const store = tx.objectStore(storeName);
      store.add(line);
      const count = await request(store.count());
      if (count > maxRecords) {
        // The oldest go, by key order.
        const keys = await request(store.getAllKeys(null, count - maxRecords));
        for (const key of keys) store.delete(key);
      }
      await new Promise((resolve) => {
        tx.oncomplete = resolve;
        tx.onerror = resolve;
        tx.onabort = resolve;
      });
    } catch (error) {
      // Kept in memory for this visit.
    }
  }
}
