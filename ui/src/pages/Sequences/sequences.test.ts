import { describe, expect, it } from "vitest";
import { formatSequenceAge, isLookupId, sequenceView, stepDescription } from "./sequences";

const NOW = Date.parse("2026-06-15T12:00:00.000Z");

describe("formatSequenceAge", () => {
  it.each([
    [NOW - 1000, "1 second ago"],
    [NOW - 59_000, "59 seconds ago"],
    [NOW - 60_000, "1 minute ago"],
    [NOW - 90 * 60_000, "1 hour ago"],
    [NOW - 25 * 3_600_000, "1 day ago"],
    [NOW - 400 * 86_400_000, "400 days ago"],
    [new Date(NOW - 2 * 3_600_000).toISOString(), "2 hours ago"],
    [undefined, "Unknown"],
    [null, "Unknown"],
    ["", "Unknown"],
    ["yesterday-ish", "Unknown"],
    [NOW + 60_000, "Unknown"],
    [{ at: 1 }, "Unknown"],
  ])("%j reads %j", (created, text) => {
    expect(formatSequenceAge(created, NOW)).toBe(text);
  });
});

describe("records", () => {
  it("tolerate wrong types and cut long step descriptions at 50", () => {
    const view = sequenceView({ id: 7, name: ["x"], addons: [null, { title: 3, description: "d".repeat(51), installCommands: "rm -rf /", removeCommand: ["r"] }] });
    expect(view).toEqual({
      id: "7",
      name: "",
      created: undefined,
      steps: [
        { title: "", description: "", installCommands: [], removeCommand: [] },
        { title: "3", description: "d".repeat(51), installCommands: [], removeCommand: ["r"] },
      ],
    });
    expect(sequenceView({ addons: "many" }).steps).toEqual([]);
    expect(stepDescription("d".repeat(50))).toBe("d".repeat(50));
    expect(stepDescription("d".repeat(51))).toBe("d".repeat(50) + "...");
    expect([".", "..", undefined, "new", "..."].map(isLookupId)).toEqual([false, false, false, true, true]);
  });
});
