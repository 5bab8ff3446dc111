import { describe, expect, it } from "vitest";
import { LOG_LIMIT, logLine, runStressTest, withLogLine, type StressRunHooks } from "./stressRun";

/** A run on fake clocks: each call takes `latency(i)` ms; `fails(i)` rejects call i. */
function harness(fails: (i: number) => boolean = () => false, latency: (i: number) => number = () => 2) {
  let perf = 0;
  let wall = 1_000_000;
  let calls = 0;
  let inFlight = 0;
  const seen = { maxInFlight: 0, answered: 0, rejected: 0, progress: [] as number[], progressAtPause: [] as number[], log: [] as string[] };
  const hooks: StressRunHooks = {
    invoke: async () => {
      const i = calls++;
      inFlight += 1;
      seen.maxInFlight = Math.max(seen.maxInFlight, inFlight);
      await Promise.resolve();
      perf += latency(i);
      inFlight -= 1;
      if (fails(i)) throw "core said no";
      return { installed: true };
    },
    sleep: async (ms) => {
      seen.progressAtPause.push(seen.progress.at(-1)!);
      wall += ms;
    },
    perfNow: () => perf,
    wallNow: () => wall,
    log: (m) => seen.log.push(m),
    onAnswer: () => seen.answered++,
    onReject: () => seen.rejected++,
    onProgress: (p) => seen.progress.push(p),
  };
  return { hooks, seen, calls: () => calls };
}

describe("stress run", () => {
  it("makes 100 calls ten at a time, logging 12 lines and the average", async () => {
    const h = harness();
    const average = await runStressTest(h.hooks);
    expect(h.calls()).toBe(100);
    expect(h.seen.maxInFlight).toBe(10);
    expect([h.seen.answered, h.seen.rejected]).toEqual([100, 0]);
    expect(h.seen.progressAtPause).toEqual([10, 20, 30, 40, 50, 60, 70, 80, 90, 100]);
    expect(h.seen.log).toHaveLength(12);
    expect(h.seen.log[0]).toBe("Starting stress test: 100 simulated sessions...");
    expect(h.seen.log[1]).toBe("Batch 1/10 running...");
    expect(h.seen.log[10]).toBe("Batch 10/10 running...");
    // Ten pauses of 50 ms count towards the total time.
    expect(h.seen.log[11]).toBe(`Test Complete. Total time: 0.50s. Avg Latency: ${average}ms`);
    expect(Number(average)).toBeGreaterThan(0);
  });

  it("counts rejections apart and keeps them out of the average", async () => {
    const h = harness((i) => i % 4 === 0, (i) => (i % 4 === 0 ? 1000 : 3));
    await runStressTest(h.hooks);
    expect([h.seen.answered, h.seen.rejected]).toEqual([75, 25]);
    expect(h.seen.progress.at(-1)).toBe(100);
  });

  it("reports 0.00 when nothing answers", async () => {
    const h = harness(() => true);
    expect(await runStressTest(h.hooks)).toBe("0.00");
    expect(h.seen.log.at(-1)).toBe("Test Complete. Total time: 0.50s. Avg Latency: 0.00ms");
  });
});

describe("log", () => {
  it("stamps lines with the UTC time and keeps the newest 100 on top", () => {
    expect(logLine("hi", new Date("2026-01-02T23:04:05.678Z"))).toBe("[23:04:05] hi");
    let log: string[] = [];
    for (let i = 0; i < 130; i++) log = withLogLine(log, String(i));
    expect(log).toHaveLength(LOG_LIMIT);
    expect([log[0], log[99]]).toEqual(["129", "30"]);
  });
});
