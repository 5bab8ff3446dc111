// The page's local database: everything the user saves lives here.

export interface IndexSpec {
  name: string;
  keyPath: string | string[];
  options?: IDBIndexParameters;
}

export interface StoreSpec {
  keyPath: string;
  indexes?: IndexSpec[];
}

export type StoreSchema = Record<string, StoreSpec>;

export const LocalStoreSchema = {
  name: "Morbrook",
  version: 6,
  // Created in this order when missing; an existing store is never changed.
  stores: {
    connections: { keyPath: "id" },
    aiCredentials: { keyPath: "id" },
    aiChatHistory: { keyPath: "instanceId" },
    sequences: { keyPath: "id" },
    my_addons: { keyPath: "id" },
  } satisfies StoreSchema,
} as const;

export const DB_NAME = LocalStoreSchema.name;
export const DB_VERSION = LocalStoreSchema.version;
export const DB_SCHEMA: StoreSchema = LocalStoreSchema.stores;

export type StoreName = keyof typeof LocalStoreSchema.stores;

/** One saved server. */
export interface SavedConnection {
  id: number;
  serverName?: string;
  ipAddress: string;
  username: string;
  connectionType?: string;
  pemKeyPath?: string | null;
  [key: string]: unknown;
}
