// The page bridge: one `socketService` per window turns page events into core
// command calls, and command outcomes and core events into reply events.
//
// Reply events go to two kinds of listeners, in this order:
//   1. the window-wide listener map (`addSocketListener`), each function
//      receiving one shared copy of the payload with `event` added;
//   2. the emitter's own listeners (`getSocket().on`), receiving the payload.
//
// Never log a payload or the connection settings here: they may carry a
// password or an API key.

import EventEmitter from "eventemitter3";
import { commands, errorText, hasPageChannel, listenNativeEvent, type ConnectionConfig } from "../platform";
import { frameShellCommand } from "../shell/framing";
import { runChatTurn } from "../ai/chatBridge";

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type SocketListener = (payload: any) => void;
type Payload = Record<string, unknown>;

export const SshEventNames = {
  SSH_CONNECTED: "ssh-connected",
  SSH_ERROR: "ssh-error",
} as const;

export const MAIN_SESSION_ID = "main-connection";
export const MAIN_SFTP_SESSION_ID = "main-connection_sftp";

export interface SocketFacade {
  emit(name: string, payload?: unknown): void;
  on(name: string, listener: SocketListener): void;
  off(name: string, listener?: SocketListener): void;
  disconnect(): void;
}

/** Handles the assistant's "ai:chat:start"; installed by the assistant module. */
export type AiChatHandler = (service: SocketService, payload: Payload) => Promise<void> | void;

declare global {
  interface Window {
    _appSocketProxy?: SocketService;
    _appSocketListeners?: Map<string, Set<SocketListener>>;
    _nativeListenersBound?: boolean;
    _appAiChatHandler?: AiChatHandler;
  }
}

function listenerMap(): Map<string, Set<SocketListener>> {
  if (!window._appSocketListeners) window._appSocketListeners = new Map();
  return window._appSocketListeners;
}

/** Everything up to and including the last "/" or "\" removed. */
export function baseName(path: string): string {
  return path.replace(/^.*[\\/]/, "");
}

// Whether the page runs inside the desktop shell: its page API is present, the
// page came through the app scheme, or a dev server is shown in the shell's
// web view (whose user agent names the product).
function insideDesktopShell(): boolean {
  if (hasPageChannel()) return true;
  const { protocol } = window.location;
  if (protocol === "tessaron:") return true;
  return protocol === "http:" && /Tessaron/i.test(navigator.userAgent);
}

type PageEventHandler = (service: SocketService, payload: Payload) => Promise<void> | void;

/** A terminal grid in character cells. */
export interface ShellSize {
  cols: number;
  rows: number;
}

/** The size a shell opens with when its page asks for none. */
export const DEFAULT_SHELL_SIZE: ShellSize = { cols: 80, rows: 24 };

/**
 * The grid an "open-shell" payload asks for, else the default. A shell resized
 * after its first prompt redraws that prompt, which leaves broken fragments of
 * it in the terminal, so a terminal that knows its grid opens the shell with it.
 */
export function requestedShellSize(p: Payload): ShellSize {
  const whole = (v: unknown) => typeof v === "number" && Number.isInteger(v) && v > 0 && v <= 0xffff;
  return whole(p.cols) && whole(p.rows) ? { cols: p.cols as number, rows: p.rows as number } : DEFAULT_SHELL_SIZE;
}

