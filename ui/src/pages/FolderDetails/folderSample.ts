// The sample project the folder page shows until it reads real folders.

import type { FileItem } from "../Instance/types";

export interface SampleProjectInfo {
  name: string;
  version: string;
  dependencies?: Record<string, string>;
}

export interface EnvVarEntry {
  id: string;
  key: string;
  value: string;
}

export const SAMPLE_API_URL = "https://api.example.com";

export const SAMPLE_PROJECT: SampleProjectInfo = {
  name: "example-project",
  version: "1.0.0",
  dependencies: { react: "^17.0.2", "react-dom": "^17.0.2", next: "^12.0.0" },
};

export const SAMPLE_FILES: FileItem[] = [
  { name: "src", isDirectory: true },
  { name: "package.json", isDirectory: false },
  { name: ".env", isDirectory: false },
  { name: "README.md", isDirectory: false },
];

export const SAMPLE_ENV: EnvVarEntry[] = [
  { id: "1", key: "API_URL", value: SAMPLE_API_URL },
  { id: "2", key: "DEBUG", value: "true" },
  { id: "3", key: "PORT", value: "3000" },
];

export const SAMPLE_DELAY_MS = 1000;

const TECHNOLOGIES: Array<[string, string]> = [
  ["next", "Next.js"],
  ["react", "React"],
  ["express", "Node.js"],
  ["flutter", "Flutter"],
];

/** The framework the project's first known dependency names; undefined without a project. */
export function detectTechnology(project: SampleProjectInfo | null | undefined): string | undefined {
  if (!project) return undefined;
  const deps = project.dependencies;
  if (!deps) return "Unknown";
  const found = TECHNOLOGIES.find(([dep]) => Object.prototype.hasOwnProperty.call(deps, dep));
  return found ? found[1] : "Unknown";
}

/**
 * The folder slug as written in the address: the last segment of the route's
 * path. The router's own parameter is already decoded (and "%2F" twice), so
 * decoding that again would turn "a%2541" into "aA".
 */
export function rawFolderSlug(pathname: string): string {
  const segments = pathname.replace(/\/+$/, "").split("/");
  return segments[segments.length - 1] ?? "";
}

/** The folder name of a slug as written in the address, decoded once; a malformed escape leaves it raw. */
export function folderNameOf(slug: string): string {
  try {
    return decodeURIComponent(slug);
  } catch {
    return slug;
  }
}
