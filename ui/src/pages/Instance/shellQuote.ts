// Every value from outside (a typed name, a listed path, a stored record) that
// goes into a shell command passes through `q`: single quotes leave every
// character literal except the single quote itself, which is closed, written
// escaped and reopened ('\''). Blanks, newlines, $(...), backticks, globs and
// non-ASCII text all stay one literal word.

/** The value as one literal shell word. */
export function q(value: string): string {
  return "'" + value.replaceAll("'", "'\\''") + "'";
}

/**
 * A path for a command that takes file operands: one that could be read as an
 * option (a leading "-") is written as "./name". Absolute paths pass unchanged.
 */
export function operand(path: string): string {
  return path.startsWith("-") ? "./" + path : path;
}
