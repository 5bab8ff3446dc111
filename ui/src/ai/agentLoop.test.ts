import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flush } from "../test/fakeChannel";
import { AgentLoop, CANCELLED_TEXT, INTERRUPTED_TEXT, restoreHistory, type AgentHost } from "./agentLoop";
import { parseMaxIterations } from "./chatFormat";
import { parseReply } from "./replyParsing";
import { AGENT_INSTRUCTIONS } from "./systemPrompt";
import type { AgentMessage, AICredential } from "./types";

const FENCE = "```";
const CRED: AICredential = { id: 7, name: "Local", provider: "custom", baseUrl: "http://127.0.0.1:9/v1", model: "m", createdAt: "" };

interface Request {
  sessionId: string;
  apiKey: string;
  messages: Array<{ role: string; content: string }>;
}

function setup(opts: { autoRun?: boolean; max?: number; run?: (cmd: string) => Promise<string> } = {}) {
  const requests: Request[] = [];
  const ran: string[] = [];
  const toasts: string[] = [];
  let clock = 1000;
  const host: AgentHost = {
    emit: (name, payload) => {
      expect(name).toBe("ai:chat:start");
      requests.push(payload as Request);
    },
    runCommand: async (cmd) => {
      ran.push(cmd);
      return opts.run ? opts.run(cmd) : `out of ${cmd}`;
    },
    readKey: async (id) => `key-${id}`,
    toastError: (t) => toasts.push(t),
    toastWarning: (t, icon) => toasts.push(`${icon} ${t}`),
    now: () => clock++,
  };
  const loop = new AgentLoop(host);
  loop.settings = { credential: CRED, maxIterations: opts.max ?? 25, autoRun: opts.autoRun ?? false, serverContext: null };
  // Answers the last request the way the bridge does.
  const reply = async (text: string, sessionId = requests[requests.length - 1].sessionId) => {
    const { text: shown, commands } = parseReply(text);
    loop.handleEvent("ai:status", { sessionId, status: "Thinking" });
    if (shown) loop.handleEvent("ai:message", { sessionId, role: "assistant", content: shown });
    for (const command of commands) loop.handleEvent("ai:require_command", { sessionId, command });
    loop.handleEvent("ai:complete", { sessionId, hasCommands: commands.length > 0 });
    await flush(30);
  };
  const cards = () => loop.messages.filter((m) => m.type === "command_confirmation");
  const confirmNext = async () => {
    const card = cards();
    expect(card).toHaveLength(1);
    await loop.confirm(card[0].ts);
    await flush(30);
  };
  return { loop, requests, ran, toasts, reply, cards, confirmNext };
}

