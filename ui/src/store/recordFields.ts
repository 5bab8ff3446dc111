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
