import { describe, expect, it } from "vitest";
import {
  backupFileName,
  buildDialogRecord,
  hasDuplicate,
  isImportDuplicate,
  keyFileName,
  matchesSearch,
  parseBackup,
  replyErrorText,
  serializeBackup,
} from "./servers";

describe("search", () => {
  const root = { id: 1, serverName: "Web Front", username: "root", ipAddress: "db.Example.org" };
  it.each([
    ["", true],
    ["ROOT", true], // user name, any case
    ["web f", true], // server name, any case
    ["Example", true], // address, same case
    ["example", false], // address, other case
    ["DB.EXAMPLE.ORG", false],
    ["nothing", false],
  ])("%j matches: %s", (text, expected) => {
    expect(matchesSearch(root, text)).toBe(expected);
  });

  it("a missing field never matches, and a non-text field is not searched", () => {
    expect(matchesSearch({ id: 2, ipAddress: "10.0.0.1" } as never, "undefined")).toBe(false);
    expect(matchesSearch({ id: 3, username: 42, ipAddress: "x" } as never, "42")).toBe(false);
  });
});

describe("dialog record", () => {
  it("keeps the stored field order; an empty name becomes user@address", () => {
    const r = buildDialogRecord({ serverName: "", ipAddress: "10.1.2.3", username: "ops" }, "ssh", null);
    expect(Object.keys(r)).toEqual(["username", "ipAddress", "serverName", "connectionType"]);
    expect(r.serverName).toBe("ops@10.1.2.3");
  });

  it("adds the key file fields on the .pem tab and the edited key last", () => {
    const r = buildDialogRecord(
      { serverName: "db", ipAddress: "h", username: "u" },
      "pem",
      { name: keyFileName("C:\\keys\\prod.pem"), path: "C:\\keys\\prod.pem" },
      7,
    );
    expect(r).toEqual({ username: "u", ipAddress: "h", serverName: "db", connectionType: "pem", pemKeyPath: "C:\\keys\\prod.pem", pemKeyName: "prod.pem", id: 7 });
    expect(Object.keys(r)).toEqual(["username", "ipAddress", "serverName", "connectionType", "pemKeyPath", "pemKeyName", "id"]);
  });

  it("the SSH tab drops a key file left in state", () => {
    const r = buildDialogRecord({ ipAddress: "h", username: "u" }, "ssh", { name: "k", path: "/k" });
    expect("pemKeyPath" in r).toBe(false);
  });
});

describe("duplicate rules", () => {
  const list = [
    { id: 1, username: "root", ipAddress: "10.0.0.1" },
    { id: 2, username: "deploy", ipAddress: "10.0.0.1", port: 2222 },
  ];
  it.each([
    ["root", "10.0.0.1", undefined, true],
    ["root", "10.0.0.1", 1, false], // the edited record itself
    ["Root", "10.0.0.1", undefined, false], // case counts
    ["root", " 10.0.0.1", undefined, false], // spaces count
  ])("dialog/page: %s@%j except %s -> %s", (u, ip, except, expected) => {
    expect(hasDuplicate(list, u, ip, except)).toBe(expected);
  });

  it.each([
    [{ username: "root", ipAddress: "10.0.0.1" }, true], // absent port on both sides
    [{ username: "root", ipAddress: "10.0.0.1", port: 22 }, false], // a port where the store has none
    [{ username: "deploy", ipAddress: "10.0.0.1", port: 2222 }, true],
    [{ username: "deploy", ipAddress: "10.0.0.1", port: "2222" }, false], // strict equality
    [null, false],
  ])("import: %j duplicate -> %s", (entry, expected) => {
    expect(isImportDuplicate(list, entry as never)).toBe(expected);
  });
});

describe("backup file", () => {
  it("is named with the UTC date, not the local one", () => {
    expect(backupFileName(new Date("2026-03-04T23:59:59.999Z"))).toBe("tessaron_servers_backup_2026-03-04.json");
    expect(backupFileName(new Date("2026-12-31T00:00:00Z"))).toBe("tessaron_servers_backup_2026-12-31.json");
  });

  it("is pretty-printed with two spaces, one key a line, and no final line break", () => {
    const text = serializeBackup([{ username: "u", ipAddress: "h", id: 1, lastConnected: "2026-01-01T00:00:00.000Z" }]);
    expect(text).toBe(
      '[\n  {\n    "username": "u",\n    "ipAddress": "h",\n    "id": 1,\n    "lastConnected": "2026-01-01T00:00:00.000Z"\n  }\n]',
    );
  });

  it.each([
    ['{"username":"u"}', "Invalid file format. Expected an array of servers."],
    ["null", "Invalid file format. Expected an array of servers."],
    ["not json", (() => { try { JSON.parse("not json"); } catch (e) { return (e as Error).message; } })()],
  ])("parsing %j fails with the right text", (text, message) => {
    expect(() => parseBackup(text)).toThrow(message as string);
  });

  it("accepts any array and leaves its entries as they are", () => {
    expect(parseBackup('[1, {"x": [true]}]')).toEqual([1, { x: [true] }]);
  });
});

describe("ssh-error reply text", () => {
  it.each([
    ["Key File Authentication failed ([-18] bad key)", "Key File Authentication failed ([-18] bad key)"],
    ["", "Connection failed"],
    [undefined, "Connection failed"],
    [{ message: "from message", error: "e" }, "from message"],
    [{ error: "from error" }, "from error"],
    [{ code: 5 }, '{"code":5}'],
  ])("%j -> %j", (error, text) => {
    expect(replyErrorText(error)).toBe(text);
  });
});
