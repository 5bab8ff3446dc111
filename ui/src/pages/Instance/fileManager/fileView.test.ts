import { describe, expect, it } from "vitest";
import type { FileItem } from "../types";
import { backspaceGoesUp, formatBytes, isZipName, visibleItems } from "./fileView";

const files: FileItem[] = [
  { name: "zeta.txt", isDirectory: false, type: "file" },
  { name: "Alpha", isDirectory: true, type: "folder" },
  { name: ".hidden-dir", isDirectory: true, type: "folder" },
  { name: ".env", isDirectory: false, type: "file" },
  { name: "beta", isDirectory: false, type: "file" },
  { name: "logs", type: "directory", isDirectory: true },
  { name: "Backup.ZIP", isDirectory: false, type: "file" },
];

describe("visibleItems", () => {
  it.each([
    ["defaults: no hidden, folders first, by name", { showHidden: false, showFiles: true, search: "" },
      ["Alpha", "logs", "Backup.ZIP", "beta", "zeta.txt"]],
    ["hidden shown, folders included", { showHidden: true, showFiles: true, search: "" },
      [".hidden-dir", "Alpha", "logs", ".env", "Backup.ZIP", "beta", "zeta.txt"]],
    ["files off leaves only folders", { showHidden: true, showFiles: false, search: "" },
      [".hidden-dir", "Alpha", "logs"]],
    ["search is trimmed and case-insensitive", { showHidden: false, showFiles: true, search: "  B  " },
      ["Backup.ZIP", "beta"]],
    ["search matching nothing", { showHidden: true, showFiles: true, search: "nope" }, []],
  ])("%s", (_label, options, names) => {
    expect(visibleItems(files, options).map((f) => f.name)).toEqual(names);
  });

  it("treats a missing list as empty and does not reorder the input", () => {
    expect(visibleItems(undefined, { showHidden: false, showFiles: true, search: "" })).toEqual([]);
    const copy = files.slice();
    visibleItems(files, { showHidden: true, showFiles: true, search: "" });
    expect(files).toEqual(copy);
  });
});

describe("formatBytes", () => {
  it.each([
    [0, 2, "0 Bytes"],
    [NaN, 2, "0 Bytes"],
    [undefined, 2, "0 Bytes"],
    [1, 2, "1 Bytes"],
    [1000, 2, "1000 Bytes"],
    [1536, 2, "1.5 KB"],
    [1048576, 2, "1 MB"],
    [1234567, 1, "1.2 MB"],
    [1536, -3, "2 KB"],
    [5 * 1024 ** 4, 2, "5 TB"],
  ])("%s with %s decimals -> %s", (value, decimals, text) => {
    expect(formatBytes(value, decimals)).toBe(text);
  });
});

describe("small rules", () => {
  it("recognises ZIP names in any case", () => {
    expect([isZipName("a.zip"), isZipName("a.ZiP"), isZipName("zip"), isZipName("a.zip.gz")]).toEqual([
      true, true, false, false,
    ]);
  });

  it.each([
    ["on the page", document.body, false, true],
    ["in the search box", document.createElement("input"), false, false],
    ["in a text area", document.createElement("textarea"), false, false],
    ["with the name dialog open", document.body, true, false],
  ])("Backspace %s", (_label, target, dialogOpen, goesUp) => {
    expect(backspaceGoesUp({ key: "Backspace", target }, dialogOpen)).toBe(goesUp);
    expect(backspaceGoesUp({ key: "Delete", target }, dialogOpen)).toBe(false);
  });
});
