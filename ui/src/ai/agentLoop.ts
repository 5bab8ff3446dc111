// The agent's run: sends the conversation, queues the commands of each reply,
// offers them on confirmation cards (or runs them at once under Auto-Run),
// feeds their output back, and stops on a plain reply, Cancel, Stop, an error
// or the iteration limit. The loop owns the conversation list, so a
// continuation always sees every entry exactly once, however React batches.

import { errorText } from "../platform";
import {
  DEFAULT_MAX_ITERATIONS, failedEntryText, failureText, outputEntryText, successText, summarizeOutput,
} from "./chatFormat";
import { buildSystemPrompt } from "./systemPrompt";
import { asStatus, CANCELLED_TEXT, contextLine, toRequestMessages } from "./conversation";
import type { AgentMessage, AgentStatus, AICredential, ServerContext } from "./types";

export { CANCELLED_TEXT, INTERRUPTED_TEXT, restoreHistory } from "./conversation";

/** What the loop needs from the page. */
export interface AgentHost {
  emit(name: string, payload: unknown): void;
  runCommand(command: string): Promise<string>;
  /** The credential's API key from protected storage. */
  readKey(credentialId: number): Promise<string>;
  toastError(text: string): void;
  toastWarning(text: string, icon: string): void;
  now?(): number;
}

export interface AgentSettings {
  credential: AICredential | null;
  maxIterations: number;
  autoRun: boolean;
  serverContext: ServerContext | null;
}

export interface AgentSnapshot {
  messages: AgentMessage[];
  status: AgentStatus;
  running: boolean;
  iteration: number;
}

export class AgentLoop {
  settings: AgentSettings = { credential: null, maxIterations: DEFAULT_MAX_ITERATIONS, autoRun: false, serverContext: null };
  private snapshot: AgentSnapshot = { messages: [], status: "Idle", running: false, iteration: 0 };
  private sessionId: string | null = null;
  private queue: string[] = [];
  private processing = false;
  // Bumped whenever a run ends or starts, so work still in flight for an older
  // run records its results but changes nothing else.
  private runToken = 0;
  private lastTs = 0;
  private listeners = new Set<() => void>();

  constructor(private host: AgentHost) {}

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  getSnapshot = (): AgentSnapshot => this.snapshot;

  get messages(): AgentMessage[] {
    return this.snapshot.messages;
  }

