// Saved-server rules shared by the start page and its connection dialog:
// the record layout, the search, the duplicate rules and the backup file.

import type { SavedConnection } from "../../store/schema";

export type ConnectionType = "ssh" | "pem";

export interface KeyFile {
  name: string;
  path: string;
}

/** What the dialog hands to the page after a successful test (no `lastConnected` yet). */
export interface DialogRecord {
  username: string;
  ipAddress: string;
  serverName: string;
  connectionType: ConnectionType;
  pemKeyPath?: string;
  pemKeyName?: string;
  id?: number;
}

export interface FormValues {
  serverName?: string;
  ipAddress?: string;
  username?: string;
}

export const CONNECTIONS_STORE = "connections";
export const DUPLICATE_TEXT = "A connection with this username and IP combination already exists!";
export const INVALID_BACKUP_TEXT = "Invalid file format. Expected an array of servers.";
export const DUPLICATE_LOAD_TEXT = "Failed to load connections for duplicate check";

export { shownText } from "../../store/recordFields";

/** The text after the last "/" or "\". */
export function keyFileName(path: string): string {
  return path.replace(/^.*[\\/]/, "");
}

export function defaultServerName(username: string, ipAddress: string): string {
  return `${username}@${ipAddress}`;
}

/**
 * The record in its stored field order: user name, address, name, type, the key
 * file fields for "pem", then the edited record's key.
 */
export function buildDialogRecord(
  values: FormValues,
  tab: ConnectionType,
  keyFile: KeyFile | null,
  editId?: number,
): DialogRecord {
  const username = values.username ?? "";
  const ipAddress = values.ipAddress ?? "";
  const record: DialogRecord = {
    username,
    ipAddress,
    serverName: values.serverName || defaultServerName(username, ipAddress),
    connectionType: tab,
  };
  if (tab === "pem" && keyFile) {
    record.pemKeyPath = keyFile.path;
    record.pemKeyName = keyFile.name;
  }
  if (editId !== undefined) record.id = editId;
  return record;
}

/** Another record (not `exceptId`) with the same user name and address, compared exactly. */
export function hasDuplicate(
  records: readonly Partial<SavedConnection>[],
  username: string,
  ipAddress: string,
  exceptId?: unknown,
): boolean {
  return records.some(
    (r) => (exceptId === undefined || r.id !== exceptId) && r.username === username && r.ipAddress === ipAddress,
  );
}

function includesIgnoringCase(field: unknown, text: string): boolean {
  return typeof field === "string" && field.toLowerCase().includes(text.toLowerCase());
}

/** Name or user name contain the text in any case; the address contains it exactly. */
export function matchesSearch(record: Partial<SavedConnection>, text: string): boolean {
  if (!text) return true;
  return (
    includesIgnoringCase(record.serverName, text) ||
    includesIgnoringCase(record.username, text) ||
    (typeof record.ipAddress === "string" && record.ipAddress.includes(text))
  );
}

/** "tessaron_servers_backup_YYYY-MM-DD.json" with today's UTC date. */
export function backupFileName(now: Date = new Date()): string {
  return `tessaron_servers_backup_${now.toISOString().slice(0, 10)}.json`;
}

/** Two-space indentation, one key per line, no line break at the end. */
export function serializeBackup(records: readonly unknown[]): string {
  return JSON.stringify(records, null, 2);
}

/** Parses a backup file's text; anything but an array is refused. */
export function parseBackup(text: string): Record<string, unknown>[] {
  const value: unknown = JSON.parse(text);
  if (!Array.isArray(value)) throw new Error(INVALID_BACKUP_TEXT);
  return value as Record<string, unknown>[];
}

/** The import's duplicate rule: same user name, address and port (absent on both sides counts as the same). */
export function isImportDuplicate(
  existing: readonly Record<string, unknown>[],
  entry: Record<string, unknown> | null | undefined,
): boolean {
  const e = entry ?? {};
  return existing.some((r) => r.username === e.username && r.ipAddress === e.ipAddress && r.port === e.port);
}

/** A new key for an imported record: now in milliseconds plus a random fraction. */
export function importId(): number {
  return Date.now() + Math.random();
}

/** The text of a failure: its `message`, or the value itself as text. */
export function failureText(e: unknown): string {
  if (e && typeof e === "object" && "message" in e) {
    const m = (e as { message: unknown }).message;
    if (m !== undefined && m !== null && m !== "") return String(m);
  }
  return String(e);
}

/** The message of an "ssh-error" reply as text. */
export function replyErrorText(error: unknown): string {
  if (error === undefined || error === null || error === "") return "Connection failed";
  if (typeof error === "object") {
    const o = error as { message?: unknown; error?: unknown };
    if (o.message) return String(o.message);
    if (typeof o.error === "string") return o.error;
    return JSON.stringify(error);
  }
  return String(error);
}

export function replyDetailsText(details: unknown): string {
  if (details === undefined || details === null || details === "") return "";
  return typeof details === "object" ? JSON.stringify(details) : String(details);
}
