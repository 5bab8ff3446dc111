import { describe, expect, it } from "vitest";
import { markInstalled, releaseLabel, toNodeReleases } from "./nodeReleases";

// Shaped like the public release index: newest first, but not always.
const INDEX = [
  { version: "v23.4.0", lts: false, security: false },
  { version: "v22.12.0", lts: "Jod", security: false },
  { version: "v20.9.0", lts: "Iron", security: false },
  { version: "v20.18.0", lts: "Iron", security: true },
  { version: "v18.20.5", lts: true },
  { version: "v9.11.2", lts: "Carbon" },
  { version: "bad", lts: "X" },
];

describe("Node.js releases", () => {
  it("keeps LTS releases, ordered by number rather than text, newest first", () => {
    expect(toNodeReleases(INDEX)).toEqual([
      { version: "v22.12.0", lts: "Jod", security: false },
      { version: "v20.18.0", lts: "Iron", security: true },
      { version: "v20.9.0", lts: "Iron", security: false },
      { version: "v18.20.5", lts: "LTS", security: false },
      { version: "v9.11.2", lts: "Carbon", security: false },
    ]);
    expect(toNodeReleases({ error: "x" })).toEqual([]);
  });

  it("puts the default release first, then installed ones, keeping the order among equals", () => {
    const probe = "lts/iron -> v20.18.0\r\nlts/hydrogen -> v18.20.5\r\nlts/jod -> v22.12.0 (-> N/A)\r\nNode_Version: v20.18.0\r\nCMD_END:0";
    const marked = markInstalled(toNodeReleases(INDEX), probe);
    expect(marked.map((r) => [r.version, r.index, r.isInstalled, r.current])).toEqual([
      ["v20.18.0", 2, true, true],
      ["v18.20.5", 1, true, false],
      ["v22.12.0", 0, false, false],
      ["v20.9.0", 0, false, false],
      ["v9.11.2", 0, false, false],
    ]);
    expect(markInstalled(toNodeReleases(INDEX), "NVM_NOT_INSTALLED").every((r) => !r.isInstalled)).toBe(true);
  });

  it.each([
    [{ version: "v22.12.0", lts: "Jod", security: false }, "v22.12.0 (Jod)"],
    [{ version: "v20.18.0", lts: "Iron", security: true }, "v20.18.0 (Iron 🛡️)"],
  ])("label %j", (r, label) => expect(releaseLabel(r)).toBe(label));
});
