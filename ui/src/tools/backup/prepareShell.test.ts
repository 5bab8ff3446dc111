import { afterEach, describe, expect, it, vi } from "vitest";
import { CTRL_C, ROOT_SHELL_LINE, SLOW_SHELL_DEADLINE_MS } from "../../shell/helpers";
import { fakeShell, reply } from "./fakeShell";
import { PRIVATE_SHELL_COMMAND } from "./jobCommands";
import { prepareShell } from "./prepareShell";
import { ShellQueue } from "./shellQueue";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("a root shell whose login is slow", () => {
  it("is waited for past 5 s, and so is the check in the new root shell", async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let checks = 0;
    // The first check answers at once; the switch and the check typed into the
    // starting root shell are only echoed, their markers come late.
    const f = fakeShell((w) => {
      if (w.startsWith(PRIVATE_SHELL_COMMAND) && ++checks === 1) return reply(w, "", 0);
      return [w.replaceAll("\n", "\r\n")];
    });
    let outcome: unknown = "pending";
    void prepareShell(new ShellQueue(() => f.shell), true).then(
      () => (outcome = "ready"),
      (e: Error) => (outcome = e),
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(f.written.at(-1)).toBe(ROOT_SHELL_LINE);

    await vi.advanceTimersByTimeAsync(12_000);
    expect(warn).toHaveBeenCalledWith("[convertRootUserToSudo] Timed out after 5s, continuing...");
    expect(outcome).toBe("pending");
    f.push("CMD_EXIT:0\r\n"); // the root shell's own marker
    await vi.advanceTimersByTimeAsync(100);
    expect(f.written.at(-1)).toBe(`${PRIVATE_SHELL_COMMAND}\n`);

    await vi.advanceTimersByTimeAsync(20_000); // root's profile is read a second time
    expect(outcome).toBe("pending");
    f.push("CMD_EXIT:0\r\n# ");
    await vi.advanceTimersByTimeAsync(0);
    expect(outcome).toBe("ready");
    expect(f.emitted.filter(([, p]) => (p as { command: string }).command === CTRL_C)).toEqual([]);
  });
});

describe("a fresh login that is slow to answer", () => {
  it("is waited for past 10 s and prepared without a Ctrl-C; no answer within the deadline fails it", async () => {
    vi.useFakeTimers();
    // The check is echoed at once; the marker comes once the login has read its profile.
    const f = fakeShell((w) => [w.replaceAll("\n", "\r\n")]);
    let outcome: unknown = "pending";
    void prepareShell(new ShellQueue(() => f.shell), false).then(
      () => (outcome = "ready"),
      (e: Error) => (outcome = e),
    );
    await vi.advanceTimersByTimeAsync(15_000);
    expect(outcome).toBe("pending");
    f.push("CMD_EXIT:0\r\n$ ");
    await vi.advanceTimersByTimeAsync(0);
    expect(outcome).toBe("ready");
    expect(f.emitted.filter(([, p]) => (p as { command: string }).command === CTRL_C)).toEqual([]);

    const dead = fakeShell((w) => [w.replaceAll("\n", "\r\n")]);
    outcome = "pending";
    void prepareShell(new ShellQueue(() => dead.shell), false).then(
      () => (outcome = "ready"),
      (e: Error) => (outcome = e),
    );
    await vi.advanceTimersByTimeAsync(SLOW_SHELL_DEADLINE_MS);
    expect(outcome).toEqual(new Error("the shell did not take its settings"));
    expect(dead.emitted.filter(([, p]) => (p as { command: string }).command === CTRL_C)).toHaveLength(1);
  });
});
