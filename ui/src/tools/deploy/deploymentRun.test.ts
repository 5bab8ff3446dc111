/// <reference types="node" />
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DeploymentRun, HISTORY_OFF, type RunState } from "./deploymentRun";
import { StepOutputReader, typedStepLine, typedStepText } from "./stepMarker";
import { buildDeploymentSteps, type DeploymentStep } from "./steps";
import { CHILD_DEADLINE_MS } from "../../test/deadlines";

const N = "a1b2c3";

describe("step end marker", () => {
  it("the typed text prints a begin marker, runs the command, prints its status, and ends with a semicolon and a line feed", () => {
    expect(typedStepText("cd 'x'", N)).toBe(`echo "CMD_BEGIN:"":${N}"; cd 'x'; echo "CMD_END:"$?":${N}";\n`);
  });

  // Each row: chunks (raw = output) fed in order -> the status after each.
  it.each([
    ["echo only", [`${typedStepLine("true", N)}\r\n`], [null]],
    ["echo and result in one chunk", [`${typedStepLine("true", N)}\r\nCMD_END:0:${N}\r\n$ `], [0]],
    ["failure status", ["boom\r\n", `CMD_END:1:${N}\r\n`], [null, 1]],
    ["marker split across chunks", ["CMD_E", `ND:127:${N.slice(0, 3)}`, `${N.slice(3)}\r\n`], [null, null, 127]],
    ["colour codes around the marker", [`\x1b[0mCMD_END:\x1b[1m0:${N}\x1b[0m`], [0]],
    ["another step's marker", ["CMD_END:0:ffffff\r\n"], [null]],
    ["the plain marker without nonce", ["CMD_END:0\r\n"], [null]],
  ])("%s", (_name, chunks, statuses) => {
    const reader = new StepOutputReader("true", N);
    expect(chunks.map((raw) => reader.feed({ raw, output: raw }))).toEqual(statuses);
  });

  // Recorded from bash over the loopback sshd (80 columns): where the echo
  // wraps, the line editor writes the character again after a CR.
  it.each([
    ["wrapped echo, then the output", (line: string) => [
      `${line.slice(0, 70)}\r${line.slice(69)}\r\n\x1b[?2004l\r`,
      `CMD_BEGIN::${N}\r\nGit is installed\r\nCMD_END:0:${N}\r\n\x1b[?2004hu@vm:~$ `,
    ]],
    ["echo and output in one chunk", (line: string) => [`${line}\r\nCMD_BEGIN::${N}\r\nGit is installed\r\nCMD_END:0:${N}\r\n`]],
  ])("the skip rule reads what the command printed, not its echo: %s", (_name, chunks) => {
    const [check] = buildDeploymentSteps(
      { name: "a", environment: "development", gitUrl: "https://github.com/o/r", appType: "nodejs", startCommand: "npm start" },
      "development-a",
    );
    const reader = new StepOutputReader(check.command, N);
    const statuses = chunks(typedStepLine(check.command, N) + ";").map((c) => reader.feed({ output: c, raw: c }));
    expect(statuses.at(-1)).toBe(0);
    expect(reader.output()).toMatch(/^Git is installed\r\n\r\n/);
    expect(reader.output()).not.toContain("GIT_NOT_INSTALLED");
    expect(check.skipCheck!(reader.output())).toEqual(["install-git"]);
  });
});

const step = (id: string, extra: Partial<DeploymentStep> = {}): DeploymentStep => ({
  id,
  title: id,
  command: `run-${id}`,
  status: "pending",
  icon: "git",
  ...extra,
});

