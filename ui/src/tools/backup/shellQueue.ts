// One command at a time per interactive shell. A shell binding has a single
// output listener, so a command written while another still waits for its
// marker would take the output away from it and leave it waiting forever.
// The queue writes the next command only after the previous one settled, and
// every command settles: at its marker, or at its time-out, when the shell is
// interrupted (Ctrl-C) so that a command stuck on input cannot swallow the
// next one.
//
// A queue belongs to one opening of its shell (one Root Access mode). When
// the mode changes the shells are reopened under the same keys, so the old
// queue is retired: its running command ends as failed at once, its queued
// commands fail without being written, and nothing of it is typed any more,
// not even the Ctrl-C of a time-out. Operations that drive the shell
// themselves (the root switch, the folder probe) go through `view`, which
// goes inert with the queue.
//
// Chunks are handed back to the caller and never logged: the terminal echoes
// every typed line, secrets included.

import { CTRL_C, writeToShell } from "../../shell/helpers";
import { MarkerStatusReader, type ShellChunk } from "../../shell/markers";
import type { ShellBinding } from "../../shell/useShell";

export type QueueShell = Pick<ShellBinding, "runRowCommand" | "socket" | "getSessionKey">;

export interface ShellResult {
  /** The first "CMD_EXIT:" status printed, or null when none came in time. */
  status: number | null;
  /** Every chunk's text, the echo of the typed lines included. */
  chunks: string[];
  timedOut: boolean;
  /** The queue was retired before the command ended (or started): it failed without an answer. */
  stopped?: boolean;
}

export const QUEUE_RETIRED = "The shell was reopened: the operation was stopped";

/** The longest any operation may wait for its marker unless it says otherwise. */
export const DEFAULT_TIMEOUT_MS = 120_000;

export class ShellQueue {
  private tail: Promise<unknown> = Promise.resolve();
  private retired = false;
  private stopRunning: (() => void) | null = null;

  constructor(private readonly shell: () => QueueShell) {}

  /** The bound shell as this queue's operations may drive it; inert once the queue is retired. */
  readonly view: QueueShell = {
    runRowCommand: (options) => {
      if (!this.retired) this.shell().runRowCommand(options);
    },
    socket: {
      emit: (name: string, payload?: unknown) => {
        if (!this.retired) this.shell().socket.emit(name, payload);
      },
      on: (name, listener) => this.shell().socket.on(name, listener),
      off: (name, listener) => this.shell().socket.off(name, listener),
      disconnect: () => {},
    },
    getSessionKey: () => this.shell().getSessionKey(),
  };

  get isRetired(): boolean {
    return this.retired;
  }

  /** Ends this queue for good: see the note at the top. */
  retire(): void {
    this.retired = true;
    this.stopRunning?.();
  }

  /**
   * Writes `lines` (each followed by a line feed) once every earlier command
   * of this queue has settled, and resolves at the first exit marker.
   */
  run(lines: string | readonly string[], timeoutMs: number = DEFAULT_TIMEOUT_MS): Promise<ShellResult> {
    const text = (typeof lines === "string" ? [lines] : lines).map((l) => l + "\n").join("");
    const job = this.tail.then(() => this.write(text, timeoutMs));
    this.tail = job.catch(() => undefined);
    return job;
  }

  /** Runs `fn` (which drives the shell itself) once the queue is free; later commands wait for it. */
  exclusive<T>(fn: () => Promise<T>): Promise<T> {
    const job = this.tail.then(() => (this.retired ? Promise.reject(new Error(QUEUE_RETIRED)) : fn()));
    this.tail = job.catch(() => undefined);
    return job;
  }

  private write(text: string, timeoutMs: number): Promise<ShellResult> {
    if (this.retired) return Promise.resolve({ status: null, chunks: [], timedOut: false, stopped: true });
    return new Promise((resolve) => {
      const shell = this.view;
      const reader = new MarkerStatusReader();
      const chunks: string[] = [];
      let done = false;
      const finish = (status: number | null, timedOut: boolean, stopped = false) => {
        if (done) return;
        done = true;
        clearTimeout(timer);
        this.stopRunning = null;
        resolve(stopped ? { status, chunks, timedOut, stopped } : { status, chunks, timedOut });
      };
      const timer = setTimeout(() => {
        writeToShell(shell, CTRL_C);
        finish(null, true);
      }, timeoutMs);
      this.stopRunning = () => finish(null, false, true);
      shell.runRowCommand({
        command: text,
        rowOutput: (chunk: ShellChunk) => {
          if (done) return;
          chunks.push(chunk.raw || chunk.output || "");
          const status = reader.feedChunk(chunk);
          if (status !== null) finish(status, false);
        },
      });
    });
  }
}
