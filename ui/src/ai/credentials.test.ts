import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setPageChannel } from "../platform";
import { deferred, FakeChannel, flush } from "../test/fakeChannel";
import "./chatBridge";
import {
  migrateCredentials, ModelLoader, prepareModelList, saveFailureText, storeCredential, type ModelLoadState,
} from "./credentials";
import type { AICredential } from "./types";

let channel: FakeChannel;
beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  channel = new FakeChannel();
  setPageChannel(channel);
});
afterEach(() => {
  setPageChannel(null);
  vi.restoreAllMocks();
});

function memoryStore(failPut = false) {
  const rows = new Map<unknown, unknown>();
  return {
    rows,
    put: async (_s: string, r: unknown) => {
      if (failPut) throw new Error("QuotaExceededError");
      rows.set((r as { id: number }).id, r);
      return (r as { id: number }).id;
    },
    remove: async (_s: string, k: IDBValidKey) => void rows.delete(k),
  };
}

const rec: AICredential = { id: 42, name: "n", provider: "openai", model: "gpt", createdAt: "2025-01-01T00:00:00.000Z" };

it("prepares the model list: each chat model once, sorted by character code", () => {
  expect(
    prepareModelList(["gpt-b", "text-embedding-3", "gpt-a", "gpt-b", "TTS-1", "whisper-1", "Zeta", "dall-e-image", "veo-2", "gpt-4o-audio", 5]),
  ).toEqual(["Zeta", "gpt-a", "gpt-b"]);
  expect(prepareModelList(null)).toEqual([]);
});

it.each([
  ["API Error: 401 invalid key", "API Error: 401 invalid key"],
  [{ error: { message: "inner" }, message: "outer" }, "inner"],
  [new Error("own"), "own"],
  [{}, "Validation failed. Check API key/model."],
  [undefined, "Validation failed. Check API key/model."],
])("save failure text of %j", (e, text) => {
  expect(saveFailureText(e)).toBe(text);
});

describe("key storage", () => {
  it("stores the key in the keyring and a record without it", async () => {
    const db = memoryStore();
    await storeCredential(db, { ...rec, apiKey: "sk-1" } as AICredential, "sk-1", false);
    expect(channel.commandCalls()).toEqual([{ name: "ai_store_key", args: { credentialId: "42", key: "sk-1" } }]);
    expect(db.rows.get(42)).toEqual(rec);
  });

  it("a failed record write removes a new key, or restores the previous one on edit", async () => {
    await expect(storeCredential(memoryStore(true), rec, "sk-new", false)).rejects.toThrow("QuotaExceededError");
    expect(channel.names()).toEqual(["ai_store_key", "ai_delete_key"]);
    channel.calls = [];
    channel.on("ai_read_key", () => "sk-old");
    await expect(storeCredential(memoryStore(true), rec, "sk-new", true)).rejects.toThrow();
    expect(channel.commandCalls().map((c) => [c.name, c.args.key])).toEqual([
      ["ai_read_key", undefined], ["ai_store_key", "sk-new"], ["ai_store_key", "sk-old"],
    ]);
  });

  it("a keyring failure stores nothing", async () => {
    const db = memoryStore();
    channel.on("ai_store_key", () => Promise.reject("protected storage is not available"));
    await expect(storeCredential(db, rec, "sk", false)).rejects.toBe("protected storage is not available");
    expect(db.rows.size).toBe(0);
  });

  it("moves keys of old records into the keyring; keeps a record whose key cannot move", async () => {
    const db = memoryStore();
    const old = [{ ...rec, apiKey: "sk-old" }, { ...rec, id: 43 }];
    expect(await migrateCredentials(db, old)).toEqual([rec, { ...rec, id: 43 }]);
    expect(channel.commandCalls()).toEqual([{ name: "ai_store_key", args: { credentialId: "42", key: "sk-old" } }]);
    expect(db.rows.get(42)).toEqual(rec);

    const db2 = memoryStore();
    channel.on("ai_store_key", () => Promise.reject("no keyring"));
    await migrateCredentials(db2, [{ ...rec, apiKey: "sk-old" }]);
    expect(db2.rows.size).toBe(0);
  });
});

describe("model loads", () => {
  it("applies only the latest load; closing makes a load stale", async () => {
    const answers = [deferred<string[]>(), deferred<string[]>(), deferred<string[]>()];
    let n = 0;
    channel.on("ai_list_models", () => answers[n++].promise);
    const states: ModelLoadState[] = [];
    const loader = new ModelLoader((s) => states.push(s));
    const first = loader.change("openai", "s", undefined);
    const second = loader.change("openai", "sk", undefined);
    await flush();
    answers[1].resolve(["new"]);
    await second;
    answers[0].resolve(["old"]);
    await first;
    expect(states.filter((s) => s.options)).toEqual([{ options: ["new"], loading: false }]);

    const third = loader.change("openai", "sk2", undefined);
    loader.close();
    answers[2].reject("API Error");
    await third;
    expect(states.filter((s) => s.failed)).toEqual([]);
  });

  it("a custom provider loads only with a base URL; a failure empties the options", async () => {
    channel.on("ai_list_models", () => Promise.reject("API Error: 401"));
    const states: ModelLoadState[] = [];
    const loader = new ModelLoader((s) => states.push(s));
    await loader.change("custom", "sk", "");
    expect(channel.names()).toEqual([]);
    await loader.change("custom", "sk", "http://127.0.0.1:9/v1");
    expect(channel.commandCalls()[0].args).toEqual({ provider: "custom", key: "sk", baseUrl: "http://127.0.0.1:9/v1" });
    expect(states[states.length - 1]).toEqual({ options: [], loading: false, failed: true });
  });
});
