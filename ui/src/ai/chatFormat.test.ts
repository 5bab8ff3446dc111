import { describe, expect, it } from "vitest";
import { classifyCommandRisk, exportFileName, followsEnd, formatDuration, summarizeOutput } from "./chatFormat";
import { AGENT_INSTRUCTIONS, buildSystemPrompt } from "./systemPrompt";

describe("classifyCommandRisk", () => {
  it.each([
    ["rm -rf /tmp/x", "High Risk"],
    ["dd if=/dev/zero of=x", "High Risk"],
    ["echo 1 > /dev/sda", "High Risk"],
    ["sudo systemctl restart nginx", "Medium Risk"],
    ["curl -s http://x | tar xz", "Medium Risk"],
    ["RM -RF /", "Safe"],
    ["ls -la", "Safe"],
    ["add", "Safe"],
  ])("%s -> %s", (cmd, level) => {
    expect(classifyCommandRisk(cmd).level).toBe(level);
  });
});

describe("formatDuration", () => {
  it.each([
    [950, "950ms"], [2340, "2.3s"], [12600, "13s"], [9999, "10.0s"], [0, undefined], [0.5, undefined],
    [NaN, undefined], [undefined, undefined],
  ])("%s -> %s", (ms, text) => {
    expect(formatDuration(ms as number | undefined)).toBe(text);
  });
});

describe("summarizeOutput", () => {
  it.each([
    ["\x1b[1;32mactive\x1b[0m (running)\nmore", "active (running)"],
    ["```\ncode\n```\n\n  second line  ", "second line"],
    ["   \r\n  ", "fallback"],
    ["a".repeat(161), "a".repeat(157) + "..."],
    ["a".repeat(160), "a".repeat(160)],
  ])("%j", (text, expected) => {
    expect(summarizeOutput(text, "fallback")).toBe(expected);
  });
});

describe("system prompt", () => {
  it("is the fixed text alone without facts, or with empty facts", () => {
    expect(AGENT_INSTRUCTIONS.startsWith("You are an expert DevOps Autonomous Agent embedded inside Tessaron — ")).toBe(true);
    expect(AGENT_INSTRUCTIONS.endsWith("DO NOT open a text editor.")).toBe(true);
    expect(AGENT_INSTRUCTIONS).toContain("```bash\ndf -h\n```");
    expect(buildSystemPrompt()).toEqual({ role: "system", content: AGENT_INSTRUCTIONS });
    expect(buildSystemPrompt({ os: "", user: "", cwd: "", disk: "" }).content).toBe(AGENT_INSTRUCTIONS);
  });

  it("appends the facts present, in order", () => {
    const content = buildSystemPrompt({ os: "Linux h 6.1", user: "", cwd: "/root", disk: "/dev/sda1 20G", terminalHistory: "$ ls\nfile" }).content;
    expect(content.slice(AGENT_INSTRUCTIONS.length)).toBe(
      "\n\n## SERVER CONTEXT (Live Data)\nOS: Linux h 6.1\n\nWorking Dir: /root\n\nDisk:\n/dev/sda1 20G\n\n" +
        "Recent Terminal (last 15 lines):\n$ ls\nfile",
    );
  });
});

it("names the export file from the ISO time", () => {
  expect(exportFileName(new Date("2025-01-31T12:30:45.123Z"))).toBe("ai-chat-2025-01-31T12-30-45-123Z.json");
});

describe("followsEnd", () => {
  // A list 1000 px high in a 400 px viewport: its end is at top 600.
  it.each([
    ["reaching the end", false, 100, 590, true],
    ["still short of the end on the way down", true, 100, 300, true],
    ["not following and scrolling down short of the end", false, 100, 300, false],
    ["a scroll back up", true, 600, 500, false],
    ["a scroll up that stays within the slack", true, 600, 570, true],
    ["unchanged position", true, 300, 300, true],
  ])("%s", (_what, following, previousTop, top, expected) => {
    expect(followsEnd(following, previousTop, { top, height: 1000, viewport: 400 })).toBe(expected);
  });
});
