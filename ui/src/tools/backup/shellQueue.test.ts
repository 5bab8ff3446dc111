import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeShell } from "./fakeShell";
import { ShellQueue } from "./shellQueue";

afterEach(() => vi.useRealTimers());
const flush = () => new Promise((r) => setTimeout(r, 0));

describe("one command at a time per shell", () => {
  it("writes the next command only after the previous one printed its marker, split across chunks or not", async () => {
    const f = fakeShell();
    const q = new ShellQueue(() => f.shell);
    const first = q.run("a; echo \"CMD_EXIT:$?\"");
    const second = q.run(["b1", "b2; echo \"CMD_EXIT:$?\""]);
    await flush();
    expect(f.written).toEqual(['a; echo "CMD_EXIT:$?"\n']);

    f.push('a; echo "CMD_EXIT:$?"\r\n'); // the echo has no status
    f.push("out\r\nCMD_EX");
    await flush();
    expect(f.written).toHaveLength(1);
    f.push("IT:3\r\n$ ");
    expect(await first).toMatchObject({ status: 3, timedOut: false });
    await flush();
    expect(f.written[1]).toBe('b1\nb2; echo "CMD_EXIT:$?"\n');

    f.push("CMD_EXIT:0\r\n");
    expect((await second).status).toBe(0);
  });

  it("a command without an answer times out, interrupts the shell and frees the queue", async () => {
    vi.useFakeTimers();
    const f = fakeShell();
    const q = new ShellQueue(() => f.shell);
    const stuck = q.run("read x", 1000);
    const next = q.run("true");
    await vi.advanceTimersByTimeAsync(999);
    expect(f.emitted).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await stuck).toMatchObject({ status: null, timedOut: true });
    expect(f.emitted).toEqual([["run-shell-command-terminal", { command: "\x03", sessionKey: "backup" }]]);
    await vi.advanceTimersByTimeAsync(0);
    expect(f.written.at(-1)).toBe("true\n");
    f.push("CMD_EXIT:0");
    expect((await next).status).toBe(0);
  });

  it("exclusive work holds later commands back until it ends", async () => {
    const f = fakeShell();
    const q = new ShellQueue(() => f.shell);
    let release!: () => void;
    const held = q.exclusive(() => new Promise<void>((r) => (release = r)));
    void q.run("later");
    await flush();
    expect(f.written).toEqual([]);
    release();
    await held;
    await flush();
    expect(f.written).toEqual(["later\n"]);
  });
});
