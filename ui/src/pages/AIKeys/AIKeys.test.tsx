import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import toast, { Toaster } from "react-hot-toast";
import { MemoryRouter } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setPageChannel } from "../../platform";
import { FakeChannel } from "../../test/fakeChannel";
import { DB_NAME, DB_SCHEMA, DB_VERSION } from "../../store/schema";
import { openDatabase } from "../../store/useIndexedDB";
import { AIKeyManagementPage } from "./AIKeyManagementPage";
import { WAIT } from "../../test/deadlines";


const GEMINI = { id: 100, name: "Gem", provider: "gemini", model: "gemini-2.0-flash", createdAt: "2025-01-01T10:00:00.000Z" };
const LOCAL = {
  id: 50, name: "Local", provider: "custom", baseUrl: "http://127.0.0.1:9/v1", model: "m-chat",
  createdAt: "2024-06-01T00:00:00.000Z", apiKey: "sk-old-clear",
};

async function store(action: "put" | "getAll", records: unknown[] = []): Promise<unknown[]> {
  const db = await openDatabase(DB_NAME, DB_VERSION, DB_SCHEMA);
  try {
    return await new Promise((resolve, reject) => {
      const tx = db.transaction("aiCredentials", "readwrite");
      const s = tx.objectStore("aiCredentials");
      let all: unknown[] = [];
      if (action === "put") for (const r of records) s.put(r);
      else s.getAll().onsuccess = (e) => (all = (e.target as IDBRequest).result);
      tx.oncomplete = () => resolve(all);
      tx.onerror = () => reject(tx.error);
    });
  } finally {
    db.close();
  }
}

let channel: FakeChannel;
let keyring: Map<string, string>;

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  keyring = new Map();
  channel = new FakeChannel()
    .on("ai_store_key", (a) => void keyring.set(a.credentialId as string, a.key as string))
    .on("ai_read_key", (a) => keyring.get(a.credentialId as string) ?? Promise.reject("no secret stored"))
    .on("ai_delete_key", (a) => void keyring.delete(a.credentialId as string))
    .on("ai_list_models", () => ["m-chat", "text-embedding-3", "a-model"]);
  setPageChannel(channel);
});
afterEach(() => {
  setPageChannel(null);
  vi.restoreAllMocks();
});

function renderPage() {
  render(
    <MemoryRouter>
      <AIKeyManagementPage />
      <Toaster />
    </MemoryRouter>,
  );
}

const rowNames = () => Array.from(document.querySelectorAll("tbody tr td:first-child")).map((td) => td.textContent);

describe("AI key management", () => {
  it("lists records by id, moves a clear-text key into the keyring, and tags providers", async () => {
    await store("put", [GEMINI, LOCAL]);
    renderPage();
    await waitFor(() => expect(rowNames()).toEqual(["Local", "Gem"]), WAIT);
    expect(keyring.get("50")).toBe("sk-old-clear");
    await waitFor(async () => expect(JSON.stringify(await store("getAll"))).not.toContain("sk-old-clear"), WAIT);
    expect(screen.getByText("OpenAI Compatible").className).toContain("blue");
    expect(screen.getByText("Google Gemini").className).toContain("purple");
  });

  it("deleting the last credential removes its secret and shows the empty state", async () => {
    await store("put", [{ ...GEMINI }]);
    keyring.set("100", "sk-gem");
    renderPage();
    fireEvent.click(await screen.findByText("Delete", undefined, WAIT));
    fireEvent.click(await screen.findByText("OK", undefined, WAIT));
    expect(await screen.findByText("No AI credentials yet", undefined, WAIT)).toBeTruthy();
    expect(await screen.findByText("Credential deleted", undefined, WAIT)).toBeTruthy();
    expect(keyring.size).toBe(0);
    expect(await store("getAll")).toEqual([]);
  });

  it("a key the keyring cannot remove fails the deletion and keeps the record and the key", async () => {
    await store("put", [{ ...GEMINI }]);
    keyring.set("100", "sk-gem");
    channel.on("ai_delete_key", () => Promise.reject('delete secret "100": the keyring is locked'));
    act(() => toast.remove()); // toasts of earlier cases
    renderPage();
    fireEvent.click(await screen.findByText("Delete", undefined, WAIT));
    fireEvent.click(await screen.findByText("OK", undefined, WAIT));
    expect(await screen.findByText("Failed to delete", undefined, WAIT)).toBeTruthy();
    expect(screen.queryByText("Credential deleted")).toBeNull();
    expect(rowNames()).toEqual(["Gem"]);
    expect(await store("getAll")).toEqual([GEMINI]);
    expect(keyring.get("100")).toBe("sk-gem");
  });

  it("editing fills the key from the keyring, requires a passing test chat, and keeps id and createdAt", async () => {
    const { apiKey: _drop, ...stored } = LOCAL;
    void _drop;
    await store("put", [stored]);
    keyring.set("50", "sk-local");
    channel.on("ai_test_chat", () => Promise.reject("API Error: 401 Unauthorized"));
    renderPage();
    fireEvent.click(await screen.findByText("Edit", undefined, WAIT));
    expect(await screen.findByText("Edit AI Credential", undefined, WAIT)).toBeTruthy();
    await waitFor(() => expect(channel.names()).toContain("ai_list_models"), WAIT);
    expect(channel.commandCalls().find((c) => c.name === "ai_list_models")!.args).toEqual({
      provider: "custom", key: "sk-local", baseUrl: "http://127.0.0.1:9/v1",
    });

    fireEvent.change(screen.getByPlaceholderText("e.g., Prod LLM, Personal Key"), { target: { value: "Renamed" } });
    fireEvent.change(screen.getByPlaceholderText("Paste your API key"), { target: { value: "sk-new" } });
    await act(async () => void fireEvent.click(screen.getByText("Save")));
    expect(await screen.findByText("API Error: 401 Unauthorized", undefined, WAIT)).toBeTruthy();
    expect(keyring.get("50")).toBe("sk-local");
    expect((await store("getAll"))[0]).toMatchObject({ name: "Local" });

    channel.on("ai_test_chat", () => ({ success: true }));
    await act(async () => void fireEvent.click(screen.getByText("Save")));
    expect(await screen.findByText("AI credential updated.", undefined, WAIT)).toBeTruthy();
    await waitFor(() => expect(rowNames()).toEqual(["Renamed"]), WAIT);
    expect(await store("getAll")).toEqual([{ ...stored, name: "Renamed" }]);
    expect(keyring.get("50")).toBe("sk-new");
    const test = channel.commandCalls().filter((c) => c.name === "ai_test_chat").pop()!;
    expect(test.args).toEqual({ provider: "custom", key: "sk-new", model: "m-chat", baseUrl: "http://127.0.0.1:9/v1" });
  });

  it("a stored model no longer offered empties the field, and saving then fails validation", async () => {
    await store("put", [{ ...GEMINI }]);
    keyring.set("100", "sk-gem");
    renderPage();
    fireEvent.click(await screen.findByText("Edit", undefined, WAIT));
    await waitFor(() => expect(screen.queryByTitle("gemini-2.0-flash")).toBeNull(), WAIT);
    await act(async () => void fireEvent.click(await screen.findByText("Save")));
    expect(await screen.findByText("Select a model", { selector: ".ant-form-item-explain-error" }, WAIT)).toBeTruthy();
    expect(channel.names()).not.toContain("ai_test_chat");
  });
});
