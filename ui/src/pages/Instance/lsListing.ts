// Reading `ls -l` output (the shell listing used when SFTP cannot read a folder
// but sudo can). Commands that produce it run with LC_ALL=C, so month names are
// English and the columns are the POSIX ones.
//
// Accepted: folders ("d") and plain files ("-"), with setuid/setgid/sticky bits
// (s, S, t, T) and an SELinux or ACL marker ("." or "+") after the permission
// bits. Skipped: links, devices, sockets, pipes, "." and "..", "total" lines
// and anything that does not look like a listing line.

export type ShellListedItem = {
  name: string;
  type: "directory" | "file";
  isDirectory: boolean;
  size: number;
};

const HEAD = String.raw`^([d-])[rwxsStT-]{9}[.+]?\s+\d+\s+\S+\s+\S+\s+(\d+)\s+`;
// ls prints exactly one blank between the time and the name, so a name that
// starts with blanks keeps them.
const ISO_LINE = new RegExp(HEAD + String.raw`\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2} (.+)$`);
const MONTH_LINE = new RegExp(HEAD + String.raw`[A-Z][a-z]{2}\s+\d{1,2}\s+(?:\d{1,2}:\d{2}|\d{4}) (.+)$`);

/** The entries of an `ls -lA`/`ls -la` listing, in line order. */
export function parseLsOutput(text: string): ShellListedItem[] {
  const items: ShellListedItem[] = [];
  for (const rawLine of text.split("\n")) {
    const line = rawLine.replaceAll("\r", "");
    if (line.trim() === "" || line.startsWith("total")) continue;
    const m = ISO_LINE.exec(line) ?? MONTH_LINE.exec(line);
    if (!m) continue;
    const name = m[3];
    if (name === "." || name === "..") continue;
    const isDirectory = m[1] === "d";
    items.push({ name, type: isDirectory ? "directory" : "file", isDirectory, size: parseInt(m[2], 10) });
  }
  return items;
}
