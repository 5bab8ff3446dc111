import { afterEach, describe, expect, it, vi } from "vitest";
import { CTRL_C, ROOT_SHELL_LINE } from "../../shell/helpers";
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
