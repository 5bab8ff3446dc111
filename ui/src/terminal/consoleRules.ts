// History and reopen rules of the console.

export const HISTORY_LIMIT_CHARS = 5000;

/** The history with `text` appended, keeping only its last 5,000 characters. */
export function appendHistory(history: string, text: string, limit = HISTORY_LIMIT_CHARS): string {
  if (!text) return history;
  const next = history + text;
  return next.length > limit ? next.slice(next.length - limit) : next;
}

export const REOPEN_FIRST_DELAY_MS = 1000;
export const REOPEN_MAX_DELAY_MS = 30000;

/**
 * Delays between attempts to reopen a failing shell: 1 s, doubling up to 30 s.
 * Every attempt is a new SSH login, and a tight loop can trip the server's
 * login limits (MaxStartups, fail2ban). A shell that connects starts over.
 */
export class ReopenBackoff {
  private next = REOPEN_FIRST_DELAY_MS;

  /** The delay before the next attempt; each call doubles the following one. */
  nextDelay(): number {
    const d = this.next;
    this.next = Math.min(REOPEN_MAX_DELAY_MS, this.next * 2);
    return d;
  }

  reset(): void {
    this.next = REOPEN_FIRST_DELAY_MS;
  }
}
