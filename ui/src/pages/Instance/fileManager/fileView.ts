// What the browser shows of a folder listing, and how sizes read.

import type { FileItem } from "../types";

export interface ViewOptions {
  showHidden: boolean;
  showFiles: boolean;
  search: string;
}

export function isFolder(item: FileItem): boolean {
  return item.isDirectory === true || item.type === "folder" || item.type === "directory";
}

/** Filters hidden names, non-folders and the search text; folders first, then by name. */
export function visibleItems(files: FileItem[] | null | undefined, o: ViewOptions): FileItem[] {
  const needle = o.search.trim().toLowerCase();
  return (files ?? [])
    .filter((f) => {
      if (!o.showHidden && f.name.startsWith(".")) return false;
      if (!o.showFiles && !isFolder(f)) return false;
      if (needle && !f.name.toLowerCase().includes(needle)) return false;
      return true;
    })
    .sort((a, b) => {
      const fa = isFolder(a);
      const fb = isFolder(b);
      if (fa !== fb) return fa ? -1 : 1;
      return a.name.localeCompare(b.name);
    });
}

const UNITS = ["Bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"];

/** "0 Bytes", "1000 Bytes", "1.5 KB", "1 MB", ... */
export function formatBytes(value: unknown, decimals = 2): string {
  const v = typeof value === "number" ? value : Number(value);
  if (!v || Number.isNaN(v)) return "0 Bytes";
  const d = decimals < 0 ? 0 : decimals;
  const i = Math.min(UNITS.length - 1, Math.max(0, Math.floor(Math.log(v) / Math.log(1024))));
  return `${parseFloat((v / 1024 ** i).toFixed(d))} ${UNITS[i]}`;
}

export function isZipName(name: string): boolean {
  return /\.zip$/i.test(name);
}

/** Backspace goes up a level unless the name dialog is open or the focus is in a text field. */
export function backspaceGoesUp(e: Pick<KeyboardEvent, "key" | "target">, dialogOpen: boolean): boolean {
  if (e.key !== "Backspace" || dialogOpen) return false;
  const t = e.target as HTMLElement | null;
  if (!t || typeof t.tagName !== "string") return true;
  const tag = t.tagName.toUpperCase();
  return !(tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || t.isContentEditable);
}
