// The one road from the page to the core. Everything that calls a command or
// listens to a core event goes through here, so tests can swap the channel
// for a fake with `setPageChannel`.
//
// The desktop shell injects `window.__TESSARON_IPC__` at document start:
//   invoke(name, args) -> Promise of the JSON reply, rejected with a plain text;
//   listen(event, handler) -> Promise of an unlisten function; the handler
//   receives {event, id, payload}.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export interface NativeEvent<P = unknown> {
  event: string;
  id: number;
  payload: P;
}

export type Unlisten = () => void | Promise<void>;

export interface PageChannel {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen<P = unknown>(event: string, handler: (e: NativeEvent<P>) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __TESSARON_IPC__?: PageChannel;
  }
}

// How long a call made before the channel exists waits for it. The shell
// injects the channel before any page script runs, so this only covers a
// page opened outside the desktop shell (a dev server in a browser).
const CHANNEL_WAIT_MS = 5000;
const CHANNEL_POLL_MS = 25;
export const CHANNEL_UNAVAILABLE = "the command channel is not available";

let override: PageChannel | null = null;

/** Replaces the channel (tests); `null` goes back to the injected one. */
export function setPageChannel(channel: PageChannel | null): void {
  override = channel;
}

function currentChannel(): PageChannel | null {
  if (override) return override;
  if (typeof window !== "undefined" && window.__TESSARON_IPC__) return window.__TESSARON_IPC__;
  return null;
}

/** True when the page runs inside the desktop shell (or a test put a channel in place). */
export function hasPageChannel(): boolean {
  return currentChannel() !== null;
}

// Calls made before the channel exists are held until it appears, not dropped.
function channelReady(): Promise<PageChannel> {
  const now = currentChannel();
  if (now) return Promise.resolve(now);
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const timer = setInterval(() => {
      const ch = currentChannel();
      if (ch) {
        clearInterval(timer);
        resolve(ch);
      } else if (Date.now() - started >= CHANNEL_WAIT_MS) {
        clearInterval(timer);
        reject(CHANNEL_UNAVAILABLE);
      }
    }, CHANNEL_POLL_MS);
  });
}

/** The text of a failure: the rejection itself when it is a text, else its message. */
export function errorText(e: unknown, fallback = "Unknown error"): string {
  if (typeof e === "string") return e || fallback;
  if (e && typeof e === "object" && "message" in e) {
    const m = (e as { message: unknown }).message;
    if (typeof m === "string" && m) return m;
  }
  return fallback;
}

function dropUndefined(args: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(args)) if (v !== undefined) out[k] = v;
  return out;
}

/**
 * Calls a core command. Resolves with its JSON reply; rejects with the core's
 * error text (a plain string). Arguments whose value is undefined are left out.
 */
export async function invokeCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const channel = await channelReady();
  try {
    return (await channel.invoke(name, dropUndefined(args))) as T;
  } catch (e) {
    // The core's text passes unchanged, an empty one included.
    throw typeof e === "string" ? e : errorText(e, "Unknown error");
  }
}

/** Subscribes to a core or window event; resolves to the function that ends the subscription. */
export async function listenNativeEvent<P = unknown>(
  name: string,
  handler: (e: NativeEvent<P>) => void,
): Promise<() => void> {
  const channel = await channelReady();
  let unlisten: Unlisten;
  try {
    unlisten = await channel.listen<P>(name, handler);
  } catch (e) {
    throw errorText(e, "Unknown error");
  }
  return () => {
    Promise.resolve()
      .then(() => unlisten())
      .catch((e) => console.warn("[platform] unlisten failed:", errorText(e)));
  };
}

// ---------------------------------------------------------------------------
// Typed core commands: one table, one function per command.

/** Settings of one SSH connection as the core reads them. */
export interface ConnectionConfig {
  host: string;
  username: string;
  privateKey: string | null;
  password: string | null;
  port: number;
}

export interface RemoteCommandResult {
  success: boolean;
  output: string;
  stderr: string;
  exitCode: number;
}

