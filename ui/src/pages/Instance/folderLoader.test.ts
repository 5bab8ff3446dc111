import { describe, expect, it, vi } from "vitest";
import type { FileItem } from "./types";
import { FolderLoader, type LoaderDeps, type RemoteFileEntry } from "./folderLoader";
import type { ExecFn } from "./remoteCommands";
import { WAIT } from "../../test/deadlines";

const LS = "total 4\ndrwxr-xr-x 2 root root 4096 2026-01-01T00:00:00 secret\n";

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function setup(over: Partial<LoaderDeps> = {}) {
  const state = { id: "1", shown: null as FileItem[] | null, loading: [] as boolean[], toasts: [] as string[] };
  const exec = vi.fn<ExecFn>().mockResolvedValue({ success: true, output: LS, stderr: "", exitCode: 0 });
  const deps: LoaderDeps = {
    sftpList: vi.fn().mockResolvedValue([{ name: "a", isDir: true }, { name: "b.txt", isDir: false, size: 3 }]),
    exec,
    cache: new Map(),
    id: () => state.id,
    currentPath: () => "/cur",
    initialPath: () => "/home",
    flags: () => ({ isRootUser: false }),
    show: (f) => (state.shown = f),
    setFileLoading: (on) => state.loading.push(on),
    toastError: (t) => state.toasts.push(t),
    ...over,
  };
  const d = () => deps;
  return { loader: new FolderLoader(d), deps, state, exec };
}

