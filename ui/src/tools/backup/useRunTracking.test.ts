import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeShell, reply, type Answer } from "./fakeShell";
import type { BackupJob } from "./jobsFile";
import { ShellQueue } from "./shellQueue";
import { POLL_INTERVAL_MS, refreshJobProgress, sameNames, unfinishedIds, useRunTracking, type ProgressMap } from "./useRunTracking";

const S = "/home/u";
const job = (n: number, jobName: string): BackupJob => ({ id: `173400000000${n}`, jobName, destinationType: "sftp" });
const [A, B, C, D] = [job(1, "a"), job(2, "b"), job(3, "c"), job(4, "d")];

/** Each probe answers the stats line given for the job id found in the command. */
function probes(lines: Record<string, string>) {
  const f = fakeShell((w) => {
    const id = /backup_logs\/'(\d{13})_/.exec(w)?.[1] ?? "";
    return reply(w, `<path>${S}/backup/backup_logs/${id}_2026-12-04_23-05-09.log</path>\r\n<Transferred>${lines[id] ?? ""}</Transferred>\r\n<ERROR></ERROR>\r\n<Speed></Speed>\r\n`, 0);
  });
  return { ...f, queue: new ShellQueue(() => f.shell) };
}

describe("progress refresh", () => {
  it("probes, in list order, the jobs without an entry, the running ones and the unfinished ones; a stopped unfinished run is terminated", async () => {
    const p = probes({
      [A.id]: "Transferred: 1 / 4, 25%",
      [C.id]: "Transferred: 3 / 4, 75%",
      [D.id]: "Transferred: 2 / 4, 50%",
    });
    const before: ProgressMap = { [B.id]: { progressPercentage: "100" }, [C.id]: { progressPercentage: "40" }, [D.id]: { progressPercentage: "10" } };
    const result = await refreshJobProgress([A, B, C, D], Object.keys(before), ["backup_d"], unfinishedIds(before), p.queue, { running: false }, S);
    expect(p.written.map((w) => /(\d{13})_/.exec(w)?.[1])).toEqual([A.id, C.id, D.id]);
    expect(result?.[A.id]).toMatchObject({ progressPercentage: "25", deliveredFileSize: "1", totalFileSize: "4" });
    expect(result?.[A.id].terminate).toBeUndefined(); // it had no entry, so it was not unfinished
    expect(result?.[C.id].terminate).toBe(true);
    expect(result?.[D.id].terminate).toBeUndefined(); // still running
    expect(result?.[B.id]).toBeUndefined();
  });

  it("a local job, seen running by its configuration file, is not taken for terminated mid-run", async () => {
    const L: BackupJob = { id: "1734000000005", jobName: "local", destinationType: "local" };
    const p = probes({ [L.id]: "Transferred: 2 / 4, 50%" });
    const before: ProgressMap = { [L.id]: { progressPercentage: "25" } };
    const result = await refreshJobProgress([L], [L.id], [L.id], unfinishedIds(before), p.queue, { running: false }, S);
    expect(result?.[L.id]).toMatchObject({ progressPercentage: "50" });
    expect(result?.[L.id].terminate).toBeUndefined();
  });

  it("a probe without an answer leaves the job's entry as it was, so a stopped run is still read and terminated later", async () => {
    let fail = true;
    const f = fakeShell((w) =>
      fail ? reply(w, "", 1) : reply(w, `<path>${S}/backup/backup_logs/${C.id}_2026-12-04_23-05-09.log</path>\r\n<Transferred>Transferred: 3 / 4, 75%</Transferred>\r\n<ERROR></ERROR>\r\n<Speed></Speed>\r\n`, 0),
    );
    const queue = new ShellQueue(() => f.shell);
    const before: ProgressMap = { [C.id]: { progressPercentage: "40" } };
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const failed = await refreshJobProgress([C], [C.id], [], unfinishedIds(before), queue, { running: false }, S);
    expect(failed).toEqual({});
    // The page says why the probe failed, so a run whose progress stays empty can be explained.
    expect(warn).toHaveBeenCalledWith(`[BackupManager] Progress probe for job ${C.id} failed: status 1`);
    warn.mockRestore();
    fail = false;
    const next = await refreshJobProgress([C], [C.id], [], unfinishedIds({ ...before, ...failed }), queue, { running: false }, S);
    expect(next?.[C.id]).toMatchObject({ progressPercentage: "75", terminate: true });
  });

  it.each<[string, (w: string) => string[] | null, (w: string) => number]>([
    ["a shell that never echoed the line", () => null, () => 0],
    ["a command that never ended", (w) => [w.replaceAll("\n", "\r\n")], (w) => new TextEncoder().encode(w).length + 1],
  ])("a probe without an answer in 30 s: %s is told apart by the bytes that came back", async (_what, answer, bytes) => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const f = fakeShell(answer);
      const refresh = refreshJobProgress([C], [], [], [], new ShellQueue(() => f.shell), { running: false }, S);
      await vi.advanceTimersByTimeAsync(30_000);
      expect(await refresh).toEqual({});
      expect(warn.mock.calls).toEqual([
        [`[BackupManager] Progress probe for job ${C.id} failed: no answer within 30s (${bytes(f.written[0])} bytes came back after the write)`],
      ]);
    } finally {
      warn.mockRestore();
      vi.useRealTimers();
    }
  });

  it("does nothing while a refresh is under way, or when no job needs a probe", async () => {
    const p = probes({});
    expect(await refreshJobProgress([A], [], [], [], p.queue, { running: true }, S)).toBeNull();
    const guard = { running: false };
    expect(await refreshJobProgress([A], [A.id], [], [], p.queue, guard, S)).toBeNull();
    expect(p.written).toEqual([]);
    expect(guard.running).toBe(false);
  });

  it("unfinished means strictly between 0 and 100; running names compare as sets", () => {
    const map: ProgressMap = Object.fromEntries(
      ["0", "40", "99.5", "100", "-", "", "x"].map((p, i) => [`id${i}`, { progressPercentage: p }]),
    );
    expect(unfinishedIds(map)).toEqual(["id1", "id2"]);
    expect(sameNames(["backup_a", "backup_b"], ["backup_b", "backup_a"])).toBe(true);
    expect(sameNames(null, [])).toBe(false);
    expect(sameNames(["backup_a"], ["backup_b"])).toBe(false);
  });
});

