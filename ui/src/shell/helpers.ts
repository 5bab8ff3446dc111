// Steps that drive a bound shell and wait for its marker, with a time-out.
// Every line but exitShell's starts with a blank, which keeps it out of the
// shell history (HISTCONTROL=ignorespace). Each promise settles once.

import type { ShellBinding } from "./useShell";
import { MarkerStatusReader, findPathAnswer, type ShellChunk } from "./markers";

export const HELPER_TIMEOUT_MS = 5000;
/** How long a shell that is only slow is waited for. A root login shell reads
 * root's profile and a fresh login its user's; on a busy server either can
 * take well over 5 s, and typing the next lines while sudo may still ask for a
 * password would hand them to its prompt. */
export const SLOW_SHELL_DEADLINE_MS = 30_000;

type Shell = Pick<ShellBinding, "runRowCommand" | "socket" | "getSessionKey">;

interface Waiter<T> {
  settle: (fn: () => void) => void;
  isSettled: () => boolean;
  resolve: (v: T) => void;
  reject: (e: Error) => void;
  promise: Promise<T>;
  timer: ReturnType<typeof setTimeout> | null;
}

function waiter<T>(): Waiter<T> {
  let done = false;
  let resolve!: (v: T) => void;
  let reject!: (e: Error) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  const w: Waiter<T> = {
    promise,
    timer: null,
    isSettled: () => done,
    settle: (fn) => {
      if (done) return;
      done = true;
      if (w.timer !== null) clearTimeout(w.timer);
      fn();
    },
    resolve: (v) => w.settle(() => resolve(v)),
    reject: (e) => w.settle(() => reject(e)),
  };
  return w;
}

// The marker is written as "CMD_""EXIT:0": the shell joins the two quoted parts
// when it prints, while the echo of the typed line keeps the quotes, so only
// the printed marker reads "CMD_EXIT:0".
const SUDO_PROMPT_TAG = "SUDO_PW%%PROMPT:"; // sudo prints "%%" as "%"
const SUDO_PROMPT_PRINTED = "SUDO_PW%PROMPT:";
export const ROOT_SHELL_LINE =
  ` sudo -p '${SUDO_PROMPT_TAG} ' bash -lc 'echo "CMD_""EXIT:0"; exec bash -l' || echo "CMD_""EXIT:$?"\n`;
export const CTRL_C = "\x03";

/** Types `text` into the bound shell without taking its output listener (Ctrl-C for a running command). */
export function writeToShell(shell: Pick<ShellBinding, "socket" | "getSessionKey">, text: string): void {
  shell.socket.emit("run-shell-command-terminal", { command: text, sessionKey: shell.getSessionKey() });
}

function asksForPassword(text: string): boolean {
  return text.includes(SUDO_PROMPT_PRINTED) || /\[sudo\] password for/i.test(text);
}

/**
 * Starts a root login shell through sudo inside the bound shell. Resolves true
 * once the root shell printed its marker. After 5 s without one it warns and
 * goes on waiting, since a root login can be slow; it rejects when sudo fails,
 * when it asks for a password (answered with Ctrl-C so no later line is read
 * as a password) and when no answer comes within SLOW_SHELL_DEADLINE_MS (Ctrl-C
 * too). Once settled it reads no more output: its listener stays on the
 * binding until the next command, and a later prompt or output that mentions
 * sudo's prompt must not interrupt the root shell.
 */
export function convertRootUserToSudo({ shell }: { shell: Shell }): Promise<boolean> {
  const w = waiter<boolean>();
  const reader = new MarkerStatusReader();
  let seen = "";
  const interrupt = () => writeToShell(shell, CTRL_C);
  const warning = setTimeout(() => console.warn("[convertRootUserToSudo] Timed out after 5s, continuing..."), HELPER_TIMEOUT_MS);
  w.promise.then(
    () => clearTimeout(warning),
    () => clearTimeout(warning),
  );
  w.timer = setTimeout(() => {
    w.timer = null;
    w.reject(new Error(`switching to the root shell failed: no answer within ${SLOW_SHELL_DEADLINE_MS / 1000}s`));
    interrupt();
  }, SLOW_SHELL_DEADLINE_MS);
  shell.runRowCommand({
    command: ROOT_SHELL_LINE,
    rowOutput: (chunk: ShellChunk) => {
      if (w.isSettled()) return;
      const text = chunk.raw || chunk.output || "";
      seen = (seen + text).slice(-256);
      if (asksForPassword(seen)) {
        w.reject(new Error("switching to the root shell failed: sudo asks for a password"));
        interrupt();
        return;
      }
      const status = reader.feedChunk(chunk);
      if (status === null) return;
      if (status === 0) w.resolve(true);
      else w.reject(new Error(`switching to the root shell failed (status ${status})`));
    },
  });
  return w.promise;
}

/**
 * Without a deadline a step falls back after 5 s. A caller whose next steps
 * depend on the true answer (a folder that decides where files go) passes a
 * longer deadline: the step then waits that long for its marker before it
 * falls back.
 */
export interface StepOptions {
  shell: Shell;
  deadlineMs?: number;
}

function markerStep<T>(
  { shell, deadlineMs = HELPER_TIMEOUT_MS }: StepOptions,
  line: string,
  name: string,
  fallback: T,
  fallbackNote: string,
  onStatus: (status: number, w: Waiter<T>) => void,
  collect?: (chunk: ShellChunk) => void,
): Promise<T> {
  const w = waiter<T>();
  const reader = new MarkerStatusReader();
  w.timer = setTimeout(() => {
    w.timer = null;
    console.warn(`[${name}] Timed out after ${Math.round(deadlineMs / 1000)}s, ${fallbackNote}`);
    w.resolve(fallback);
  }, deadlineMs);
  shell.runRowCommand({
    command: line,
    rowOutput: (chunk: ShellChunk) => {
      collect?.(chunk);
      const status = reader.feedChunk(chunk);
      if (status !== null) onStatus(status, w);
    },
  });
  return w.promise;
}

/** Changes the bound shell's folder to "/". */
export function goToRoot(options: StepOptions): Promise<boolean> {
  return markerStep(options, ` cd /; echo "CMD_EXIT:$?"\n`, "goToRoot", true, "continuing...", (status, w) => {
    if (status === 0) w.resolve(true);
    else w.reject(new Error("changing to the root folder failed"));
  });
}

/** The bound shell's working folder; "/" when the shell does not answer within 5 s (or the deadline given). */
export function getCurrentPath(options: StepOptions): Promise<string | null> {
  let collected = "";
  return markerStep<string | null>(
    options,
    ` echo "<path>$(pwd)</path>"; echo "CMD_EXIT:$?"\n`,
    "getCurrentPath",
    "/",
    "using fallback /",
    (status, w) => {
      if (status === 0) w.resolve(findPathAnswer(collected));
      else w.reject(new Error("Failed to get current path"));
    },
    (chunk) => {
      collected += chunk.raw || chunk.output || "";
    },
  );
}

/** Ends the bound shell (or the root shell started inside it); waits for nothing. */
export function exitShell({ shell }: { shell: Shell }): Promise<void> {
  shell.runRowCommand({ command: `exit; echo "CMD_EXIT:$?"\n`, rowOutput: () => {} });
  return Promise.resolve();
}

/** base + "/" + name without doubled slashes at the join; "" for an empty base. */
export function joinPath(base: string, name: string): string {
  if (!base) return "";
  return base.replace(/\/+$/, "") + "/" + name.replace(/^\/+/, "");
}
