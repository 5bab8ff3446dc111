/// <reference types="node" />
import { execFileSync, spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { RemoteCommandResult } from "./types";
import {
  INCORRECT_SUDO_PASSWORD,
  ROOT_PASSWORD_REQUIRED,
  describeError,
  mkdirCommand,
  moveCommand,
  removeCommand,
  runRootCommand,
  stagingPath,
  sudoCommand,
  unzipCommand,
  zipStem,
  type ExecFn,
} from "./remoteCommands";

const ok = (output = "out"): RemoteCommandResult => ({ success: true, output, stderr: "", exitCode: 0 });
const failed = (exitCode: number, stderr = ""): RemoteCommandResult => ({ success: false, output: "", stderr, exitCode });

describe("runRootCommand", () => {
  type Case = [string, { isRootUser: boolean; password?: string }, RemoteCommandResult, string | null];
  const cases: Case[] = [
    ["user: success answers output", { isRootUser: false }, ok("x"), null],
    ["user: failure gives stderr", { isRootUser: false }, failed(1, "mkdir: denied"), "mkdir: denied"],
    ["user: failure without stderr", { isRootUser: false }, failed(2), "Command failed"],
    ["sudo -S: wrong password", { isRootUser: true, password: "pw" },
      failed(1, "Sorry, try again.\nsudo: 1 incorrect password attempt"), INCORRECT_SUDO_PASSWORD],
    ["sudo -S: command fails", { isRootUser: true, password: "pw" }, failed(1, "rm: busy"), "rm: busy"],
    ["sudo -S: fails silently", { isRootUser: true, password: "pw" }, failed(3), "Sudo command failed"],
    ["sudo -n: password needed", { isRootUser: true }, failed(1, "sudo: a password is required"), ROOT_PASSWORD_REQUIRED],
    ["sudo -n: command fails", { isRootUser: true }, failed(1, "mv: no such file"), "mv: no such file"],
    ["sudo -n: fails silently", { isRootUser: true }, failed(1), "Sudo command failed"],
    ["sudo -n: success", { isRootUser: true }, ok("done"), null],
  ];

  it.each(cases)("%s", async (_label, flags, result, error) => {
    const exec = vi.fn<ExecFn>().mockResolvedValue(result);
    const run = runRootCommand(exec, "true", flags);
    if (error === null) await expect(run).resolves.toBe(result.output);
    else await expect(run).rejects.toThrow(error);
  });

  it("hands the password only to standard input, never to the command text", async () => {
    const password = "s3cr'et $(pw)";
    const exec = vi.fn<ExecFn>().mockResolvedValue(ok());
    await runRootCommand(exec, mkdirCommand("/root/it's"), { isRootUser: true, password });
    const [command, stdin] = exec.mock.calls[0];
    expect(command).not.toContain("s3cr");
    expect(command).toMatch(/^LC_ALL=C sudo -S -k -p '' bash -c /);
    expect(stdin).toBe(password + "\n");
  });

  it("sends no standard input without root mode or without a password", async () => {
    const exec = vi.fn<ExecFn>().mockResolvedValue(ok());
    await runRootCommand(exec, "ls", { isRootUser: false, password: "ignored" });
    await runRootCommand(exec, "ls", { isRootUser: true });
    expect(exec.mock.calls).toEqual([["ls"], ["LC_ALL=C sudo -n bash -c 'ls'"]]);
  });

  it("passes a rejection of the core through unchanged", async () => {
    const exec = vi.fn<ExecFn>().mockRejectedValue("Session not found");
    await expect(runRootCommand(exec, "ls", { isRootUser: false })).rejects.toBe("Session not found");
  });
});

// The command texts run for real: a stand-in `sudo` first on PATH drops its
// options (and reads the password line, as -S does) and runs the rest, so the
// double quoting of root mode is checked by an actual shell.
describe("command texts in a real shell", () => {
  let dir = "";
  let bin = "";
  const names = ["it's", "my folder", "$(touch pwned)", "`id`", "-rf", "a\nb", "Ünïcødé"];

  beforeAll(() => {
    dir = mkdtempSync(join(tmpdir(), "cmds-"));
    bin = join(dir, "bin");
    mkdirSync(bin);
    writeFileSync(
      join(bin, "sudo"),
      '#!/bin/sh\nwhile :; do case "$1" in -p) shift 2;; -S) read -r _pw; shift;; -*) shift;; *) break;; esac; done\nexec "$@"\n',
    );
    chmodSync(join(bin, "sudo"), 0o755);
  });
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  const sh = (command: string, stdin = "") =>
    spawnSync("sh", ["-c", command], { cwd: dir, input: stdin, env: { ...process.env, PATH: `${bin}:${process.env.PATH}` } });

  it.each([false, true])("creates, renames and removes hostile names (sudo password: %s)", (withPassword) => {
    const root = join(dir, withPassword ? "pw" : "nopw");
    mkdirSync(root);
    const wrap = (c: string) => sudoCommand(c, withPassword);
    // One shell runs every line; each stand-in sudo -S reads its own password line.
    const script = (lines: string[]) => sh("set -e\n" + lines.join("\n"), "pw\n".repeat(lines.length));
    const made = script(
      names.flatMap((name) => [
        wrap(mkdirCommand(`${root}/${name}`)),
        wrap(moveCommand(`${root}/${name}`, `${root}/${name}.moved`)),
      ]),
    );
    expect(made.status).toBe(0);
    expect(readdirSync(root).sort()).toEqual(names.map((n) => n + ".moved").sort());
    expect(script(names.map((name) => wrap(removeCommand(`${root}/${name}.moved`)))).status).toBe(0);
    expect(readdirSync(root)).toEqual([]);
    expect(existsSync(join(dir, "pwned"))).toBe(false);
  });

  const hasZip = spawnSync("sh", ["-c", "command -v zip && command -v unzip"]).status === 0;
  it.runIf(hasZip).each(["-x.zip", "it's a.ZIP"])("unzips %j into a folder named after it", (name) => {
    const work = mkdtempSync(join(dir, "zip-"));
    writeFileSync(join(work, "inner.txt"), "content");
    execFileSync("zip", ["-q", join(work, name), "inner.txt"], { cwd: work });
    expect(sh(unzipCommand(work, name)).status).toBe(0);
    expect(readdirSync(join(work, zipStem(name)))).toEqual(["inner.txt"]);
  });
});

describe("helpers", () => {
  it("strips .zip in any case, only at the end", () => {
    expect(zipStem("a.ZIP")).toBe("a");
    expect(zipStem("a.zip.zip")).toBe("a.zip");
    expect(zipStem("zip.tar")).toBe("zip.tar");
  });

  it("stages uploads under a fresh name in the home folder", () => {
    expect(stagingPath("/home/u/", ".bashrc", "ab12")).toBe("/home/u/.tessaron-upload-ab12-.bashrc");
    expect(stagingPath("/home/u", "x")).not.toBe(stagingPath("/home/u", "x"));
  });

  it.each([
    ["text", "boom", "boom"],
    ["message", new Error("bad"), "bad"],
    ["error member", { error: "nope" }, "nope"],
    ["other", { code: 5 }, '{"code":5}'],
  ])("describes %s", (_l, e, text) => {
    expect(describeError(e)).toBe(text);
  });
});
