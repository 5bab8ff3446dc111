// Texts generated from a backup job: its rclone remote and configuration, its
// command line, its cron expression and the commands that edit the crontab.
// Every value that reaches a command is quoted or checked first: the records
// come back from a file on the server.
import { q } from "../../shell/shellWord";
import { getBackupLogsDir, getJobConfigFile, isValidJobId, isValidJobName, type BackupJob, type TimeOfDay } from "./jobsFile";

export const STATS_OPTIONS = " --progress --stats=10s --log-level=ERROR  --copy-links ";
export const DATE_SUFFIX = "$(date +%F_%H-%M-%S)";

/** "backup_" and the job name lower-cased, with everything outside a-z and 0-9 turned into "_". */
export function remoteName(jobName: string): string {
  return "backup_" + jobName.toLowerCase().replace(/[^a-z0-9]/g, "_");
}

function isSet(v: unknown): boolean {
  return v !== undefined && v !== null && v !== "" && v !== "undefined" && v !== "null";
}

/** A whole number within [min, max], from a number or its decimal text; anything else throws. */
export function boundedInt(value: unknown, min: number, max: number, what: string): number {
  const text = typeof value === "number" ? String(value) : typeof value === "string" ? value.trim() : "";
  if (!/^[0-9]{1,6}$/.test(text) || Number(text) < min || Number(text) > max) {
    throw new Error(`Invalid ${what}: ${String(value)}`);
  }
  return Number(text);
}

// A line break inside a value would start a new line, and so a new setting,
// in the configuration file.
function configValue(job: BackupJob, field: keyof BackupJob): string {
  const v = isSet(job[field]) ? String(job[field]) : "";
  if (/[\r\n]/.test(v)) throw new Error(`Invalid ${String(field)}: line breaks are not allowed`);
  return v;
}

export interface RcloneConfig {
  text: string;
  remote: string;
}

export function generateRcloneConfig(job: BackupJob): RcloneConfig {
  const remote = remoteName(job.jobName);
  const lines = [`[${remote}]`];
  const v = (f: keyof BackupJob) => configValue(job, f);
  switch (job.destinationType) {
    case "s3":
      lines.push("type = s3", `provider = ${v("provider") || "AWS"}`, `access_key_id = ${v("accessKey")}`);
      lines.push(`secret_access_key = ${v("secretKey")}`, `region = ${v("region")}`, `location_constraint = ${v("region")}`);
      if (v("endpoint")) lines.push(`endpoint = ${v("endpoint")}`);
      if (v("storageClass")) lines.push(`storage_class = ${v("storageClass")}`);
      if (job.useIAMRole === true) lines.push("use_iam_role = true");
      break;
    case "sftp":
      lines.push("type = sftp", `host = ${v("destinationHost")}`, `user = ${v("destinationUser")}`);
      lines.push(`port = ${isSet(job.sshPort) ? boundedInt(job.sshPort, 1, 65535, "SSH port") : 22}`);
      if (v("sshKeyFilePath")) lines.push(`key_file = ${v("sshKeyFilePath")}`);
      if (job.useSSHAgent === true) lines.push("use_agent = true");
      break;
    case "local":
      lines.push("type = local");
      break;
    default:
      throw new Error(`Unsupported destination type: ${job.destinationType}`);
  }
  return { text: lines.map((l) => l + "\n").join(""), remote };
}

/** Cron reads a bare "%" as the end of the command; every one is escaped in a crontab line. */
export function cronEscape(command: string): string {
  return command.replaceAll("%", "\\%");
}

export function buildRcloneCommand(job: BackupJob, cronForm = false): string {
  const { remote } = generateRcloneConfig(job);
  const transfer = isSet(job.transferType) ? job.transferType : "sync";
  if (transfer !== "sync" && transfer !== "copy") throw new Error(`Invalid transfer type: ${transfer}`);
  const parts = ["rclone", transfer, q(job.sourcePath ?? "")];
  if (job.destinationType === "s3") {
    const bucket = String(job.bucketName ?? "").replace(/\/+$/, "");
    const path = isSet(job.remotePath) ? String(job.remotePath).replace(/^\/+/, "") : "";
    parts.push(q(`${remote}:${bucket}/${path}_`) + DATE_SUFFIX);
  } else if (job.destinationType === "sftp") {
    parts.push(q(`${remote}:${job.destinationPath ?? ""}`));
  } else {
    parts.push(q(String(job.destinationPath ?? "")));
  }
  if (isSet(job.transfers)) parts.push("--transfers", String(boundedInt(job.transfers, 1, 32, "transfers")));
  if (isSet(job.checkers)) parts.push("--checkers", String(boundedInt(job.checkers, 1, 32, "checkers")));
  if (isSet(job.bandwidthLimit)) parts.push("--bwlimit", q(String(job.bandwidthLimit)));
  const command = parts.join(" ") + STATS_OPTIONS + (job.dryRun === true ? " --dry-run" : "");
  return cronForm ? cronEscape(command) : command;
}

