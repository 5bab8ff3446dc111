import { describe, expect, it, vi } from "vitest";
import {
  AddonExportFile,
  BuiltinAddons,
  INVALID_IMPORT,
  cardActions,
  cardDescription,
  filterAddons,
  formatRelativeAge,
  importAddons,
  removeCommandsOf,
} from "./addons";

const NOW = Date.parse("2026-06-15T12:00:00.000Z");
const SEC = 1000;
const DAY = 86_400 * SEC;

describe("formatRelativeAge", () => {
  it.each([
    [0, "(0 seconds ago)"],
    [1 * SEC, "(1 second ago)"],
    [59 * SEC, "(59 seconds ago)"],
    [60 * SEC, "(1 minute ago)"],
    [3599 * SEC, "(59 minutes ago)"],
    [3600 * SEC, "(1 hour ago)"],
    [6 * DAY, "(6 days ago)"],
    [7 * DAY, "(1 week ago)"],
    [21 * DAY, "(3 weeks ago)"],
    [28 * DAY, "(4 weeks ago)"],
    [30 * DAY, "(1 month ago)"],
    [45 * DAY, "(1 month ago)"],
    [362 * DAY, "(12 months ago)"],
    [365 * DAY, "(1 year ago)"],
    [400 * DAY, "(1 year ago)"],
    [800 * DAY, "(2 years ago)"],
  ])("%i ms ago reads %s", (ms, text) => {
    expect(formatRelativeAge(new Date(NOW - ms).toISOString(), NOW)).toBe(text);
  });

  it.each([["not a date"], [new Date(NOW + 5 * SEC).toISOString()], [null], [{ a: 1 }], [undefined]])(
    "%j gives no age instead of NaN or a negative count",
    (value) => expect(formatRelativeAge(value, NOW)).toBe(""),
  );

  it("takes milliseconds as well as text", () => {
    expect(formatRelativeAge(NOW - 2 * 3600 * SEC, NOW)).toBe("(2 hours ago)");
  });
});

describe("card actions by status", () => {
  it.each([
    [undefined, ["delete"]],
    ["draft", ["edit", "submit", "delete"]],
    ["pending", ["unpublish", "delete", "view"]],
    ["approved", ["unpublish", "delete", "view"]],
    ["rejected", ["delete"]],
    ["other", ["delete"]],
  ])("own add-on with status %s offers %j; a catalogue card only view", (status, actions) => {
    expect(cardActions(status, true)).toEqual(actions);
    expect(cardActions(status, false)).toEqual(["view"]);
  });
});

describe("card description", () => {
  it("cuts only texts longer than 60 characters", () => {
    const sixty = "x".repeat(60);
    expect(cardDescription(sixty)).toBe(sixty);
    expect(cardDescription(sixty + "y")).toBe(sixty + "...");
    const docker = BuiltinAddons[0].description!;
    expect(docker).toHaveLength(62);
    expect(cardDescription(docker)).toBe(docker.slice(0, 60) + "...");
    expect(BuiltinAddons.slice(1).every((a) => cardDescription(a.description) === a.description)).toBe(true);
  });

  it("renders wrong types as empty text", () => {
    expect(cardDescription({ evil: true })).toBe("");
    expect(cardDescription(42)).toBe("42");
  });
});

describe("search", () => {
  const list = [
    { title: "Install Docker", description: "Docker Engine" },
    { title: "Nginx", description: "web server" },
    { title: "Setup", description: undefined },
  ];

  it.each([
    ["", 3],
    ["   ", 3],
    ["DOCKER", 1],
    ["web", 1],
    [" server", 1],
    [" docker", 1],
    [" nginx", 0],
  ])("%j shows %i entries", (text, count) => {
    expect(filterAddons(list, text)).toHaveLength(count);
  });

  it("keeps the order", () => {
    expect(filterAddons(list, "e").map((a) => a.title)).toEqual(["Install Docker", "Nginx", "Setup"]);
  });
});

describe("remove commands shown", () => {
  it("prefers the plural field whenever it exists, even empty", () => {
    expect(removeCommandsOf({ removeCommands: [], removeCommand: ["x"] })).toEqual([]);
    expect(removeCommandsOf({ removeCommand: ["x"] })).toEqual(["x"]);
    expect(removeCommandsOf({ removeCommands: "rm -rf /" })).toEqual([]);
  });
});

describe("export file", () => {
  it("is named after the UTC date and holds the list indented", () => {
    // 23:30 on the 1st in UTC is already the 2nd east of Greenwich.
    const file = AddonExportFile([{ id: "a", title: "T" }], new Date("2026-03-01T23:30:00Z"));
    expect(file.name).toBe("morbrook_addons_2026-03-01.json");
    expect(file.text).toBe(JSON.stringify([{ id: "a", title: "T" }], null, 2));
  });
});

describe("import", () => {
  const valid = (id: string) => ({ id, title: "T" + id, installCommands: [] });

  it("stores qualifying elements in order and skips the rest, non-objects included", async () => {
    const put = vi.fn(async () => undefined);
    const text = JSON.stringify([valid("1"), { id: "2", installCommands: ["x"] }, null, 3, "s", [], { id: "4", title: "", installCommands: [] }, valid("5")]);
    await expect(importAddons(text, put)).resolves.toBe(2);
    expect(put.mock.calls.map((c) => (c as unknown[])[0])).toEqual([valid("1"), valid("5")]);
  });

  it.each([
    ["{\"id\":\"a\"}", INVALID_IMPORT],
    ["null", INVALID_IMPORT],
    ["not json", "not valid JSON"],
  ])("%s fails", async (text, message) => {
    const put = vi.fn();
    const failure = importAddons(text, put);
    await expect(failure).rejects.toThrow(message);
    expect(put).not.toHaveBeenCalled();
  });

  it("waits for each write and stops at the first failure", async () => {
    const order: string[] = [];
    const put = async (record: unknown) => {
      const id = (record as { id?: string }).id;
      await new Promise((r) => setTimeout(r, 5));
      if (!id) throw new Error("no key");
      order.push(id);
    };
    await expect(importAddons(JSON.stringify([valid("1"), { title: "x", installCommands: [] }, valid("3")]), put)).rejects.toThrow("no key");
    expect(order).toEqual(["1"]);
  });
});
