// Copies on the "file-manager" shell, upload batches and the outcome of a
// transfer as the page bridge reports it.

import { q } from "../../../shell/shellWord";

export const COPY_MARKER = "COPY_SUCCESS:";

export interface CopyRequest {
  command: string;
  /** Reads the shell's output chunk by chunk; answers the exit status once, else null. */
  reader: CopyStatusReader;
}

function randomToken(): string {
  const bytes = new Uint8Array(6);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/**
 * The line that copies `path` to `path + "_copy"` and prints the status. The
 * printed marker carries a token made for this copy, so neither the echo of
 * the typed line (which shows "$?") nor a file name holding the marker text
 * can be taken for the result.
 */
export function copyRequest(path: string, isDirectory: boolean, token: string = randomToken()): CopyRequest {
  const flag = isDirectory ? "-r " : "";
  const command = `cp ${flag}${q(path)} ${q(path + "_copy")}; echo "${COPY_MARKER}$?:${token}"\n`;
  return { command, reader: new CopyStatusReader(token) };
}

/** Finds "COPY_SUCCESS:<digits>:<token>" in a stream of chunks, also split across two. */
export class CopyStatusReader {
  private tail = "";
  private done = false;
  private readonly pattern: RegExp;

  constructor(token: string) {
    this.pattern = new RegExp(`${COPY_MARKER}(\\d+):${token}`);
  }

  feed(text: string): number | null {
    if (this.done) return null;
    const combined = this.tail + text;
    const m = this.pattern.exec(combined);
    if (m) {
      this.done = true;
      return parseInt(m[1], 10);
    }
    this.tail = combined.slice(-64);
    return null;
  }
}

export const UPLOAD_SPACING_MS = 500;

export interface BatchDeps {
  emitUpload: (localPath: string) => void;
  info: (text: string) => void;
  progress: (text: string) => void;
  success: (text: string) => void;
  sleep?: (ms: number) => Promise<void>;
}

const defaultSleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** Emits one upload per path, 500 ms apart; the emits do not wait for the transfers. */
export async function runUploadBatch(paths: string[], deps: BatchDeps): Promise<void> {
  const sleep = deps.sleep ?? defaultSleep;
  const n = paths.length;
  deps.info(`Uploading ${n} item(s)...`);
  for (let i = 0; i < n; i++) {
    const name = paths[i].replace(/^.*[\\/]/, "");
    deps.progress(`Uploading (${i + 1}/${n}): ${name}`);
    deps.emitUpload(paths[i]);
    if (i < n - 1) await sleep(UPLOAD_SPACING_MS);
  }
  deps.success(`Upload initiated for ${n} item(s)`);
}

export type TransferOutcome = { kind: "complete" } | { kind: "error"; text: string };

/**
 * Whether a transfer started from the browser still waits for its outcome.
 * Only the first outcome after a start counts: later ones of the same batch
 * are ignored.
 */
export class TransferWatch {
  private running = false;

  get isRunning(): boolean {
    return this.running;
  }

  start(): void {
    this.running = true;
  }

  /** The outcome to show, or null when nothing waits for one. */
  settle(outcome: TransferOutcome): TransferOutcome | null {
    if (!this.running) return null;
    this.running = false;
    return outcome;
  }
}
