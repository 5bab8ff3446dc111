// The backup tool keeps its state on the server under the storage path S:
// S/backup holds the jobs file, one rclone configuration per job and the
// folder of run logs. The jobs file is a flat run of tagged records.

export type FieldValue = string | number | boolean | null | undefined;
export type RecordValue = FieldValue | { [property: string]: FieldValue };
export type TaggedRecord = Record<string, RecordValue>;

export interface TimeOfDay {
  hour: number | string;
  minute: number | string;
}

export interface BackupJob {
  id: string;
  jobName: string;
  destinationType?: string;
  sourcePath?: string;
  transferType?: string;
  scheduleType?: string;
  intervalType?: string;
  scheduleTime?: TimeOfDay;
  selectedWeekday?: number | string;
  selectedMonthDay?: number | string;
  selectedYearMonth?: number | string;
  selectedYearDate?: number | string;
  customCronMinute?: string;
  customCronHour?: string;
  customCronDay?: string;
  customCronMonth?: string;
  customCronWeekday?: string;
  customCronFields?: Record<string, FieldValue>;
  schedule?: string;
  provider?: string;
  region?: string;
  accessKey?: string;
  secretKey?: string;
  bucketName?: string;
  remotePath?: string;
  endpoint?: string;
  storageClass?: string;
  useIAMRole?: boolean;
  destinationHost?: string;
  destinationUser?: string;
  destinationPath?: string;
  sshPort?: number | string;
  sshKeyFilePath?: string;
  useSSHAgent?: boolean;
  transfers?: number | string | null;
  checkers?: number | string | null;
  bandwidthLimit?: string;
  dryRun?: boolean;
  createdAt?: string;
  updatedAt?: string;
  [field: string]: RecordValue | TimeOfDay;
}

export const getBackupDir = (storagePath: string) => `${storagePath}/backup`;
export const getBackupLogsDir = (storagePath: string) => `${getBackupDir(storagePath)}/backup_logs`;
export const getBackupJobsFile = (storagePath: string) => `${getBackupDir(storagePath)}/backup_jobs.xml`;
export const getJobConfigFile = (storagePath: string, id: string) => `${getBackupDir(storagePath)}/${id}.conf`;
export const getTestConfigFile = (storagePath: string) => `${getBackupDir(storagePath)}/test.conf`;

const pad = (n: number) => String(n).padStart(2, "0");

/** YYYY-MM-DD_HH-mm-ss in the workstation's local time. */
export function logStamp(at: Date = new Date()): string {
  return (
    `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}` +
    `_${pad(at.getHours())}-${pad(at.getMinutes())}-${pad(at.getSeconds())}`
  );
}

export function generateLogFilename(id: string, at: Date = new Date()): string {
  return `${id}_${logStamp(at)}.log`;
}

/** Job ids are creation times in milliseconds: 13 digits, checked before any path is built from one. */
export function isValidJobId(id: unknown): id is string {
  return typeof id === "string" && /^[0-9]{13}$/.test(id);
}

export function isValidJobName(name: unknown): name is string {
  return typeof name === "string" && /^[A-Za-z0-9_]+$/.test(name);
}

function skipped(v: unknown): boolean {
  return v === undefined || v === null || v === "" || v === "undefined" || v === "null";
}

const tag = (key: string, value: FieldValue) => `<${key}>${String(value)}</${key}>`;

/** Records to the jobs-file text, each field in its record's own order. */
export function serializeTags(records: readonly object[]): string {
  let out = "";
  for (const record of records) {
    out += "<start>";
    for (const [key, value] of Object.entries(record)) {
      if (value !== null && typeof value === "object") {
        for (const [prop, pv] of Object.entries(value as Record<string, FieldValue>)) {
          if (!skipped(pv)) out += tag(`${key}__${prop}`, pv);
        }
      } else if (!skipped(value)) {
        out += tag(key, value as FieldValue);
      }
    }
    out += "<end>";
  }
  return out;
}

const SWITCHES = new Set(["useIAMRole", "useSSHAgent", "dryRun"]);

/** The jobs listed in the output of a listing command; text outside records is ignored. */
export function parseBackupJobs(chunks: readonly string[]): BackupJob[] {
  const text = chunks.join("").replace(/[\r\n]/g, "");
  const jobs: BackupJob[] = [];
  for (const m of text.matchAll(/<start>(.*?)<end>/g)) {
    const job: Record<string, unknown> = {};
    for (const f of m[1].matchAll(/<([^<>/]+)>(.*?)<\/\1>/g)) {
      const [key, raw] = [f[1], f[2]];
      const split = key.indexOf("__");
      if (split > 0) {
        const [field, prop] = [key.slice(0, split), key.slice(split + 2)];
        const obj = (job[field] && typeof job[field] === "object" ? job[field] : (job[field] = {})) as Record<string, unknown>;
        obj[prop] = raw;
      } else {
        job[key] = SWITCHES.has(key) ? raw === "true" : raw;
      }
    }
    jobs.push(job as BackupJob);
  }
  return jobs;
}
