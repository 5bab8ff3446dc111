import { describe, expect, it } from "vitest";
import { addonUrl, buildCommandsText, documentToForm, formToDocument, parseCommandsText } from "./localAddonApi";
import { LOCAL_ADDON_API_BASE } from "./addonServiceAddress";

describe("commands text", () => {
  it.each([
    ["install and remove", ["a", "b"], ["c"], "a\nb\n\n# Remove Commands:\nc"],
    ["no remove commands", ["a", "b"], [], "a\nb"],
    ["nothing", [], [], ""],
  ])("%s round-trips", (_, install, remove, text) => {
    expect(buildCommandsText(install, remove)).toBe(text);
    expect(parseCommandsText(text)).toEqual({ install, remove });
  });

  it.each([
    ["separator with blanks around it", "a\n   # Remove Commands:  \nc", ["a"], ["c"]],
    ["a comment at the line start is dropped, after blanks it is a command", "#x\n  #x\n  b  ", ["#x", "b"], []],
    ["blank lines only", "\n  \n\t\n", [], []],
    ["a second separator changes nothing", "a\n# Remove Commands:\nb\n# Remove Commands:\nc", ["a"], ["b", "c"]],
    ["CRLF", "a\r\nb\r\n\r\n# Remove Commands:\r\nc\r\n", ["a", "b"], ["c"]],
  ])("%s", (_, text, install, remove) => {
    expect(parseCommandsText(text)).toEqual({ install, remove });
  });
});

describe("documents", () => {
  it("reads only the five keys and sends exactly five", () => {
    const form = documentToForm({
      title: "T",
      description: "D",
      supportedOs: ["ubuntu", "debian"],
      installCommands: ["a"],
      removeCommand: ["r"],
      removeCommands: ["ignored"],
      owner: "x",
    });
    expect(form).toEqual({ name: "T", description: "D", os: "ubuntu", commands: "a\n\n# Remove Commands:\nr" });
    expect(formToDocument(form)).toEqual({ title: "T", description: "D", supportedOs: ["ubuntu"], installCommands: ["a"], removeCommand: ["r"] });
  });

  it.each([
    [null],
    ["text"],
    [[1, 2]],
    [{ title: { x: 1 }, description: 5, supportedOs: "debian", installCommands: "rm -rf /", removeCommand: { a: 1 } }],
    [{ supportedOs: [] }],
  ])("a malformed document %j gives a usable form", (doc) => {
    const form = documentToForm(doc);
    expect(form.os).toBe("linux");
    expect(form.commands).toBe("");
    expect(typeof form.name).toBe("string");
  });
});

describe("address", () => {
  it("is one encoded segment below a loopback base, refusing dot segments", () => {
    expect(LOCAL_ADDON_API_BASE).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/);
    expect(addonUrl("a b?/c")).toBe(`${LOCAL_ADDON_API_BASE}/api/addons/a%20b%3F%2Fc`);
    expect(() => addonUrl(".")).toThrow();
    expect(() => addonUrl("..")).toThrow();
    expect(addonUrl("...")).toBe(`${LOCAL_ADDON_API_BASE}/api/addons/...`);
  });
});
