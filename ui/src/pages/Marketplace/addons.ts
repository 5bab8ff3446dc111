// Add-on records of the catalogue page: the built-in list, status tables,
// and the checks that keep an imported or stored record from breaking a render.
import { asText, asTextList } from "../../store/recordFields";

export type AddonStatus = "draft" | "pending" | "approved" | "rejected";

/** A user's add-on in the store "my_addons". Imported records may hold anything. */
export interface AddonRecord {
  id: string;
  title: string;
  description?: string;
  supportedOs?: string[];
  checkCommand?: string;
  installCommands?: string[];
  removeCommands?: string[];
  /** Only the built-ins carry the singular form. */
  removeCommand?: string[];
  importantNotes?: string;
  created?: string;
  updated?: string;
  isLocal?: boolean;
  status?: string;
  author?: { name?: string };
  createdAt?: string | number;
  updatedAt?: string | number;
  variables?: unknown;
  tags?: string[];
  [key: string]: unknown;
}

export const DOCKER_SCRIPT_URL = "https://get.docker.com";
export const NVM_SCRIPT_URL = "https://raw.githubusercontent.com/nvm-sh/nvm/mid/install.sh";

// Shown only: nothing in the program runs these commands.
export const BuiltinAddons: AddonRecord[] = [
  {
    id: "docker-install",
    title: "Install Docker",
    description: "Installs Docker Engine and Docker Compose via official script.",
    installCommands: ["apt update", `curl -fsSL ${DOCKER_SCRIPT_URL} -o get-docker.sh`, "sh get-docker.sh"],
    removeCommand: ["apt purge -y docker-ce docker-ce-cli containerd.io"],
    tags: ["system", "container"],
  },
  {
    id: "nginx-install",
    title: "Install Nginx",
    description: "Installs Nginx web server.",
    installCommands: ["apt update", "apt install -y nginx", "systemctl enable nginx", "systemctl start nginx"],
    removeCommand: ["apt purge -y nginx"],
    tags: ["web", "proxy"],
  },
  {
    id: "system-update",
    title: "System Update",
    description: "Updates apt cache and upgrades installed packages.",
    installCommands: ["apt update", "apt upgrade -y"],
    tags: ["system"],
  },
  {
    id: "ufw-setup",
    title: "Setup UFW Firewall",
    description: "Enables UFW and allows SSH (22), HTTP (80), HTTPS (443).",
    installCommands: ["ufw allow 22", "ufw allow 80", "ufw allow 443", "ufw enable"],
    tags: ["security"],
  },
  {
    id: "node-lts",
    title: "Install Node.js LTS",
    description: "Installs Node.js LTS via nvm.",
    installCommands: [`curl -o- ${NVM_SCRIPT_URL} | bash`, "source ~/.bashrc", "nvm install --lts"],
    tags: ["runtime"],
  },
];

export const CARD_STATUS: Record<AddonStatus, { label: string; background: string; color: string }> = {
  draft: { label: "Draft", background: "#f0f0f0", color: "#262626" },
  pending: { label: "In Review", background: "#e6f4ff", color: "#0958d9" },
  approved: { label: "Approved", background: "#f0fdf0", color: "#367d39" },
  rejected: { label: "Rejected", background: "#fff1f0", color: "#cf1322" },
};

export const DETAILS_STATUS: Record<AddonStatus, { label: string; color: string }> = {
  draft: { label: "Draft", color: "default" },
  pending: { label: "In Review", color: "processing" },
  approved: { label: "Approved", color: "success" },
  rejected: { label: "Rejected", color: "error" },
};

export const OS_CHOICES = [
  { label: "Linux", value: "linux" },
  { label: "Ubuntu", value: "ubuntu" },
  { label: "Debian", value: "debian" },
  { label: "CentOS", value: "centos" },
  { label: "MacOS", value: "macos" },
];

export function knownStatus(status: unknown): AddonStatus | null {
  return typeof status === "string" && Object.prototype.hasOwnProperty.call(CARD_STATUS, status)
    ? (status as AddonStatus)
    : null;
}

export { asText, asTextList };

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export const DESCRIPTION_CUT = 60;

export function cardDescription(description: unknown): string {
  const text = asText(description);
  return text.length > DESCRIPTION_CUT ? text.slice(0, DESCRIPTION_CUT) + "..." : text;
}