describe("FolderLoader", () => {
  it("lists over SFTP, maps entries and caches them per server and folder", async () => {
    const { loader, deps, state } = setup();
    await expect(loader.load("/srv")).resolves.toBe(true);
    expect(deps.sftpList).toHaveBeenCalledWith("/srv");
    expect(state.shown).toEqual([
      { name: "a", isDir: true, isDirectory: true, type: "folder" },
      { name: "b.txt", isDir: false, size: 3, isDirectory: false, type: "file" },
    ]);
    expect(deps.cache.get("1:/srv")).toBe(state.shown);
    expect(state.loading).toEqual([true, false]);
  });

  it("falls back to current, then initial folder, and answers false with neither", async () => {
    const { loader, deps } = setup();
    await loader.load();
    expect(deps.sftpList).toHaveBeenLastCalledWith("/cur");
    deps.currentPath = () => null;
    await loader.load();
    expect(deps.sftpList).toHaveBeenLastCalledWith("/home");
    deps.initialPath = () => null;
    await expect(loader.load()).resolves.toBe(false);
    expect(deps.sftpList).toHaveBeenCalledTimes(2);
  });

  it("drops a request made while a listing runs", async () => {
    const gate = deferred<RemoteFileEntry[]>();
    const { loader, deps, state } = setup({ sftpList: vi.fn().mockReturnValue(gate.promise) });
    const first = loader.load("/a");
    await expect(loader.load("/b")).resolves.toBe(false);
    gate.resolve([]);
    await expect(first).resolves.toBe(true);
    expect(deps.sftpList).toHaveBeenCalledTimes(1);
    expect(state.shown).toEqual([]);
    await expect(loader.load("/b")).resolves.toBe(true);
  });

  it("lists the folder once more when a reload of it comes in while it is listed", async () => {
    const gates = [deferred<RemoteFileEntry[]>(), deferred<RemoteFileEntry[]>()];
    let call = 0;
    const { loader, deps, state } = setup({ sftpList: vi.fn().mockImplementation(() => gates[call++].promise) });
    const first = loader.load("/cur");
    // Two changes to the folder (a copy, then another) ask for reloads while it is listed.
    await expect(loader.load()).resolves.toBe(false);
    await expect(loader.load()).resolves.toBe(false);
    gates[0].resolve([{ name: "old", isDir: false }]);
    await expect(first).resolves.toBe(true);
    expect(deps.sftpList).toHaveBeenCalledTimes(2);
    expect(deps.sftpList).toHaveBeenLastCalledWith("/cur");
    gates[1].resolve([{ name: "old", isDir: false }, { name: "old_copy", isDir: false }]);
    await vi.waitFor(() => expect(state.shown?.map((f) => f.name)).toEqual(["old", "old_copy"]), WAIT);
    expect(deps.sftpList).toHaveBeenCalledTimes(2);
  });

  it("shows a cached list at once without the spinner and keeps it after a failure", async () => {
    const cached = [{ name: "old", isDirectory: false }];
    const { loader, deps, state } = setup({ sftpList: vi.fn().mockRejectedValue("[SFTP(4)] Failure") });
    deps.cache.set("1:/x", cached);
    await expect(loader.load("/x")).resolves.toBe(false);
    expect(state.shown).toBe(cached);
    expect(state.loading).toEqual([false]);
    expect(state.toasts).toEqual(['Failed to load "/x": [SFTP(4)] Failure']);
  });

  it("drops an answer that arrives after the server changed", async () => {
    const gate = deferred<RemoteFileEntry[]>();
    const { loader, deps, state } = setup({ sftpList: vi.fn().mockReturnValue(gate.promise) });
    const run = loader.load("/x");
    state.id = "2";
    gate.resolve([{ name: "late" }]);
    await expect(run).resolves.toBe(false);
    expect(state.shown).toBeNull();
    expect(deps.cache.size).toBe(0);
  });

  type FallbackCase = [string, unknown, boolean, boolean];
  it.each<FallbackCase>([
    ["permission denied in root mode", "[SFTP(3)] Permission Denied", true, true],
    ["missing session in root mode", "Session not found", true, true],
    ["permission denied outside root mode", "[SFTP(3)] permission denied", false, false],
    ["other error in root mode", "[SFTP(2)] No such file", true, false],
  ])("%s -> shell listing: %s", async (_label, error, isRootUser, expectShell) => {
    const { loader, state, exec } = setup({
      sftpList: vi.fn().mockRejectedValue(error),
      flags: () => ({ isRootUser }),
    });
    const answer = await loader.load("/root/x");
    expect(answer).toBe(expectShell);
    expect(exec.mock.calls.length > 0).toBe(expectShell);
    if (expectShell) {
      expect(exec.mock.calls[0][0]).toBe(
        "LC_ALL=C sudo -n bash -c 'LC_ALL=C ls -lA --time-style=+%Y-%m-%dT%H:%M:%S '\\''/root/x'\\'''",
      );
      expect(state.shown).toEqual([{ name: "secret", type: "directory", isDirectory: true, size: 4096 }]);
    } else {
      expect(state.toasts).toEqual([`Failed to load "/root/x": ${error}`]);
    }
  });

  it("uses explicit root flags over the context's (start-up passes them)", async () => {
    const { loader, exec } = setup({ sftpList: vi.fn().mockRejectedValue("Permission denied") });
    await expect(loader.load("/root", { isRootUser: true, password: "pw" })).resolves.toBe(true);
    expect(exec.mock.calls[0][1]).toBe("pw\n");
  });

  it("tries plain ls -la after the first listing fails, then reports the shell failure", async () => {
    const exec = vi
      .fn<ExecFn>()
      .mockResolvedValueOnce({ success: false, output: "", stderr: "ls: unrecognized option", exitCode: 1 })
      .mockResolvedValueOnce({ success: true, output: "drwxr-xr-x 2 r r 4096 Jan  1 00:00 d\n", stderr: "", exitCode: 0 });
    const { loader, state } = setup({ exec, sftpList: vi.fn().mockRejectedValue("Permission denied"), flags: () => ({ isRootUser: true }) });
    await expect(loader.load("/r")).resolves.toBe(true);
    expect(exec.mock.calls[1][0]).toContain("ls -la");
    expect(state.shown).toEqual([{ name: "d", type: "directory", isDirectory: true, size: 4096 }]);

    exec.mockResolvedValue({ success: false, output: "", stderr: "sudo: a password is required", exitCode: 1 });
    await expect(loader.load("/r2")).resolves.toBe(false);
    expect(state.toasts).toEqual(["Root listing failed: Directory listing failed (Incompatible 'ls' version)"]);
  });

  it("reports an unknown SFTP error and non-text errors as JSON", async () => {
    const { loader, deps, state } = setup({ sftpList: vi.fn().mockRejectedValue(undefined) });
    await loader.load("/a");
    deps.sftpList = vi.fn().mockRejectedValue({ code: 7 });
    await loader.load("/b");
    expect(state.toasts).toEqual(['Failed to load "/a": Unknown SFTP error', 'Failed to load "/b": {"code":7}']);
  });
});
