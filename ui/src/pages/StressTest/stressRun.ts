// The command-channel stress run: a fixed number of calls in batches, with a
// pause after each batch, counting answers and rejections.

export const TOTAL_CALLS = 100;
export const BATCH_SIZE = 10;
export const BATCH_COUNT = TOTAL_CALLS / BATCH_SIZE;
export const BATCH_PAUSE_MS = 50;
export const LOG_LIMIT = 100;

export interface StressTestStats {
  completed: number;
  failed: number;
  /** 0 until a run ends, then the average latency of answered calls with two decimals. */
  avgLatency: number | string;
}

export interface StressRunHooks {
  invoke: () => Promise<unknown>;
  sleep: (ms: number) => Promise<void>;
  /** High-resolution clock for latencies. */
  perfNow: () => number;
  /** Wall clock for the total time. */
  wallNow: () => number;
  log: (message: string) => void;
  onAnswer: () => void;
  onReject: () => void;
  onProgress: (percent: number) => void;
}

/** "[HH:MM:SS] message", the time in UTC. */
export function logLine(message: string, at: Date = new Date()): string {
  return `[${at.toISOString().slice(11, 19)}] ${message}`;
}

/** The log with `line` on top, at most LOG_LIMIT lines. */
export function withLogLine(log: string[], line: string): string[] {
  return [line, ...log].slice(0, LOG_LIMIT);
}

/** The average of the latencies with two decimals; "0.00" when nothing answered. */
export function averageText(latencies: number[]): string {
  if (latencies.length === 0) return "0.00";
  return (latencies.reduce((a, b) => a + b, 0) / latencies.length).toFixed(2);
}

/** Runs every batch and returns the average latency text. */
export async function runStressTest(h: StressRunHooks): Promise<string> {
  const started = h.wallNow();
  const latencies: number[] = [];
  let finished = 0;
  h.log(`Starting stress test: ${TOTAL_CALLS} simulated sessions...`);
  for (let batch = 1; batch <= BATCH_COUNT; batch++) {
    h.log(`Batch ${batch}/${BATCH_COUNT} running...`);
    const calls = Array.from({ length: BATCH_SIZE }, async () => {
      const t0 = h.perfNow();
      try {
        await h.invoke();
        latencies.push(h.perfNow() - t0);
        h.onAnswer();
      } catch {
        h.onReject();
      }
      finished += 1;
      h.onProgress(Math.floor((finished * 100) / TOTAL_CALLS));
    });
    await Promise.all(calls);
    await h.sleep(BATCH_PAUSE_MS);
  }
  const seconds = ((h.wallNow() - started) / 1000).toFixed(2);
  const average = averageText(latencies);
  h.log(`Test Complete. Total time: ${seconds}s. Avg Latency: ${average}ms`);
  return average;
}
