// The application form's rules that do not depend on the dialog: repository
// address patterns, the domain pattern, build command defaults per
// application type, and the bulk paste of environment variables.
import type { AppType, EnvVar } from "./steps";

/** The GitHub service's domain the repository address must name. */
export const GITHUB_DOMAIN = "github.com";

export type GitUrlMode = "https" | "ssh";

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const NAME = "[A-Za-z0-9_.-]+";
const USER = "[A-Za-z0-9_\\-.~:/?#\\[\\]@!$&'()*+,;=]+";

/** The pattern of a repository address for the switch position. */
export function gitUrlPattern(mode: GitUrlMode, domain: string = GITHUB_DOMAIN): RegExp {
  const d = escape(domain);
  return mode === "https"
    ? new RegExp(`^(https?:\\/\\/)?(${USER}@)?(www\\.)?${d}\\/${NAME}\\/${NAME}(\\.\\w+)?$`)
    : new RegExp(`^(git@)?(www\\.)?${d}:\\/?${NAME}\\/${NAME}(\\.git)?$`);
}

export const GIT_URL_MESSAGE: Record<GitUrlMode, string> = {
  https: "Please enter a valid GitHub repository URL!",
  ssh: "Please enter a valid GitHub repository SSH URL!",
};

/** A letter or digit, letters, digits, dots or hyphens, a letter or digit, a dot and two or more letters. */
export const DOMAIN_PATTERN = /^[A-Za-z0-9][A-Za-z0-9.-]*[A-Za-z0-9]\.[A-Za-z]{2,}$/;

/** The build command a type change sets: "npm run build" for React and Next.js, else empty. */
export function defaultBuildCommand(type: AppType): string {
  return type === "react" || type === "nextjs" ? "npm run build" : "";
}

/**
 * KEY=VALUE lines, one per line. Blank lines, lines whose trimmed text begins
 * with "#" and lines without "=" after their first character are skipped; the
 * key is the text before the first "=", trimmed, the value the rest as is.
 */
export function parseBulkEnv(text: string): EnvVar[] {
  const rows: EnvVar[] = [];
  // A CR of pasted CR LF line ends would end up inside the value.
  for (const line of text.split(/\r?\n/)) {
    if (line.trim() === "" || line.trim().startsWith("#")) continue;
    const eq = line.indexOf("=", 1);
    if (eq < 1) continue;
    rows.push({ key: line.slice(0, eq).trim(), value: line.slice(eq + 1) });
  }
  return rows;
}
