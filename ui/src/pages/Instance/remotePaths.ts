// Path arithmetic for server folders. Server paths are POSIX: "/" separated,
// and ".." of the root is the root.

/** Collapses "//", drops "" and ".", lets ".." remove the part before it. */
export function normalizeRemotePath(path: string): string {
  const parts: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") parts.pop();
    else parts.push(part);
  }
  return "/" + parts.join("/");
}

/** The folder a click on `name` leads to from `current` (absolute names stand alone). */
export function resolveFolderPath(current: string | null | undefined, name: string): string {
  if (name.startsWith("/")) return normalizeRemotePath(name);
  if (!current) return normalizeRemotePath("/" + name);
  return normalizeRemotePath(current + (current.endsWith("/") ? "" : "/") + name);
}

/** The folder with a trailing "/", ready for a name to be appended. */
export function folderPrefix(folder: string): string {
  return folder.endsWith("/") ? folder : folder + "/";
}

/** The parent of a shown folder; "/" for the root and for top-level folders. */
export function parentFolder(folder: string): string {
  const trimmed = folder.replace(/\/+$/, "");
  const cut = trimmed.lastIndexOf("/");
  const parent = cut <= 0 ? "" : trimmed.slice(0, cut);
  return parent === "" ? "/" : parent;
}

export interface Crumb {
  label: string;
  path: string;
}

/** One element per non-empty part of the folder, each with the path up to it. */
export function breadcrumbs(folder: string): Crumb[] {
  const parts = folder.split("/").filter((p) => p !== "");
  return parts.map((label, i) => ({ label, path: "/" + parts.slice(0, i + 1).join("/") }));
}

/** The last part of a local path, after its last "/" or "\". */
export function localBaseName(path: string): string {
  return path.replace(/^.*[\\/]/, "");
}
