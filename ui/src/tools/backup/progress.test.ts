import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it, vi } from "vitest";
import {
  backupProgressLabel,
  convertSpeed,
  formatBackupLogDate,
  isJobRunning,
  killJobCommand,
  parseBackupNames,
  parseRunningConfigIds,
  parseTags,
  progressProbeCommand,
  readProgressProbe,
  type JobProgressDetails,
} from "./progress";

describe("display helpers", () => {
  it("collects running remote names once each, in order", () => {
    const ps =
      "root 10 rclone sync /a backup_db:/x --config /r/backup/1.conf\n" +
      "root 11 rclone sync /b backup_db_daily:b/_2026 --config /r/backup/2.conf\n" +
      "root 12 rclone copy /c backup_db:/y\nroot 13 backup_nocolon\nCMD_EXIT:0";
    expect(parseBackupNames(ps)).toEqual(["backup_db", "backup_db_daily"]);
  });

  it("sees a run by its remote name or, for a local destination, by its own configuration file", () => {
    const ps =
      "u 10 rclone sync /a /dest --config /home/u/backup/1734000000001.conf\n" +
      "u 11 rclone sync /b backup_nightly_db:/x --config //backup/1734000000002.conf\n" +
      "u 12 vi /home/u/backup/1734000000003.conf.bak\n";
    const running = [...parseBackupNames(ps), ...parseRunningConfigIds(ps)];
    expect(running).toEqual(["backup_nightly_db", "1734000000001", "1734000000002"]);
    const job = (id: string, jobName: string) => ({ id, jobName });
    expect(isJobRunning(job("1734000000001", "local"), running)).toBe(true);
    expect(isJobRunning(job("1734000000009", "Nightly_DB"), running)).toBe(true); // shares the remote name
    expect(isJobRunning(job("1734000000003", "other"), running)).toBe(false);
    expect(isJobRunning(job("1734000000001", "local"), null)).toBe(false);
  });

  it("reads tags on one line, trimmed, attributes allowed, the last one winning", () => {
    expect(parseTags('<path> /l/1.log </path>\n<a x="1">one</a><a>two</a>\n<b>split\n</b>')).toEqual({ path: "/l/1.log", a: "two" });
  });

  it.each([
    ["/r/backup/backup_logs/1734567890123_2026-12-04_23-05-09.log", "2026-12-04 23:05:09"],
    ["no date", ""],
    [undefined, ""],
  ])("log date of %s", (text, date) => expect(formatBackupLogDate(text)).toBe(date));

  it.each<[JobProgressDetails, string]>([
    [{ error: "boom", progressPercentage: "50" }, "(ERROR)"],
    [{ progressPercentage: "" }, "Syncing..."],
    [{ progressPercentage: "75", terminate: true }, "(Terminated)"],
    [{ progressPercentage: "75" }, "(75%)"],
    [{ progressPercentage: "0" }, "(0%)"],
    [{ progressPercentage: "100" }, ""],
    [{ progressPercentage: "-" }, ""],
    [{}, ""],
  ])("label of %j", (p, label) => expect(backupProgressLabel(p)).toBe(label));

  it.each([
    ["1500 MiB/s", "1.50 GB/s"],
    ["512 KiB/s", "0.50 MB/s"],
    ["501.954 KiB/s", "0.49 MB/s"],
    ["2 GiB/s", "2.05 GB/s"],
    ["800 kB/s", "0.80 MB/s"],
    ["3 GB/s", "3.00 GB/s"],
    ["12 B/s", "Unknown Unit"],
    ["436.869Ki/s", "Unknown Unit"],
    ["", ""],
  ])("speed %s", (speed, shown) => expect(convertSpeed(speed)).toBe(shown));
});

