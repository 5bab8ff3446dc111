/// <reference types="node" />
import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { operand, q } from "./shellQuote";

// Each value goes through a real shell: what the shell hands to printf must be
// the value itself, as one word, with nothing run.
const hostile = [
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
];

describe("q", () => {
  it.each(hostile)("keeps %s literal as one word", (_label, value) => {
    const out = execFileSync("sh", ["-c", `printf '%s|' ${q(value)}`], { encoding: "utf8" });
    expect(out).toBe(value + "|");
  });

  it("survives being quoted twice for bash -c", () => {
    for (const [, value] of hostile) {
      const inner = `printf '%s|' ${q(value)}`;
      const out = execFileSync("sh", ["-c", `bash -c ${q(inner)}`], { encoding: "utf8" });
      expect(out).toBe(value + "|");
    }
  }, 30000);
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
