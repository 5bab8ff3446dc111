// Writing a file by typing commands into an interactive shell. A terminal in
// canonical mode cuts every typed line at 4,095 bytes, so the text goes in
// pieces appended to a private part file, which is then moved into place (or
// appended). The file ends owner-only whatever mode it had before.
import { q } from "../../shell/shellWord";

/** The longest command line typed, in bytes, with room to spare under the terminal's 4,095. */
export const MAX_TYPED_LINE = 3800;

const encoder = new TextEncoder();
const bytes = (s: string) => encoder.encode(s).length;

/**
 * The command lines that write `content` to `path` ("replace") or add it to
 * the end of `path` ("append"). Control characters other than the line feed
 * have no place in these line-based files and are refused.
 */
export function typedWriteCommands(path: string, content: string, mode: "replace" | "append"): string[] {
  if (/[\x00-\x09\x0b-\x1f\x7f]/.test(content)) throw new Error("The text holds control characters that a terminal cannot carry");
  const part = q(`${path}.part`);
  const target = q(path);
  const lines = [`umask 077; : > ${part}`];
  // `q` writes a piece holding a line feed as $'...' (one more byte), with
  // the line feed as \x0a and a backslash doubled; a single quote costs at
  // most 4 bytes in either form.
  const overhead = bytes(`printf '%s' $'' >> ${part}`);
  let chunk = "";
  let size = 0;
  for (const ch of content) {
    const cost = ch === "'" || ch === "\n" ? 4 : ch === "\\" ? 2 : bytes(ch);
    if (overhead + size + cost > MAX_TYPED_LINE && chunk) {
      lines.push(`printf '%s' ${q(chunk)} >> ${part}`);
      chunk = "";
      size = 0;
    }
    chunk += ch;
    size += cost;
  }
  if (chunk) lines.push(`printf '%s' ${q(chunk)} >> ${part}`);
  lines.push(
    mode === "replace"
      ? `mv -f ${part} ${target} && chmod 600 ${target}`
      : `cat ${part} >> ${target} && rm -f ${part} && chmod 600 ${target}`,
  );
  return lines;
}
