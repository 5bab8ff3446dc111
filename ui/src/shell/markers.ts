// Reading the output of commands typed into an interactive shell.
//
// A command written to a shell ends with a marker command that prints a fixed
// word and a colon, mostly followed by the exit status:
//   CMD_EXIT  `; echo "CMD_EXIT:$?"`      -> "CMD_EXIT:0"  (checkCmdExit)
//   CMD_END   `; echo "CMD_END:"$?;`      -> "CMD_END:0"   (deployment steps)
//   __END__   `; echo '__END__:$?CMD'`    -> "__END__:$?CMD", no status (runCommand)
// The terminal echoes the typed line, so the echo shows "$?" where the printed
// marker has digits; that is how the echo is told apart from the result.
//
// Output arrives in chunks of whatever one read returned, so a marker can be
// split across two chunks. The stream readers below carry the tail of the
// previous chunk so such a marker still counts, once.

import { END_MARKER, frameShellCommand, quoteForSingleQuotes } from "./framing";

export interface ShellChunk {
  output: string;
  raw: string;
  sessionKey: string;
}

export const CMD_EXIT = "CMD_EXIT:";

function chunkText(chunk: Partial<ShellChunk> | null | undefined): string {
  return (chunk?.output || chunk?.raw || "") as string;
}

/**
 * Judges one chunk by itself: the first "CMD_EXIT:" followed by digits decides,
 * 0 calls onSuccess(details), any other status onFailure(chunk, details). The
 * echoed "CMD_EXIT:$?" has no digits and is passed over.
 */
export function checkCmdExit<D = unknown>(
  chunk: Partial<ShellChunk> | null | undefined,
  onSuccess: (details: D) => void = () => {},
  onFailure: (chunk: Partial<ShellChunk> | null | undefined, details: D) => void = () => {},
  details: D = null as D,
): void {
  const text = chunkText(chunk);
  if (!text.includes(CMD_EXIT)) return;
  const m = /CMD_EXIT:(\d+)/.exec(text);
  if (!m) return;
  if (parseInt(m[1], 10) === 0) onSuccess(details);
  else onFailure(chunk, details);
}

