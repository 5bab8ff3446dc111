import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { App } from "antd";
import toast, { Toaster } from "react-hot-toast";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DB_NAME, DB_SCHEMA, DB_VERSION } from "../../store/schema";
import { openDatabase } from "../../store/useIndexedDB";
import { MarketplacePage } from "./MarketplacePage";
import { WAIT } from "../../test/deadlines";


async function withStore<T>(fn: (store: IDBObjectStore, done: Promise<void>) => T): Promise<T> {
  const db = await openDatabase(DB_NAME, DB_VERSION, DB_SCHEMA);
  try {
    const tx = db.transaction("my_addons", "readwrite");
    const done = new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
    });
    const result = fn(tx.objectStore("my_addons"), done);
    await done;
    return result;
  } finally {
    db.close();
  }
}

const seed = (records: object[]) => withStore((s) => records.forEach((r) => s.put(r)));
async function stored(): Promise<Record<string, unknown>[]> {
  let req!: IDBRequest;
  await withStore((s) => (req = s.getAll()));
  return req.result;
}

function renderPage() {
  render(
    <App>
      <MarketplacePage />
      <Toaster />
    </App>,
  );
}

const titles = () => Array.from(document.querySelectorAll("[data-addon-title]")).map((t) => t.textContent);
const card = (title: string) => screen.getByText(title, { selector: "[data-addon-title]" }).closest<HTMLElement>("[data-addon-card]")!;
const actionsOf = (title: string) =>
  within(card(title).querySelector<HTMLElement>("[data-addon-actions]")!).queryAllByRole("button").map((b) => b.getAttribute("aria-label"));

// Before the page's own connection is open, reads answer empty and writes are refused, so the
// empty list alone does not mean the page can store yet. Open requests for one database are
// served in order: once a later one succeeds, the page's has too.
const pageDatabaseOpen = () =>
  act(async () => {
    (await openDatabase(DB_NAME, DB_VERSION, DB_SCHEMA)).close();
  });

async function openMine() {
  fireEvent.click(screen.getByRole("tab", { name: "My Contributions" }));
  await screen.findByText("My Add-ons", undefined, WAIT);
  await pageDatabaseOpen();
}

async function importText(text: string) {
  const input = document.querySelector<HTMLInputElement>("[data-import-input]")!;
  const file = new File([text], "addons.json", { type: "application/json" });
  await act(async () => {
    fireEvent.change(input, { target: { files: [file] } });
  });
}