/** The page events the bridge handles, by exact name. */
export const PageEvents: Record<string, PageEventHandler> = {
  "establish-ssh-connection": (s, p) => s.connectSequence(p),

  "open-shell": async (s, p) => {
    const sessionKey = p.sessionKey as string;
    if (s.sessionConfig === null) {
      s.triggerListeners(`${sessionKey}-shell-error`, { error: "No SSH connection. Connect first.", sessionKey });
      return;
    }
    try {
      await commands.ssh_open_shell({ sessionId: sessionKey, ...requestedShellSize(p) });
      s.activeSessions[sessionKey] = true;
      s.triggerListeners(`${sessionKey}-shell-connected`, {
        success: true,
        message: "Shell session established",
        sessionKey,
      });
    } catch (e) {
      s.triggerListeners(`${sessionKey}-shell-error`, { error: errorText(e, "Failed to open shell"), sessionKey });
    }
  },

  "close-shell": (s, p) => {
    const sessionKey = p.sessionKey as string;
    commands
      .ssh_close_shell({ sessionId: sessionKey })
      .catch((e) => console.warn("[SSH] Failed to close shell gracefully:", e));
    delete s.activeSessions[sessionKey];
  },

  "run-shell-command": (_s, p) => {
    const command = p.command as string;
    const sessionKey = p.sessionKey as string;
    commands
      .ssh_write({ sessionId: sessionKey, data: frameShellCommand(command) })
      .catch((e) => console.error("[SSH] Failed to write to shell:", e));
  },

  "run-shell-command-terminal": (_s, p) => {
    const command = p.command as string;
    const sessionKey = p.sessionKey as string;
    commands
      .ssh_write({ sessionId: sessionKey, data: command })
      .catch((e) => console.error("[SSH] Failed to write to shell:", e));
  },

  disconnectAll: async (s) => {
    const generation = s.connectGenerationNow();
    await commands.ssh_disconnect_all();
    // A connect sequence begun meanwhile owns the settings and shells now
    // (the start page's disconnect can be answered after a quick click on a server).
    if (generation !== s.connectGenerationNow()) return;
    s.activeSessions = {};
    s.sessionConfig = null;
  },

  "upload-file": async (s, p) => {
    const localPath = p.localPath as string;
    const currentPath = p.currentPath as string;
    const sessionId = s.getActiveSFTPSessionId();
    s.triggerListeners("deployment-output", `Starting upload of ${localPath}...`);
    const remotePath = currentPath + "/" + baseName(localPath);
    try {
      await commands.sftp_upload({ sessionId, localPath, remotePath });
    } catch (e) {
      s.triggerListeners("deployment-error", errorText(e, ""));
      return;
    }
    s.triggerListeners("deployment-complete", "Upload success");
  },

  "download-file": async (s, p) => {
    const remotePath = p.remotePath as string;
    const localPath = p.localPath as string;
    const sessionId = s.getActiveSFTPSessionId();
    s.triggerListeners("deployment-output", `Starting download of ${remotePath}...`);
    try {
      await commands.sftp_download({ sessionId, remotePath, localPath });
    } catch (e) {
      s.triggerListeners("deployment-error", errorText(e, ""));
      return;
    }
    s.triggerListeners("deployment-complete", "Download success");
  },

  "ai:chat:start": async (s, p) => {
    const handler = window._appAiChatHandler ?? runChatTurn;
    if (!handler) {
      console.warn("[AI] The assistant is not available in this build");
      return;
    }
    await handler(s, p);
  },
};

export class SocketService extends EventEmitter {
  connected = false;
  sessionConfig: ConnectionConfig | null = null;
  activeSessions: Record<string, true> = {};
  rootSFTPActive = false;
  rootSFTPSessionId = "root-sftp-connection";
  unlisteners: Array<() => void> = [];
  connectionTimeoutId: ReturnType<typeof setTimeout> | null = null;

  // Connect sequences run one after another; each knows its generation so a
  // sequence overtaken by a newer request neither reports nor keeps its session.
  private connectTail: Promise<void> = Promise.resolve();
  private connectsPending = 0;
  private connectGeneration = 0;

  /** Counts the connect sequences begun so far. */
  connectGenerationNow(): number {
    return this.connectGeneration;
  }

  constructor() {
    super();
    if (!window._nativeListenersBound) {
      window._nativeListenersBound = true;
      void this.setupNativeListeners();
    }
    this.connectionTimeoutId = setTimeout(() => {
      this.connectionTimeoutId = null;
      this.connected = true;
      this.triggerListeners("connect", {});
    }, 10);
  }

