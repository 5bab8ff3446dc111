// How "run-shell-command" frames a command for an interactive shell: the
// command, then an echo of the end marker in single quotes. The shell prints
// the marker literally ("__END__:$?" and the command), after the command ran.

export const END_MARKER = "__END__";

/** The command with each single quote written as '\'' so it cannot end the quoting. */
export function quoteForSingleQuotes(command: string): string {
  return command.replaceAll("'", "'\\''");
}

/** The exact data written for "run-shell-command". The leading blank keeps it out of the history. */
export function frameShellCommand(command: string): string {
  return " " + command + "; echo '" + END_MARKER + ":$?" + quoteForSingleQuotes(command) + "'\n";
}