/** Removes colour sequences (ESC "[" digits/semicolons "m") and nothing else. */
export function stripAnsiColors(text: string): string {
  return text.replace(/\u001b\[[0-9;]*m/g, "");
}

// Any CSI sequence (colours, cursor moves, bash's bracketed-paste switches
// "ESC[?2004h" / "ESC[?2004l") and any OSC sequence (window titles).
const CSI_SEQUENCE = /\x1b\[[0-?]*[ -/]*[@-~]/g;
const OSC_SEQUENCE = /\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)/g;

/** Removes every CSI and OSC control sequence. */
export function stripTerminalSequences(text: string): string {
  return text.replace(OSC_SEQUENCE, "").replace(CSI_SEQUENCE, "");
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/**
 * Finds "WORD" followed by digits in a stream of chunks, a marker split across
 * two chunks included. Each printed marker is reported once, in the chunk that
 * holds its first digit.
 */
export class MarkerStatusReader {
  private tail = "";
  private readonly pattern: RegExp;

  constructor(private readonly word: string = CMD_EXIT) {
    this.pattern = new RegExp(escapeRegExp(word) + "(\\d+)", "g");
  }

  /** The status of the first new marker in this text, or null. */
  feed(text: string): number | null {
    const combined = this.tail + text;
    const tailLength = this.tail.length;
    this.tail = combined.slice(-this.word.length);
    this.pattern.lastIndex = 0;
    let m: RegExpExecArray | null;
    while ((m = this.pattern.exec(combined)) !== null) {
      if (m.index + this.word.length >= tailLength) return parseInt(m[1], 10);
    }
    return null;
  }

  /** Reads a chunk as checkCmdExit does: its output, else its raw text. */
  feedChunk(chunk: Partial<ShellChunk> | null | undefined): number | null {
    return this.feed(chunkText(chunk));
  }
}

/** Whether "word" appears in a stream of texts, counting one split across two texts. */
export class WordWatcher {
  private tail = "";
  constructor(private readonly word: string) {}

  feed(text: string): boolean {
    const combined = this.tail + text;
    this.tail = combined.slice(-(this.word.length - 1));
    return combined.includes(this.word);
  }
}

// A trailing shell prompt such as "user@host:~$ " or "root@host:~/app# ".
const TRAILING_PROMPT_LINE = /(^|\n)[^\n]*:~[^\n]*[$#][ \t\r]*$/;

/** Removes a trailing prompt line (one that contains ":~") and nothing before it. */
export function removeTrailingPrompt(text: string): string {
  if (!text.includes(":~")) return text;
  const m = TRAILING_PROMPT_LINE.exec(text);
  if (!m) return text;
  return text.slice(0, m.index).replace(/^[\r\n]+/, "").trimEnd();
}

// The longest end of `text` that could be the start of one of `prefixes`, or
// of an unfinished control sequence; it is held back for the next chunk.
function heldBackSuffix(text: string, markers: string[]): number {
  let keep = 0;
  const esc = /\x1b(?:\[[0-?]*[ -/]*|\][^\x07\x1b]{0,256})?$/.exec(text);
  if (esc) keep = text.length - esc.index;
  for (const marker of markers) {
    const max = Math.min(marker.length - 1, text.length);
    for (let n = max; n > keep; n--) {
      if (marker.startsWith(text.slice(text.length - n))) {
        keep = n;
        break;
      }
    }
  }
  return keep;
}

export interface CollectResult {
  /** The chunk held "__END__": the command ended (again). */
  ended: boolean;
  /** Set when the command ended and the collected text is handed over. */
  output: string | null;
}

/**
 * Collects the cleaned output of one command written with the "__END__"
 * framing. The echo of the typed line is dropped; markers, control sequences
 * and a trailing prompt are removed; a chunk whose raw text holds "__END__"
 * ends the command and hands over the trimmed collection.
 */
export class CommandOutputCollector {
  private buffer = "";
  private carry = "";
  private readonly endWatcher = new WordWatcher(END_MARKER);
  private readonly echoLine: string;
  private readonly printedMarker: string;
  private readonly echoedMarker: string;
  private readonly echoRest: string;
  private readonly printedLine: RegExp;

  constructor(
    command: string,
    private readonly allowEmptyOutput = false,
  ) {
    const bare = command.replaceAll("'", "");
    this.echoLine = frameShellCommand(bare).slice(1).replace("\n", "\r\n");
    this.printedMarker = END_MARKER + ":$?" + command;
    this.echoedMarker = END_MARKER + ":$?" + quoteForSingleQuotes(command);
    this.echoRest = command + "; echo ''";
    // The printed marker stands at the start of a line; in the echo of the
    // typed line it follows "echo '".
    this.printedLine = new RegExp("(?:^|[\\r\\n])" + escapeRegExp(this.printedMarker) + "(?:\\r?\\n|$)");
  }

  get text(): string {
    return this.buffer;
  }

  feed(chunk: ShellChunk): CollectResult {
    const raw = chunk.raw ?? "";
    const output = chunk.output ?? "";
    if (raw === this.echoLine) return { ended: false, output: null };
    const hasEnd = this.endWatcher.feed(raw);
    if ((output === "\x1b" || output === "\r\n") && !hasEnd) return { ended: false, output: null };

    let text = this.carry + output;
    const keep = heldBackSuffix(text, [this.printedMarker, this.echoedMarker]);
    this.carry = text.slice(text.length - keep);
    text = text.slice(0, text.length - keep);
    // The printed marker is the command's last output: what follows it in the
    // same chunk is the next prompt, possibly cut short by the chunk's end.
    const printed = this.printedLine.exec(text);
    if (printed) {
      text = text.slice(0, printed.index + printed[0].length);
      this.carry = "";
    }

    text = text
      .split(this.printedMarker).join("")
      .split(this.echoedMarker).join("")
      .split(this.echoRest).join("");
    text = stripTerminalSequences(text)
      .replace(/\x1b\[[0-9;]*m?/g, "")
      .split("[00m").join("")
      .split("\x1b").join("");
    text = removeTrailingPrompt(text);
    if (text !== "") this.buffer += text + "\n";

    if (!hasEnd) return { ended: false, output: null };
    const collected = this.buffer.trim();
    if (this.allowEmptyOutput || collected !== "") {
      this.buffer = "";
      return { ended: true, output: collected };
    }
    return { ended: true, output: null };
  }
}

/**
 * The folder printed between "<path>" and "</path>": the first line that
 * starts the answer and ends with "</path>" (a folder name may hold "<", ">"
 * or "</path>" itself). The echo of the typed line shows "$(pwd)" there and
 * goes on after "</path>", so it never counts. A name with a line break gives
 * null.
 */
export function findPathAnswer(collected: string): string | null {
  const m = /<path>(?!\$\(pwd\)<\/path>")(.*)<\/path>\r*(?:\n|$)/.exec(collected);
  return m ? m[1] : null;
}
