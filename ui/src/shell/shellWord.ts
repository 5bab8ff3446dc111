// Every value from outside (a typed name, a listed path, a stored record) that
// goes into a shell command passes through `q`, whether the command is typed
// into an interactive shell or run over an exec channel.
//
// Typed text reaches a line editor and a terminal before the shell's parser,
// and both act on control bytes first: Ctrl-U erases the line typed so far, a
// line feed or carriage return ends it, Tab completes, Ctrl-C interrupts,
// Ctrl-S can stop the terminal. Quotes do not protect against them. So a value
// holding any byte below 0x20 or the byte 0x7f is written in bash's ANSI-C
// quoting, $'...', with each such byte as \xHH; the typed text then holds
// printable characters only. Every other value is written in plain single
// quotes, which leave every character literal except the single quote itself,
// which is closed, written escaped and reopened ('\'').
//
// $'...' is bash's: the interactive shells the tools type into are bash, and
// commands sent over an exec channel reach bash through `bash -c` with the
// whole command quoted again (which then holds no control byte).

const CONTROL = /[\x00-\x1f\x7f]/;

/** Whether `text` holds a byte that a line editor or a terminal would act on. */
export function hasControlBytes(text: string): boolean {
  return CONTROL.test(text);
}

function ansiC(value: string): string {
  let out = "$'";
  for (const ch of value) {
    const code = ch.charCodeAt(0);
    if (ch === "\\") out += "\\\\";
    else if (ch === "'") out += "\\'";
    else if (code < 0x20 || code === 0x7f) out += "\\x" + code.toString(16).padStart(2, "0");
    else out += ch;
  }
  return out + "'";
}

/** The value as one literal shell word that holds no control byte. */
export function q(value: string): string {
  if (hasControlBytes(value)) return ansiC(value);
  return "'" + value.replaceAll("'", "'\\''") + "'";
}

/**
 * A path for a command that takes file operands: one that could be read as an
 * option (a leading "-") is written as "./name". Absolute paths pass unchanged.
 */
export function operand(path: string): string {
  return path.startsWith("-") ? "./" + path : path;
}
