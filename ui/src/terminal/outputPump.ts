// Feeds shell output into the terminal without letting a flood (`cat` of a
// large file) take the page's only script thread away from the user.
//
// Chunks that arrive while the terminal is still parsing earlier ones are
// held, then handed over joined in pieces of at most WRITE_PIECE_CHARS: the
// terminal yields to the page between two writes, never inside one, so a
// piece must stay small. The core cannot be asked to slow down, so when the
// held output passes HELD_LIMIT_CHARS the oldest part is dropped (it would
// have scrolled out of the 5,000-line scrollback anyway) and a note says so.

export const IN_FLIGHT_LIMIT_CHARS = 256 * 1024;
export const WRITE_PIECE_CHARS = 32 * 1024;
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
    while (!this.disposed && this.held.length > 0 && this.inFlight < IN_FLIGHT_LIMIT_CHARS) {
      let piece = "";
      while (this.held.length > 0 && piece.length < WRITE_PIECE_CHARS) {
        const next = this.held[0];
        const room = WRITE_PIECE_CHARS - piece.length;
        if (next.length <= room) {
          piece += next;
          this.held.shift();
        } else {
          piece += next.slice(0, room);
          this.held[0] = next.slice(room);
        }
      }
      this.heldChars -= piece.length;
      this.send(piece);
    }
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
