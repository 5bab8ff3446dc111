// Opens the local database for the life of a component and offers five
// operations, each one request in one transaction on one store.
//
// Reads resolve with the request's result. Writes resolve only when their
// transaction has committed and reject when it aborts, so a write that is
// rolled back (quota, a closing connection) is never reported as saved.

import { useCallback, useEffect, useRef, useState } from "react";
import type { StoreSchema } from "./schema";

export const NOT_INITIALIZED = "Database not initialized";

/** Creates the stores of `schema` that the database lacks, in the schema's order. */
export function applySchema(db: IDBDatabase, schema: StoreSchema): void {
  for (const [name, spec] of Object.entries(schema)) {
    if (db.objectStoreNames.contains(name)) continue;
    const store = db.createObjectStore(name, { keyPath: spec.keyPath, autoIncrement: false });
    for (const index of spec.indexes ?? []) store.createIndex(index.name, index.keyPath, index.options);
  }
}

/** Opens (creating or upgrading) the database. */
export function openDatabase(name: string, version: number, schema: StoreSchema): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    let request: IDBOpenDBRequest;
    try {
      request = indexedDB.open(name, version);
    } catch (e) {
      reject(e);
      return;
    }
    request.onupgradeneeded = () => applySchema(request.result, schema);
    request.onsuccess = () => {
      const db = request.result;
      // Another connection (a newer page version) wants to upgrade: let it.
      db.onversionchange = () => db.close();
      resolve(db);
    };
    request.onerror = () => reject(request.error);
    request.onblocked = () => console.warn("[useIndexedDB] Opening is waiting for other connections to close");
  });
}

function readRequest<T>(db: IDBDatabase, store: string, make: (s: IDBObjectStore) => IDBRequest): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    try {
      const tx = db.transaction(store, "readonly");
      const request = make(tx.objectStore(store));
      request.onsuccess = () => resolve(request.result as T);
      request.onerror = () => reject(request.error);
    } catch (e) {
      reject(e);
    }
  });
}

function writeRequest<T>(db: IDBDatabase, store: string, make: (s: IDBObjectStore) => IDBRequest): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    try {
      const tx = db.transaction(store, "readwrite");
      const request = make(tx.objectStore(store));
      let failure: unknown = null;
      request.onerror = () => {
        failure = request.error;
      };
      tx.oncomplete = () => resolve(request.result as T);
      tx.onabort = () => reject(failure ?? tx.error ?? new Error("transaction aborted"));
      tx.onerror = () => {
        failure = failure ?? tx.error;
      };
    } catch (e) {
      reject(e);
    }
  });
}

export interface IndexedDBBinding {
  db: IDBDatabase | null;
  error: unknown;
  isLoading: boolean;
  getAll: <T = unknown>(store: string) => Promise<T[]>;
  getByKey: <T = unknown>(store: string, key: IDBValidKey) => Promise<T | undefined | null>;
  put: (store: string, record: unknown) => Promise<IDBValidKey>;
  remove: (store: string, key: IDBValidKey) => Promise<void>;
  clear: (store: string) => Promise<void>;
}

export function useIndexedDB(name: string, version: number, schema: StoreSchema): IndexedDBBinding {
  const [db, setDb] = useState<IDBDatabase | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [isLoading, setIsLoading] = useState(true);
  const dbRef = useRef<IDBDatabase | null>(null);
  // Only the first render's arguments count.
  const args = useRef({ name, version, schema });

  useEffect(() => {
    let unmounted = false;
    const { name: n, version: v, schema: s } = args.current;
    openDatabase(n, v, s).then(
      (opened) => {
        if (unmounted) {
          opened.close();
          return;
        }
        dbRef.current = opened;
        setDb(opened);
        setIsLoading(false);
      },
      (err) => {
        if (unmounted) return;
        console.error("IndexedDB error:", err);
        setError(err);
        setIsLoading(false);
      },
    );
    return () => {
      unmounted = true;
      dbRef.current?.close();
      dbRef.current = null;
    };
  }, []);

  const getAll = useCallback(
    <T,>(store: string): Promise<T[]> =>
      db ? readRequest<T[]>(db, store, (s) => s.getAll()) : Promise.resolve([]),
    [db],
  );
  const getByKey = useCallback(
    <T,>(store: string, key: IDBValidKey): Promise<T | undefined | null> =>
      db ? readRequest<T | undefined>(db, store, (s) => s.get(key)) : Promise.resolve(null),
    [db],
  );
  const put = useCallback(
    (store: string, record: unknown): Promise<IDBValidKey> =>
      db ? writeRequest<IDBValidKey>(db, store, (s) => s.put(record)) : Promise.reject(new Error(NOT_INITIALIZED)),
    [db],
  );
  const remove = useCallback(
    (store: string, key: IDBValidKey): Promise<void> =>
      db
        ? writeRequest<undefined>(db, store, (s) => s.delete(key)).then(() => undefined)
        : Promise.reject(new Error(NOT_INITIALIZED)),
    [db],
  );
  const clear = useCallback(
    (store: string): Promise<void> =>
      db
        ? writeRequest<undefined>(db, store, (s) => s.clear()).then(() => undefined)
        : Promise.reject(new Error(NOT_INITIALIZED)),
    [db],
  );

  return { db, error, isLoading, getAll, getByKey, put, remove, clear };
}
