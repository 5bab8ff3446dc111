// Stored sequences: read-only records of steps. Everything in them is
// untrusted and shown as text.
import { asText, asTextList } from "../../store/recordFields";

export interface SequenceStep {
  title: string;
  description: string;
  installCommands: string[];
  removeCommand: string[];
}

export interface SequenceView {
  id: string;
  name: string;
  created: unknown;
  steps: SequenceStep[];
}

export const STORE = "sequences";


function fields(value: unknown): Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

/** A stored record in a shape a render can rely on; a non-array step list is empty. */
export function sequenceView(record: unknown): SequenceView {
  const r = fields(record);
  const steps = Array.isArray(r.addons) ? r.addons : [];
  return {
    id: asText(r.id),
    name: asText(r.name),
    created: r.created,
    steps: steps.map((s) => {
      const step = fields(s);
      return {
        title: asText(step.title),
        description: asText(step.description),
        installCommands: asTextList(step.installCommands),
        removeCommand: asTextList(step.removeCommand),
      };
    }),
  };
}

/** "5 minutes ago" and the like, never in a unit above days; "Unknown" without a usable date. */
export function formatSequenceAge(created: unknown, now: number = Date.now()): string {
  if (created === undefined || created === null || created === "") return "Unknown";
  if (typeof created !== "string" && typeof created !== "number") return "Unknown";
  const ms = now - new Date(created).getTime();
  if (!Number.isFinite(ms) || ms < 0) return "Unknown";
  const s = Math.floor(ms / 1000);
  const min = Math.floor(s / 60);
  const h = Math.floor(min / 60);
  const d = Math.floor(h / 24);
  const [n, unit] = s < 60 ? [s, "second"] : min < 60 ? [min, "minute"] : h < 24 ? [h, "hour"] : [d, "day"];
  return `${n} ${unit}${n === 1 ? "" : "s"} ago`;
}

export const STEP_DESCRIPTION_CUT = 50;

export function stepDescription(description: string): string {
  return description.length > STEP_DESCRIPTION_CUT ? description.slice(0, STEP_DESCRIPTION_CUT) + "..." : description;
}

/** Route ids the page looks up; dot segments never name a record. */
export function isLookupId(id: string | undefined): id is string {
  return id !== undefined && id !== "." && id !== "..";
}
