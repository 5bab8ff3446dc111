/// <reference types="node" />
// The shell helpers against a real interactive bash on a terminal, in folders
// whose names hold what a prompt or a path answer could be mistaken for.
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startPtyBash, type PtyBash } from "../test/ptyBash";
import { CTRL_C, convertRootUserToSudo, getCurrentPath, writeToShell } from "./helpers";
import { findPathAnswer } from "./markers";
import { q } from "./shellWord";

const FOLDERS = [
  "with space",
  `it's "quoted"`,
  "a<b",
  "a>b",
  "x</path>y",
  "a&b",
  "$HOME",
  "dollar $(id)",
  "Ünïcødé ファイル",
  "[sudo] password for admin",
];

const root = mkdtempSync(join(tmpdir(), "helpers-"));
// sudo is the one part that cannot run here as it would on a server: this one
// drops its options and runs the command as the same user.
const bin = join(root, "bin");
mkdirSync(bin);
writeFileSync(join(bin, "sudo"), '#!/bin/sh\nwhile [ "$1" = -p ]; do shift 2; done\nexec "$@"\n');
chmodSync(join(bin, "sudo"), 0o755);
afterAll(() => rmSync(root, { recursive: true, force: true }));

let bash: PtyBash;
beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  bash = startPtyBash({ HOME: root, PATH: `${bin}:${process.env.PATH}` });
});
afterEach(() => {
  bash.close();
  vi.restoreAllMocks();
});

/** Types `line` without taking the helpers' listener and waits for `printed`. */
async function typeAndWait(line: string, printed: RegExp) {
  const since = bash.outputLength();
  writeToShell(bash, line + "\n");
  await bash.waitFor(printed, since);
}

describe("in folders with hostile names", () => {
  it.each(FOLDERS)("getCurrentPath answers %j", async (name) => {
    const dir = join(root, name);
    mkdirSync(dir, { recursive: true });
    await typeAndWait(`cd ${q(dir)} && echo in-$((40+2))`, /in-42/);
    await expect(getCurrentPath({ shell: bash })).resolves.toBe(dir);
  });

  it.each(FOLDERS)("after the switch to the root shell, a prompt in %j never interrupts it", async (name) => {
    const dir = join(root, name);
    mkdirSync(dir, { recursive: true });
    await expect(convertRootUserToSudo({ shell: bash })).resolves.toBe(true);
    // The login shell the switch started sets its own prompt; one that shows the folder.
    await typeAndWait(`PS1='\\w\\$ '; cd ${q(dir)} && echo in-$((40+2))`, /in-42/);
    await typeAndWait("sleep 0.3; echo still-$((6*7))", /still-42/);
    await expect(getCurrentPath({ shell: bash })).resolves.toBe(dir);
    expect(bash.typed.join("")).not.toContain(CTRL_C);
  });
});

it.each([
  { text: '<path>/srv/a<b</path>\r\nCMD_EXIT:0\r\n', out: "/srv/a<b" },
  { text: '<path>/x</path>y</path>\r\n', out: "/x</path>y" },
  { text: ' echo "<path>$(pwd)</path>"; echo "CMD_EXIT:$?"\r\n<path>/</path>\r\n', out: "/" },
  { text: ' echo "<path>$(p \rwd)</path>"; echo "CMD_EXIT:$?"\r\n<path>/a b</path>\r\n', out: "/a b" },
])("findPathAnswer($text)", ({ text, out }) => {
  expect(findPathAnswer(text)).toBe(out);
});
