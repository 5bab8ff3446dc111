// Runs a deployment's step list, one step at a time, through one interactive
// shell. Framework-free so the timing and marker rules can be tested with
// fake timers; the dialog drives it through a small hook.
//
// 700 ms after start the list is shown and the first step is typed; when a
// step ends with status 0 its skip rule marks later steps "skip" and the next
// pending step starts 1,000 ms later; any other status fails the run. Abort
// sends Ctrl-C for a step whose end never comes (a command waiting for input)
// and fails the run.
import { LogMasker, urlSecrets } from "./logMask";
import type { DeploymentStep } from "./steps";
import { StepOutputReader, newNonce, typedStepText, type StepChunk } from "./stepMarker";

export const READY_DELAY_MS = 700;
export const NEXT_STEP_DELAY_MS = 1000;
export const INTERRUPT = "\x03";
/**
 * Typed on its own line before a run's first step: the steps hold the
 * repository address, which may carry a token, and the shell would record
 * them in its history. (The line itself is recorded; it holds nothing.)
 */
export const HISTORY_OFF = " set +o history\n";

export interface RunState {
  steps: DeploymentStep[];
  ready: boolean;
  deploying: boolean;
  complete: boolean;
  success: boolean;
}

export interface RunIo {
  /** Writes `text` to the shell and hands every later output chunk to `onChunk` (replacing any earlier handler). */
  write: (text: string, onChunk: (chunk: StepChunk) => void) => void;
  /** Writes `text` to the shell without touching the output handler. */
  interrupt: (text: string) => void;
  /** Shows a chunk's raw text in the log view. */
  log: (raw: string) => void;
  onChange: (state: RunState) => void;
  nonce?: () => string;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (id: unknown) => void;
}

export class DeploymentRun {
  private state: RunState = { steps: [], ready: false, deploying: false, complete: false, success: false };
  private current: { id: string; reader: StepOutputReader } | null = null;
  private timers = new Set<unknown>();
  private stopped = false;
  private historyOff = false;
  private masker = new LogMasker([]);

  constructor(private readonly io: RunIo) {}

  get snapshot(): RunState {
    return this.state;
  }

  /** Clears the flags, takes the list over and schedules the first step. */
  start(steps: readonly DeploymentStep[]): void {
    this.set({ steps: steps.map((s) => ({ ...s })), ready: false, deploying: false, complete: false, success: false });
    this.masker = new LogMasker(steps.flatMap((s) => urlSecrets(s.command)));
    this.later(READY_DELAY_MS, () => {
      this.set({ ready: true });
      const { deploying, complete, steps: list } = this.state;
      if (!deploying && !complete && list.length > 0) this.runNext();
    });
  }

  /** Interrupts the running step and fails the run. */
  abort(): void {
    if (!this.state.deploying) return;
    for (const t of this.timers) this.clear(t);
    this.timers.clear();
    const id = this.current?.id;
    this.current = null;
    this.io.interrupt(INTERRUPT);
    this.set({
      steps: this.state.steps.map((s) => (s.id === id || s.status === "processing" ? { ...s, status: "error" } : s)),
      deploying: false,
      complete: true,
      success: false,
    });
  }

  /** Stops every timer and ignores further output (the dialog went away). */
  dispose(): void {
    this.stopped = true;
    this.current = null;
    for (const t of this.timers) this.clear(t);
    this.timers.clear();
  }

  private runNext(): void {
    const next = this.state.steps.find((s) => s.status === "pending");
    if (!next) {
      this.set({ complete: true, success: true, deploying: false });
      return;
    }
    this.runStep(next);
  }

  private runStep(step: DeploymentStep): void {
    if (!step.command) return;
    const nonce = (this.io.nonce ?? newNonce)();
    const reader = new StepOutputReader(step.command, nonce);
    const current = { id: step.id, reader };
    this.current = current;
    this.set({ deploying: true, steps: this.withStatus([step.id], "processing") });
    const prefix = this.historyOff ? "" : HISTORY_OFF;
    this.historyOff = true;
    this.io.write(prefix + typedStepText(step.command, nonce), (chunk) => this.onChunk(current, chunk));
  }

  private onChunk(owner: { id: string; reader: StepOutputReader }, chunk: StepChunk): void {
    if (this.stopped) return;
    this.io.log(this.masker.feed(chunk.raw ?? chunk.output ?? ""));
    if (this.current !== owner) return;
    const status = owner.reader.feed(chunk);
    if (status === null) return;
    this.io.log(this.masker.flush());
    this.current = null;
    if (status === 0) {
      const step = this.state.steps.find((s) => s.id === owner.id);
      const skip = step?.skipCheck ? step.skipCheck(owner.reader.output()) : [];
      const steps = this.state.steps.map((s) => {
        if (s.id === owner.id) return { ...s, status: "finished" as const };
        if (skip.includes(s.id) && s.status === "pending") return { ...s, status: "skip" as const };
        return s;
      });
      this.set({ steps });
      this.later(NEXT_STEP_DELAY_MS, () => this.runNext());
    } else {
      this.set({ steps: this.withStatus([owner.id], "error"), complete: true, success: false, deploying: false });
    }
  }

  private withStatus(ids: string[], status: DeploymentStep["status"]): DeploymentStep[] {
    return this.state.steps.map((s) => (ids.includes(s.id) ? { ...s, status } : s));
  }

  private set(patch: Partial<RunState>): void {
    this.state = { ...this.state, ...patch };
    if (!this.stopped) this.io.onChange(this.state);
  }

  private later(ms: number, fn: () => void): void {
    const setTimer = this.io.setTimer ?? ((f: () => void, d: number) => setTimeout(f, d));
    const id: unknown = setTimer(() => {
      this.timers.delete(id);
      if (!this.stopped) fn();
    }, ms);
    this.timers.add(id);
  }

  private clear(id: unknown): void {
    (this.io.clearTimer ?? ((t: unknown) => clearTimeout(t as ReturnType<typeof setTimeout>)))(id);
  }
}