  override emit(name: string | symbol, payload?: unknown): boolean {
    if (typeof name === "string" && name !== "connect" && name !== "disconnect") {
      this.handleEmit(name, payload).catch((e) => console.error("[IPC Proxy] Unhandled error:", name, e));
    }
    return super.emit(name, payload);
  }

  async handleEmit(name: string, payload: unknown): Promise<void> {
    try {
      const handler = Object.prototype.hasOwnProperty.call(PageEvents, name) ? PageEvents[name] : undefined;
      if (!handler) return;
      await handler(this, payload as Payload);
    } catch (e) {
      console.error("[IPC Proxy] Error:", name, e);
      this.triggerListeners(SshEventNames.SSH_ERROR, { error: errorMessage(e) });
    }
  }

  triggerListeners(name: string, payload: unknown): void {
    const set = listenerMap().get(name);
    if (set) {
      const copy = { ...(payload as object), event: name };
      for (const fn of Array.from(set)) fn(copy);
    }
    this.emit(name, payload);
  }

  async connectSequence(p: Payload): Promise<void> {
    const username = p.username as string;
    const ip = p.ip as string;
    const pemKeyPath = (p.pemKeyPath as string | null | undefined) || null;
    const password = (p.password as string | null | undefined) || null;
    const generation = ++this.connectGeneration;

    const previous = this.connectTail;
    let release!: () => void;
    this.connectTail = new Promise<void>((r) => (release = r));
    this.connectsPending += 1;
    try {
      if (this.connectsPending > 1) await previous;
      if (generation !== this.connectGeneration) return; // a newer connect replaces this one
      await this.runConnect(generation, username, ip, pemKeyPath, password);
    } finally {
      this.connectsPending -= 1;
      release();
    }
  }

  private async runConnect(
    generation: number,
    username: string,
    ip: string,
    pemKeyPath: string | null,
    password: string | null,
  ): Promise<void> {
    console.log("[SSH] 🔌 Establishing SSH connection...");
    console.log("[SSH] Host:", ip);
    console.log("[SSH] Username:", username);
    console.log("[SSH] Auth method:", pemKeyPath ? "Private Key" : password ? "Password" : "SSH Agent");

    const config: ConnectionConfig = { host: ip, username, privateKey: pemKeyPath, password, port: 22 };
    this.sessionConfig = config;
    this.rootSFTPActive = false;

    console.log("[SSH] Disconnecting previous sessions...");
    try {
      await commands.ssh_disconnect_all();
      this.activeSessions = {};
    } catch (e) {
      console.warn("[SSH] Disconnect failed:", e);
    }

    console.log("[SSH] Connecting to", ip, "...");
    try {
      await commands.ssh_connect({ sessionId: MAIN_SESSION_ID, config });
      if (generation !== this.connectGeneration) {
        // The next sequence starts with a disconnect-all, which drops this session.
        console.log("[SSH] Connection to", ip, "was replaced by a newer one");
        return;
      }
      console.log("[SSH] ✅ Connection successful!");
      this.triggerListeners(SshEventNames.SSH_CONNECTED, { success: true, message: "SSH connection established" });
      console.log("[SSH] Establishing SFTP session...");
      commands
        .sftp_connect({ sessionId: MAIN_SESSION_ID, config })
        .then(() => console.log("[SSH] ✅ SFTP session established"))
        .catch((e) => console.error("[SSH] ❌ SFTP connect failed:", e));
    } catch (e) {
      if (generation !== this.connectGeneration) return;
      console.error("[SSH] ❌ Connection failed:", e);
      this.triggerListeners(SshEventNames.SSH_ERROR, { success: false, error: e || "Connection failed" });
    }
  }

