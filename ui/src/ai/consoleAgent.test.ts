import { describe, expect, it, vi } from "vitest";
import type { RemoteCommandResult } from "../platform";
import { gatherServerContext, nextPanelWidth, recentTerminalLines, runAgentCommand } from "./consoleAgent";

const ok = (output: string, extra: Partial<RemoteCommandResult> = {}): RemoteCommandResult => ({
  success: true, output, stderr: "", exitCode: 0, ...extra,
});

describe("gatherServerContext", () => {
  it("runs the four commands at once, trims answers and falls back for failures", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const started: string[] = [];
    const answers: Record<string, Promise<RemoteCommandResult>> = {
      "uname -a": Promise.resolve(ok("Linux host 6.1\n")),
      whoami: Promise.reject("channel closed"),
      pwd: Promise.resolve(ok("  ")),
      "df -h / | tail -1": Promise.resolve(ok("/dev/sda1 20G 5G 15G 25% /")),
    };
    const history = Array.from({ length: 20 }, (_, i) => `line ${i}\r`).join("\n\n") + "\n\x1b[32m$\x1b[0m ls\n   \n";
    const ctx = await gatherServerContext((c) => (started.push(c), answers[c]), history);
    expect(started).toHaveLength(4);
    expect(ctx).toMatchObject({ os: "Linux host 6.1", user: "Unknown", cwd: "/", disk: "/dev/sda1 20G 5G 15G 25% /" });
    const lines = ctx.terminalHistory!.split("\n");
    expect(lines).toHaveLength(15);
    expect(lines[0]).toBe("line 6");
    expect(lines[14]).toBe("$ ls");
    expect((await gatherServerContext(async () => ok("x"), "  \n ")).terminalHistory).toBeUndefined();
  });
});

describe("recentTerminalLines", () => {
  // Raw shell output as bash prints it: bracketed-paste switches and window titles around the prompt.
  it.each([
    ["\x1b[?2004hme@box:~$ ls\r\n\x1b[?2004lfile\r\n", "me@box:~$ ls\nfile"],
    ["\x1b]0;me@box: ~\x07\x1b[01;32mme@box\x1b[00m:~$ uptime\r\n up 3 days\r\n", "me@box:~$ uptime\n up 3 days"],
    ["\x1b]2;title\x1b\\ok\r\n\x1b[?2004l\r\n\x1b[K\r\n", "ok"],
    ["\x1b[?2004l\r\n  \r\n", undefined],
  ])("%j -> %j", (history, lines) => {
    expect(recentTerminalLines(history)).toBe(lines);
  });
});

describe("runAgentCommand", () => {
  function deps(result: RemoteCommandResult | Promise<RemoteCommandResult>, history = "") {
    const writes: string[] = [];
    const state = { history };
    return {
      writes,
      state,
      d: {
        exec: async () => result,
        write: (s: string) => void writes.push(s),
        getHistory: () => state.history,
        setHistory: (h: string) => void (state.history = h),
      },
    };
  }

  it("shows the command and output in the view, keeps cleaned output in the history", async () => {
    const t = deps(ok("\x1b[1;31mred\x1b[0m\nsecond\n"), "x".repeat(4998));
    await expect(runAgentCommand("ls", t.d)).resolves.toBe("red\nsecond");
    expect(t.writes).toEqual(["\r\n\x1b[1;36m[AI Agent] Running: ls\x1b[0m\r\n", "\x1b[1;31mred\x1b[0m\r\nsecond\r\n"]);
    expect(t.state.history).toHaveLength(5000);
    expect(t.state.history.endsWith("red\nsecond\n")).toBe(true);
  });

  it.each([
    ["stdout and stderr", ok("partial", { success: false, stderr: "E: Unable to locate package\n" }), "partial\nE: Unable to locate package"],
    ["stderr only", ok("", { success: false, stderr: "ls: cannot access 'x'" }), "ls: cannot access 'x'"],
    ["nothing", ok("", { success: false }), "Command failed"],
  ])("a failed command rejects with %s", async (_n, result, text) => {
    const t = deps(result);
    await expect(runAgentCommand("c", t.d)).rejects.toBe(text);
    expect(t.writes).toHaveLength(result.output ? 2 : 1);
  });

  it("a failed call rejects with its error text", async () => {
    await expect(runAgentCommand("c", deps(Promise.reject("session main-connection not found")).d)).rejects.toBe(
      "session main-connection not found",
    );
  });
});

describe("divider", () => {
  // Container 1,200 px wide, panel 450 px: the panel must stay over 350 px and
  // the terminal over 400 px, else the width stays.
  it.each([
    [500, 700],
    [850, 450],
    [849, 351],
    [400, 450],
    [401, 799],
  ])("pointer at %d -> width %d", (pointer, expected) => {
    expect(nextPanelWidth({ right: 1200, width: 1200 }, pointer, 450)).toBe(expected);
  });
});
