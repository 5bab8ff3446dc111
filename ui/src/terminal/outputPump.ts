// Feeds shell output into the terminal without letting a flood (`cat` of a
// large file) take the page's only script thread away from the user.
//
// Chunks that arrive while the terminal is still parsing earlier ones are
// joined and handed over in one write when it has caught up, so the
// terminal's own time-sliced parser sees few large writes instead of
// thousands of small ones. The core cannot be asked to slow down, so when the
// held output passes HELD_LIMIT_CHARS the oldest part is dropped (it would
// have scrolled out of the 5,000-line scrollback anyway) and a note says so.

export const IN_FLIGHT_LIMIT_CHARS = 256 * 1024;
export const HELD_LIMIT_CHARS = 4 * 1024 * 1024;
export const SKIPPED_NOTE = "\r\n\x1b[2m[... output skipped to keep the terminal responsive ...]\x1b[0m\r\n";

export type TerminalWrite = (data: string, parsed: () => void) => void;

export class OutputPump {
  private held: string[] = [];
  private heldChars = 0;
  private inFlight = 0;
  private disposed = false;

  constructor(private readonly write: TerminalWrite) {}

  push(data: string): void {
    if (this.disposed || !data) return;
    if (this.inFlight < IN_FLIGHT_LIMIT_CHARS && this.held.length === 0) {
      this.send(data);
      return;
    }
    this.held.push(data);
    this.heldChars += data.length;
    if (this.heldChars > HELD_LIMIT_CHARS) this.dropOldest();
  }

  /** Characters waiting to be handed to the terminal (not yet written). */
  get pendingChars(): number {
    return this.heldChars;
  }

  dispose(): void {
    this.disposed = true;
    this.held = [];
    this.heldChars = 0;
  }

  private send(data: string): void {
    this.inFlight += data.length;
    this.write(data, () => {
      this.inFlight -= data.length;
      this.drain();
    });
  }

  private drain(): void {
    if (this.disposed || this.held.length === 0 || this.inFlight >= IN_FLIGHT_LIMIT_CHARS) return;
    const data = this.held.join("");
    this.held = [];
    this.heldChars = 0;
    this.send(data);
  }

  private dropOldest(): void {
    const all = this.held.join("");
    let keepFrom = all.length - HELD_LIMIT_CHARS / 2;
    // Start the kept part at a line start so no escape sequence is cut in two.
    const newline = all.indexOf("\n", keepFrom);
    if (newline !== -1 && newline - keepFrom < 64 * 1024) keepFrom = newline + 1;
    const kept = SKIPPED_NOTE + all.slice(keepFrom);
    this.held = [kept];
    this.heldChars = kept.length;
  }
}