/** The command of one run: output and errors into the run's log file. */
export function buildRunCommand(job: BackupJob, storagePath: string, logFileName: string, cronForm = false): string {
  if (!isValidJobId(job.id)) throw new Error(`Invalid job id: ${job.id}`);
  const command =
    `${buildRcloneCommand(job)} --config ${q(getJobConfigFile(storagePath, job.id))}` +
    ` > ${q(`${getBackupLogsDir(storagePath)}/${logFileName}`)} 2>&1`;
  return cronForm ? cronEscape(command) : command;
}

const CRON_FIELD = /^[0-9*,/-]+$/;

export function isValidCronField(field: string): boolean {
  return CRON_FIELD.test(field);
}

export interface CustomCronFields {
  customCronMinute?: unknown;
  customCronHour?: unknown;
  customCronDay?: unknown;
  customCronMonth?: unknown;
  customCronWeekday?: unknown;
}

/** The cron expression of a schedule, or "manual". A custom field outside cron's syntax throws. */
export function generateCronExpression(
  scheduleType: string | undefined,
  intervalType: string | undefined,
  time: TimeOfDay | null | undefined,
  customFields: CustomCronFields | null | undefined,
  weekday: unknown = 0,
  monthDay: unknown = 1,
  yearMonth: unknown = 1,
  yearDate: unknown = 1,
): string {
  if (scheduleType === "custom") {
    if (!customFields) return "manual";
    const { customCronMinute, customCronHour, customCronDay, customCronMonth, customCronWeekday } = customFields;
    const fields = [customCronMinute, customCronHour, customCronDay, customCronMonth, customCronWeekday].map((f) =>
      isSet(f) ? String(f).trim() || "*" : "*",
    );
    for (const f of fields) if (!isValidCronField(f)) throw new Error(`Invalid cron field: ${f}`);
    return fields.join(" ");
  }
  if (scheduleType !== "interval" || !time) return "manual";
  const m = boundedInt(time.minute, 0, 59, "minute");
  const h = boundedInt(time.hour, 0, 23, "hour");
  switch (intervalType) {
    case "weekly":
      return `${m} ${h} * * ${boundedInt(weekday, 0, 6, "weekday")}`;
    case "monthly":
      return `${m} ${h} ${boundedInt(monthDay, 1, 31, "day of month")} * *`;
    case "yearly":
      return `${m} ${h} ${boundedInt(yearDate, 1, 31, "day of month")} ${boundedInt(yearMonth, 1, 12, "month")} *`;
    default:
      return `${m} ${h} * * *`;
  }
}

function checkCronExpression(expr: string): void {
  const fields = expr.split(" ");
  if (fields.length !== 5 || !fields.every(isValidCronField)) throw new Error(`Invalid cron expression: ${expr}`);
}

function checkName(jobName: string): void {
  if (!isValidJobName(jobName)) throw new Error(`Invalid job name: ${jobName}`);
}

/** The crontab of the login user without the lines that end with " # NAME". */
function crontabWithout(jobName: string): string {
  return (
    `crontab -l 2>/dev/null | awk -v s=${q(" # " + jobName)} ` +
    `'length($0) < length(s) || substr($0, length($0) - length(s) + 1) != s'`
  );
}

export function cronLine(expr: string, cronCommand: string, jobName: string): string {
  return `${expr} ${cronCommand} # ${jobName}`;
}

export function removeCronEntry(jobName: string): string {
  checkName(jobName);
  return `${crontabWithout(jobName)} | crontab -`;
}

/** Replaces the job's crontab lines with one line running `cronCommand` (already in cron form). */
export function addCronEntry(expr: string, cronCommand: string, jobName: string): string {
  checkName(jobName);
  checkCronExpression(expr);
  if (/[\r\n]/.test(cronCommand)) throw new Error("A crontab command cannot hold a line break");
  return `(${crontabWithout(jobName)}; printf '%s\\n' ${q(cronLine(expr, cronCommand, jobName))}) | crontab -`;
}