describe("polling", () => {
  afterEach(() => vi.useRealTimers());

  /** Tracks job A: `ps` answers the process lists, and every probe of its log gives `transferred`. */
  function trackA(ps: Answer, transferred: () => string) {
    const lists = fakeShell(ps);
    const logs = fakeShell((w) => reply(w, `<path>${S}/backup/backup_logs/${A.id}_2026-12-04_23-05-09.log</path>\r\n<Transferred>${transferred()}</Transferred>\r\n<ERROR></ERROR>\r\n<Speed></Speed>\r\n`, 0));
    const progressQueue = new ShellQueue(() => lists.shell);
    const allJobsQueue = new ShellQueue(() => logs.shell);
    const jobs = [A];
    const { result } = renderHook(() =>
      useRunTracking({ progressQueue, allJobsQueue, progressConnected: true, allJobsConnected: true, storagePath: S, jobs }),
    );
    return { result, logs };
  }

  it("reads a job's log once more after it stops, when its last probe came before the final stats", async () => {
    vi.useFakeTimers();
    // A short run: while it runs its log holds no stats yet; when it has ended, the final block.
    let running = true;
    const { result, logs } = trackA(
      (w) => reply(w, running ? "u 7 rclone sync /src backup_a:/dest --config /home/u/backup/1734000000001.conf\r\n" : "", running ? 0 : 1),
      () => (running ? "" : "Transferred: 4 / 4, 100%"),
    );
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current.runningNames).toEqual(["backup_a", A.id]);
    expect(result.current.jobProgressDetails[A.id]?.progressPercentage).toBeUndefined();

    running = false;
    await act(() => vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS));
    expect(result.current.runningNames).toEqual([]);
    expect(result.current.jobProgressDetails[A.id]).toMatchObject({ progressPercentage: "100" });
    expect(result.current.jobProgressDetails[A.id].terminate).toBeUndefined();

    // Read once: a job that stays stopped with a finished log is not probed on every tick.
    const probesSoFar = logs.written.length;
    await act(() => vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 2));
    expect(logs.written.length).toBe(probesSoFar);
  });

  it("a process list without an answer changes nothing: a running job stays running and is not taken for terminated", async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      let silent = false;
      const { result } = trackA(
        (w) => (silent ? null : reply(w, "u 7 rclone sync /src backup_a:/dest\r\n", 0)),
        () => "Transferred: 1 / 4, 25%",
      );
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(result.current.runningNames).toEqual(["backup_a"]);
      expect(result.current.jobProgressDetails[A.id]).toMatchObject({ progressPercentage: "25" });

      // The next list is never answered: it times out 30 s after it was written.
      silent = true;
      await act(() => vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS + 30_000));
      expect(warn.mock.calls).toEqual([["[BackupManager] Process list failed: no answer within 30s (0 bytes came back after the write)"]]);
      expect(result.current.runningNames).toEqual(["backup_a"]);
      expect(result.current.jobProgressDetails[A.id]).toMatchObject({ progressPercentage: "25" });
      expect(result.current.jobProgressDetails[A.id].terminate).toBeUndefined();
    } finally {
      warn.mockRestore();
    }
  });
});
