import { afterEach, describe, expect, it, vi } from "vitest";
import { convertRootUserToSudo } from "../../shell/helpers";
import { fakeShell } from "./fakeShell";
import { removeJob } from "./operations";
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

describe("a Root Access switch retires the old mode's queue", () => {
  it("the old mode's running, queued and self-driven operations fail and never type into the reopened shell", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const f = fakeShell(); // the same binding: the new mode reopens the same key
    const old = new ShellQueue(() => f.shell);
    const job = { id: "1734000000001", jobName: "db", destinationType: "local", sourcePath: "/s", destinationPath: "/d" };
    const removal = removeJob(old, job, "/home/u").catch((e: Error) => e);
    const queued = old.run("queued; echo \"CMD_EXIT:$?\"");
    await vi.advanceTimersByTimeAsync(0);
    const switching = convertRootUserToSudo({ shell: old.view }).catch((e: Error) => e);
    expect(f.written).toHaveLength(2); // the listing, and the root switch line driven directly
    const before = f.written.length;

    old.retire();
    const fresh = new ShellQueue(() => f.shell);
    const next = fresh.run("new mode; echo \"CMD_EXIT:$?\"");
    await vi.advanceTimersByTimeAsync(200_000);

    expect(await removal).toEqual(new Error("Failed to remove backup job"));
    expect(await queued).toMatchObject({ status: null, stopped: true });
    expect(await switching).toBeInstanceOf(Error);
    await expect(old.exclusive(async () => "ran")).rejects.toThrow("reopened");
    old.view.runRowCommand({ command: "late\n" });
    expect(f.written.slice(before)).toEqual(['new mode; echo "CMD_EXIT:$?"\n']);
    expect(f.emitted.filter(([, p]) => (p as { command: string }).command === "\x03")).toHaveLength(1); // the new mode's own time-out
    expect(await next).toMatchObject({ status: null, timedOut: true });
    vi.restoreAllMocks();
  });
});
