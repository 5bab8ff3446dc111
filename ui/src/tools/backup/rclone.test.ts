import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { q } from "../../shell/shellWord";
import type { BackupJob } from "./jobsFile";
import {
  addCronEntry,
  buildRcloneCommand,
  buildRunCommand,
  cronLine,
  generateCronExpression,
  generateRcloneConfig,
  remoteName,
  removeCronEntry,
} from "./rclone";

const s3: BackupJob = {
  id: "1734567890123",
  jobName: "Nightly_DB",
  destinationType: "s3",
  sourcePath: "/var/www",
  accessKey: "AK",
  secretKey: "SK",
  region: "eu-west-1",
  bucketName: "b/",
  transfers: 4,
  checkers: "8",
};

describe("remote and configuration", () => {
  it.each([
    ["Nightly_DB", "backup_nightly_db"],
    ["nightly_db", "backup_nightly_db"],
    ["Été2", "backup__t_2"],
  ])("%s -> %s", (name, remote) => expect(remoteName(name)).toBe(remote));

  it.each<[string, Partial<BackupJob>, string]>([
    [
      "s3 minimal",
      {},
      "[backup_nightly_db]\ntype = s3\nprovider = AWS\naccess_key_id = AK\nsecret_access_key = SK\nregion = eu-west-1\nlocation_constraint = eu-west-1\n",
    ],
    [
      "s3 with options",
      { provider: "AWS", endpoint: "http://127.0.0.1:9000", storageClass: "GLACIER", useIAMRole: true },
      "[backup_nightly_db]\ntype = s3\nprovider = AWS\naccess_key_id = AK\nsecret_access_key = SK\nregion = eu-west-1\nlocation_constraint = eu-west-1\n" +
        "endpoint = http://127.0.0.1:9000\nstorage_class = GLACIER\nuse_iam_role = true\n",
    ],
    [
      "sftp",
      { destinationType: "sftp", destinationHost: "h", destinationUser: "u", sshPort: "2222", sshKeyFilePath: "/k", useSSHAgent: true },
      "[backup_nightly_db]\ntype = sftp\nhost = h\nuser = u\nport = 2222\nkey_file = /k\nuse_agent = true\n",
    ],
    ["sftp defaults", { destinationType: "sftp", destinationHost: "h", destinationUser: "u" }, "[backup_nightly_db]\ntype = sftp\nhost = h\nuser = u\nport = 22\n"],
    ["local", { destinationType: "local" }, "[backup_nightly_db]\ntype = local\n"],
  ])("%s", (_n, patch, text) => {
    expect(generateRcloneConfig({ ...s3, ...patch })).toEqual({ text, remote: "backup_nightly_db" });
  });

  it.each<[Partial<BackupJob>, string]>([
    [{ destinationType: "ftp" }, "Unsupported destination type: ftp"],
    [{ secretKey: "SK\n[evil]\ntype = local" }, "Invalid secretKey: line breaks are not allowed"],
    [{ destinationType: "sftp", sshPort: "22 -o x" }, "Invalid SSH port: 22 -o x"],
  ])("refuses %j", (patch, message) => {
    expect(() => generateRcloneConfig({ ...s3, ...patch })).toThrow(message);
    expect(() => buildRcloneCommand({ ...s3, ...patch })).toThrow(message);
  });
});

