import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, FakeChannel, flush } from "../test/fakeChannel";
import { loadBridge } from "../test/loadBridge";

type Bridge = typeof import("./socketService");

let bridge: Bridge;
let channel: FakeChannel;
let log: string[];

function record(names: string[]) {
  for (const name of names) {
    bridge.addSocketListener(name, (p) => log.push(`map ${name} ${JSON.stringify(p)}`));
    bridge.getSocket().on(name, (p) => log.push(`on ${name} ${JSON.stringify(p)}`));
  }
}

beforeEach(async () => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  ({ bridge, channel } = await loadBridge());
  log = [];
});

afterEach(() => vi.restoreAllMocks());

describe("delivery", () => {
  it("gives map listeners one shared copy with `event`, then emitter listeners the payload itself", () => {
    const seen: unknown[] = [];
    const payload = { success: true, message: "SSH connection established" };
    bridge.addSocketListener("ssh-connected", (p) => seen.push(["map1", p]));
    bridge.addSocketListener("ssh-connected", (p) => seen.push(["map2", p]));
    bridge.getSocket().on("ssh-connected", (p) => seen.push(["on", p]));
    window._appSocketProxy!.triggerListeners("ssh-connected", payload);

    expect(seen.map((s) => (s as unknown[])[0])).toEqual(["map1", "map2", "on"]);
    const [[, a], [, b], [, c]] = seen as [string, unknown][];
    expect(a).toEqual({ ...payload, event: "ssh-connected" });
    expect(a).toBe(b);
    expect(c).toBe(payload);
  });

  it("adds a map listener once and keeps an emptied set", () => {
    const fn = vi.fn();
    bridge.addSocketListener("x", fn);
    bridge.addSocketListener("x", fn);
    window._appSocketProxy!.triggerListeners("x", {});
    expect(fn).toHaveBeenCalledTimes(1);
    bridge.removeSocketListener("x", fn);
    expect(window._appSocketListeners!.get("x")?.size).toBe(0);
  });

  it("off(name) without a listener removes every emitter listener of that name", () => {
    const a = vi.fn();
    const b = vi.fn();
    const other = vi.fn();
    const socket = bridge.getSocket();
    socket.on("k-shell-output", a);
    socket.on("k-shell-output", b);
    socket.on("j-shell-output", other);
    socket.off("k-shell-output");
    window._appSocketProxy!.triggerListeners("k-shell-output", { output: "x" });
    window._appSocketProxy!.triggerListeners("j-shell-output", { output: "y" });
    expect(a).not.toHaveBeenCalled();
    expect(b).not.toHaveBeenCalled();
    expect(other).toHaveBeenCalledTimes(1);
  });

  it("passes an unknown page event to its emitter listeners and invokes nothing", async () => {
    const fn = vi.fn();
    bridge.getSocket().on("no-such-event", fn);
    bridge.getSocket().emit("no-such-event", { a: 1 });
    await flush();
    expect(fn).toHaveBeenCalledWith({ a: 1 });
    expect(channel.commandCalls()).toEqual([]);
  });

  it("is the same facade and the same instance on every call", () => {
    expect(bridge.getSocket()).toBe(bridge.getSocket());
    expect(window._appSocketProxy).toBeInstanceOf(bridge.SocketService);
  });

  it("delivers \"connect\" with {} 10 ms after construction to both listener kinds", async () => {
    vi.useFakeTimers();
    try {
      window._nativeListenersBound = true; // do not subscribe again
      const svc = new bridge.SocketService();
      const seen: unknown[] = [];
      bridge.addSocketListener("connect", (p) => seen.push(p));
      svc.on("connect", (p: unknown) => seen.push(p));
      expect(svc.connected).toBe(false);
      vi.advanceTimersByTime(10);
      expect(svc.connected).toBe(true);
      expect(svc.connectionTimeoutId).toBeNull();
      expect(seen).toEqual([{ event: "connect" }, {}]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("connect sequence", () => {
  it("disconnects, connects with the settings in their order, reports, then opens SFTP unawaited", async () => {
    const sftp = deferred();
    channel.on("sftp_connect", () => sftp.promise);
    record(["ssh-connected", "ssh-error"]);
    bridge.establishConnection("deploy", "10.0.0.5", "ssh", "/home/u/.ssh/id_ed25519");
    await flush(30);

    expect(channel.names()).toEqual(["ssh_disconnect_all", "ssh_connect", "sftp_connect"]);
    const connect = channel.commandCalls()[1].args;
    expect(connect.sessionId).toBe("main-connection");
    expect(Object.keys(connect.config as object)).toEqual(["host", "username", "privateKey", "password", "port"]);
    expect(connect.config).toEqual({
      host: "10.0.0.5",
      username: "deploy",
      privateKey: "/home/u/.ssh/id_ed25519",
      password: null,
      port: 22,
    });
    expect(channel.commandCalls()[2].args).toEqual(connect);
    expect(log).toEqual([
      'map ssh-connected {"success":true,"message":"SSH connection established","event":"ssh-connected"}',
      'on ssh-connected {"success":true,"message":"SSH connection established"}',
    ]);
  });

  it.each([
    { name: "empty key path means the agent", pem: "", password: undefined, auth: "SSH Agent", key: null },
    { name: "a password without key", pem: null, password: "pw", auth: "Password", key: null },
    { name: "a key path wins", pem: "/k", password: "pw", auth: "Private Key", key: "/k" },
  ])("$name", async ({ pem, password, auth, key }) => {
    bridge.getSocket().emit("establish-ssh-connection", { username: "u", ip: "h", pemKeyPath: pem, password });
    await flush(30);
    expect(console.log).toHaveBeenCalledWith("[SSH] Auth method:", auth);
    expect((channel.commandCalls()[1].args.config as { privateKey: unknown }).privateKey).toBe(key);
    // The settings are never logged: no console line carries the password.
    const logged = JSON.stringify((console.log as ReturnType<typeof vi.fn>).mock.calls);
    expect(logged).not.toContain('"pw"');
  });

  it.each([
    { name: "the core's text", rejection: "TCP Connection failed: refused", error: "TCP Connection failed: refused" },
    { name: "an empty rejection", rejection: "", error: "Connection failed" },
  ])("reports a failed connect with $name and keeps the settings", async ({ rejection, error }) => {
    channel.on("ssh_connect", () => Promise.reject(rejection));
    record(["ssh-connected", "ssh-error"]);
    bridge.establishSshConnection("u", "h");
    await flush(30);
    expect(log).toEqual([
      `map ssh-error {"success":false,"error":"${error}","event":"ssh-error"}`,
      `on ssh-error {"success":false,"error":"${error}"}`,
    ]);
    expect(channel.names()).toEqual(["ssh_disconnect_all", "ssh_connect"]);
    expect(window._appSocketProxy!.sessionConfig).not.toBeNull();
  });

  it("turns a throwing \"ssh-connected\" listener into \"ssh-error\" carrying the exception", async () => {
    const boom = new Error("listener broke");
    const errors: unknown[] = [];
    bridge.addSocketListener("ssh-connected", () => {
      throw boom;
    });
    bridge.getSocket().on("ssh-error", (p) => errors.push(p));
    bridge.establishSshConnection("u", "h");
    await flush(30);
    expect(errors).toEqual([{ success: false, error: boom }]);
    expect(channel.names()).not.toContain("sftp_connect");
  });

  it("goes on after a failed disconnect-all", async () => {
    channel.on("ssh_disconnect_all", () => Promise.reject("Poison"));
    record(["ssh-connected"]);
    bridge.establishSshConnection("u", "h");
    await flush(30);
    expect(channel.names()).toEqual(["ssh_disconnect_all", "ssh_connect", "sftp_connect"]);
    expect(log).toHaveLength(2);
  });

  it("runs two connects one after the other; the overtaken one neither reports nor opens SFTP", async () => {
    const first = deferred();
    let connects = 0;
    channel.on("ssh_connect", () => (++connects === 1 ? first.promise : { success: true }));
    const seen: unknown[] = [];
    bridge.getSocket().on("ssh-connected", () => seen.push("connected"));
    bridge.getSocket().on("ssh-error", (p) => seen.push(p));

    bridge.establishSshConnection("a", "server-a");
    await flush(10);
    bridge.establishSshConnection("b", "server-b");
    await flush(10);
    // B waits for A: nothing of B runs while A's connect is pending.
    expect(channel.names()).toEqual(["ssh_disconnect_all", "ssh_connect"]);

    first.resolve({ success: true });
    await flush(40);
    const calls = channel.commandCalls();
    expect(calls.map((c) => c.name)).toEqual([
      "ssh_disconnect_all",
      "ssh_connect",
      "ssh_disconnect_all",
      "ssh_connect",
      "sftp_connect",
    ]);
    expect((calls[3].args.config as { host: string }).host).toBe("server-b");
    expect((calls[4].args.config as { host: string }).host).toBe("server-b");
    expect(seen).toEqual(["connected"]);
    expect(window._appSocketProxy!.sessionConfig?.host).toBe("server-b");
  });

  it("skips a queued connect that a third one overtook before it started", async () => {
    const first = deferred();
    let n = 0;
    channel.on("ssh_connect", () => (++n === 1 ? first.promise : { success: true }));
    bridge.establishSshConnection("a", "A");
    bridge.establishSshConnection("b", "B");
    bridge.establishSshConnection("c", "C");
    await flush(10);
    first.resolve({ success: true });
    await flush(60);
    const hosts = channel
      .commandCalls()
      .filter((c) => c.name === "ssh_connect")
      .map((c) => (c.args.config as { host: string }).host);
    expect(hosts).toEqual(["A", "C"]);
  });
});

describe("shells", () => {
  it("answers \"open-shell\" before any connect at once, invoking nothing", () => {
    record(["terminal-shell-error"]);
    bridge.getSocket().emit("open-shell", { sessionKey: "terminal" });
    // delivered before emit returned
    expect(log).toEqual([
      'map terminal-shell-error {"error":"No SSH connection. Connect first.","sessionKey":"terminal","event":"terminal-shell-error"}',
      'on terminal-shell-error {"error":"No SSH connection. Connect first.","sessionKey":"terminal"}',
    ]);
    expect(channel.commandCalls()).toEqual([]);
  });

  it.each([
    { name: "success", respond: () => ({ success: true }), reply: "backup-shell-connected", body: { success: true, message: "Shell session established", sessionKey: "backup" } },
    { name: "a text rejection", respond: () => Promise.reject("Session not found"), reply: "backup-shell-error", body: { error: "Session not found", sessionKey: "backup" } },
    { name: "an empty rejection", respond: () => Promise.reject(""), reply: "backup-shell-error", body: { error: "Failed to open shell", sessionKey: "backup" } },
  ])("opens a shell after a connect: $name", async ({ respond, reply, body }) => {
    bridge.establishSshConnection("u", "h");
    await flush(30);
    channel.on("ssh_open_shell", respond);
    const got: unknown[] = [];
    bridge.getSocket().on(reply, (p) => got.push(p));
    bridge.getSocket().emit("open-shell", { sessionKey: "backup" });
    await flush(20);
    expect(channel.commandCalls().at(-1)).toEqual({
      name: "ssh_open_shell",
      args: { sessionId: "backup", cols: 80, rows: 24 },
    });
    expect(got).toEqual([body]);
    expect(window._appSocketProxy!.activeSessions.backup === true).toBe(reply.endsWith("connected"));
  });

  it("frames \"run-shell-command\" with the quoted marker and writes terminal lines unchanged", async () => {
    const socket = bridge.getSocket();
    socket.emit("run-shell-command", { command: "echo 'it''s'", sessionKey: "k" });
    socket.emit("run-shell-command-terminal", { command: "ls; echo \"CMD_EXIT:$?\"\n", sessionKey: "k" });
    await flush(10);
    expect(channel.commandCalls().map((c) => c.args)).toEqual([
      { sessionId: "k", data: " echo 'it''s'; echo '__END__:$?echo '\\''it'\\'''\\''s'\\'''\n" },
      { sessionId: "k", data: 'ls; echo "CMD_EXIT:$?"\n' },
    ]);
  });

  it("closes a shell unawaited and only warns when that fails", async () => {
    channel.on("ssh_close_shell", () => Promise.reject("Session not found"));
    window._appSocketProxy!.activeSessions.k = true;
    bridge.getSocket().emit("close-shell", { sessionKey: "k" });
    expect(window._appSocketProxy!.activeSessions.k).toBeUndefined();
    await flush(10);
    expect(console.warn).toHaveBeenCalledWith("[SSH] Failed to close shell gracefully:", "Session not found");
  });
});

describe("exception path", () => {
  it("answers a page event without payload with \"ssh-error\" and no `success`", async () => {
    const got: Record<string, unknown>[] = [];
    bridge.getSocket().on("ssh-error", (p) => got.push(p));
    bridge.getSocket().emit("open-shell");
    await flush();
    expect(got).toHaveLength(1);
    expect(Object.keys(got[0])).toEqual(["error"]);
    expect(got[0].error).toMatch(/sessionKey/);
    expect(console.error).toHaveBeenCalledWith("[IPC Proxy] Error:", "open-shell", expect.anything());
  });

  it("reports a failed \"disconnectAll\" as \"Unknown error\" and keeps the settings", async () => {
    bridge.establishSshConnection("u", "h");
    await flush(30);
    window._appSocketProxy!.activeSessions.k = true;
    channel.on("ssh_disconnect_all", () => Promise.reject("Poison"));
    const got: unknown[] = [];
    bridge.getSocket().on("ssh-error", (p) => got.push(p));
    bridge.getSocket().emit("disconnectAll", {});
    await flush(20);
    expect(got).toEqual([{ error: "Unknown error" }]);
    expect(window._appSocketProxy!.sessionConfig).not.toBeNull();
    expect(window._appSocketProxy!.activeSessions).toEqual({ k: true });
  });

  it("forgets shells and settings after a successful \"disconnectAll\"", async () => {
    bridge.establishSshConnection("u", "h");
    await flush(30);
    bridge.getSocket().emit("disconnectAll");
    await flush(20);
    expect(window._appSocketProxy!.sessionConfig).toBeNull();
    expect(window._appSocketProxy!.activeSessions).toEqual({});
  });
});

describe("a disconnect answered late", () => {
  it("leaves the settings of a connect begun meanwhile, so its shells open", async () => {
    // The start page's disconnect is still out when the user opens a server.
    const late = deferred<null>();
    let disconnects = 0;
    channel.on("ssh_disconnect_all", () => (++disconnects === 1 ? late.promise : null));
    const seen: string[] = [];
    for (const name of ["ssh-connected", "k-shell-connected", "k-shell-error"]) bridge.getSocket().on(name, () => seen.push(name));
    bridge.getSocket().emit("disconnectAll");
    bridge.establishSshConnection("u", "h");
    await flush(30);
    expect(seen).toEqual(["ssh-connected"]);
    late.resolve(null);
    await flush(20);
    expect(window._appSocketProxy!.sessionConfig).toMatchObject({ host: "h", username: "u" });
    bridge.getSocket().emit("open-shell", { sessionKey: "k" });
    await flush(20);
    expect(seen).toEqual(["ssh-connected", "k-shell-connected"]);
  });
});

describe("transfers", () => {
  it.each([
    { localPath: "/tmp/a.txt", currentPath: "/", remotePath: "//a.txt" },
    { localPath: "C:\\data\\a.txt", currentPath: "/srv", remotePath: "/srv/a.txt" },
    { localPath: "C:\\data/mixed\\b.bin", currentPath: "/x", remotePath: "/x/b.bin" },
  ])("uploads $localPath into $currentPath as $remotePath", async ({ localPath, currentPath, remotePath }) => {
    record(["deployment-output", "deployment-complete"]);
    bridge.getSocket().emit("upload-file", { localPath, currentPath, serviceName: "ignored" });
    // the start text is delivered before emit returns
    expect(log).toContain(`on deployment-output ${JSON.stringify(`Starting upload of ${localPath}...`)}`);
    await flush(20);
    expect(channel.commandCalls()).toEqual([
      { name: "sftp_upload", args: { sessionId: "main-connection_sftp", localPath, remotePath } },
    ]);
    expect(log.filter((l) => l.startsWith("on "))).toEqual([
      `on deployment-output ${JSON.stringify(`Starting upload of ${localPath}...`)}`,
      'on deployment-complete "Upload success"',
    ]);
  });

  it("downloads with the paths unchanged and reports a failure as its text", async () => {
    channel.on("sftp_download", () => Promise.reject("[SFTP (2)] No such file"));
    const got: unknown[] = [];
    for (const n of ["deployment-output", "deployment-complete", "deployment-error"])
      bridge.getSocket().on(n, (p) => got.push([n, p]));
    bridge.getSocket().emit("download-file", { remotePath: "/r/f", localPath: "/l/f" });
    expect(got).toEqual([["deployment-output", "Starting download of /r/f..."]]);
    await flush(20);
    expect(channel.commandCalls()[0].args).toEqual({ sessionId: "main-connection_sftp", remotePath: "/r/f", localPath: "/l/f" });
    expect(got[1]).toEqual(["deployment-error", "[SFTP (2)] No such file"]);
    expect(bridge.getActiveSFTPSessionId()).toBe("main-connection_sftp");
  });
});

describe("core events", () => {
  it("subscribes in order: terminal data, terminal close, transfer progress", () => {
    expect(channel.listened()).toEqual(["ssh:terminal-data", "ssh:terminal-close", "sftp:progress"]);
  });

  it.each([
    { name: "output and raw", data: { output: "a", raw: "b" }, output: "a", raw: "b" },
    { name: "empty output falls back to data", data: { output: "", raw: "r" }, output: { output: "", raw: "r" }, raw: "r" },
  ])("turns terminal data into the shell's output: $name", ({ data, output, raw }) => {
    const got: unknown[] = [];
    bridge.getSocket().on("terminal-shell-output", (p) => got.push(p));
    channel.push("ssh:terminal-data", { sessionId: "terminal", data });
    expect(got).toEqual([{ output, raw, sessionKey: "terminal" }]);
  });

  it("turns terminal close and progress into replies (42.5 rounds to 43)", () => {
    const got: unknown[] = [];
    bridge.getSocket().on("backup-shell-closed", (p) => got.push(p));
    bridge.getSocket().on("deployment-output", (p) => got.push(p));
    channel.push("ssh:terminal-close", { sessionId: "backup" });
    channel.push("sftp:progress", { percentage: 42.5 });
    channel.push("sftp:progress", { percentage: 42.4 });
    expect(got).toEqual([{ sessionKey: "backup", success: true }, "Progress: 43%", "Progress: 42%"]);
  });

  it("stops subscribing after a refused subscription and keeps the earlier ones", async () => {
    const ch = new FakeChannel();
    ch.failListen.add("ssh:terminal-close");
    ({ bridge, channel } = await loadBridge(ch));
    expect(channel.listened()).toEqual(["ssh:terminal-data", "ssh:terminal-close"]);
    expect(window._appSocketProxy!.unlisteners).toHaveLength(1);
    expect(console.error).toHaveBeenCalled();
  });

  it("unsubscribes on disconnect and does not subscribe again", async () => {
    const got: unknown[] = [];
    bridge.getSocket().on("t-shell-output", (p) => got.push(p));
    bridge.getSocket().disconnect();
    await flush(10);
    channel.push("ssh:terminal-data", { sessionId: "t", data: { output: "x", raw: "x" } });
    expect(got).toEqual([]);
    expect(window._nativeListenersBound).toBe(false);
    expect(channel.names()).toEqual(["ssh_disconnect_all"]);
    expect(window._appSocketProxy!.connected).toBe(false);
  });
});
