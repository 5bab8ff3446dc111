import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DB_NAME, DB_SCHEMA, DB_VERSION, LocalStoreSchema } from "./schema";
import { NOT_INITIALIZED, openDatabase, useIndexedDB } from "./useIndexedDB";

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

async function openStore() {
  const hook = renderHook(() => useIndexedDB(DB_NAME, DB_VERSION, DB_SCHEMA));
  await waitFor(() => expect(hook.result.current.isLoading).toBe(false));
  return hook;
}

// Builds an older database by hand, as an earlier version of the app left it.
function seedOldDatabase(version: number, build: (db: IDBDatabase) => void): Promise<void> {
  return new Promise((resolve, reject) => {
    const req = indexedDB.open(DB_NAME, version);
    req.onupgradeneeded = () => build(req.result);
    req.onsuccess = () => {
      req.result.close();
      resolve();
    };
    req.onerror = () => reject(req.error);
  });
}

describe("before the database is open", () => {
  it("reads answer empty and writes reject with \"Database not initialized\"", async () => {
    const { result, unmount } = renderHook(() => useIndexedDB(DB_NAME, DB_VERSION, DB_SCHEMA));
    const first = result.current;
    expect(first.isLoading).toBe(true);
    await expect(first.getAll("connections")).resolves.toEqual([]);
    await expect(first.getByKey("connections", 1)).resolves.toBeNull();
    for (const write of [() => first.put("connections", { id: 1 }), () => first.remove("connections", 1), () => first.clear("connections")]) {
      await expect(write()).rejects.toThrow(NOT_INITIALIZED);
    }
    unmount();
  });
});

describe("schema", () => {
  it("creates the five stores of a fresh database with their key paths and no indexes", async () => {
    const { result, unmount } = await openStore();
    const db = result.current.db!;
    expect(db.name).toBe("Morbrook");
    expect(db.version).toBe(6);
    expect(Array.from(db.objectStoreNames).sort()).toEqual(Object.keys(LocalStoreSchema.stores).sort());
    const tx = db.transaction(Array.from(db.objectStoreNames), "readonly");
    for (const [name, spec] of Object.entries(LocalStoreSchema.stores)) {
      const store = tx.objectStore(name);
      expect([name, store.keyPath, store.autoIncrement, store.indexNames.length]).toEqual([name, spec.keyPath, false, 0]);
    }
    unmount();
  });

  it("upgrades a version-5 database: keeps its records and its own key path, adds the missing stores", async () => {
    await seedOldDatabase(5, (db) => {
      const c = db.createObjectStore("connections", { keyPath: "id" });
      c.put({ id: 1700000000000, serverName: "web", ipAddress: "10.0.0.1", username: "root" });
      // an older layout of a store that the schema declares differently
      db.createObjectStore("sequences", { keyPath: "key" }).put({ key: "s1", steps: [] });
    });
    const { result, unmount } = await openStore();
    const db = result.current.db!;
    expect(db.version).toBe(6);
    expect(db.objectStoreNames.contains("my_addons")).toBe(true);
    expect(db.objectStoreNames.contains("aiChatHistory")).toBe(true);
    expect(db.transaction("sequences").objectStore("sequences").keyPath).toBe("key");
    await expect(result.current.getAll("connections")).resolves.toEqual([
      { id: 1700000000000, serverName: "web", ipAddress: "10.0.0.1", username: "root" },
    ]);
    await expect(result.current.getAll("my_addons")).resolves.toEqual([]);
    unmount();
  });

  it("fails to open a database stored at a higher version and reports it", async () => {
    await seedOldDatabase(7, (db) => db.createObjectStore("connections", { keyPath: "id" }));
    const { result, unmount } = await openStore();
    expect(result.current.db).toBeNull();
    expect(result.current.error).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("IndexedDB error:", expect.anything());
    await expect(result.current.getAll("connections")).resolves.toEqual([]);
    await expect(result.current.put("connections", { id: 1 })).rejects.toThrow(NOT_INITIALIZED);
    unmount();
  });
});

