// The contribution editor's client of the local add-on service, and the
// conversion between its documents and the editor's form.

import { LOCAL_ADDON_API_BASE } from "./addonServiceAddress";
import { asText, asTextList } from "../../store/recordFields";

/** The five keys the editor reads and writes; a loaded document may hold anything. */
export interface AddonDocument {
  title: string;
  description: string;
  supportedOs: string[];
  installCommands: string[];
  removeCommand: string[];
}

export interface ContributionForm {
  name: string;
  description: string;
  os: string;
  commands: string;
}

export const EMPTY_CONTRIBUTION: ContributionForm = { name: "", description: "", os: "linux", commands: "" };

export const REMOVE_SEPARATOR = "# Remove Commands:";
export const LOAD_FAILED = "Failed to fetch add-on data";
export const SAVE_FAILED = "Failed to update add-on";


/** Install commands one per line, then the separator and the remove commands when there are any. */
export function buildCommandsText(install: string[], remove: string[]): string {
  const removeText = remove.join("\n");
  return install.join("\n") + (removeText !== "" ? "\n\n" + REMOVE_SEPARATOR + "\n" + removeText : "");
}

/**
 * Splits the commands text at the separator line. Lines starting with "#" are
 * comments; a "#" after blanks is part of a command.
 */
export function parseCommandsText(commands: string): { install: string[]; remove: string[] } {
  const install: string[] = [];
  const remove: string[] = [];
  let current = install;
  for (const line of commands.split("\n")) {
    const trimmed = line.trim();
    if (trimmed === REMOVE_SEPARATOR) {
      current = remove;
    } else if (trimmed !== "" && !line.startsWith("#")) {
      current.push(trimmed);
    }
  }
  return { install, remove };
}

export function documentToForm(doc: unknown): ContributionForm {
  const d = typeof doc === "object" && doc !== null && !Array.isArray(doc) ? (doc as Record<string, unknown>) : {};
  const os = asTextList(d.supportedOs);
  return {
    name: asText(d.title),
    description: asText(d.description),
    os: os.length > 0 ? os[0] : "linux",
    commands: buildCommandsText(asTextList(d.installCommands), asTextList(d.removeCommand)),
  };
}

export function formToDocument(form: ContributionForm): AddonDocument {
  const { install, remove } = parseCommandsText(form.commands ?? "");
  return {
    title: form.name,
    description: form.description,
    supportedOs: [form.os],
    installCommands: install,
    removeCommand: remove,
  };
}

/** The document's address; "." and ".." are refused since they would climb out of the collection. */
export function addonUrl(id: string): string {
  if (id === "." || id === "..") throw new Error("Invalid add-on id");
  return `${LOCAL_ADDON_API_BASE}/api/addons/${encodeURIComponent(id)}`;
}

export const LocalAddonApi = {
  async load(id: string): Promise<unknown> {
    const response = await fetch(addonUrl(id));
    if (!response.ok) throw new Error(LOAD_FAILED);
    return response.json();
  },
  async save(id: string, doc: AddonDocument): Promise<void> {
    const response = await fetch(addonUrl(id), {
      method: "PUT",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(doc),
    });
    if (!response.ok) throw new Error(SAVE_FAILED);
  },
};
