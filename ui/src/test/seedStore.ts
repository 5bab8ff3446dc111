import { DB_NAME, DB_SCHEMA, DB_VERSION } from "../store/schema";
import { openDatabase } from "../store/useIndexedDB";

/** Puts `records` into the store `store` of the interface's database and closes it again. */
export async function seedStore(store: string, records: object[]): Promise<void> {
  const db = await openDatabase(DB_NAME, DB_VERSION, DB_SCHEMA);
  await new Promise<void>((resolve, reject) => {
    const tx = db.transaction(store, "readwrite");
    for (const r of records) tx.objectStore(store).put(r);
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
  });
  db.close();
}