const draft = {
  id: "imp-1",
  title: "Imported draft",
  description: "from a file",
  supportedOs: ["debian"],
  installCommands: ["echo hi"],
  removeCommands: [],
  created: "2026-01-01T00:00:00.000Z",
  status: "draft",
  variables: { repo_url: "x" },
  vendorField: [1, 2],
};

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  toast.remove();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("catalogue tab", () => {
  it("shows the five built-ins after the delay, searches, and views details without an install action", async () => {
    renderPage();
    expect(document.querySelector("[data-loading]")).not.toBeNull();
    await waitFor(() => expect(titles()).toHaveLength(5), WAIT);
    expect(titles()[0]).toBe("Install Docker");
    expect(document.querySelector(".ant-ribbon")).toBeNull();

    fireEvent.change(screen.getByPlaceholderText("Search marketplace..."), { target: { value: "NGINX" } });
    expect(titles()).toEqual(["Install Nginx"]);
    fireEvent.change(screen.getByPlaceholderText("Search marketplace..."), { target: { value: "zzz" } });
    expect(screen.getByText("No add-ons found")).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("Search marketplace..."), { target: { value: "docker" } });

    expect(actionsOf("Install Docker")).toEqual(["View details"]);
    fireEvent.click(within(card("Install Docker")).getByRole("button", { name: "View details" }));
    const details = await screen.findByText("Remove Commands", undefined, WAIT);
    const dialog = details.closest<HTMLElement>(".ant-modal")!;
    expect(within(dialog).getByText("apt purge -y docker-ce docker-ce-cli containerd.io")).toBeTruthy();
    expect(within(dialog).queryByRole("button", { name: "Install Add-on" })).toBeNull();
  });

  it("shows the built-ins once per visit, even when the store opens only after the delay", async () => {
    // A connection of an older page version holds the upgrade, so the page's store opens late,
    // as it can on a busy machine.
    const older = await new Promise<IDBDatabase>((resolve, reject) => {
      const req = indexedDB.open(DB_NAME, DB_VERSION - 1);
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    renderPage();
    await waitFor(() => expect(titles()).toHaveLength(5), WAIT);

    let spinnerAgain = false;
    const watch = new MutationObserver(() => {
      if (document.querySelector("[data-loading]")) spinnerAgain = true;
    });
    watch.observe(document.body, { childList: true, subtree: true });
    older.close();
    await pageDatabaseOpen();
    watch.disconnect();
    expect(spinnerAgain).toBe(false);
    expect(titles()).toHaveLength(5);
    fireEvent.change(screen.getByPlaceholderText("Search marketplace..."), { target: { value: "NGINX" } });
    expect(titles()).toEqual(["Install Nginx"]);

    // Leaving the tab and coming back is a new visit: the catalogue loads again.
    fireEvent.click(screen.getByRole("tab", { name: "My Contributions" }));
    await screen.findByText("My Add-ons", undefined, WAIT);
    fireEvent.click(screen.getByRole("tab", { name: "Marketplace" }));
    expect(document.querySelector("[data-loading]")).not.toBeNull();
    await waitFor(() => expect(titles()).toHaveLength(5), WAIT);
  });
});

describe("own add-ons", () => {
  it("creates a record without status or untouched fields, offering only Delete", async () => {
    renderPage();
    await openMine();
    await screen.findByText("You haven't created any add-ons yet", undefined, WAIT);
    fireEvent.click(screen.getByRole("button", { name: /Create Add-on/ }));
    const dialog = (await screen.findByText("Create New Add-on", undefined, WAIT)).closest<HTMLElement>(".ant-modal")!;
    const submit = within(dialog).getByRole("button", { name: "Create Add-on" });
    expect(submit.hasAttribute("disabled")).toBe(true);
    fireEvent.change(within(dialog).getByPlaceholderText("Enter installation command..."), { target: { value: "  apt install -y jq  " } });
    fireEvent.click(within(dialog).getAllByRole("button", { name: /Add$/ })[0]);
    fireEvent.click(submit);
    expect(await within(dialog).findByText("Please enter a name", undefined, WAIT)).toBeTruthy();
    fireEvent.change(within(dialog).getByPlaceholderText("e.g., Install Node.js"), { target: { value: "jq" } });
    fireEvent.change(within(dialog).getByPlaceholderText("Describe what this add-on does..."), { target: { value: "JSON tool" } });
    fireEvent.click(submit);

    await screen.findByText("Add-on created locally", undefined, WAIT);
    await waitFor(() => expect(titles()).toEqual(["jq"]), WAIT);
    expect(actionsOf("jq")).toEqual(["Delete add-on"]);
    const [record] = await stored();
    expect(record.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(record).toMatchObject({ title: "jq", supportedOs: ["linux"], installCommands: ["apt install -y jq"], removeCommands: [], isLocal: true });
    expect(new Date(record.created as string).toISOString()).toBe(record.created);
    expect(Object.keys(record)).not.toEqual(expect.arrayContaining(["status"]));
    for (const key of ["status", "updated", "checkCommand", "importantNotes"]) expect(key in record).toBe(false);
  });

  it("edits an imported draft keeping every other field", async () => {
    await seed([draft]);
    renderPage();
    await openMine();
    await waitFor(() => expect(titles()).toEqual(["Imported draft"]), WAIT);
    expect(actionsOf("Imported draft")).toEqual(["Edit add-on", "Submit for review", "Delete add-on"]);
    fireEvent.click(within(card("Imported draft")).getByRole("button", { name: "Edit add-on" }));
    const dialog = (await screen.findByText("Edit Add-on", undefined, WAIT)).closest<HTMLElement>(".ant-modal")!;
    expect((within(dialog).getByPlaceholderText("e.g., Install Node.js") as HTMLInputElement).value).toBe("Imported draft");
    fireEvent.change(within(dialog).getByPlaceholderText("e.g., Install Node.js"), { target: { value: "Renamed" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Update Add-on" }));
    await screen.findByText("Add-on updated", undefined, WAIT);
    const [record] = await stored();
    const { updated, ...rest } = record;
    expect(rest).toEqual({ ...draft, title: "Renamed" });
    expect(typeof updated).toBe("string");
  });

  it("imports in order, counts only stored elements, replaces an existing id, and refuses a non-array", async () => {
    await seed([{ ...draft, title: "old" }]);
    renderPage();
    await openMine();
    await waitFor(() => expect(titles()).toEqual(["old"]), WAIT);
    await importText(JSON.stringify([draft, { id: "n", installCommands: [] }, null, { id: "b", title: "<img src=x onerror=alert(1)>", installCommands: "x", supportedOs: "linux" }]));
    await screen.findByText("Imported 2 add-ons", undefined, WAIT);
    await waitFor(() => expect(titles()).toEqual(["<img src=x onerror=alert(1)>", "Imported draft"]), WAIT);
    expect(document.querySelector("img")).toBeNull();

    await importText(JSON.stringify({ id: "z", title: "z", installCommands: [] }));
    await screen.findByText("Failed to import: Invalid format: Expected array", undefined, WAIT);
    expect(await stored()).toHaveLength(2);
  });

  it("keeps what a failed import stored and does not reload", async () => {
    await seed([{ ...draft, id: "a-pre", title: "pre" }]);
    renderPage();
    await openMine();
    await waitFor(() => expect(titles()).toEqual(["pre"]), WAIT);
    await importText(JSON.stringify([draft, { title: "no id", installCommands: [] }, { ...draft, id: "third" }]));
    await screen.findByText(/^Failed to import: /, undefined, WAIT);
    expect((await stored()).map((r) => r.id)).toEqual(["a-pre", "imp-1"]);
    expect(titles()).toEqual(["pre"]);
  });

  it("exports the list as a download that imports back to the same store", async () => {
    const blobs: Blob[] = [];
    URL.createObjectURL = vi.fn((b: Blob) => {
      blobs.push(b);
      return "blob:x";
    });
    URL.revokeObjectURL = vi.fn();
    const names: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
    });
    renderPage();
    await openMine();
    await screen.findByText("You haven't created any add-ons yet", undefined, WAIT);
    fireEvent.click(screen.getByRole("button", { name: /Export/ }));
    await screen.findByText("No add-ons to export", undefined, WAIT);
    expect(blobs).toHaveLength(0);

    await seed([draft, { ...draft, id: "imp-2", checkCommand: "jq --version" }]);
    fireEvent.click(screen.getByRole("tab", { name: "Marketplace" }));
    await openMine();
    await waitFor(() => expect(titles()).toHaveLength(2), WAIT);
    const before = await stored();
    fireEvent.click(screen.getByRole("button", { name: /Export/ }));
    await screen.findByText("Exported add-ons", undefined, WAIT);
    expect(names).toEqual([`morbrook_addons_${new Date().toISOString().slice(0, 10)}.json`]);
    expect(blobs[0].type).toBe("application/json");
    await importText(await blobs[0].text());
    await screen.findByText("Imported 2 add-ons", undefined, WAIT);
    expect(await stored()).toEqual(before);
  });
});
