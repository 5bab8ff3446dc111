import { describe, expect, it } from "vitest";
import { HELD_LIMIT_CHARS, IN_FLIGHT_LIMIT_CHARS, OutputPump, SKIPPED_NOTE, WRITE_PIECE_CHARS } from "./outputPump";

// A terminal stand-in that parses only when told to.
function fakeTerminal() {
  const writes: string[] = [];
  const pending: Array<() => void> = [];
  const pump = new OutputPump((data, parsed) => {
    writes.push(data);
    pending.push(parsed);
  });
  const parseAll = () => {
    while (pending.length) pending.shift()!();
  };
  return { pump, writes, parseAll, pending };
}

describe("OutputPump", () => {
  it("writes at once while the terminal keeps up, in order", () => {
    const t = fakeTerminal();
    t.pump.push("a");
    t.pump.push("b");
    t.parseAll();
    t.pump.push("c");
    expect(t.writes).toEqual(["a", "b", "c"]);
  });

  it("joins chunks held while the terminal is busy into small pieces, losing nothing", () => {
    const t = fakeTerminal();
    const big = "x".repeat(IN_FLIGHT_LIMIT_CHARS);
    t.pump.push(big);
    const held = Array.from({ length: 20000 }, (_, i) => `${i}\n`);
    for (const chunk of held) t.pump.push(chunk);
    expect(t.writes.length).toBe(1);
    t.parseAll();
    const pieces = t.writes.slice(1);
    expect(pieces.length).toBeGreaterThan(1);
    expect(pieces.length).toBeLessThan(held.length / 100);
    expect(Math.max(...pieces.map((p) => p.length))).toBeLessThanOrEqual(WRITE_PIECE_CHARS);
    expect(t.writes.join("")).toBe(big + held.join(""));
    expect(t.pump.pendingChars).toBe(0);
  });

  it("bounds a flood: drops the oldest held output at a line start and says so", () => {
    const t = fakeTerminal();
    t.pump.push("y".repeat(IN_FLIGHT_LIMIT_CHARS));
    const line = "0123456789abcdef".repeat(4) + "\n"; // 65 chars
    const lines = Math.ceil((HELD_LIMIT_CHARS * 3) / line.length);
    for (let i = 0; i < lines; i++) t.pump.push(line);
    t.pump.push("THE END\n");
    expect(t.pump.pendingChars).toBeLessThanOrEqual(HELD_LIMIT_CHARS + line.length);
    t.parseAll();
    const after = t.writes.slice(1).join("");
    expect(after.startsWith(SKIPPED_NOTE + "0123")).toBe(true);
    expect(after.endsWith("THE END\n")).toBe(true);
  });

  it("writes nothing after dispose, even when earlier writes finish", () => {
    const t = fakeTerminal();
    t.pump.push("z".repeat(IN_FLIGHT_LIMIT_CHARS));
    t.pump.push("held");
    t.pump.dispose();
    t.parseAll();
    t.pump.push("later");
    expect(t.writes.length).toBe(1);
  });
});
