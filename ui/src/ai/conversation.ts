// The conversation's pure rules: status words, the context line, the request
// form of the entries, and how a stored history is restored.

import type { AgentMessage, AgentRequestMessage, AgentStatus, ServerContext } from "./types";

export const CANCELLED_TEXT = "⏹️ Command execution cancelled by user.";
export const INTERRUPTED_TEXT =
  "⚠️ **Execution Interrupted**: The session was disconnected or the window was closed while this command was running.";

const STATUS_WORDS: AgentStatus[] = [
  "Idle", "Thinking", "Running Command", "Analyzing Output", "Completed", "Error", "Max Reached",
];

export function asStatus(word: unknown): AgentStatus {
  return STATUS_WORDS.includes(word as AgentStatus) ? (word as AgentStatus) : "Idle";
}

/** The context line shown when a prompt is sent, or "" without facts. */
export function contextLine(context: ServerContext | null): string {
  if (!context) return "";
  const parts: string[] = [];
  const os = (context.os ?? "").split("\n")[0];
  if (os) parts.push(`OS: ${os}`);
  if (context.user) parts.push(`User: ${context.user}`);
  if (context.cwd) parts.push(`Dir: ${context.cwd}`);
  return parts.join(" • ");
}

/**
 * The conversation as the model receives it: no confirmation cards or context
 * lines. A command card has no text; it goes out as the block the model wrote,
 * so the output entry after it answers a visible proposal.
 */
export function toRequestMessages(messages: AgentMessage[]): AgentRequestMessage[] {
  const out: AgentRequestMessage[] = [];
  for (const m of messages) {
    if (m.type === "command_confirmation" || m.type === "context_info") continue;
    if (m.type === "command_execution") out.push({ role: "assistant", content: "```bash\n" + (m.command ?? "") + "\n```" });
    else out.push({ role: m.role, content: m.content ?? "" });
  }
  return out;
}

/** A stored history made safe to show: stale cards closed, the interruption noted. */
export function restoreHistory(saved: AgentMessage[], now: number): AgentMessage[] {
  const messages = saved
    .filter((m) => m.type !== "command_confirmation")
    .map((m) =>
      m.type === "command_execution" && m.status === "running" ? { ...m, status: "error" as const, summary: "Interrupted" } : m,
    );
  const last = messages[messages.length - 1];
  const interrupted =
    (last && last.role === "assistant" && !last.type && (last.content ?? "").startsWith("Running:")) ||
    saved.some((m) => m.type === "command_execution" && m.status === "running");
  if (interrupted) messages.push({ role: "assistant", content: INTERRUPTED_TEXT, ts: now });
  return messages;
}
