// The markers around one deployment step. The step's command is typed into
// an interactive shell as
//   echo "CMD_BEGIN:"":<nonce>"; <command>; echo "CMD_END:"$?":<nonce>";
// which prints "CMD_BEGIN::<nonce>" before the command's output and
// "CMD_END:<status>:<nonce>" after it. The shell's echo of the typed line
// shows the quoted forms, which the marker patterns never match, and a fresh
// nonce per step keeps a late line of an earlier step from ending this one.
// The begin marker is what separates the command's own output from the echo:
// a terminal's line editor inserts redraw characters where a long line wraps,
// so the echo cannot be found by its text. Output arrives in chunks of
// whatever one read returned, so a marker split across two chunks is found
// through the tail carried over from the previous chunk.

import { stripTerminalSequences } from "../../shell/markers";

export const STEP_END = "CMD_END:";
export const STEP_BEGIN = "CMD_BEGIN:";

/** A random word for one step's marker. */
export function newNonce(): string {
  const bytes = new Uint8Array(6);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/** What the shell gets for one step: the begin marker, the command, the end marker, a line feed. */
export function typedStepText(command: string, nonce: string): string {
  return `${typedStepLine(command, nonce)};\n`;
}

/** The typed text less its final ";" and line feed: what the shell echoes back. */
export function typedStepLine(command: string, nonce: string): string {
  return `echo "${STEP_BEGIN}"":${nonce}"; ${command}; echo "${STEP_END}"$?":${nonce}"`;
}

const clean = (text: string) => stripTerminalSequences(text).replaceAll("\r", "");

export interface StepChunk {
  output?: string;
  raw?: string;
}

/** Follows the output of one step to its end marker. */
export class StepOutputReader {
  private readonly pattern: RegExp;
  private readonly typedLine: string;
  private collected = "";
  private tail = "";
  private status: number | null = null;

  constructor(command: string, readonly nonce: string) {
    this.pattern = new RegExp(`${STEP_END}(\\d+):${nonce}`);
    this.typedLine = typedStepLine(command, nonce);
  }

  /** Takes one chunk; answers the exit status once the step's marker has arrived, else null. */
  feed(chunk: StepChunk): number | null {
    this.collected += chunk.output ?? chunk.raw ?? "";
    if (this.status !== null) return this.status;
    const text = this.tail + clean(chunk.raw ?? chunk.output ?? "");
    const m = this.pattern.exec(text);
    if (m) this.status = Number(m[1]);
    else this.tail = text.slice(-(this.nonce.length + STEP_END.length + 16));
    return this.status;
  }

  /**
   * What the command printed so far: the collected output after the begin
   * marker (or, before it has arrived, without the first occurrence of the
   * typed line's echo), without the end marker.
   */
  output(): string {
    const begin = new RegExp(`${STEP_BEGIN}:${this.nonce}\r?\n?`).exec(this.collected);
    const text = begin ? this.collected.slice(begin.index + begin[0].length) : this.collected.replace(this.typedLine, "");
    return text.replace(new RegExp(`${STEP_END}\\d+:${this.nonce}`, "g"), "");
  }
}
