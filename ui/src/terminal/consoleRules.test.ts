import { describe, expect, it } from "vitest";
import { ReopenBackoff, appendHistory, shellSizeFor } from "./consoleRules";

describe("shellSizeFor", () => {
  it.each([
    [400, 300, 40, 16],
    [48, 300, 1, 16],
    [49, 36, 1, 1],
    [0, 0, 1, 1],
    [-10, -10, 1, 1],
    [1000, 800, 106, 45],
  ])("%s x %s px -> %s cols x %s rows", (w, h, cols, rows) => {
    expect(shellSizeFor(w, h)).toEqual({ cols, rows });
  });
});

describe("appendHistory", () => {
  it("keeps exactly the last 5,000 characters after 7,000", () => {
    let h = "";
    for (let i = 0; i < 7; i++) h = appendHistory(h, String(i).repeat(1000));
    expect(h.length).toBe(5000);
    expect(h.startsWith("2")).toBe(true);
    expect(h.endsWith("6")).toBe(true);
  });

  it("ignores empty chunks and keeps short histories whole", () => {
    expect(appendHistory("ab", "")).toBe("ab");
    expect(appendHistory("ab", "cd")).toBe("abcd");
    expect(appendHistory("", "x".repeat(6000)).length).toBe(5000);
  });
});

describe("ReopenBackoff", () => {
  it("waits 1 s, doubling to 30 s, and starts over after a reset", () => {
    const b = new ReopenBackoff();
    expect(Array.from({ length: 8 }, () => b.nextDelay())).toEqual([
      1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000,
    ]);
    b.reset();
    expect(b.nextDelay()).toBe(1000);
  });
});
