// One command at a time per interactive shell. A shell binding has a single
// output listener, so a command written while another still waits for its
// marker would take the output away from it and leave it waiting forever.
// The queue writes the next command only after the previous one settled, and
// every command settles: at its marker, or at its time-out, when the shell is
// interrupted (Ctrl-C) so that a command stuck on input cannot swallow the
// next one.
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
}

/** The longest any operation may wait for its marker unless it says otherwise. */
export const DEFAULT_TIMEOUT_MS = 120_000;

export class ShellQueue {
  private tail: Promise<unknown> = Promise.resolve();

  constructor(private readonly shell: () => QueueShell) {}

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
    const job = this.tail.then(fn);
    this.tail = job.catch(() => undefined);
    return job;
  }

  private write(text: string, timeoutMs: number): Promise<ShellResult> {
    return new Promise((resolve) => {
      const shell = this.shell();
      const reader = new MarkerStatusReader();
      const chunks: string[] = [];
      let done = false;
      const finish = (status: number | null, timedOut: boolean) => {
        if (done) return;
        done = true;
        clearTimeout(timer);
        resolve({ status, chunks, timedOut });
      };
      const timer = setTimeout(() => {
        writeToShell(shell, CTRL_C);
        finish(null, true);
      }, timeoutMs);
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
