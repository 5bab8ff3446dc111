import { execFileSync, spawnSync } from "node:child_process";
import { lstatSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { gaugeColors, isCritical, metricsScript, parseMetrics, parseProcesses, type MetricsSnapshot } from "./metrics";
import { CHILD_DEADLINE_MS } from "../../test/deadlines";

const PROCS = "1201,35.5,2.1,node\n88,4.0,0.5,sshd\n";
// MemTotal 8 GiB, MemAvailable 6 GiB, swap 2 GiB with 1.5 GiB free.
const PARTS = [
  "42.0", "4", "0.10|0.20|0.30",
  "8388608", "1048576", "6291456", "100", "200", "2097152", "1572864",
  "37", "50G", "18G", "30G", "up 3 hours, 4 minutes", PROCS,
];

const reply = (output: string, success = true) => ({ success, output, stderr: success ? "" : "boom", exitCode: success ? 0 : 1 });
const frame = (parts: string[]) => reply(`\n!!M!!${parts.join("||")}!!E!!\n`);
const withPart = (i: number, v: string) => PARTS.map((p, j) => (j === i ? v : p));

describe("parseMetrics", () => {
  it("turns a full frame into the figures and the table", () => {
    const out = parseMetrics(frame(PARTS), null);
    expect(out).toEqual({
      ok: true,
      smoothed: 42,
      snapshot: {
        cpu: 42,
        ram: 25,
        disk: 37,
        uptime: "3 hours, 4 minutes",
        cpuCores: 4,
        details: {
          memTotal: "8.00 GB",
          memUsed: "2.00 GB",
          memAvail: "6.00 GB",
          swapTotal: "2.00 GB",
          swapUsed: "0.50 GB",
          diskTotal: "50G",
          diskUsed: "18G",
          diskAvail: "30G",
        },
      },
      processes: [
        { key: "1201", pid: 1201, cpu: 35.5, memory: 2.1, name: "node" },
        { key: "88", pid: 88, cpu: 4, memory: 0.5, name: "sshd" },
      ],
    });
  });

  it.each([
    ["failed command", reply("!!M!!x!!E!!", false), ["[InfraDetails] Command failed:", "boom"]],
    ["no markers", reply("bash: line 1: cannot overwrite existing file"), ["[InfraDetails] No markers in output"]],
    ["start marker only", reply("!!M!!1||2"), ["[InfraDetails] No markers in output"]],
    ["15 parts", frame(PARTS.slice(0, 15)), ["[InfraDetails] Expected 16+ parts, got", 15]],
  ])("rejects a %s with its warning", (_n, r, warning) => {
    expect(parseMetrics(r, 12)).toEqual({ ok: false, warning });
  });

  it("accepts more than 16 parts and uses the first 16", () => {
    const out = parseMetrics(frame([...PARTS, "extra"]), null);
    expect(out.ok && out.processes.map((p) => p.name)).toEqual(["node", "sshd"]);
  });

  it("smooths the processor value against the previous one, raw on the first frame", () => {
    const first = parseMetrics(frame(withPart(0, "50.0")), null);
    expect(first.ok && first.snapshot.cpu).toBe(50);
    const second = parseMetrics(frame(withPart(0, "10.0")), first.ok ? first.smoothed : null);
    expect(second.ok && second.snapshot.cpu).toBeCloseTo(10 * 0.7 + 50 * 0.3);
  });

  type Pick = (s: MetricsSnapshot) => unknown;
  it.each<[string, Record<number, string>, Pick, unknown]>([
    ["processor not a number", { 0: "n/a" }, (s) => s.cpu, 0],
    ["disk not a number", { 10: "" }, (s) => s.disk, 0],
    ["cores not a number", { 1: "x" }, (s) => s.cpuCores, 0],
    ["no swap", { 8: "0", 9: "0" }, (s) => [s.details?.swapUsed, s.details?.swapTotal], ["0.00 GB", "0.00 GB"]],
    ["uptime without -p", { 14: "up 10 days" }, (s) => s.uptime, "10 days"],
    ["zero memory total", { 3: "0" }, (s) => s.ram, 0],
  ])("%s", (_n, patch, pick, expected) => {
    const out = parseMetrics(frame(PARTS.map((p, i) => patch[i] ?? p)), null);
    expect(out.ok).toBe(true);
    if (out.ok) expect(pick(out.snapshot)).toEqual(expected);
  });

  it("computes ram from the rounded GB figures", () => {
    // 1,000,000 kB total -> 0.95 GB; 333,333 kB used -> 0.32 GB; 0.32/0.95
    const out = parseMetrics(frame(withPart(3, "1000000").map((p, i) => (i === 5 ? "666667" : p))), null);
    expect(out.ok && out.snapshot.ram).toBeCloseTo((0.32 / 0.95) * 100, 10);
  });

  it("estimates available memory from free, buffers and cache when the kernel lacks MemAvailable", () => {
    const out = parseMetrics(frame(withPart(5, "")), null);
    // 1048576 + 100 + 200 kB available
    expect(out.ok && out.snapshot.details?.memAvail).toBe("1.00 GB");
  });
});

describe("parseProcesses", () => {
  it("drops pid 0, empty and Unknown names, keeps order, reads missing numbers as 0", () => {
    const rows = parseProcesses("\n5,1.0,0.1,a\n0,9,9,kthread\n6,2,2,\n7,3,3,Unknown\n\n8,,,  b  \n");
    expect(rows).toEqual([
      { key: "5", pid: 5, cpu: 1, memory: 0.1, name: "a" },
      { key: "8", pid: 8, cpu: 0, memory: 0, name: "b" },
    ]);
  });
});

describe("gauge style", () => {
  it.each([
    [59.9, "#10b981", false],
    [60, "#eab308", false],
    [80, "#f97316", false],
    [90, "#ef4444", false],
    [90.1, "#ef4444", true],
  ])("%s%%", (p, from, critical) => {
    expect(gaugeColors(p)[0]).toBe(from);
    expect(isCritical(p)).toBe(critical);
  });
});

// The script run by the real bash, awk and procps of this machine, with the
// file in a scratch folder instead of /tmp.
describe("metrics script", () => {
  const dir = mkdtempSync(join(tmpdir(), "metrics-"));
  const path = join(dir, ".mbk_m.sh");
  const run = () => execFileSync("bash", ["-c", metricsScript(path)], { encoding: "utf8", timeout: CHILD_DEADLINE_MS });
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  it("prints one frame of at least 16 parts and leaves an owner-only script file", () => {
    const out = parseMetrics(reply(run()), null);
    expect(out.ok).toBe(true);
    if (out.ok) {
      expect(out.snapshot.cpuCores).toBeGreaterThan(0);
      expect(out.snapshot.details?.memTotal).not.toBe("0.00 GB");
      expect(out.processes.length).toBeGreaterThan(0);
    }
    expect(statSync(path).mode & 0o077).toBe(0);
  });

  it("replaces a link at the path instead of writing through it", () => {
    rmSync(path, { force: true });
    const victim = join(dir, "victim");
    writeFileSync(victim, "keep\n");
    symlinkSync(victim, path);
    expect(parseMetrics(reply(run()), null).ok).toBe(true);
    expect(readFileSync(victim, "utf8")).toBe("keep\n");
    expect(lstatSync(path).isSymbolicLink()).toBe(false);
  });

  it("neither writes through nor runs a link it cannot remove", (ctx) => {
    // An immutable folder stands for another user's file in the sticky /tmp:
    // rm fails, so the link stays and must be refused.
    const locked = join(dir, "locked");
    mkdirSync(locked);
    const victim = join(dir, "victim2");
    writeFileSync(victim, "echo '!!M!!ran!!E!!'\n");
    symlinkSync(victim, join(locked, ".mbk_m.sh"));
    try {
      execFileSync("chattr", ["+i", locked], { stdio: "ignore" });
    } catch {
      ctx.skip("this file system or user cannot make a folder immutable");
    }
    try {
      const res = spawnSync("bash", ["-c", metricsScript(join(locked, ".mbk_m.sh"))], { encoding: "utf8" });
      expect(res.stdout).not.toContain("!!M!!");
      expect(res.status).not.toBe(0);
      expect(readFileSync(victim, "utf8")).toBe("echo '!!M!!ran!!E!!'\n");
    } finally {
      execFileSync("chattr", ["-i", locked], { stdio: "ignore" });
    }
  });
});
