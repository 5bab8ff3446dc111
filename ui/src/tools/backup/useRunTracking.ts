// Watches the server while the backup manager is mounted: every 4 s the list
// of rclone processes (which jobs run), then the newest log of each job that
// is new, running or unfinished (how far its last run got).

import { useCallback, useEffect, useRef, useState } from "react";
import type { BackupJob } from "./jobsFile";
import { getProgressOgLogFile, getRunningJobs } from "./operations";
import { isJobRunning, type JobProgressDetails } from "./progress";
import type { ShellQueue } from "./shellQueue";

export const POLL_INTERVAL_MS = 4000;

export type ProgressMap = Record<string, JobProgressDetails>;

export interface RefreshGuard {
  running: boolean;
}

const percent = (p: JobProgressDetails | undefined) => Number(p?.progressPercentage);
const between = (n: number) => !Number.isNaN(n) && n > 0 && n < 100;

/** Ids whose last percentage lies strictly between 0 and 100. */
export function unfinishedIds(map: ProgressMap): string[] {
  return Object.keys(map).filter((id) => map[id].progressPercentage?.trim() && between(percent(map[id])));
}

export function sameNames(a: readonly string[] | null, b: readonly string[]): boolean {
  if (!a || a.length !== b.length) return false;
  const set = new Set(a);
  return b.every((n) => set.has(n));
}

/**
 * Probes, one after another, the jobs without an entry, the running ones and
 * the unfinished ones; answers the new entries (all at once; none for a probe
 * that got no answer), or null when a refresh is already under way or nothing
 * needed a probe.
 */
export async function refreshJobProgress(
  jobs: readonly BackupJob[],
  idsWithEntry: readonly string[],
  running: readonly string[],
  unfinished: readonly string[],
  queue: ShellQueue,
  guard: RefreshGuard,
  storagePath: string,
): Promise<ProgressMap | null> {
  if (guard.running) return null;
  guard.running = true;
  try {
    const isRunning = (j: BackupJob) => isJobRunning(j, running);
    const selected = jobs.filter((j) => !idsWithEntry.includes(j.id) || isRunning(j) || unfinished.includes(j.id));
    if (selected.length === 0) return null;
    const probes: ProgressMap = {};
    for (const job of selected) {
      const entry = await getProgressOgLogFile(queue, job.id, storagePath);
      // A probe without an answer says nothing: the job keeps what it had and is read again.
      if (entry === null) continue;
      if (!isRunning(job) && unfinished.includes(job.id) && between(percent(entry))) entry.terminate = true;
      probes[job.id] = entry;
    }
    return probes;
  } finally {
    guard.running = false;
  }
}

interface Options {
  progressQueue: ShellQueue;
  allJobsQueue: ShellQueue;
  progressConnected: boolean;
  allJobsConnected: boolean;
  storagePath: string | null;
  jobs: BackupJob[];
}

export function useRunTracking({ progressQueue, allJobsQueue, progressConnected, allJobsConnected, storagePath, jobs }: Options) {
  const [runningNames, setRunningNames] = useState<string[] | null>(null);
  const [jobProgressDetails, setJobProgressDetails] = useState<ProgressMap>({});
  const detailsRef = useRef(jobProgressDetails);
  detailsRef.current = jobProgressDetails;
  const guard = useRef<RefreshGuard>({ running: false });
  const listing = useRef(false);
  // Counts the drops of each job's entry: a probe begun before a drop belongs
  // to the earlier run and is not merged.
  const drops = useRef<Record<string, number>>({});
  // The running names of the last tick, and the jobs seen to stop since then
  // whose log has not been read after they stopped: their last probe may
  // predate the final stats block (a short run has no other), so one more
  // probe reads how the run ended.
  const lastNames = useRef<string[]>([]);
  const ended = useRef(new Set<string>());

  useEffect(() => {
    if (!progressConnected || !allJobsConnected || storagePath === null) return;
    let live = true;
    const tick = async () => {
      // A process list still outstanding on a slow server: this tick is skipped.
      if (listing.current) return;
      listing.current = true;
      let listed: string[] | null;
      try {
        listed = await getRunningJobs(progressQueue);
      } finally {
        listing.current = false;
      }
      if (!live) return;
      // A list without an answer says nothing: the jobs seen running are still taken as running.
      const names = listed ?? lastNames.current;
      setRunningNames((prev) => (sameNames(prev, names) ? prev : names));
      for (const job of jobs) if (isJobRunning(job, lastNames.current) && !isJobRunning(job, names)) ended.current.add(job.id);
      lastNames.current = names;
      const details = detailsRef.current;
      const dropsAtStart = { ...drops.current };
      const recheck = [...new Set([...unfinishedIds(details), ...ended.current])];
      void refreshJobProgress(jobs, Object.keys(details), names, recheck, allJobsQueue, guard.current, storagePath)
        .then((probes) => {
          if (!live || !probes) return;
          for (const job of jobs) if (probes[job.id] && !isJobRunning(job, names)) ended.current.delete(job.id);
          const current = Object.entries(probes).filter(([id]) => drops.current[id] === dropsAtStart[id]);
          if (current.length) setJobProgressDetails((prev) => ({ ...prev, ...Object.fromEntries(current) }));
        });
    };
    void tick();
    const timer = setInterval(() => void tick(), POLL_INTERVAL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [progressQueue, allJobsQueue, progressConnected, allJobsConnected, storagePath, jobs]);

  /** Forgets one job's entry so the next tick probes it afresh. */
  const dropEntry = useCallback((id: string) => {
    drops.current[id] = (drops.current[id] ?? 0) + 1;
    setJobProgressDetails((prev) => {
      const rest = { ...prev };
      delete rest[id];
      return rest;
    });
  }, []);

  const reset = useCallback(() => {
    setRunningNames(null);
    setJobProgressDetails({});
  }, []);

  return { runningNames, jobProgressDetails, dropEntry, reset };
}