describe("operations", () => {
  it("puts, reads in key order, replaces by key, removes and clears", async () => {
    const { result, unmount } = await openStore();
    const s = result.current;
    await expect(s.put("connections", { id: 3, ipAddress: "c" })).resolves.toBe(3);
    await s.put("connections", { id: 1, ipAddress: "a" });
    await s.put("connections", { id: 3, ipAddress: "c2" });
    expect((await s.getAll<{ id: number }>("connections")).map((r) => r.id)).toEqual([1, 3]);
    await expect(s.getByKey("connections", 3)).resolves.toEqual({ id: 3, ipAddress: "c2" });
    await expect(s.remove("connections", 99)).resolves.toBeUndefined();
    await s.remove("connections", 1);
    await s.clear("connections");
    await expect(s.getAll("connections")).resolves.toEqual([]);
    unmount();
  });

  it.each([
    { name: "a missing key", key: 8 as IDBValidKey, expected: undefined },
    { name: "a text key for a number", key: "5" as IDBValidKey, expected: undefined },
    { name: "the number itself", key: 5 as IDBValidKey, expected: { id: 5 } },
  ])("getByKey with $name", async ({ key, expected }) => {
    const { result, unmount } = await openStore();
    await result.current.put("connections", { id: 5 });
    await expect(result.current.getByKey("connections", key)).resolves.toEqual(expected);
    unmount();
  });

  it.each([
    { name: "an unknown store", run: (s: ReturnType<typeof useIndexedDB>) => s.getAll("nope") },
    { name: "a record without its key", run: (s: ReturnType<typeof useIndexedDB>) => s.put("connections", { name: "x" }) },
    { name: "a key that is not a key (NaN)", run: (s: ReturnType<typeof useIndexedDB>) => s.getByKey("connections", Number("abc")) },
  ])("rejects $name", async ({ run }) => {
    const { result, unmount } = await openStore();
    await expect(run(result.current)).rejects.toBeTruthy();
    unmount();
  });

  it("rejects a write whose transaction aborts after the request succeeded, and keeps nothing", async () => {
    const { result, unmount } = await openStore();
    const db = result.current.db!;
    const realTransaction = db.transaction.bind(db);
    const spy = vi.spyOn(db, "transaction").mockImplementation(((names: string | string[], mode?: IDBTransactionMode) => {
      const tx = realTransaction(names, mode);
      const realStore = tx.objectStore.bind(tx);
      tx.objectStore = (name: string) => {
        const store = realStore(name);
        const realPut = store.put.bind(store);
        store.put = (value: unknown, key?: IDBValidKey) => {
          const request = realPut(value, key);
          request.addEventListener("success", () => tx.abort());
          return request;
        };
        return store;
      };
      return tx;
    }) as typeof db.transaction);
    await expect(result.current.put("connections", { id: 1 })).rejects.toBeTruthy();
    spy.mockRestore();
    await expect(result.current.getByKey("connections", 1)).resolves.toBeUndefined();
    unmount();
  });
});

describe("lifecycle", () => {
  it("closes its connection when another one asks for a newer version, so the upgrade is not blocked", async () => {
    const { result, unmount } = await openStore();
    expect(result.current.db).not.toBeNull();
    const newer = await openDatabase(DB_NAME, 7, { ...DB_SCHEMA, extra: { keyPath: "id" } });
    expect(newer.version).toBe(7);
    expect(newer.objectStoreNames.contains("extra")).toBe(true);
    newer.close();
    unmount();
  });

  it("closes the database on unmount", async () => {
    const { result, unmount } = await openStore();
    const db = result.current.db!;
    const close = vi.spyOn(db, "close");
    unmount();
    expect(close).toHaveBeenCalled();
  });
});
