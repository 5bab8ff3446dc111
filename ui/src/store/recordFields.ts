// Reading fields of stored or imported records, whose values may be of any type.

/** A field as display text: strings as they are, numbers and booleans spelled, anything else empty. */
export function asText(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint") return String(value);
  return "";
}

/** A list field as texts; anything but an array is an empty list. */
export function asTextList(value: unknown): string[] {
  return Array.isArray(value) ? value.map(asText) : [];
}

/**
 * A field as display text, objects and lists spelled as JSON. Imported entries
 * are stored unexamined, so a field may hold any JSON value, and an object must
 * never reach the page as a child (the view library refuses to render one).
 */
export function shownText(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return JSON.stringify(value);
}
