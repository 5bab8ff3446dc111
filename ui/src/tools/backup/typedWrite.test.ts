import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { MAX_TYPED_LINE, typedWriteCommands } from "./typedWrite";
import { CHILD_DEADLINE_MS } from "../../test/deadlines";

const root = mkdtempSync(join(tmpdir(), "typed-"));
afterAll(() => rmSync(root, { recursive: true, force: true }));

/** Types the lines into an interactive bash on a real terminal (script(1) gives it a pty), read in canonical mode. */
function typeIntoTerminal(lines: string[]): string {
  const input = lines.map((l) => l + "\n").join("") + "exit\n";
  const res = spawnSync("script", ["-qec", "bash --norc --noprofile --noediting -i", "/dev/null"], {
    input,
    encoding: "utf8",
    env: { ...process.env, HISTFILE: "/dev/null", PS1: "$ " },
    timeout: CHILD_DEADLINE_MS,
  });
  return res.stdout;
}

describe("typed file writes", () => {
  const big = ("<start><secretKey>k'ey é</secretKey><end>".repeat(150) + "\n").repeat(3);

  it("keeps every typed line under the terminal's limit", () => {
    const lines = typedWriteCommands(join(root, "a b", "jobs.xml"), big, "replace");
    expect(lines.length).toBeGreaterThan(4);
    for (const l of lines) for (const physical of l.split("\n")) expect(new TextEncoder().encode(physical).length).toBeLessThanOrEqual(MAX_TYPED_LINE);
  });

  it("a text far longer than one terminal line arrives exactly, owner-only, replacing or appending", () => {
    const file = join(root, "jobs it's.xml");
    writeFileSync(file, "old\n", { mode: 0o644 });
    typeIntoTerminal(typedWriteCommands(file, big, "replace"));
    expect(readFileSync(file, "utf8")).toBe(big);
    expect(statSync(file).mode & 0o777).toBe(0o600);

    typeIntoTerminal(typedWriteCommands(file, "<start><id>2</id><end>\n", "append"));
    expect(readFileSync(file, "utf8")).toBe(big + "<start><id>2</id><end>\n");
  });

  it("the same text typed as one line is cut by the terminal", () => {
    const file = join(root, "one-line.txt");
    const line = "x".repeat(6000);
    typeIntoTerminal([`> '${file}' printf '%s' ${line}`]);
    expect(existsSync(file) ? readFileSync(file, "utf8").length : 0).toBeLessThan(6000);
  });

  it.each(["tab\there", "bell\x07", "cr\r"])("refuses control characters: %j", (text) => {
    expect(() => typedWriteCommands("/x", text, "replace")).toThrow("control characters");
  });
});
