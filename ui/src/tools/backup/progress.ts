// Reading the state of backup runs: which rclone remotes are running, and
// how far the newest log of a job got.
import { q } from "../../shell/shellWord";
import { getBackupLogsDir, getJobConfigFile, isValidJobId } from "./jobsFile";
import { remoteName } from "./rclone";

export interface JobProgressDetails {
  error?: string;
  lastLogFileName?: string;
  speed?: string;
  deliveredFileSize?: string;
  totalFileSize?: string;
  progressPercentage?: string;
  terminate?: boolean;
}

export const RUNNING_JOBS_COMMAND = 'ps aux | grep rclone | grep -v grep; echo "CMD_EXIT:$?"';

/** The remote names ("backup_…") followed by a colon in a process list, first appearance first. */
export function parseBackupNames(text: string): string[] {
  const names: string[] = [];
  for (const m of text.matchAll(/(backup_[A-Za-z0-9_-]+):/g)) if (!names.includes(m[1])) names.push(m[1]);
  return names;
}

/**
 * The ids of the jobs whose configuration file (".../backup/ID.conf") stands
 * in a process list: a job with a local destination has no remote name in its
 * command line, so this is how its run is seen.
 */
export function parseRunningConfigIds(text: string): string[] {
  const ids: string[] = [];
  for (const m of text.matchAll(/--config [^\n]*?\/backup\/(\d{13})\.conf(?=\s|$)/gm)) if (!ids.includes(m[1])) ids.push(m[1]);
  return ids;
}

/** Whether a job runs: its remote name, or its own configuration file, is in the running list. */
export function isJobRunning(job: { id: string; jobName: string }, running: readonly string[] | null | undefined): boolean {
  return !!running && (running.includes(remoteName(job.jobName)) || running.includes(job.id));
}

/** Every `<tag attrs>value</tag>` on one line, values trimmed; a later one wins. */
export function parseTags(text: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const m of text.matchAll(/<(\w+)(?:\s[^>\n]*)?>([^\n]*?)<\/\1>/g)) out[m[1]] = m[2].trim();
  return out;
}

export function formatBackupLogDate(text: string | undefined): string {
  const m = /(\d{4}-\d{2}-\d{2})_(\d{2})-(\d{2})-(\d{2})/.exec(text ?? "");
  return m ? `${m[1]} ${m[2]}:${m[3]}:${m[4]}` : "";
}

export function backupProgressLabel(p: JobProgressDetails): string {
  if (p.error) return "(ERROR)";
  if (p.progressPercentage === "") return "Syncing...";
  if (p.terminate) return "(Terminated)";
  const n = Number(p.progressPercentage);
  if (p.progressPercentage !== undefined && p.progressPercentage.trim() !== "" && !Number.isNaN(n) && n >= 0 && n !== 100) {
    return `(${p.progressPercentage}%)`;
  }
  return "";
}

const UNITS: [string, number][] = [
  ["KIB", 1 / 1024],
  ["MIB", 1],
  ["GIB", 1024],
  ["KB", 1 / 1000],
  ["MB", 1],
  ["GB", 1000],
];

/** A rate such as "12.5 MiB/s" in MB/s, or GB/s from 1000 MB/s. */
export function convertSpeed(speed: string | undefined): string {
  if (!speed) return "";
  const [value, unit = ""] = speed.trim().split(/\s+/);
  const u = unit.toUpperCase();
  const hit = UNITS.find(([name]) => u.startsWith(name));
  if (!hit) return "Unknown Unit";
  const mb = parseFloat(value) * hit[1];
  return mb >= 1000 ? `${(mb / 1000).toFixed(2)} GB/s` : `${mb.toFixed(2)} MB/s`;
}

/**
 * The probe of a job's newest log. The speed is the rate of rclone's bytes
 * line (its third comma-separated field): the last rate in the file belongs
 * to a per-file line in a form ("436.9Ki/s") that has no blank before its unit.
 */
export function progressProbeCommand(storagePath: string, jobId: string): string {
  if (!isValidJobId(jobId)) throw new Error(`Invalid job id: ${jobId}`);
  const logs = q(getBackupLogsDir(storagePath) + "/");
  const stats = `grep "Transferred:" "$latest_file" | grep -v "^ *\\*"`;
  return (
    `latest_file=$(ls -t ${logs}${jobId}_*.log | head -1) && echo "<path>$latest_file</path>"; ` +
    `echo "<Transferred>$(${stats} | tail -1)</Transferred>"; ` +
    `echo "<ERROR>$(grep "ERROR :" "$latest_file" | tail -1)</ERROR>"; ` +
    `echo "<Speed>$(${stats} | grep "/s" | tail -1 | cut -d, -f3)</Speed>"; echo "CMD_EXIT:$?"`
  );
}

const ECHO_END = 'echo "CMD_EXIT:$?"';

/**
 * The record of a probe whose marker was 0, from its output chunks. The echo
 * of the typed line comes first: the answer is what follows its end, even in
 * the same chunk. Where the line editor broke that end (a long line wraps),
 * everything is read: the answer's tags come later and win, and a tag that
 * only the echo holds is known by its unexpanded "$latest_file" or "$(".
 */
export function readProgressProbe(chunks: readonly string[]): JobProgressDetails {
  const all = chunks.join("");
  const at = all.lastIndexOf(ECHO_END);
  const tags = parseTags(at >= 0 ? all.slice(at + ECHO_END.length) : all);
  for (const key of Object.keys(tags)) if (tags[key].includes("$latest_file") || tags[key].includes("$(")) delete tags[key];
  const clean = (v: string | undefined) => (v ?? "").replace(/[\r\n]/g, "").trim();
  const out: JobProgressDetails = {};
  if (clean(tags.ERROR)) out.error = clean(tags.ERROR);
  if (clean(tags.path)) out.lastLogFileName = clean(tags.path);
  if (clean(tags.Speed)) out.speed = clean(tags.Speed);
  const pieces = clean(tags.Transferred).replace("Transferred:", "").trim().split(",");
  if (pieces.length >= 2 && pieces[0].includes("/")) {
    const [delivered, total] = pieces[0].replaceAll("B", "").split("/");
    out.deliveredFileSize = delivered.trim();
    out.totalFileSize = (total ?? "").trim();
    out.progressPercentage = pieces[1].trim().replace("%", "");
  }
  return out;
}

/** Kills exactly the rclone processes whose command line holds `--config S/backup/ID.conf`. */
export function killJobCommand(storagePath: string, jobId: string): string {
  if (!isValidJobId(jobId)) throw new Error(`Invalid job id: ${jobId}`);
  const needle = `--config ${getJobConfigFile(storagePath, jobId)}`;
  // pgrep reads a pattern; the literal text is compared in awk instead, handed
  // over through the environment so that awk reads no escapes in it.
  return (
    `pids=$(ps -eo pid=,args= | KILL_MATCH=${q(needle)} awk 'index($0, ENVIRON["KILL_MATCH"]) && $2 ~ /(^|\\/)rclone$/ {print $1}'); ` +
    `[ -n "$pids" ] && kill -9 $pids`
  );
}