// The probe command run by bash over logs recorded from real rclone 1.60.1 runs.
describe("progress probe over real rclone logs", () => {
  const root = mkdtempSync(join(tmpdir(), "progress-"));
  const storage = join(root, "st it's");
  const logs = join(storage, "backup", "backup_logs");
  mkdirSync(logs, { recursive: true });
  afterAll(() => rmSync(root, { recursive: true, force: true }));

  const probe = (id: string, fixture: string) => {
    const name = `${id}_2026-12-04_23-05-09.log`;
    copyFileSync(join(__dirname, "fixtures", `rclone-1.60.1-${fixture}.log`), join(logs, name));
    const out = spawnSync("bash", ["-c", progressProbeCommand(storage, id)], { encoding: "utf8" }).stdout;
    expect(out).toContain("CMD_EXIT:0");
    // as the shell would deliver it: the echoed command line first, then the answer
    const [echo, answer] = [`${progressProbeCommand(storage, id)}\r\n`, out.replaceAll("\n", "\r\n")];
    const read = readProgressProbe([echo, answer]);
    // the echo and the answer delivered in one read give the same record, and
    // so does an echo that the line editor broke where the line wraps
    expect(readProgressProbe([echo + answer])).toEqual(read);
    const cut = echo.lastIndexOf("CMD_EXIT");
    const broken = echo.slice(0, cut) + " \r" + echo.slice(cut);
    expect(readProgressProbe([broken + answer])).toEqual(read);
    return read;
  };

  it.each<[string, JobProgressDetails]>([
    ["complete", { deliveredFileSize: "3", totalFileSize: "3", progressPercentage: "100", speed: "0 B/s" }],
    ["nothing", { deliveredFileSize: "0", totalFileSize: "0", progressPercentage: "-", speed: "0 B/s" }],
    ["killed", { deliveredFileSize: "3", totalFileSize: "4", progressPercentage: "75", speed: "501.954 KiB/s" }],
  ])("%s run", (fixture, expected) => {
    const id = { complete: "1000000000001", nothing: "1000000000002", killed: "1000000000003" }[fixture]!;
    expect(probe(id, fixture)).toEqual({ ...expected, lastLogFileName: `${logs}/${id}_2026-12-04_23-05-09.log` });
  });

  it("a job without logs has no log name, even when the echo of the probe is broken and shares the answer's read", () => {
    const id = "1000000000005";
    const out = spawnSync("bash", ["-c", progressProbeCommand(storage, id)], { encoding: "utf8" }).stdout;
    const echo = `${progressProbeCommand(storage, id)}\r\n`;
    const cut = echo.lastIndexOf("CMD_EXIT");
    expect(readProgressProbe([echo.slice(0, cut) + " \r" + echo.slice(cut) + out])).toEqual({});
  });

  it("reads the newest log of the job and its error line", () => {
    const id = "1000000000004";
    writeFileSync(join(logs, `${id}_2026-01-01_00-00-00.log`), "2026/01/01 ERROR : old failure\n");
    utimesSync(join(logs, `${id}_2026-01-01_00-00-00.log`), 1, 1);
    writeFileSync(join(logs, `${id}_2026-12-04_23-05-09.log`), "2026/12/04 23:05:09 ERROR : s3: bucket missing\r\n");
    const out = spawnSync("bash", ["-c", progressProbeCommand(storage, id)], { encoding: "utf8" }).stdout;
    expect(readProgressProbe([out])).toEqual({
      error: "2026/12/04 23:05:09 ERROR : s3: bucket missing",
      lastLogFileName: `${logs}/${id}_2026-12-04_23-05-09.log`,
    });
  });

  it("refuses an id that is not 13 digits", () => {
    expect(() => progressProbeCommand(storage, "1*")).toThrow("Invalid job id");
    expect(() => killJobCommand(storage, "1; reboot")).toThrow("Invalid job id");
  });
});

describe("killing a run", () => {
  const root = mkdtempSync(join(tmpdir(), "kill-"));
  const children: ChildProcess[] = [];
  afterAll(() => {
    for (const c of children) if (c.exitCode === null && c.signalCode === null) c.kill("SIGKILL");
    rmSync(root, { recursive: true, force: true });
  });

  it("kills only the job whose configuration file it names", async () => {
    const storage = join(root, "s");
    mkdirSync(join(storage, "backup"), { recursive: true });
    mkdirSync(join(root, "src"));
    writeFileSync(join(root, "src", "big.bin"), Buffer.alloc(4 << 20, 7));
    const start = (id: string) => {
      const conf = join(storage, "backup", `${id}.conf`);
      writeFileSync(conf, "[backup_x]\ntype = local\n");
      const c = spawn("rclone", ["sync", join(root, "src"), join(root, `dst${id}`), "--bwlimit", "10k", "--config", conf], { stdio: "ignore" });
      children.push(c);
      return c;
    };
    const db = start("1000000000010");
    const other = start("1000000000100"); // its id begins with the other's digits
    // Until the child has become rclone, ps shows it as this test's node.
    const isRclone = (c: ChildProcess) => {
      try {
        return /(^|\/)rclone$/.test(readFileSync(`/proc/${c.pid}/cmdline`, "utf8").split("\0")[0]);
      } catch {
        return false;
      }
    };
    await vi.waitFor(() => expect([db, other].every(isRclone)).toBe(true), { timeout: 15000, interval: 20 });

    const kill = spawnSync("bash", ["-c", killJobCommand(storage, "1000000000010")]);
    expect(kill.status).toBe(0);
    await new Promise((r) => db.once("exit", r));
    expect(db.signalCode).toBe("SIGKILL");
    expect(other.exitCode === null && other.signalCode === null).toBe(true);

    // nothing left to kill for that job: a failure
    expect(spawnSync("bash", ["-c", killJobCommand(storage, "1000000000010")]).status).not.toBe(0);
  });
});
