// Small rules of the assistant's views and loop: risk rating, durations, one-line
// summaries, the texts fed back to the model, and the settings' parsing.

export type RiskLevel = "High Risk" | "Medium Risk" | "Safe";

export interface RiskRating {
  level: RiskLevel;
  color: "red" | "orange" | "green";
  icon: string;
}

// Plain, case-sensitive substring tests. The rating only informs the user; it is
// trivially bypassed and must not be read as a safety control.
const HIGH_RISK = ["rm -rf", "mkfs", "dd ", "shutdown", "reboot", "init 0", "> /dev/", ":(){ :|:& };:"];
const MEDIUM_RISK = [
  "rm ", "mv ", "cp ", "nano", "vim", "chmod", "chown", "systemctl restart", "kill", "wget", "curl", "tar",
  "unzip", "apt", "yum", "docker run", "npm install", "pip install",
];

export function classifyCommandRisk(command: string): RiskRating {
  if (HIGH_RISK.some((s) => command.includes(s))) return { level: "High Risk", color: "red", icon: "⚠️" };
  if (MEDIUM_RISK.some((s) => command.includes(s))) return { level: "Medium Risk", color: "orange", icon: "⚡" };
  return { level: "Safe", color: "green", icon: "✅" };
}

export function formatDuration(ms: number | null | undefined): string | undefined {
  if (ms === null || ms === undefined || typeof ms !== "number" || Number.isNaN(ms) || ms < 1) return undefined;
  if (ms < 1000) return `${ms}ms`;
  if (ms < 10000) return `${(ms / 1000).toFixed(1)}s`;
  return `${Math.round(ms / 1000)}s`;
}

const ANSI_SEQUENCE = /\x1b\[[0-9;]*[A-Za-z]/g;
const FENCED_BLOCK = /```[\s\S]*?```/g;
const SUMMARY_MAX = 160;

export function stripAnsi(text: string): string {
  return text.replace(ANSI_SEQUENCE, "");
}

/** The first non-blank line of `text` without control sequences and fenced blocks. */
export function summarizeOutput(text: string, fallback: string): string {
  const clean = stripAnsi(text).replace(FENCED_BLOCK, "").trim();
  if (!clean) return fallback;
  const line = clean.split(/\r?\n/).find((l) => l.trim() !== "")?.trim() ?? fallback;
  return line.length > SUMMARY_MAX ? line.slice(0, 157) + "..." : line;
}

export const OUTPUT_LIMIT_CHARS = 8000;
export const ERROR_LIMIT_CHARS = 4000;

/** The text a successful command feeds back, cut to 8,000 characters. */
export function successText(output: string): string {
  const text = output || "(no output)";
  if (text.length <= OUTPUT_LIMIT_CHARS) return text;
  const cut = text.length - OUTPUT_LIMIT_CHARS;
  return text.slice(0, OUTPUT_LIMIT_CHARS) + `\n\n... (output truncated, ${cut} more characters)`;
}

/** The text a failed command feeds back, cut to 4,000 characters. */
export function failureText(error: unknown): string {
  const text =
    typeof error === "string"
      ? error
      : error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string"
        ? (error as { message: string }).message
        : String(error);
  if (text.length <= ERROR_LIMIT_CHARS) return text;
  return text.slice(0, ERROR_LIMIT_CHARS) + "\n... (error output truncated)";
}

export function outputEntryText(text: string): string {
  return (
    "Command Output:\n```\n" + text + "\n```\n\n" +
    "Analyze this output. If the task is complete, provide a final summary. " +
    "If more steps are needed, continue with the next command."
  );
}

export function failedEntryText(text: string): string {
  return (
    "Command Failed. Error:\n```\n" + text + "\n```\n\n" +
    "Analyze this error. Try to fix it or use an alternative approach."
  );
}

export const DEFAULT_MAX_ITERATIONS = 25;

/** The number entered, at least 1; an empty or unreadable field counts as 1. No upper clamp. */
export function parseMaxIterations(value: number | string | null | undefined): number {
  const n = typeof value === "number" ? value : Number(value);
  if (value === null || value === undefined || value === "" || !Number.isFinite(n)) return 1;
  return Math.max(1, Math.floor(n));
}

/** "ai-chat-" + the ISO time with ":" and "." replaced by "-" + ".json". */
export function exportFileName(now: Date): string {
  return "ai-chat-" + now.toISOString().replace(/[:.]/g, "-") + ".json";
}

/** Where a scrolled list stands, in pixels. */
export interface ScrollPosition {
  top: number;
  height: number;
  viewport: number;
}

// How near the end a list still counts as being at it.
const END_SLACK_PX = 40;

/**
 * Whether the conversation list keeps following its end after a scroll from
 * `previousTop`: reaching the end follows it; only a move back up, away from
 * the end, stops that. Scrolls toward the end (ours, on the way to the last
 * entry) change nothing.
 */
export function followsEnd(following: boolean, previousTop: number, now: ScrollPosition): boolean {
  if (now.height - now.top - now.viewport < END_SLACK_PX) return true;
  return now.top < previousTop ? false : following;
}
