import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import transcripts from "./transcripts.json";
import { FakeChannel, flush } from "../test/fakeChannel";
import { loadBridge } from "../test/loadBridge";

type ShellModule = typeof import("./useShell");
type HelpersModule = typeof import("./helpers");

interface Step {
  write: string;
  chunks: { output: string; raw: string }[];
}
const named = (name: string) => (transcripts as { name: string; banner: Step["chunks"]; steps: Step[] }[]).find((t) => t.name === name)!;

let channel: FakeChannel;
let shellMod: ShellModule;
let helpers: HelpersModule;

beforeEach(async () => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  ({ channel } = await loadBridge());
  shellMod = await import("./useShell");
  helpers = await import("./helpers");
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** Replays recorded chunks as the core's "ssh:terminal-data" events. */
function replay(key: string, chunks: Step["chunks"]) {
  act(() => {
    for (const data of chunks) channel.push("ssh:terminal-data", { sessionId: key, data });
  });
}

async function connectedShell(key: string) {
  act(() => window._appSocketProxy!.emit("establish-ssh-connection", { username: "u", ip: "h", pemKeyPath: null }));
  await act(() => flush(30));
  const hook = renderHook(() => shellMod.useShell());
  const rows: unknown[] = [];
  act(() => hook.result.current.openKeyShell({ sessionKey: key, onRowOutput: (c) => rows.push(c) }));
  await act(() => flush(20));
  channel.calls = [];
  return { hook, rows };
}

function writes(): string[] {
  return channel.commandCalls().filter((c) => c.name === "ssh_write").map((c) => c.args.data as string);
}

describe("useShell", () => {
  it("opens a shell: loading, then connected, with every chunk to onRowOutput", async () => {
    act(() => window._appSocketProxy!.emit("establish-ssh-connection", { username: "u", ip: "h" }));
    await act(() => flush(30));
    const { result } = renderHook(() => shellMod.useShell());
    const onConnected = vi.fn();
    const rows: unknown[] = [];
    act(() =>
      result.current.openKeyShell({ sessionKey: "terminal", onConnected, onRowOutput: (c, x) => rows.push([c, x]), extraDetails: { n: 1 } }),
    );
    expect(result.current.isLoading).toBe(true);
    await act(() => flush(20));
    expect(result.current).toMatchObject({ isLoading: false, isConnected: true, isError: false, isClosed: false });
    expect(onConnected).toHaveBeenCalledWith({ success: true, message: "Shell session established", sessionKey: "terminal" }, { n: 1 });
    replay("terminal", named("ls").banner);
    expect(rows).toHaveLength(named("ls").banner.length);
    expect(rows[0]).toEqual([{ ...named("ls").banner[0], sessionKey: "terminal" }, { n: 1 }]);
  });

  it("reports an open before any connect as an error, and a closed shell as closed", async () => {
    const { result } = renderHook(() => shellMod.useShell());
    const onError = vi.fn();
    const onClosed = vi.fn();
    act(() => result.current.openKeyShell({ sessionKey: "backup", onError, onClosed }));
    expect(result.current).toMatchObject({ isError: true, isLoading: false, isConnected: false });
    expect(onError).toHaveBeenCalledWith({ error: "No SSH connection. Connect first.", sessionKey: "backup" }, null);
    act(() => channel.push("ssh:terminal-close", { sessionId: "backup" }));
    expect(result.current.isClosed).toBe(true);
    expect(onClosed).toHaveBeenCalledWith({ sessionKey: "backup", success: true }, null);
  });

  it("refuses an empty key and commands before a key is bound, changing nothing", () => {
    const { result } = renderHook(() => shellMod.useShell());
    act(() => result.current.openKeyShell({ sessionKey: "" }));
    act(() => result.current.runCommand({ command: "ls" }));
    act(() => result.current.runRowCommand({ command: "ls\n" }));
    expect(console.error).toHaveBeenCalledTimes(3);
    expect(console.error).toHaveBeenCalledWith("Session key is not set");
    expect(result.current).toMatchObject({ isLoading: false, isError: false, isConnected: false });
    expect(channel.commandCalls()).toEqual([]);
  });

  it("runCommand writes the framed line and hands over the cleaned listing once", async () => {
    const { hook } = await connectedShell("file-manager");
    const onOutput = vi.fn();
    act(() => hook.result.current.runCommand({ command: "ls", onOutput }));
    await act(() => flush());
    expect(writes()).toEqual([" ls; echo '__END__:$?ls'\n"]);
    expect(hook.result.current.isLoading).toBe(true);
    expect(hook.result.current.commandStatus).toEqual({ ls: true });
    replay("file-manager", named("ls").steps[0].chunks);
    expect(onOutput.mock.calls).toEqual([["app  notes.md"]]);
    expect(hook.result.current.isLoading).toBe(false);
    expect(hook.result.current.commandStatus).toEqual({ ls: false });
  });

  it("a later command takes over the binding's one output listener", async () => {
    const { hook } = await connectedShell("file-manager");
    const first = vi.fn();
    const second = vi.fn();
    act(() => hook.result.current.runCommand({ command: "ls", onOutput: first }));
    act(() => hook.result.current.runCommand({ command: "echo 'it works'", onOutput: second }));
    replay("file-manager", named("quotes").steps[0].chunks);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith("it works");
  });

  it("runRowCommand hands a failing status with its chunk to bufferedOutput, once", async () => {
    const { hook } = await connectedShell("backup");
    const buffered = vi.fn();
    const extra = { job: "nightly" };
    const line = ' nosuchcommand; echo "CMD_EXIT:$?"\n';
    act(() => hook.result.current.runRowCommand({ command: line, extraDetails: extra, bufferedOutput: buffered }));
    await act(() => flush());
    expect(writes()).toEqual([line]);
    replay("backup", named("failing-command").steps[0].chunks);
    expect(buffered).toHaveBeenCalledTimes(1);
    const [details, failedChunk] = buffered.mock.calls[0];
    expect(details).toMatchObject({ command: line, extraDetails: extra, output: [] });
    expect(failedChunk.raw).toContain("CMD_EXIT:127");
    expect(hook.result.current.isLoading).toBe(true); // never cleared by runRowCommand
  });

  it("on unmount removes the key's listeners and closes the shell", async () => {
    const { hook, rows } = await connectedShell("terminal");
    hook.unmount();
    await flush();
    expect(channel.commandCalls()).toEqual([{ name: "ssh_close_shell", args: { sessionId: "terminal" } }]);
    replay("terminal", named("ls").banner);
    expect(rows).toEqual([]);
  });
});

describe("shell helpers over recorded chunks", () => {
  it("getCurrentPath answers the folder from its own chunk and from a shared one; goToRoot answers true", async () => {
    const { hook } = await connectedShell("backup");
    const shell = hook.result.current;
    const [pathStep, cdStep, sharedStep] = named("helpers").steps;

    let p = helpers.getCurrentPath({ shell });
    await flush();
    expect(writes().at(-1)).toBe(pathStep.write);
    replay("backup", pathStep.chunks);
    await expect(p).resolves.toMatch(/\/rhome$/);

    const cd = helpers.goToRoot({ shell });
    await flush();
    expect(writes().at(-1)).toBe(cdStep.write);
    replay("backup", cdStep.chunks);
    await expect(cd).resolves.toBe(true);

    p = helpers.getCurrentPath({ shell });
    replay("backup", sharedStep.chunks); // echo in one chunk, answer and marker together
    await expect(p).resolves.toBe("/");
  });

  it("convertRootUserToSudo resolves on the root shell's own marker, not on the echo", async () => {
    const { hook } = await connectedShell("backup");
    const step = named("sudo-nopasswd").steps[0];
    const settled = vi.fn();
    const p = helpers.convertRootUserToSudo({ shell: hook.result.current }).then(settled);
    await flush();
    expect(writes().at(-1)).toBe(step.write);
    replay("backup", step.chunks.slice(0, 1)); // the echo alone
    await flush();
    expect(settled).not.toHaveBeenCalled();
    replay("backup", step.chunks.slice(1));
    await p;
    expect(settled).toHaveBeenCalledWith(true);
  });

  it("convertRootUserToSudo answers sudo's password prompt with Ctrl-C and rejects", async () => {
    const { hook } = await connectedShell("backup");
    const step = named("sudo-password").steps[0];
    const p = helpers.convertRootUserToSudo({ shell: hook.result.current });
    replay("backup", step.chunks);
    await expect(p).rejects.toThrow(/root shell failed.*password/);
    await flush();
    expect(writes().at(-1)).toBe("\x03");
  });

  it("rejects on a non-zero status", async () => {
    const { hook } = await connectedShell("backup");
    const shell = hook.result.current;
    const cd = helpers.goToRoot({ shell });
    replay("backup", [{ output: "bash: cd: /: Permission denied\r\nCMD_EXIT:1\r\n", raw: "bash: cd: /: Permission denied\r\nCMD_EXIT:1\r\n" }]);
    await expect(cd).rejects.toThrow("changing to the root folder failed");
    const path = helpers.getCurrentPath({ shell });
    replay("backup", [{ output: "CMD_EXIT:2\r\n", raw: "CMD_EXIT:2\r\n" }]);
    await expect(path).rejects.toThrow("Failed to get current path");
  });

  it("times out after 5 s: goToRoot and getCurrentPath fall back, the root switch warns and keeps waiting", async () => {
    const { hook } = await connectedShell("backup");
    vi.useFakeTimers();
    const shell = hook.result.current;
    const cd = helpers.goToRoot({ shell });
    const path = helpers.getCurrentPath({ shell });
    const settled = vi.fn();
    const root = helpers.convertRootUserToSudo({ shell }).then(settled, settled);
    vi.advanceTimersByTime(4999);
    await Promise.resolve();
    vi.advanceTimersByTime(1);
    await expect(cd).resolves.toBe(true);
    await expect(path).resolves.toBe("/");
    expect(console.warn).toHaveBeenCalledWith("[goToRoot] Timed out after 5s, continuing...");
    expect(console.warn).toHaveBeenCalledWith("[getCurrentPath] Timed out after 5s, using fallback /");
    expect(console.warn).toHaveBeenCalledWith("[convertRootUserToSudo] Timed out after 5s, continuing...");
    // A slow root login: its marker comes at 20 s and still counts.
    await vi.advanceTimersByTimeAsync(15_000);
    expect(settled).not.toHaveBeenCalled();
    replay("backup", named("sudo-nopasswd").steps[0].chunks);
    await root;
    expect(settled).toHaveBeenCalledWith(true);
    vi.useRealTimers();
    await flush();
    expect(writes()).not.toContain("\x03");
  });

  it("with a deadline, goToRoot and getCurrentPath wait past 5 s for the answer and fall back only at the deadline", async () => {
    const { hook } = await connectedShell("backup");
    vi.useFakeTimers();
    const shell = hook.result.current;
    const [pathStep, cdStep] = named("helpers").steps;
    const cd = helpers.goToRoot({ shell, deadlineMs: helpers.SLOW_SHELL_DEADLINE_MS });
    await vi.advanceTimersByTimeAsync(20_000);
    replay("backup", cdStep.chunks);
    await expect(cd).resolves.toBe(true);
    const path = helpers.getCurrentPath({ shell, deadlineMs: helpers.SLOW_SHELL_DEADLINE_MS });
    await vi.advanceTimersByTimeAsync(20_000);
    replay("backup", pathStep.chunks);
    await expect(path).resolves.toMatch(/\/rhome$/);
    expect(console.warn).not.toHaveBeenCalled();

    const late = helpers.getCurrentPath({ shell, deadlineMs: helpers.SLOW_SHELL_DEADLINE_MS });
    await vi.advanceTimersByTimeAsync(helpers.SLOW_SHELL_DEADLINE_MS);
    await expect(late).resolves.toBe("/");
    expect(console.warn).toHaveBeenCalledWith("[getCurrentPath] Timed out after 30s, using fallback /");
    vi.useRealTimers();
  });

  it("the root switch fails with Ctrl-C when no answer comes within its deadline", async () => {
    const { hook } = await connectedShell("backup");
    vi.useFakeTimers();
    let outcome: unknown = "pending";
    void helpers.convertRootUserToSudo({ shell: hook.result.current }).then(
      (v) => (outcome = v),
      (e: Error) => (outcome = e),
    );
    await vi.advanceTimersByTimeAsync(helpers.SLOW_SHELL_DEADLINE_MS - 1);
    expect(outcome).toBe("pending");
    expect(writes()).not.toContain("\x03");
    await vi.advanceTimersByTimeAsync(1);
    expect(outcome).toEqual(new Error("switching to the root shell failed: no answer within 30s"));
    vi.useRealTimers();
    await flush();
    expect(writes().at(-1)).toBe("\x03");
  });

  it("exitShell writes its line without a blank and returns at once", async () => {
    const { hook } = await connectedShell("backup");
    await expect(helpers.exitShell({ shell: hook.result.current })).resolves.toBeUndefined();
    await flush();
    expect(writes()).toEqual(['exit; echo "CMD_EXIT:$?"\n']);
  });
});