export type CardAction = "edit" | "submit" | "unpublish" | "delete" | "view";

/** The foot buttons of a card, in their order. */
export function cardActions(status: unknown, isMyAddon: boolean): CardAction[] {
  if (!isMyAddon) return ["view"];
  const actions: CardAction[] = [];
  if (status === "draft") actions.push("edit", "submit");
  if (status === "pending" || status === "approved") actions.push("unpublish");
  actions.push("delete");
  if (status === "pending" || status === "approved") actions.push("view");
  return actions;
}

/** The remove commands the details dialog lists: the plural field whenever it exists. */
export function removeCommandsOf(addon: Record<string, unknown>): string[] {
  return asTextList("removeCommands" in addon ? addon.removeCommands : addon.removeCommand);
}

/**
 * Entries whose title, or description, contains the text (case-blind). The
 * text is trimmed only to test for emptiness, so a leading blank must match.
 */
export function filterAddons<T extends { title?: unknown; description?: unknown }>(list: T[], text: string): T[] {
  if (text.trim() === "") return list;
  const needle = text.toLowerCase();
  return list.filter(
    (a) =>
      asText(a.title).toLowerCase().includes(needle) ||
      (a.description != null && asText(a.description).toLowerCase().includes(needle)),
  );
}

type AgeUnit = "second" | "minute" | "hour" | "day" | "week" | "month" | "year";

function age(n: number, unit: AgeUnit): string {
  return `(${n} ${unit}${n === 1 ? "" : "s"} ago)`;
}

/**
 * "(3 weeks ago)" and the like. Dates that do not parse or lie in the future
 * give an empty text. 28 and 29 days read as 4 weeks; 360 to 364 days as 12 months.
 */
export function formatRelativeAge(date: unknown, now: number = Date.now()): string {
  if (typeof date !== "string" && typeof date !== "number" && !(date instanceof Date)) return "";
  const then = new Date(date).getTime();
  const ms = now - then;
  if (!Number.isFinite(ms) || ms < 0) return "";
  const s = Math.floor(ms / 1000);
  const min = Math.floor(s / 60);
  const h = Math.floor(min / 60);
  const d = Math.floor(h / 24);
  const w = Math.floor(d / 7);
  const mo = Math.floor(d / 30);
  const y = Math.floor(d / 365);
  if (s < 60) return age(s, "second");
  if (min < 60) return age(min, "minute");
  if (h < 24) return age(h, "hour");
  if (d < 7) return age(d, "day");
  if (w < 4 || mo === 0) return age(w, "week");
  if (mo < 12 || y === 0) return age(mo, "month");
  return age(y, "year");
}

/** A date as local date-time text, or the raw value when it does not parse. */
export function localDateTime(date: unknown): string {
  if (typeof date !== "string" && typeof date !== "number") return "";
  const t = new Date(date);
  return Number.isNaN(t.getTime()) ? asText(date) : t.toLocaleString();
}

// ---- export and import ----------------------------------------------------

export const EXPORT_MIME = "application/json";

/** The export file of the own list, as loaded and in store order. */
export function AddonExportFile(list: unknown[], now: Date = new Date()): { name: string; text: string } {
  return {
    name: `morbrook_addons_${now.toISOString().slice(0, 10)}.json`,
    text: JSON.stringify(list, null, 2),
  };
}

export const INVALID_IMPORT = "Invalid format: Expected array";

/** Whether an imported element is stored: an object with a non-empty title and an install list value. */
export function isImportable(element: unknown): element is Record<string, unknown> {
  return isObject(element) && Boolean(element.title) && Boolean(element.installCommands);
}

/**
 * Stores the importable elements of an export file in order, each write
 * awaited before the next. Returns how many were stored; throws on the first
 * failure, leaving earlier writes in place.
 */
export async function importAddons(text: string, put: (record: unknown) => Promise<unknown>): Promise<number> {
  const parsed: unknown = JSON.parse(text);
  if (!Array.isArray(parsed)) throw new Error(INVALID_IMPORT);
  let stored = 0;
  for (const element of parsed) {
    if (!isImportable(element)) continue;
    await put(element);
    stored += 1;
  }
  return stored;
}
