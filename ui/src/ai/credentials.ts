// Credential rules shared by the key pages and the agent panel. The API key
// lives in protected storage (the core's keyring commands), keyed by the
// credential's id; the IndexedDB record never holds it.

import { commands } from "../platform";
import type { AICredential, AIProvider } from "./types";
import { AI_CREDENTIALS_STORE } from "./types";

export const PROVIDERS: Array<{ label: string; value: AIProvider }> = [
  { label: "OpenAI", value: "openai" },
  { label: "Google Gemini", value: "gemini" },
  { label: "OpenAI Compatible", value: "custom" },
];

export function providerLabel(provider: string): string {
  return PROVIDERS.find((p) => p.value === provider)?.label ?? provider;
}

const NON_CHAT_WORDS = ["embedding", "tts", "whisper", "audio", "image", "imagen", "veo", "lyria", "clip"];

export function isChatModel(id: string): boolean {
  const lower = id.toLowerCase();
  return !NON_CHAT_WORDS.some((w) => lower.includes(w));
}

/** Each chat model once (first wins), in plain character-code order. */
export function prepareModelList(ids: unknown): string[] {
  const list = Array.isArray(ids) ? ids.filter((x): x is string => typeof x === "string") : [];
  const unique = Array.from(new Set(list)).filter(isChatModel);
  return unique.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export const SAVE_FALLBACK = "Validation failed. Check API key/model.";

/** Toast text of a failed save: the text itself, else `error.message`, else `message`, else the fallback. */
export function saveFailureText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e && typeof e === "object") {
    const inner = (e as { error?: { message?: unknown } }).error;
    if (inner && typeof inner.message === "string" && inner.message) return inner.message;
    const own = (e as { message?: unknown }).message;
    if (typeof own === "string" && own) return own;
  }
  return SAVE_FALLBACK;
}

const keyId = (id: number) => String(id);

export async function readApiKey(id: number): Promise<string> {
  const key = await commands.ai_read_key({ credentialId: keyId(id) });
  return typeof key === "string" ? key : "";
}

export interface CredentialStore {
  put(store: string, record: unknown): Promise<unknown>;
  remove(store: string, key: IDBValidKey): Promise<void>;
}

/**
 * Stores the key, then the record without it. A failed record write puts the
 * previous key back (an edit) or removes the new one, so no key is orphaned or lost.
 */
export async function storeCredential(db: CredentialStore, record: AICredential, apiKey: string, isEdit: boolean): Promise<void> {
  let previous: string | null = null;
  if (isEdit) previous = await readApiKey(record.id).catch(() => null);
  await commands.ai_store_key({ credentialId: keyId(record.id), key: apiKey });
  try {
    await db.put(AI_CREDENTIALS_STORE, withoutKey(record));
  } catch (e) {
    const undo = previous
      ? commands.ai_store_key({ credentialId: keyId(record.id), key: previous })
      : commands.ai_delete_key({ credentialId: keyId(record.id) });
    await undo.catch((u) => console.error("Undoing the key write failed:", u));
    throw e;
  }
}

/**
 * Removes the key, then the record. A key that cannot be removed fails the
 * deletion and keeps the record, so the secret is never left behind unseen.
 */
export async function deleteCredential(db: CredentialStore, id: number): Promise<void> {
  await commands.ai_delete_key({ credentialId: keyId(id) });
  await db.remove(AI_CREDENTIALS_STORE, id);
}

export function withoutKey<T extends object>(record: T): Omit<T, "apiKey"> {
  const copy = { ...record } as T & { apiKey?: unknown };
  delete copy.apiKey;
  return copy;
}

/**
 * Records written by older versions held the key: move it into protected
 * storage and rewrite the record without it. A record whose key cannot be
 * moved (no keyring) is left as it is, so the key is not lost.
 */
export async function migrateCredentials(db: CredentialStore, records: unknown): Promise<AICredential[]> {
  const list = (Array.isArray(records) ? records : []) as Array<AICredential & { apiKey?: unknown }>;
  const out: AICredential[] = [];
  for (const r of list) {
    if (typeof r.apiKey === "string" && r.apiKey) {
      try {
        await commands.ai_store_key({ credentialId: keyId(r.id), key: r.apiKey });
        await db.put(AI_CREDENTIALS_STORE, withoutKey(r));
      } catch (e) {
        console.error("Moving a stored key into the keyring failed:", typeof e === "string" ? e : "error");
      }
    }
    out.push(withoutKey(r) as AICredential);
  }
  return out;
}

export interface ModelLoadState {
  options?: string[];
  loading: boolean;
  failed?: boolean;
}

/**
 * Model list loads of the credential dialog: one per change of provider or key;
 * only the latest applies, and a change or closing makes older ones stale.
 */
export class ModelLoader {
  private generation = 0;

  constructor(private apply: (state: ModelLoadState) => void) {}

  change(provider: string, apiKey: string, baseUrl: string | undefined): Promise<void> {
    const generation = ++this.generation;
    if (!provider || !apiKey || (provider === "custom" && !baseUrl)) {
      this.apply({ loading: false });
      return Promise.resolve();
    }
    const bridge = typeof window !== "undefined" ? window.aiBridge : undefined;
    if (!bridge) {
      console.warn("aiBridge not available in window.");
      return Promise.resolve();
    }
    this.apply({ loading: true });
    return bridge.listModels({ provider, apiKey, baseUrl: baseUrl || undefined }).then(
      (ids) => {
        if (generation === this.generation) this.apply({ options: prepareModelList(ids), loading: false });
      },
      (e) => {
        console.error("Failed to list models:", e);
        if (generation === this.generation) this.apply({ options: [], loading: false, failed: true });
      },
    );
  }

  close(): void {
    this.generation += 1;
  }
}
