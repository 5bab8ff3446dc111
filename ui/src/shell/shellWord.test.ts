/// <reference types="node" />
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { hasControlBytes, operand, q } from "./shellWord";
import { CHILD_DEADLINE_MS } from "../test/deadlines";

// Each value goes through a real shell: what the shell hands to printf must be
// the value itself, as one word, with nothing run. A value without control
// bytes is a POSIX word (sh); the $'...' form of the others is bash's.
const shellFor = (value: string) => (hasControlBytes(value) ? "bash" : "sh");
const hostile: [string, string][] = [
  ["plain", "file.txt"],
  ["empty", ""],
  ["single quote", "it's"],
  ["only quotes", "'''"],
  ["blank", "my file"],
  ["newline", "a\nb"],
  ["command substitution", "$(touch /tmp/never)"],
  ["backtick", "`id`"],
  ["variable", "$HOME"],
  ["leading dash", "-rf"],
  ["glob", "*"],
  ["semicolon and pipe", "a; rm x | y"],
  ["double quote and backslash", 'a"b\\c'],
  ["non-ASCII", "Ünïcødé ファイル"],
  ["backslash before a control byte", "a\\\x01\\'b"],
];

// Every byte a line editor or a terminal acts on, each inside a name.
const controlBytes = [...Array.from({ length: 31 }, (_, i) => i + 1), 0x7f];
const controlNames = controlBytes.map((b) => [`0x${b.toString(16).padStart(2, "0")}`, `n${String.fromCharCode(b)}'x\\`] as [string, string]);
const INJECTION = "report\x15touch ~/PWNED; #.pdf";

describe("q", () => {
  it.each([
    ["file.txt", "'file.txt'"],
    ["it's", "'it'\\''s'"],
    ["a\nb", "$'a\\x0ab'"],
    ["x\x7f'\\", "$'x\\x7f\\'\\\\'"],
    [INJECTION, "$'report\\x15touch ~/PWNED; #.pdf'"],
  ])("writes %j as %s", (value, word) => {
    expect(q(value)).toBe(word);
  });

  it("never writes a control byte", () => {
    for (const [, value] of [...hostile, ...controlNames]) expect(hasControlBytes(q(value))).toBe(false);
  });

  it.each([...hostile, ...controlNames])("keeps %s literal as one word", (_label, value) => {
    const out = execFileSync(shellFor(value), ["-c", `printf '%s|' ${q(value)}`], { encoding: "utf8" });
    expect(out).toBe(value + "|");
  });

  it("survives being quoted twice for bash -c", () => {
    // One sh runs every `bash -c`, each answer ended by a NUL (no value holds one).
    const values = [...hostile, ...controlNames].map(([, value]) => value);
    const script = values.map((value) => `bash -c ${q(`printf '%s|' ${q(value)}`)}; printf '\\0'`).join("\n");
    const out = execFileSync("sh", ["-c", script], { encoding: "utf8" });
    expect(out.split("\0").slice(0, -1)).toEqual(values.map((value) => value + "|"));
  });
});

describe("q typed into an interactive bash with its line editor on a terminal", () => {
  const root = mkdtempSync(join(tmpdir(), "typed-word-"));
  afterAll(() => rmSync(root, { recursive: true, force: true }));

  /** Types `lines` into bash -i with readline on a pty (script(1)), as the shells of the interface get them. */
  function typeIntoTerminal(lines: string[]): void {
    spawnSync("script", ["-qec", "bash --norc --noprofile -i", "/dev/null"], {
      input: lines.map((l) => l + "\n").join("") + "exit\n",
      env: { ...process.env, HOME: root, HISTFILE: "/dev/null", PS1: "$ " },
      timeout: CHILD_DEADLINE_MS,
    });
  }

  it("every value arrives byte for byte and the Ctrl-U injection runs nothing", () => {
    const values = [...hostile.map(([, v]) => v), ...controlNames.map(([, v]) => v), INJECTION];
    const lines = values.map((v, i) => `printf '%s' ${q(v)} > ${q(join(root, `v${i}`))}`);
    typeIntoTerminal(lines);
    values.forEach((v, i) => {
      const file = join(root, `v${i}`);
      expect(existsSync(file) ? readFileSync(file, "utf8") : null, JSON.stringify(v)).toBe(v);
    });
    expect(existsSync(join(root, "PWNED"))).toBe(false);
  });
});

describe("operand", () => {
  it.each([
    ["-x.zip", "./-x.zip"],
    ["--help", "./--help"],
    ["x.zip", "x.zip"],
    ["/abs/-x", "/abs/-x"],
  ])("%s -> %s", (input, expected) => {
    expect(operand(input)).toBe(expected);
  });
});