  async setupNativeListeners(): Promise<void> {
    if (!insideDesktopShell()) {
      console.warn("[socketService] Not running inside the desktop shell: core events might not arrive");
    }
    try {
      this.unlisteners.push(
        await listenNativeEvent<{ sessionId: string; data: { output?: string; raw?: string } }>(
          "ssh:terminal-data",
          (e) => {
            const { sessionId, data } = e.payload;
            this.triggerListeners(`${sessionId}-shell-output`, {
              output: data?.output || data,
              raw: data?.raw || data,
              sessionKey: sessionId,
            });
          },
        ),
      );
      this.unlisteners.push(
        await listenNativeEvent<{ sessionId: string }>("ssh:terminal-close", (e) => {
          const { sessionId } = e.payload;
          this.triggerListeners(`${sessionId}-shell-closed`, { sessionKey: sessionId, success: true });
        }),
      );
      this.unlisteners.push(
        await listenNativeEvent<{ percentage: number }>("sftp:progress", (e) => {
          this.triggerListeners("deployment-output", `Progress: ${Math.round(e.payload.percentage)}%`);
        }),
      );
    } catch (e) {
      console.error("[socketService] Subscribing to core events failed:", e);
    }
  }

  getActiveSFTPSessionId(): string {
    return this.rootSFTPActive ? this.rootSFTPSessionId : MAIN_SFTP_SESSION_ID;
  }

  async enableRootSFTP(): Promise<{ success: true }> {
    return { success: true };
  }

  async disableRootSFTP(): Promise<{ success: true }> {
    return { success: true };
  }

  disconnect(): void {
    for (const unlisten of this.unlisteners) unlisten();
    this.unlisteners = [];
    window._nativeListenersBound = false;
    commands.ssh_disconnect_all().catch((e) => console.error("[SSH] Disconnect failed:", e));
    this.activeSessions = {};
    this.sessionConfig = null;
    this.connected = false;
  }
}

function errorMessage(e: unknown): string {
  if (e && typeof e === "object" && "message" in e) {
    const m = (e as { message: unknown }).message;
    if (typeof m === "string" && m) return m;
  }
  return "Unknown error";
}

// One instance per window, made when this module is first evaluated.
listenerMap();
if (!window._appSocketProxy) window._appSocketProxy = new SocketService();

function proxy(): SocketService {
  if (!window._appSocketProxy) window._appSocketProxy = new SocketService();
  return window._appSocketProxy;
}

const facade: SocketFacade = {
  emit: (name, payload) => {
    proxy().emit(name, payload);
  },
  on: (name, listener) => {
    proxy().on(name, listener);
  },
  off: (name, listener) => {
    // Without a listener this removes every emitter listener of the name.
    proxy().off(name, listener);
  },
  disconnect: () => proxy().disconnect(),
};

export function getSocket(): SocketFacade {
  return facade;
}

export function addSocketListener(name: string, listener: SocketListener): void {
  const map = listenerMap();
  let set = map.get(name);
  if (!set) map.set(name, (set = new Set()));
  set.add(listener);
}

export function removeSocketListener(name: string, listener: SocketListener): void {
  listenerMap().get(name)?.delete(listener);
}

/** Connects the window to a server; the outcome arrives as "ssh-connected" or "ssh-error". */
export function establishConnection(
  username: string,
  ip: string,
  connectionType = "ssh",
  pemKeyPath: string | null = null,
): void {
  proxy().emit("establish-ssh-connection", { username, ip, connectionType, pemKeyPath });
}

export function establishSshConnection(username: string, ip: string): void {
  establishConnection(username, ip, "ssh", null);
}

export function enableRootSFTP(): Promise<{ success: true }> {
  return proxy().enableRootSFTP();
}

export function disableRootSFTP(): Promise<{ success: true }> {
  return proxy().disableRootSFTP();
}

export function getActiveSFTPSessionId(): string {
  return proxy().getActiveSFTPSessionId();
}

/** Installs the assistant's "ai:chat:start" handler (done by the assistant module). */
export function setAiChatHandler(handler: AiChatHandler | undefined): void {
  window._appAiChatHandler = handler;
}
