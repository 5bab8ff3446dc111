import { describe, expect, it } from "vitest";
import { ReopenBackoff, appendHistory } from "./consoleRules";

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