describe("deployment run", () => {
  let writes: string[];
  let handler: ((chunk: { output: string; raw: string }) => void) | null;
  let interrupts: string[];
  let logs: string[];
  let states: RunState[];
  let run: DeploymentRun;

  beforeEach(() => {
    vi.useFakeTimers();
    writes = [];
    interrupts = [];
    logs = [];
    states = [];
    handler = null;
    run = new DeploymentRun({
      write: (text, onChunk) => {
        writes.push(text);
        handler = onChunk;
      },
      interrupt: (t) => interrupts.push(t),
      log: (raw) => logs.push(raw),
      onChange: (s) => states.push(s),
      nonce: () => N,
    });
  });
  afterEach(() => {
    run.dispose();
    vi.useRealTimers();
  });

  const say = (text: string) => handler!({ output: text, raw: text });
  const last = () => states[states.length - 1];
  const statuses = () => Object.fromEntries(last().steps.map((s) => [s.id, s.status]));

  it("types the first step 700 ms after the start, the next 1,000 ms after a step ends, and completes", () => {
    run.start([step("one"), step("two")]);
    vi.advanceTimersByTime(699);
    expect(writes).toEqual([]);
    expect(last().ready).toBe(false);
    vi.advanceTimersByTime(1);
    expect(writes).toEqual([HISTORY_OFF + typedStepText("run-one", N)]);
    expect(last()).toMatchObject({ ready: true, deploying: true });
    expect(statuses()).toEqual({ one: "processing", two: "pending" });

    say(`${typedStepLine("run-one", N)}\r\n`);
    expect(statuses().one).toBe("processing");
    say(`CMD_END:0:${N}\r\n`);
    expect(statuses().one).toBe("finished");
    vi.advanceTimersByTime(999);
    expect(writes).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(writes[1]).toBe(typedStepText("run-two", N));
    say(`CMD_END:0:${N}\r\n`);
    vi.advanceTimersByTime(1000);
    expect(last()).toMatchObject({ complete: true, success: true, deploying: false });
    expect(logs).toContain(`CMD_END:0:${N}\r\n`);
  });

  it("the log pane never shows the token of a repository address, even cut across chunks", () => {
    const token = "ghp_0123456789abcdefghijABCDEFGHIJ";
    const clone = buildDeploymentSteps(
      { name: "a", environment: "development", gitUrl: `https://deploy:${token}@github.com/o/r.git`, appType: "nodejs", startCommand: "npm start" },
      "development-a",
    ).find((s) => s.id === "clone")!;
    run.start([clone]);
    vi.advanceTimersByTime(700);
    const echo = writes[0].slice(HISTORY_OFF.length).replace("\n", "\r\n");
    const cut = echo.indexOf(token) + 10;
    say(echo.slice(0, cut));
    say(echo.slice(cut, cut + 5) + "\r" + echo.slice(cut + 4));
    say(`fatal: unable to access 'https://deploy:${token}@github.com/o/r.git/'\r\nCMD_END:128:${N}\r\n`);
    const shown = logs.join("");
    expect(shown.replace(/\r/g, "")).not.toContain(token.slice(4, 16));
    expect(shown).toContain("https://deploy:***@github.com/o/r.git");
    expect(shown).toContain(`CMD_END:128:${N}`);
  });

  it("a non-zero status fails the run and leaves later steps pending", () => {
    run.start([step("one"), step("two")]);
    vi.advanceTimersByTime(700);
    say(`CMD_END:1:${N}\r\n`);
    expect(statuses()).toEqual({ one: "error", two: "pending" });
    expect(last()).toMatchObject({ complete: true, success: false, deploying: false });
    vi.advanceTimersByTime(5000);
    expect(writes).toHaveLength(1);
  });

  it("a check step's output skips the install step it names", () => {
    const skipper = step("check", { skipCheck: (out) => (out.includes("MISSING") ? [] : ["install"]) });
    run.start([skipper, step("install"), step("after")]);
    vi.advanceTimersByTime(700);
    say(`present\r\nCMD_END:0:${N}\r\n`);
    vi.advanceTimersByTime(1000);
    expect(statuses()).toEqual({ check: "finished", install: "skip", after: "processing" });
    expect(writes[1]).toBe(typedStepText("run-after", N));
  });

  it("Abort sends Ctrl-C, fails the running step and ignores its late marker", () => {
    run.start([step("one"), step("two")]);
    vi.advanceTimersByTime(700);
    say("Username for 'https://github.com': ");
    run.abort();
    expect(interrupts).toEqual(["\x03"]);
    expect(statuses()).toEqual({ one: "error", two: "pending" });
    expect(last()).toMatchObject({ complete: true, success: false, deploying: false });
    say(`^C\r\nCMD_END:0:${N}\r\n`);
    vi.advanceTimersByTime(5000);
    expect(statuses().one).toBe("error");
    expect(writes).toHaveLength(1);
  });

  it("Abort in the pause between two steps keeps the next step from starting", () => {
    run.start([step("one"), step("two")]);
    vi.advanceTimersByTime(700);
    say(`CMD_END:0:${N}\r\n`);
    run.abort();
    vi.advanceTimersByTime(5000);
    expect(writes).toHaveLength(1);
    expect(statuses()).toEqual({ one: "finished", two: "pending" });
    expect(last()).toMatchObject({ complete: true, success: false });
  });

  it("an empty list is shown but nothing runs; closing stops the timers", () => {
    run.start([]);
    vi.advanceTimersByTime(700);
    expect(last()).toMatchObject({ ready: true, deploying: false, complete: false });
    run.start([step("one")]);
    run.dispose();
    vi.advanceTimersByTime(5000);
    expect(writes).toEqual([]);
  });
});

describe("shell history during a deployment", () => {
  const home = mkdtempSync(join(tmpdir(), "deploy-history-"));
  afterEach(() => rmSync(join(home, ".bash_history"), { force: true }));

  /** Types `text` into an interactive bash that keeps its history in ~/.bash_history, then exits it. */
  function typeWithHistory(text: string): string {
    spawnSync("script", ["-qec", "bash --norc --noprofile -i", "/dev/null"], {
      input: `set -o history; HISTCONTROL=; HISTFILE=${home}/.bash_history\n${text}exit\n`,
      env: { ...process.env, HOME: home, PS1: "$ " },
      timeout: CHILD_DEADLINE_MS,
    });
    const file = join(home, ".bash_history");
    return existsSync(file) ? readFileSync(file, "utf8") : "";
  }

  it("the first step's typed text turns history off before the step, so the address never reaches the history file", () => {
    const step = `: 'https://deploy:ghp_secret0123@github.com/o/r.git'`;
    expect(typeWithHistory("echo recorded-$((1+1))\n")).toContain("recorded-");
    const history = typeWithHistory(HISTORY_OFF + typedStepText(step, N));
    expect(history).not.toContain("ghp_secret0123");
    rmSync(home, { recursive: true, force: true });
  });
});