  private set(patch: Partial<AgentSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const fn of Array.from(this.listeners)) fn();
  }

  /** Strictly increasing ms timestamps: entries are identified by them. */
  private nextTs(): number {
    const now = this.host.now ? this.host.now() : Date.now();
    this.lastTs = Math.max(now, this.lastTs + 1);
    return this.lastTs;
  }

  private append(...entries: AgentMessage[]): void {
    this.set({ messages: [...this.snapshot.messages, ...entries] });
  }

  private updateEntry(ts: number, patch: Partial<AgentMessage>): void {
    this.set({ messages: this.snapshot.messages.map((m) => (m.ts === ts ? { ...m, ...patch } : m)) });
  }

  private removeEntry(ts: number): void {
    this.set({ messages: this.snapshot.messages.filter((m) => m.ts !== ts) });
  }

  private endRun(status: AgentStatus): void {
    this.queue = [];
    this.processing = false;
    this.sessionId = null;
    this.runToken += 1;
    this.set({ status, running: false });
  }

  setMessages(messages: AgentMessage[]): void {
    for (const m of messages) if (typeof m.ts === "number" && m.ts > this.lastTs) this.lastTs = m.ts;
    this.set({ messages });
  }

  /** Starts a run with the user's text; false when nothing was sent. */
  async sendPrompt(input: string): Promise<boolean> {
    const text = input.trim();
    if (!this.settings.credential || !text) return false;
    const ts = this.nextTs();
    this.queue = [];
    this.processing = false;
    this.runToken += 1;
    this.sessionId = `ai-${ts}`;
    const entries: AgentMessage[] = [{ role: "user", content: text, ts }];
    const line = contextLine(this.settings.serverContext);
    if (line) entries.push({ role: "system", type: "context_info", content: line, ts: ts - 1 });
    this.set({ messages: [...this.snapshot.messages, ...entries], iteration: 0, running: true, status: "Thinking" });
    await this.request();
    return true;
  }

  private async request(): Promise<void> {
    const token = this.runToken;
    const credential = this.settings.credential!;
    let apiKey: string;
    try {
      apiKey = await this.host.readKey(credential.id);
    } catch (e) {
      if (token === this.runToken) this.fail(errorText(e, "Could not read the API key"));
      return;
    }
    if (token !== this.runToken) return;
    this.host.emit("ai:chat:start", {
      sessionId: this.sessionId,
      provider: credential.provider,
      apiKey,
      baseUrl: credential.baseUrl,
      model: credential.model,
      messages: [buildSystemPrompt(this.settings.serverContext), ...toRequestMessages(this.snapshot.messages)],
    });
  }

  private fail(error: string): void {
    this.endRun("Error");
    this.append({
      role: "assistant",
      content: `❌ **Error:** ${error}\n\nPlease check your API key and try again.`,
      ts: this.nextTs(),
    });
  }

  /** Reply events of the bridge; only those of the current run count. */
  handleEvent(name: string, payload: Record<string, unknown>): void {
    if (!payload || payload.sessionId === undefined || payload.sessionId !== this.sessionId) return;
    switch (name) {
      case "ai:status":
        this.set({ status: asStatus(payload.status || "Idle") });
        break;
      case "ai:message":
        this.append({
          role: (payload.role as AgentMessage["role"]) || "assistant",
          content: String(payload.content ?? ""),
          ts: this.nextTs(),
        });
        break;
      case "ai:require_command":
        console.log("[AI Agent] Command queued:", payload.command);
        this.queue.push(String(payload.command));
        break;
      case "ai:complete":
        if (payload.hasCommands) {
          if (this.queue.length > 0) void this.processQueue();
        } else if (this.queue.length === 0 && !this.processing) {
          this.endRun("Completed");
        }
        break;
      case "ai:error":
        this.fail(String(payload.error ?? "Unknown AI error"));
        break;
    }
  }

  private async processQueue(): Promise<void> {
    if (this.processing || this.queue.length === 0) return;
    if (!this.settings.autoRun) {
      const command = this.queue.shift()!;
      this.append({ role: "assistant", type: "command_confirmation", content: command, ts: this.nextTs() });
      return;
    }
    this.processing = true;
    const token = this.runToken;
    while (this.queue.length > 0) {
      await this.runOne(this.queue.shift()!);
      if (token !== this.runToken) return;
    }
    this.processing = false;
    this.set({ status: "Analyzing Output" });
    await this.continueLoop();
  }

  private async runOne(command: string): Promise<void> {
    const token = this.runToken;
    const ts = this.nextTs();
    this.append({ role: "assistant", type: "command_execution", status: "running", command, startedAt: ts, ts });
    if (token === this.runToken) this.set({ status: "Running Command" });
    console.log("[AI Agent] Executing:", command);
    let entry: string;
    try {
      const text = successText(await this.host.runCommand(command));
      this.updateEntry(ts, {
        status: "success", completedAt: this.nextTs(), summary: summarizeOutput(text, "Command completed successfully."),
      });
      entry = outputEntryText(text);
    } catch (e) {
      const text = failureText(e);
      this.updateEntry(ts, { status: "error", completedAt: this.nextTs(), summary: summarizeOutput(text, "Command failed.") });
      entry = failedEntryText(text);
    }
    this.append({ role: "user", content: entry, ts: this.nextTs() });
  }

  /** "Run Command" on a confirmation card. */
  async confirm(cardTs: number): Promise<void> {
    const card = this.snapshot.messages.find((m) => m.ts === cardTs && m.type === "command_confirmation");
    if (!card) return;
    this.removeEntry(cardTs);
    const token = this.runToken;
    await this.runOne(card.content ?? "");
    if (token !== this.runToken) return;
    this.set({ status: "Analyzing Output" });
    if (this.queue.length > 0) await this.processQueue();
    else await this.continueLoop();
  }

  /** "Cancel" on a confirmation card. */
  cancel(cardTs: number): void {
    if (!this.snapshot.messages.some((m) => m.ts === cardTs && m.type === "command_confirmation")) return;
    this.removeEntry(cardTs);
    this.append({ role: "assistant", content: CANCELLED_TEXT, ts: this.nextTs() });
    this.endRun("Idle");
  }

  private async continueLoop(): Promise<void> {
    if (!this.settings.credential) {
      console.warn("AI Loop blocked: Keys not loaded yet");
      this.host.toastError("AI Provider not ready. Please wait a moment.");
      this.endRun("Error");
      return;
    }
    const max = this.settings.maxIterations;
    if (this.snapshot.iteration >= max) {
      this.endRun("Max Reached");
      this.append({
        role: "assistant",
        content:
          `⚠️ **Max iterations reached** (${max}). Stopping the autonomous loop.\n\n` +
          "Increase the max iterations setting if you need more steps.",
        ts: this.nextTs(),
      });
      this.host.toastWarning("Max iterations reached", "⚠️");
      return;
    }
    this.set({ iteration: this.snapshot.iteration + 1, status: "Thinking" });
    await this.request();
  }

  /** Stop: the run ends; a command already running finishes and is recorded. */
  stop(): void {
    this.set({ messages: this.snapshot.messages.filter((m) => m.type !== "command_confirmation") });
    this.endRun("Idle");
  }

  /** "New": an empty conversation. */
  reset(): void {
    this.endRun("Idle");
    this.set({ messages: [], iteration: 0 });
  }
}
