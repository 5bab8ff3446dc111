import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeChannel, flush } from "../test/fakeChannel";
import { loadBridge } from "../test/loadBridge";
import { extractCommands, parseReply, stripToolCallMarkup } from "./replyParsing";

const FENCE = "```";

describe("extractCommands", () => {
  const cases: Array<[string, string, string[]]> = [
    ["two bash blocks", `a\n${FENCE}bash\nls\n${FENCE}\nb\n${FENCE}bash\ndf -h\n${FENCE}`, ["ls", "df -h"]],
    ["fence word in any case", `${FENCE}BASH\nuname\n${FENCE} ${FENCE}Shell\npwd\n${FENCE} ${FENCE}sh\nid\n${FENCE}`, ["uname", "pwd", "id"]],
    ["white space before the line feed", `${FENCE}bash   \n  echo hi  \n${FENCE}`, ["echo hi"]],
    ["yaml and console are not commands", `${FENCE}yaml\na: 1\n${FENCE}\n${FENCE}console\n$ ls\n${FENCE}`, []],
    ["a title after the language word", `${FENCE}bash title\nls\n${FENCE}`, []],
    ["a blank body is skipped", `${FENCE}bash\n   \n${FENCE}`, []],
    ["multi-line body kept whole", `${FENCE}bash\ncd /tmp\nls -la\n${FENCE}`, ["cd /tmp\nls -la"]],
    ["no fence line feed", `${FENCE}bash ls${FENCE}`, []],
  ];
  it.each(cases)("%s", (_name, reply, expected) => {
    expect(extractCommands(reply)).toEqual(expected);
  });
});

describe("stripToolCallMarkup", () => {
  const cases: Array<[string, string, string]> = [
    ["tokens removed", "<|tool_calls_section_begin|>hi<|tool_call_begin|> there<|tool_call_end|><|tool_calls_section_end|>", "hi there"],
    ["function lines removed", "before\n  functions.shell:12  \nafter", "before\n\nafter"],
    ["function line with text after stays", "functions.shell:1 extra", "functions.shell:1 extra"],
    ["command object lines removed", 'x\n{"command": "ls"}\n {"command":"df", "description": "disk"} \ny', "x\n\ny"],
    ["object with another member stays", '{"command": "ls", "cwd": "/"}', '{"command": "ls", "cwd": "/"}'],
    ["object with a quote inside stays", '{"command": "echo \\"x\\""}', '{"command": "echo \\"x\\""}'],
    ["line feed runs collapsed and trimmed", "\n\n a\n\n\n\nb \n\n", "a\n\nb"],
  ];
  it.each(cases)("%s", (_name, reply, expected) => {
    expect(stripToolCallMarkup(reply)).toBe(expected);
  });
});

describe("parseReply", () => {
  it("removes command blocks from the text only when commands were found", () => {
    expect(parseReply(`Check:\n\n${FENCE}bash\nls\n${FENCE}\n\n\nDone.`)).toEqual({ text: "Check:\n\nDone.", commands: ["ls"] });
    const blank = `See:\n${FENCE}bash\n\n${FENCE}`;
    expect(parseReply(blank)).toEqual({ text: blank, commands: [] });
  });

  it("reads the tool-call form only without block commands", () => {
    const toolCall = 'Listing.\nfunctions.shell:0\n{"command": "  ls -la\\n"}';
    // Trimming happens before the \n conversion, so the line feed stays.
    expect(parseReply(toolCall)).toEqual({ text: "Listing.", commands: ["ls -la\n"] });
    expect(parseReply(`${FENCE}bash\npwd\n${FENCE}\n${toolCall}`).commands).toEqual(["pwd"]);
    // The last "command" member of the object counts; several calls are read in order.
    const two = 'functions.shell:1 {"command": "a", "command": "b"} functions.shell:2 {"command": "c"}';
    expect(parseReply(two).commands).toEqual(["b", "c"]);
    // Case-sensitive name; an empty command is skipped.
    expect(parseReply('Functions.shell:1 {"command": "x"}').commands).toEqual([]);
    expect(parseReply('functions.shell:1 {"command": "   "}').commands).toEqual([]);
  });
});