const block = (...cmds: string[]) => cmds.map((c) => `${FENCE}bash\n${c}\n${FENCE}`).join("\nthen\n");
const bodyOf = (r: Request) => r.messages.slice(1).map((m) => m.content);

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("agent loop", () => {
  it("offers three commands one card at a time and asks again only after the third ran", async () => {
    const t = setup();
    await t.loop.sendPrompt("  check it  ");
    expect(t.requests).toHaveLength(1);
    expect(t.requests[0].apiKey).toBe("key-7");
    expect(t.requests[0].messages[0]).toEqual({ role: "system", content: AGENT_INSTRUCTIONS });
    expect(bodyOf(t.requests[0])).toEqual(["check it"]);

    await t.reply(`Plan\n${block("a", "b", "c")}`);
    expect(t.loop.getSnapshot().status).toBe("Thinking");
    await t.confirmNext();
    expect(t.loop.getSnapshot().status).toBe("Analyzing Output");
    await t.confirmNext();
    expect(t.requests).toHaveLength(1);
    await t.confirmNext();
    expect(t.ran).toEqual(["a", "b", "c"]);
    expect(t.requests).toHaveLength(2);
    const sent = bodyOf(t.requests[1]);
    expect(sent.filter((c) => c.startsWith("Command Output:"))).toHaveLength(3);
    expect(sent[sent.length - 1]).toContain("out of c");
    expect(new Set(sent).size).toBe(sent.length);
    expect(t.loop.getSnapshot().iteration).toBe(1);

    await t.reply("All done.");
    expect(t.loop.getSnapshot()).toMatchObject({ status: "Completed", running: false });
  });

  it("Auto-Run runs every command in order and sends one request with each output once", async () => {
    const t = setup({ autoRun: true });
    await t.loop.sendPrompt("go");
    await t.reply(block("one", "two"));
    expect(t.ran).toEqual(["one", "two"]);
    expect(t.cards()).toHaveLength(0);
    const execCards = t.loop.messages.filter((m) => m.type === "command_execution");
    expect(execCards.map((m) => [m.command, m.status])).toEqual([["one", "success"], ["two", "success"]]);
    expect(t.requests).toHaveLength(2);
    const sent = t.requests[1].messages.slice(1);
    expect(sent.map((m) => m.role)).toEqual(["user", "assistant", "assistant", "user", "assistant", "user"]);
    expect(sent[1].content).toBe("then");
    expect(sent[2].content).toBe("```bash\none\n```");
    expect(sent[3].content).toContain("out of one");
    expect(sent[5].content).toContain("out of two");
  });

  it("Cancel drops the queue and sends nothing more", async () => {
    const t = setup();
    await t.loop.sendPrompt("go");
    await t.reply(block("a", "b"));
    t.loop.cancel(t.cards()[0].ts);
    await flush(30);
    expect(t.cards()).toHaveLength(0);
    expect(t.loop.messages[t.loop.messages.length - 1].content).toBe(CANCELLED_TEXT);
    expect(t.loop.getSnapshot()).toMatchObject({ status: "Idle", running: false });
    expect(t.ran).toEqual([]);
    expect(t.requests).toHaveLength(1);
  });

  it("Stop while a request is out ignores the late reply; a running command still gets recorded", async () => {
    const t = setup();
    await t.loop.sendPrompt("go");
    t.loop.stop();
    const before = t.loop.messages.length;
    await t.reply(`Late\n${block("rm -rf /tmp/x")}`, t.requests[0].sessionId);
    expect(t.loop.messages).toHaveLength(before);
    expect(t.cards()).toHaveLength(0);

    let finish!: (s: string) => void;
    const u = setup({ autoRun: true, run: () => new Promise((r) => (finish = r)) });
    await u.loop.sendPrompt("go");
    await u.reply(block("sleep 5"));
    expect(u.loop.getSnapshot().status).toBe("Running Command");
    u.loop.stop();
    finish("done");
    await flush(30);
    expect(u.loop.messages.filter((m) => m.type === "command_execution")[0].status).toBe("success");
    expect(u.loop.messages[u.loop.messages.length - 1].content).toContain("done");
    expect(u.loop.getSnapshot()).toMatchObject({ status: "Idle", running: false });
    expect(u.requests).toHaveLength(1);
  });

  it("stops at the iteration limit: maximum 1 gives two requests, two commands, then the notice", async () => {
    const t = setup({ autoRun: true, max: 1 });
    await t.loop.sendPrompt("loop");
    await t.reply(block("x"));
    await t.reply(block("y"));
    expect(t.requests).toHaveLength(2);
    expect(t.ran).toEqual(["x", "y"]);
    expect(t.loop.getSnapshot()).toMatchObject({ status: "Max Reached", running: false });
    expect(t.loop.messages[t.loop.messages.length - 1].content).toMatch(/^⚠️ \*\*Max iterations reached\*\* \(1\)/);
    expect(t.toasts).toEqual(["⚠️ Max iterations reached"]);
  });

  it("an error ends the run with the error entry; the next prompt sends the full prompt and no context line", async () => {
    const t = setup();
    t.loop.settings.serverContext = { os: "Linux box 6.1\nsecond", user: "root", cwd: "/srv", disk: "" };
    await t.loop.sendPrompt("first");
    const ctx = t.loop.messages.find((m) => m.type === "context_info")!;
    expect(ctx.content).toBe("OS: Linux box 6.1 • User: root • Dir: /srv");
    t.loop.handleEvent("ai:error", { sessionId: t.requests[0].sessionId, error: "API Error: 401" });
    expect(t.loop.getSnapshot()).toMatchObject({ status: "Error", running: false });
    expect(t.loop.messages[t.loop.messages.length - 1].content).toBe(
      "❌ **Error:** API Error: 401\n\nPlease check your API key and try again.",
    );
    await t.loop.sendPrompt("second");
    const r = t.requests[1];
    expect(r.sessionId).not.toBe(t.requests[0].sessionId);
    expect(r.messages[0].content.startsWith(AGENT_INSTRUCTIONS + "\n\n## SERVER CONTEXT (Live Data)\nOS: Linux box")).toBe(true);
    expect(bodyOf(r)).toEqual(["first", "❌ **Error:** API Error: 401\n\nPlease check your API key and try again.", "second"]);
  });

  it("feeds back (no output), cut long output, and failures with their text", async () => {
    const long = "x".repeat(9000);
    const t = setup({
      autoRun: true,
      run: async (cmd) => {
        if (cmd === "quiet") return "";
        if (cmd === "fail") throw "bash: nope: command not found";
        return long;
      },
    });
    await t.loop.sendPrompt("go");
    await t.reply(block("quiet", "long", "fail"));
    const outputs = bodyOf(t.requests[1]).filter((c) => /^Command (Output|Failed)/.test(c));
    expect(outputs[0]).toContain("```\n(no output)\n```");
    expect(outputs[1]).toContain("x".repeat(8000) + "\n\n... (output truncated, 1000 more characters)\n```");
    expect(outputs[2]).toMatch(/^Command Failed\. Error:\n```\nbash: nope: command not found\n```/);
    const cards = t.loop.messages.filter((m) => m.type === "command_execution");
    expect(cards.map((c) => c.summary)).toEqual([
      "(no output)", "x".repeat(157) + "...", "bash: nope: command not found",
    ]);
    expect(cards.every((c) => c.completedAt! > c.startedAt!)).toBe(true);
    const ts = t.loop.messages.map((m) => m.ts).filter((_, i, all) => all[i] !== undefined);
    expect(new Set(ts).size).toBe(ts.length);
  });

  it("a missing key stops the run with an error entry instead of sending", async () => {
    const t = setup();
    (t.loop as unknown as { host: AgentHost }).host.readKey = () => Promise.reject("no Secret Service available");
    await t.loop.sendPrompt("go");
    expect(t.requests).toHaveLength(0);
    expect(t.loop.getSnapshot().status).toBe("Error");
  });
});

describe("settings and history", () => {
  it.each([
    [0, 1], ["", 1], [null, 1], ["abc", 1], [-3, 1], [1, 1], [500, 500], ["25", 25],
  ])("max iterations %j -> %d", (input, expected) => {
    expect(parseMaxIterations(input as number | string | null)).toBe(expected);
  });

  it("a history ending in a Running: entry or a running card gains the notice", () => {
    const running: AgentMessage[] = [{ role: "assistant", content: "Running: apt update", ts: 1 }];
    expect(restoreHistory(running, 5).map((m) => m.content)).toEqual(["Running: apt update", INTERRUPTED_TEXT]);
    const card: AgentMessage[] = [
      { role: "assistant", type: "command_execution", status: "running", command: "ls", ts: 1 },
      { role: "assistant", type: "command_confirmation", content: "rm x", ts: 2 },
    ];
    const restored = restoreHistory(card, 5);
    expect(restored.map((m) => m.type ?? m.content)).toEqual(["command_execution", INTERRUPTED_TEXT]);
    expect(restored[0].status).toBe("error");
    expect(restoreHistory([{ role: "user", content: "Running: x", ts: 1 }], 5)).toHaveLength(1);
  });
});