export interface CommandTable {
  ssh_connect: [{ sessionId: string; config: ConnectionConfig }, { success: boolean }];
  ssh_execute_command: [{ sessionId: string; command: string; stdin?: string | null }, RemoteCommandResult];
  ssh_open_shell: [{ sessionId: string; cols: number; rows: number }, { success: boolean }];
  ssh_write: [{ sessionId: string; data: string }, null];
  ssh_resize: [{ sessionId: string; cols: number; rows: number }, null];
  ssh_close_shell: [{ sessionId: string }, { success: boolean }];
  ssh_disconnect_all: [Record<string, never>, null];
  check_ssh_installation: [Record<string, never>, { installed: boolean; [k: string]: unknown }];
  check_ssh_keys: [Record<string, never>, Record<string, unknown>];
  generate_ssh_key: [{ keyType: string; email?: string | null }, Record<string, unknown>];
  export_data_to_file: [{ path: string; data: string }, null];
  read_data_from_file: [{ path: string }, string];
  open_external_link: [{ url: string }, null];
  sftp_connect: [{ sessionId: string; config: ConnectionConfig }, { success: boolean }];
  sftp_list: [{ sessionId: string; path: string }, { success: boolean; files: unknown[] }];
  sftp_create_directory: [{ sessionId: string; path: string }, { success: boolean }];
  sftp_rename: [{ sessionId: string; oldPath: string; newPath: string }, { success: boolean }];
  sftp_delete_file: [{ sessionId: string; path: string }, { success: boolean }];
  sftp_delete_directory: [{ sessionId: string; path: string }, { success: boolean }];
  sftp_upload: [{ sessionId: string; localPath: string; remotePath: string }, { success: boolean }];
  sftp_download: [{ sessionId: string; remotePath: string; localPath: string }, { success: boolean }];
  ai_chat_request: [
    { provider: string; key: string; model: string; messages: unknown[]; baseUrl?: string | null },
    string,
  ];
  ai_test_chat: [{ provider: string; key: string; model: string; baseUrl?: string | null }, { success: boolean }];
  ai_list_models: [{ provider: string; key: string; baseUrl?: string | null }, string[]];
  ai_store_key: [{ credentialId: string; key: string }, unknown];
  ai_read_key: [{ credentialId: string }, unknown];
  ai_delete_key: [{ credentialId: string }, unknown];
  node_release_index: [Record<string, never>, unknown[]];
}

export type CommandName = keyof CommandTable;
export type CommandArgs<N extends CommandName> = CommandTable[N][0];
export type CommandReply<N extends CommandName> = CommandTable[N][1];

const COMMAND_NAMES: readonly CommandName[] = [
  "ssh_connect", "ssh_execute_command", "ssh_open_shell", "ssh_write", "ssh_resize", "ssh_close_shell",
  "ssh_disconnect_all", "check_ssh_installation", "check_ssh_keys", "generate_ssh_key", "export_data_to_file",
  "read_data_from_file", "open_external_link", "sftp_connect", "sftp_list", "sftp_create_directory",
  "sftp_rename", "sftp_delete_file", "sftp_delete_directory", "sftp_upload", "sftp_download",
  "ai_chat_request", "ai_test_chat", "ai_list_models", "ai_store_key", "ai_read_key", "ai_delete_key",
  "node_release_index",
];

type CommandFns = {
  [N in CommandName]: (args?: CommandArgs<N>) => Promise<CommandReply<N>>;
};

/** `commands.ssh_connect({sessionId, config})` and so on, each a typed `invokeCommand`. */
export const commands: CommandFns = Object.fromEntries(
  COMMAND_NAMES.map((name) => [name, (args?: Record<string, unknown>) => invokeCommand(name, args ?? {})]),
) as unknown as CommandFns;

// ---------------------------------------------------------------------------
// Native file dialogs.

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** Resolves with the chosen path (a list with `multiple`), or null when cancelled. */
export function openDialog(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options?: OpenDialogOptions): Promise<string | null>;
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invokeCommand<string | string[] | null>("plugin:dialog|open", { ...options });
}

/** Resolves with the chosen path, or null when cancelled. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invokeCommand<string | null>("plugin:dialog|save", { ...options });
}

// ---------------------------------------------------------------------------
// Files dragged from the desktop onto the window.

export interface DragPosition {
  x: number;
  y: number;
}

export interface DragDropHandlers {
  onEnter?: (p: { paths: string[]; position: DragPosition }) => void;
  onOver?: (p: { position: DragPosition }) => void;
  onDrop?: (p: { paths: string[]; position: DragPosition }) => void;
  onLeave?: () => void;
}

export const DragDropEvents = {
  ENTER: "window:drag-enter",
  OVER: "window:drag-over",
  DROP: "window:drag-drop",
  LEAVE: "window:drag-leave",
} as const;

/** Subscribes to the window's drag-and-drop events; resolves to one function ending all four. */
export async function listenDragDrop(handlers: DragDropHandlers): Promise<() => void> {
  const subs: Array<() => void> = [];
  const add = async <P>(name: string, fn: ((p: P) => void) | undefined) => {
    if (!fn) return;
    subs.push(await listenNativeEvent<P>(name, (e) => fn(e.payload)));
  };
  try {
    await add(DragDropEvents.ENTER, handlers.onEnter);
    await add(DragDropEvents.OVER, handlers.onOver);
    await add(DragDropEvents.DROP, handlers.onDrop);
    await add(DragDropEvents.LEAVE, handlers.onLeave ? () => handlers.onLeave?.() : undefined);
  } catch (e) {
    subs.forEach((u) => u());
    throw e;
  }
  return () => subs.forEach((u) => u());
}

/** The attribute that marks an element as the window's drag handle. */
export const DRAG_REGION_ATTRIBUTE = "data-drag-region";