describe("ai:chat:start through the socket service", () => {
  type Bridge = typeof import("../socket/socketService");
  let bridge: Bridge;
  let channel: FakeChannel;
  let events: Array<[string, Record<string, unknown>]>;

  beforeEach(async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    ({ bridge, channel } = await loadBridge(new FakeChannel()));
    events = [];
    for (const name of ["ai:status", "ai:message", "ai:require_command", "ai:complete", "ai:error"]) {
      bridge.getSocket().on(name, (p) => events.push([name, p]));
    }
  });
  afterEach(async () => {
    // Let the socket service's start-up timer (10 ms) fire while the page
    // environment still exists; a later file's teardown would remove `window`.
    await new Promise((resolve) => setTimeout(resolve, 20));
    vi.restoreAllMocks();
  });

  const base = { sessionId: "ai-1", provider: "openai", apiKey: "sk-secret", model: "m1", baseUrl: "" };
  const system = { role: "system", content: "rules" };
  const user = { role: "user", content: "hi" };

  it("announces Thinking during the emit, then message, commands in order and completion", async () => {
    channel.on("ai_chat_request", () => `Prose\n${FENCE}bash\nls\n${FENCE}\nmore\n${FENCE}sh\ndf -h\n${FENCE}`);
    bridge.getSocket().emit("ai:chat:start", { ...base, messages: [system, user] });
    expect(events).toEqual([["ai:status", { sessionId: "ai-1", status: "Thinking" }]]);
    await flush(20);
    expect(events.slice(1)).toEqual([
      ["ai:message", { sessionId: "ai-1", role: "assistant", content: "Prose\n\nmore" }],
      ["ai:require_command", { sessionId: "ai-1", command: "ls" }],
      ["ai:require_command", { sessionId: "ai-1", command: "df -h" }],
      ["ai:complete", { sessionId: "ai-1", hasCommands: true }],
    ]);
    expect(channel.commandCalls()).toEqual([
      { name: "ai_chat_request", args: { provider: "openai", key: "sk-secret", model: "m1", messages: [system, user], baseUrl: null } },
    ]);
    // The payload holds the key: nothing may log it.
    const logged = JSON.stringify([...vi.mocked(console.log).mock.calls, ...vi.mocked(console.error).mock.calls]);
    expect(logged).not.toContain("sk-secret");
  });

  it.each([
    ["anthropic", [user]],
    ["Anthropic", [system, user]],
  ])("provider %s: system messages sent as %j", async (provider, expected) => {
    channel.on("ai_chat_request", () => "ok");
    bridge.getSocket().emit("ai:chat:start", { ...base, provider, model: undefined, baseUrl: "http://127.0.0.1:9/v1", messages: [system, user] });
    await flush(20);
    const args = channel.commandCalls()[0].args;
    expect(args.messages).toEqual(expected);
    expect(args.model).toBe("");
    expect(args.baseUrl).toBe("http://127.0.0.1:9/v1");
  });

  it("a reply that is only a block sends no message; a plain reply completes without commands", async () => {
    channel.on("ai_chat_request", () => `${FENCE}bash\nuptime\n${FENCE}`);
    bridge.getSocket().emit("ai:chat:start", { ...base, messages: [user] });
    await flush(20);
    expect(events.map((e) => e[0])).toEqual(["ai:status", "ai:require_command", "ai:complete"]);
    events.length = 0;
    channel.on("ai_chat_request", () => "All good.");
    bridge.getSocket().emit("ai:chat:start", { ...base, messages: [user] });
    await flush(20);
    expect(events.map((e) => e[0])).toEqual(["ai:status", "ai:message", "ai:complete"]);
    expect(events[2][1].hasCommands).toBe(false);
  });

  it("a failed request yields Thinking and exactly one error with the core's text", async () => {
    channel.on("ai_chat_request", () => Promise.reject("API Error: 401 bad key"));
    bridge.getSocket().emit("ai:chat:start", { ...base, messages: [user] });
    await flush(20);
    expect(events).toEqual([
      ["ai:status", { sessionId: "ai-1", status: "Thinking" }],
      ["ai:error", { sessionId: "ai-1", error: "API Error: 401 bad key" }],
    ]);
  });

  it("aiBridge forwards to the commands and passes failures on", async () => {
    channel.on("ai_list_models", () => ["b", "a"]).on("ai_test_chat", () => Promise.reject("API Error: no model"));
    expect(await window.aiBridge!.listModels({ provider: "custom", apiKey: "k", baseUrl: "http://127.0.0.1:1/v1" })).toEqual(["b", "a"]);
    await expect(window.aiBridge!.testChat({ provider: "openai", apiKey: "k", model: "m" })).rejects.toBe("API Error: no model");
    expect(channel.commandCalls().map((c) => c.args)).toEqual([
      { provider: "custom", key: "k", baseUrl: "http://127.0.0.1:1/v1" },
      { provider: "openai", key: "k", model: "m" },
    ]);
  });
});