describe("command line", () => {
  const tail = " --progress --stats=10s --log-level=ERROR  --copy-links ";
  it.each<[string, Partial<BackupJob>, boolean, string]>([
    ["s3 bucket without path", {}, false, "rclone sync '/var/www' 'backup_nightly_db:b/_'$(date +%F_%H-%M-%S) --transfers 4 --checkers 8" + tail],
    [
      "s3 cron form, path slashes trimmed, copy, no transfers",
      { remotePath: "//site", transferType: "copy", transfers: null, bandwidthLimit: "10M" },
      true,
      "rclone copy '/var/www' 'backup_nightly_db:b/site_'$(date +\\%F_\\%H-\\%M-\\%S) --checkers 8 --bwlimit '10M'" + tail,
    ],
    [
      "sftp, dry run",
      { destinationType: "sftp", destinationPath: "/srv/bk", transfers: "undefined", checkers: "", dryRun: true },
      false,
      "rclone sync '/var/www' 'backup_nightly_db:/srv/bk'" + tail + " --dry-run",
    ],
    [
      "local, source with quote and dollar, every % escaped in cron form",
      { destinationType: "local", sourcePath: "/d/it's $HOME 100%", destinationPath: "/b", transfers: undefined, checkers: undefined },
      true,
      "rclone sync '/d/it'\\''s $HOME 100\\%' '/b'" + tail,
    ],
  ])("%s", (_n, patch, cron, expected) => {
    expect(buildRcloneCommand({ ...s3, ...patch }, cron)).toBe(expected);
  });

  it.each<[Partial<BackupJob>, string]>([
    [{ transfers: "4; reboot" }, "Invalid transfers: 4; reboot"],
    [{ checkers: 33 }, "Invalid checkers: 33"],
    [{ transfers: 0 }, "Invalid transfers: 0"],
    [{ transferType: "move" }, "Invalid transfer type: move"],
  ])("refuses stored values %j", (patch, message) => {
    expect(() => buildRcloneCommand({ ...s3, ...patch })).toThrow(message);
  });

  it("run command quotes the storage path and refuses an id that is not 13 digits", () => {
    const local = { ...s3, destinationType: "local", destinationPath: "/b", transfers: null, checkers: null };
    expect(buildRunCommand(local, "/home/a b", "1734567890123_x.log")).toBe(
      "rclone sync '/var/www' '/b'" + tail + " --config '/home/a b/backup/1734567890123.conf' > '/home/a b/backup/backup_logs/1734567890123_x.log' 2>&1",
    );
    expect(() => buildRunCommand({ ...local, id: "1 2" }, "/", "x.log")).toThrow("Invalid job id: 1 2");
  });
});

describe("cron expression", () => {
  const t = (hour: number | string, minute: number | string) => ({ hour, minute });
  it.each<[Parameters<typeof generateCronExpression>, string]>([
    [["interval", "daily", t(0, 0), null], "0 0 * * *"],
    [["interval", "daily", t("02", "05"), null], "5 2 * * *"],
    [["interval", "weekly", t(14, 5), null, 1], "5 14 * * 1"],
    [["interval", "monthly", t(0, 30), null, 0, 22], "30 0 22 * *"],
    [["interval", "yearly", t(23, 59), null, 0, 1, 3, 31], "59 23 31 3 *"],
    [["interval", "hourly", t(1, 2), null], "2 1 * * *"],
    [["interval", "daily", null, null], "manual"],
    [["manual", "daily", t(1, 1), null], "manual"],
    [["custom", "daily", null, null], "manual"],
    [["custom", "daily", null, {}], "* * * * *"],
    [["custom", "daily", null, { customCronMinute: "30", customCronHour: "2", customCronWeekday: "1-5" }], "30 2 * * 1-5"],
    [["custom", "daily", null, { customCronMinute: "*/15", customCronDay: "1,15" }], "*/15 * 1,15 * *"],
  ])("%j -> %s", (args, expr) => expect(generateCronExpression(...args)).toBe(expr));

  it.each<[Parameters<typeof generateCronExpression>, string]>([
    [["custom", "daily", null, { customCronMinute: "* * * * * rm -rf ~ #" }], "Invalid cron field"],
    [["custom", "daily", null, { customCronHour: "2 3" }], "Invalid cron field"],
    [["interval", "daily", t(24, 0), null], "Invalid hour: 24"],
    [["interval", "weekly", t(1, 0), null, "7"], "Invalid weekday: 7"],
    [["interval", "yearly", t(1, 0), null, 0, 1, 13, 1], "Invalid month: 13"],
  ])("refuses %j", (args, message) => expect(() => generateCronExpression(...args)).toThrow(message));
});

