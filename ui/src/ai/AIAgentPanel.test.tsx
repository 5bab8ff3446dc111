import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router-dom";
import { VirtuosoMockContext } from "react-virtuoso";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setPageChannel } from "../platform";
import "../socket/socketService";
import { DB_NAME, DB_SCHEMA, DB_VERSION } from "../store/schema";
import { openDatabase } from "../store/useIndexedDB";
import { FakeChannel, deferred } from "../test/fakeChannel";
import { AIAgentPanel } from "./AIAgentPanel";
import { INTERRUPTED_TEXT } from "./agentLoop";
import { WAIT } from "../test/deadlines";

const FENCE = "```";
const CRED = { id: 1, name: "Local", provider: "custom", baseUrl: "http://127.0.0.1:9/v1", model: "m", createdAt: "" };

async function withStore<T>(name: string, mode: IDBTransactionMode, fn: (s: IDBObjectStore) => IDBRequest | void): Promise<T> {
  const db = await openDatabase(DB_NAME, DB_VERSION, DB_SCHEMA);
  try {
    return await new Promise<T>((resolve, reject) => {
      const tx = db.transaction(name, mode);
      const req = fn(tx.objectStore(name));
      tx.oncomplete = () => resolve((req ? req.result : undefined) as T);
      tx.onerror = () => reject(tx.error);
    });
  } finally {
    db.close();
  }
}

let channel: FakeChannel;
let replies: string[];
let requests: Array<Array<{ role: string; content: string }>>;

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  replies = [];
  requests = [];
  channel = new FakeChannel()
    .on("ai_read_key", () => "sk-panel")
    .on("ai_chat_request", (a) => {
      requests.push(a.messages as Array<{ role: string; content: string }>);
      return replies.shift() ?? "Nothing more.";
    });
  setPageChannel(channel);
});
afterEach(() => {
  setPageChannel(null);
  vi.restoreAllMocks();
});

function renderPanel(runCommand = vi.fn(async () => "Linux")) {
  const running: boolean[] = [];
  render(
    <MemoryRouter>
      <VirtuosoMockContext.Provider value={{ viewportHeight: 2000, itemHeight: 50 }}>
        <AIAgentPanel runCommand={runCommand} onRunningChange={(r) => running.push(r)} onClose={() => {}} serverContext={null} instanceId="5" />
      </VirtuosoMockContext.Provider>
    </MemoryRouter>,
  );
  return { runCommand, running };
}

describe("AIAgentPanel", () => {
  it("runs a confirmed command, sends its output back, finishes, and saves the history", async () => {
    await withStore("aiCredentials", "readwrite", (s) => void s.put(CRED));
    replies = [`Let me check.\n${FENCE}bash\nuname -s\n${FENCE}`, "It is **Linux**."];
    // The command ends when the test says so: long enough for the conversation so far to be saved.
    const output = deferred<string>();
    const { runCommand, running } = renderPanel(vi.fn(() => output.promise));
    const input = await screen.findByPlaceholderText("Ask anything or request a task...", undefined, WAIT);
    await waitFor(() => expect((input as HTMLTextAreaElement).disabled).toBe(false), WAIT);
    fireEvent.change(input, { target: { value: "What OS is this?" } });
    fireEvent.keyDown(input, { key: "Enter" });

    expect(await screen.findByText("Action Required", { exact: false }, WAIT)).toBeTruthy();
    expect(screen.getByText("Safe")).toBeTruthy();
    expect(screen.getByTestId("agent-status").textContent).toBe("Thinking");
    await act(async () => void fireEvent.click(screen.getByText("Run Command")));
    const saved = () => withStore<{ messages: unknown[] } | undefined>("aiChatHistory", "readonly", (s) => s.get("5"));
    // While the command runs, what was said so far is on disk (a closed app shows it again).
    await waitFor(async () => expect(JSON.stringify((await saved())?.messages)).toContain("Let me check."), WAIT);
    await act(async () => output.resolve("Linux"));
    await waitFor(() => expect(screen.getByTestId("agent-status").textContent).toBe("Done"), WAIT);

    expect(runCommand).toHaveBeenCalledWith("uname -s");
    expect(requests).toHaveLength(2);
    expect(requests[1][0].role).toBe("system");
    expect(requests[1][requests[1].length - 1].content.startsWith("Command Output:\n```\nLinux\n```")).toBe(true);
    expect(channel.commandCalls().filter((c) => c.name === "ai_chat_request").every((c) => c.args.key === "sk-panel")).toBe(true);
    expect(running).toEqual([false, true, false]);

    // The record saved during the command is replaced by the whole conversation, without the key.
    const final = await waitFor(async () => {
      const rec = await saved();
      expect(JSON.stringify(rec?.messages)).toContain("It is **Linux**.");
      return rec!;
    }, WAIT);
    expect(JSON.stringify(final)).not.toContain("sk-panel");
  });

  it("loads a history cut off while a command ran with the interruption notice", async () => {
    await withStore("aiCredentials", "readwrite", (s) => void s.put(CRED));
    await withStore("aiChatHistory", "readwrite", (s) =>
      void s.put({ instanceId: "5", messages: [{ role: "assistant", content: "Running: apt update", ts: 1 }], updatedAt: 1 }),
    );
    renderPanel();
    expect(await screen.findByText("Execution Interrupted", { exact: false }, WAIT)).toBeTruthy();
    expect(INTERRUPTED_TEXT).toContain("Execution Interrupted");
    fireEvent.click(screen.getByText("New"));
    expect(await screen.findByText("Why is my server slow?", undefined, WAIT)).toBeTruthy();
    await waitFor(async () => expect(await withStore("aiChatHistory", "readonly", (s) => s.get("5"))).toBeUndefined(), WAIT);
  });

  it("without credentials offers to add a key", async () => {
    renderPanel();
    expect(await screen.findByText("AI Not Configured", undefined, WAIT)).toBeTruthy();
    expect(screen.getByText("Add API Key")).toBeTruthy();
  });
});
