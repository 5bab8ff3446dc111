// Credentials in repository addresses (https://user:TOKEN@host/repo.git,
// accepted by the form) must not show in the deployment's log pane, which
// shows the shell's output: the echo of every typed step and what the
// commands print. The pane gets the output through a masker that knows the
// secrets of the step commands and replaces each with "***".
//
// Output arrives in chunks of whatever one read returned, so a secret can be
// cut between two chunks; and where the echo of a long typed line wraps at the
// terminal's edge, the line editor writes redraw characters into it (a blank
// and a carriage return, or a carriage return and the last character again).
// The masker matches a secret across such characters and holds back the end
// of a chunk that could be the start of one until the next chunk shows.

const URL_CREDENTIALS = /\b([a-z][a-z0-9+.-]*):\/\/([^\s/@'"]+)@/gi;

/**
 * The secrets of the addresses in `text`: the password part of user:password,
 * or, for http(s), a user part alone (a token given as the user name).
 */
export function urlSecrets(text: string): string[] {
  const found: string[] = [];
  for (const m of text.matchAll(URL_CREDENTIALS)) {
    const [scheme, userinfo] = [m[1].toLowerCase(), m[2]];
    const colon = userinfo.indexOf(":");
    if (colon >= 0) {
      if (colon + 1 < userinfo.length) found.push(userinfo.slice(colon + 1));
    } else if (scheme === "http" || scheme === "https") {
      found.push(userinfo);
    }
  }
  return [...new Set(found)];
}

export const MASK = "***";

/** `text` with the secret of every address in it replaced by "***" (https://user:***@host/...). */
export function maskUrlCredentials(text: string): string {
  return text.replace(URL_CREDENTIALS, (whole, scheme: string, userinfo: string) => {
    const [secret] = urlSecrets(whole);
    if (secret === undefined) return whole;
    const colon = userinfo.indexOf(":");
    return `${scheme}://${colon >= 0 ? userinfo.slice(0, colon + 1) + MASK : MASK}@`;
  });
}

const escape = (ch: string) => ch.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
// What a line editor or the terminal may put between two typed characters.
const REDRAW = "(?: ?\\r\\n?|\\x1b\\[[0-9;?]*[A-Za-z])";

/** The secret with redraw characters allowed between its characters. */
function wholePattern(secret: string): string {
  const chars = [...secret];
  return chars.map((ch, i) => (i === 0 ? escape(ch) : `(?:${REDRAW}+(?:${escape(chars[i - 1])})?)?${escape(ch)}`)).join("");
}

/** Any non-empty start of the secret (redraw characters included), up to the end of the text. */
function startPattern(secret: string): RegExp {
  const chars = [...secret];
  let tail = `(?: |\\x1b(?:\\[[0-9;?]*)?|${REDRAW}+(?:${escape(chars[chars.length - 1])})?)?`;
  for (let i = chars.length - 2; i >= 0; i--) {
    const between = `(?:${REDRAW}+(?:${escape(chars[i])})?)?`;
    tail = `(?:${between}${escape(chars[i + 1])}${tail}| |\\x1b(?:\\[[0-9;?]*)?|${REDRAW}+(?:${escape(chars[i])})?)?`;
  }
  return new RegExp(`^${escape(chars[0])}${tail}$`);
}

export class LogMasker {
  private carry = "";
  private readonly whole: RegExp | null;
  private readonly starts: RegExp[];
  private readonly holdLimit: number;

  constructor(secrets: readonly string[]) {
    const list = secrets.filter((s) => s.length > 0).sort((a, b) => b.length - a.length);
    this.whole = list.length ? new RegExp(list.map(wholePattern).join("|"), "g") : null;
    this.starts = list.map(startPattern);
    this.holdLimit = list.reduce((n, s) => Math.max(n, s.length * 4 + 16), 0);
  }

  /** The text to show for this chunk; may keep its end back for the next one. */
  feed(text: string): string {
    if (!this.whole) return text;
    const masked = (this.carry + text).replace(this.whole, MASK);
    const hold = this.heldBack(masked);
    this.carry = masked.slice(masked.length - hold);
    return masked.slice(0, masked.length - hold);
  }

  /** What is held back, once no more output is expected for now. */
  flush(): string {
    const rest = this.carry;
    this.carry = "";
    return rest;
  }

  private heldBack(text: string): number {
    for (let i = Math.max(0, text.length - this.holdLimit); i < text.length; i++) {
      const rest = text.slice(i);
      if (this.starts.some((p) => p.test(rest))) return rest.length;
    }
    return 0;
  }
}