// The generated commands run by the real bash, rclone and crontab of this machine.
describe("on this machine", () => {
  const root = mkdtempSync(join(tmpdir(), "backup-"));
  afterAll(() => rmSync(root, { recursive: true, force: true }));

  it("a local job copies a source whose name holds a blank, a quote and a dollar, logging to its file", () => {
    const storage = join(root, "home dir");
    const source = join(root, "src it's $x");
    mkdirSync(join(source, "sub"), { recursive: true });
    writeFileSync(join(source, "a.txt"), "alpha");
    writeFileSync(join(source, "sub", "b.txt"), "beta");
    mkdirSync(join(storage, "backup", "backup_logs"), { recursive: true });
    const job: BackupJob = { id: "1734567890123", jobName: "db", destinationType: "local", sourcePath: source, destinationPath: join(root, "dest") };
    writeFileSync(join(storage, "backup", `${job.id}.conf`), generateRcloneConfig(job).text, { mode: 0o600 });
    const run = spawnSync("bash", ["-c", buildRunCommand(job, storage, "1734567890123_2026-12-04_23-05-09.log")], { encoding: "utf8" });
    expect(run.status).toBe(0);
    expect(readFileSync(join(root, "dest", "sub", "b.txt"), "utf8")).toBe("beta");
    expect(statSync(join(storage, "backup", "backup_logs", "1734567890123_2026-12-04_23-05-09.log")).isFile()).toBe(true);
    expect(readdirSync(root).sort()).toEqual(["dest", "home dir", "src it's $x"]);
  });

  describe("crontab of a throw-away user", () => {
    const user = `tsrcron${process.pid % 100000}`;
    let ready = false;
    const sh = (cmd: string) => execFileSync("runuser", ["-u", user, "--", "bash", "-c", cmd], { encoding: "utf8" });
    const lines = () => sh("crontab -l 2>/dev/null || true").split("\n").filter(Boolean);

    beforeAll(() => {
      if (process.getuid?.() !== 0) return;
      ready = spawnSync("useradd", ["-M", "-d", "/nonexistent", "-s", "/bin/bash", user]).status === 0;
    });
    afterAll(() => {
      if (!ready) return;
      spawnSync("crontab", ["-u", user, "-r"]);
      spawnSync("userdel", [user]);
    });

    it("adds, replaces and removes exactly one job's line, keeping \\% as written", (ctx) => {
      if (!ready) ctx.skip("needs root to create a throw-away user");
      const job: BackupJob = { ...s3, jobName: "db", sourcePath: "/srv/100% it's" };
      const cmd = buildRunCommand(job, "/home/db", "1734567890123_2026-12-04_23-05-09.log", true);
      sh(addCronEntry("0 2 * * *", "echo other", "db_daily"));
      sh(addCronEntry("5 1 * * *", cmd, "db"));
      sh(addCronEntry("0 3 * * *", cmd, "db")); // replaces the line of db
      expect(lines()).toEqual(["0 2 * * * echo other # db_daily", cronLine("0 3 * * *", cmd, "db")]);
      expect(lines()[1]).toContain("'/srv/100\\% it'\\''s'");
      expect(lines()[1]).toContain("$(date +\\%F_\\%H-\\%M-\\%S)");

      sh(removeCronEntry("db"));
      expect(lines()).toEqual(["0 2 * * * echo other # db_daily"]);
      sh(removeCronEntry("db_daily"));
      expect(lines()).toEqual([]);
    });
  });

  it.each([
    () => addCronEntry("0 2 * * * rm", "x", "db"),
    () => addCronEntry("0 2 * * *", "x", "db; rm"),
    () => addCronEntry("0 2 * * *", "x\nrm", "db"),
    () => removeCronEntry("a b"),
  ])("refuses unsafe crontab edits (%#)", (fn) => expect(fn).toThrow());

  it("the crontab command quotes the line for the shell", () => {
    expect(addCronEntry("0 2 * * *", "echo 'x'", "db")).toContain(q("0 2 * * * echo 'x' # db"));
  });
});
