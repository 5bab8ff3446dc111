import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import toast, { Toaster } from "react-hot-toast";
import { App as KitApp } from "antd";
import { MemoryRouter, Route, Routes, useParams } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, FakeChannel } from "../../test/fakeChannel";
import { loadBridge } from "../../test/loadBridge";
import { DB_NAME, DB_SCHEMA, DB_VERSION, type SavedConnection } from "../../store/schema";
import { openDatabase } from "../../store/useIndexedDB";
import { WAIT } from "../../test/deadlines";

const WEB = { username: "deploy", ipAddress: "127.0.0.5", serverName: "web-1", connectionType: "ssh", id: 5, lastConnected: "2026-01-02T03:04:05.006Z" };
const DB = { username: "root", ipAddress: "db.Example.org", serverName: "", connectionType: "pem", pemKeyPath: "/keys/db.pem", pemKeyName: "db.pem", id: 6 };

async function withDb<T>(fn: (db: IDBDatabase) => Promise<T>): Promise<T> {
  const db = await openDatabase(DB_NAME, DB_VERSION, DB_SCHEMA);
  try {
    return await fn(db);
  } finally {
    db.close();
  }
}

function seed(records: object[]) {
  return withDb(
    (db) =>
      new Promise<void>((resolve, reject) => {
        const tx = db.transaction("connections", "readwrite");
        for (const r of records) tx.objectStore("connections").put(r);
        tx.oncomplete = () => resolve();
        tx.onerror = () => reject(tx.error);
      }),
  );
}

function stored(): Promise<SavedConnection[]> {
  return withDb(
    (db) =>
      new Promise((resolve, reject) => {
        const req = db.transaction("connections").objectStore("connections").getAll();
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => reject(req.error);
      }),
  );
}

let channel: FakeChannel;

function Workspace() {
  return <p>workspace {useParams().id}</p>;
}

async function renderHome() {
  const { default: HomePage } = await import("./HomePage");
  render(
    <KitApp>
      <MemoryRouter>
        <Routes>
          <Route path="/" element={<HomePage />} />
          <Route path="/instance/:id" element={<Workspace />} />
        </Routes>
        <Toaster />
      </MemoryRouter>
    </KitApp>,
  );
}

const button = (name: string, scope: HTMLElement = document.body) =>
  within(scope).getByRole("button", { name: new RegExp(`${name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`) });
// A closed dialog stays in the page until its leave animation ends, which jsdom never runs.
const dialogShown = () =>
  Array.from(document.querySelectorAll<HTMLElement>(".ant-modal-wrap")).some(
    (w) => w.style.display !== "none" && !w.querySelector(".ant-zoom-leave, .ant-modal[style*='display: none']"),
  );
const cards = () => screen.queryAllByTestId("card-title").map((t) => t.textContent);
const connects = () => channel.names().filter((n) => n === "ssh_connect");
const type = (placeholder: string, value: string) =>
  fireEvent.change(screen.getByPlaceholderText(placeholder), { target: { value } });

async function openNewDialog() {
  fireEvent.click(button("New Connection"));
  await screen.findByText("Connect to Server", undefined, WAIT);
}

async function fillAndSubmit(values: { name?: string; ip: string; user: string }, submit = "Connect SSH") {
  if (values.name !== undefined) type("My Development Server", values.name);
  type("192.168.1.1", values.ip);
  type("username", values.user);
  fireEvent.click(button(submit));
}

beforeEach(async () => {
  globalThis.indexedDB = new IDBFactory();
  toast.remove();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  await seed([WEB, DB]);
  ({ channel } = await loadBridge(new FakeChannel()));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("start page", () => {
  it("disconnects everything on mount, lists the records, and a card opens its workspace", async () => {
    await renderHome();
    await waitFor(() => expect(cards()).toEqual(["web-1", "db.Example.org"]), WAIT);
    expect(channel.names()).toContain("ssh_disconnect_all");
    expect(screen.getByText("Streamline Your DevOps Workflow")).toBeTruthy();
    expect(screen.getByAltText("Tessaron").nextSibling?.textContent).toBe("essaron");
    fireEvent.click(within(screen.getAllByTestId("connection-card")[1]).getByRole("button", { name: "Connect" }));
    expect(await screen.findByText("workspace 6", undefined, WAIT)).toBeTruthy();
    expect((await stored()).find((r) => r.id === 6)?.lastConnected).toBeUndefined();
  });

  it("searches names and users in any case, addresses only as typed", async () => {
    await renderHome();
    await waitFor(() => expect(cards()).toHaveLength(2), WAIT);
    const search = screen.getByPlaceholderText("Search servers...");
    fireEvent.change(search, { target: { value: "ROOT" } });
    expect(cards()).toEqual(["db.Example.org"]);
    fireEvent.change(search, { target: { value: "Example" } });
    expect(cards()).toEqual(["db.Example.org"]);
    fireEvent.change(search, { target: { value: "example" } });
    expect(cards()).toEqual([]);
    expect(screen.getByTestId("no-match").textContent).toBe('No connections found for "example"');
  });

  it("shows the empty state without records; delete asks first and No keeps the record", async () => {
    await renderHome();
    await waitFor(() => expect(cards()).toHaveLength(2), WAIT);
    const first = screen.getAllByTestId("connection-card")[0];
    fireEvent.click(within(first).getByRole("button", { name: "Delete" }));
    fireEvent.click(button("No", await screen.findByText("Are you sure to delete this connection?").then((t) => t.closest(".ant-popover")! as HTMLElement)));
    expect(await stored()).toHaveLength(2);

    for (const card of screen.getAllByTestId("connection-card")) {
      fireEvent.click(within(card).getByRole("button", { name: "Delete" }));
      const pops = await screen.findAllByText("Are you sure to delete this connection?");
      fireEvent.click(button("Yes", pops[pops.length - 1].closest(".ant-popover") as HTMLElement));
      await screen.findAllByText("Connection deleted successfully!", undefined, WAIT);
    }
    await screen.findByText("No Connections Yet", undefined, WAIT);
    expect(screen.getByText("Add your first SSH connection to get started")).toBeTruthy();
    expect(screen.queryByText("Streamline Your DevOps Workflow")).toBeNull();
    expect(await stored()).toEqual([]);
  });
});

describe("connection dialog", () => {
  it("refuses a duplicate user and address before any connection is made", async () => {
    await renderHome();
    await waitFor(() => expect(cards()).toHaveLength(2), WAIT);
    await openNewDialog();
    await fillAndSubmit({ ip: "127.0.0.5", user: "deploy" });
    await screen.findByText("A connection with this username and IP combination already exists!", undefined, WAIT);
    expect(connects()).toEqual([]);
  });

  it("adds a server with the default name after a successful test, then closes", async () => {
    await renderHome();
    await waitFor(() => expect(cards()).toHaveLength(2), WAIT);
    await openNewDialog();
    const before = Date.now();
    await fillAndSubmit({ name: "", ip: "127.0.0.7", user: "ops" });
    await screen.findByText("Connection Successful", undefined, WAIT);
    expect(dialogShown()).toBe(true);
    expect(channel.commandCalls().find((c) => c.name === "ssh_connect")?.args).toEqual({
      sessionId: "main-connection",
      config: { host: "127.0.0.7", username: "ops", privateKey: null, password: null, port: 22 },
    });
    await screen.findByText("Connection added successfully!", undefined, WAIT);
    expect(cards()).toEqual(["web-1", "db.Example.org", "ops@127.0.0.7"]);
    const added = (await stored()).find((r) => r.ipAddress === "127.0.0.7")!;
    expect(Object.keys(added)).toEqual(["username", "ipAddress", "serverName", "connectionType", "id", "lastConnected"]);
    expect(added.serverName).toBe("ops@127.0.0.7");
    expect(Number.isInteger(added.id) && added.id >= before).toBe(true);
    expect(added.lastConnected).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    await waitFor(() => expect(dialogShown()).toBe(false), WAIT);
  });

  it("edits a record in place: its own user and address are no duplicate; pem turned ssh loses the key fields", async () => {
    await renderHome();
    await waitFor(() => expect(cards()).toHaveLength(2), WAIT);
    fireEvent.click(within(screen.getAllByTestId("connection-card")[1]).getByRole("button", { name: "Edit" }));
    await screen.findByText("Edit Connection", undefined, WAIT);
    expect(screen.getByTestId("key-file").textContent).toContain("db.pem");
    fireEvent.click(screen.getByText("SSH-based Connection"));
    fireEvent.click(button("Update Connection"));
    await screen.findByText("Connection updated successfully!", undefined, WAIT);
    const rec = (await stored()).find((r) => r.id === 6)!;
    expect(rec).toEqual({ username: "root", ipAddress: "db.Example.org", serverName: "root@db.Example.org", connectionType: "ssh", id: 6, lastConnected: rec.lastConnected });
    expect(cards()).toEqual(["web-1", "root@db.Example.org"]);
  });

  it("the .pem tab needs a key file; a typed path is stored with its name", async () => {
    await renderHome();
    await waitFor(() => expect(cards()).toHaveLength(2), WAIT);
    await openNewDialog();
    fireEvent.click(screen.getByText(".pem Key-based Connection"));
    await fillAndSubmit({ ip: "127.0.0.8", user: "ec2" }, "Connect with .pem");
    await screen.findByText("Please select a .pem key file", undefined, WAIT);
    expect(connects()).toEqual([]);

    type("Or enter .pem file path manually", "C:\\keys\\prod.pem");
    fireEvent.click(button("Connect with .pem"));
    await screen.findByText("Connection added successfully!", undefined, WAIT);
    expect(channel.commandCalls().find((c) => c.name === "ssh_connect")?.args.config).toMatchObject({ privateKey: "C:\\keys\\prod.pem" });
    expect((await stored()).find((r) => r.ipAddress === "127.0.0.8")).toMatchObject({ connectionType: "pem", pemKeyPath: "C:\\keys\\prod.pem", pemKeyName: "prod.pem" });
  });

  it("chooses the key file through the open dialog; a failing dialog says why", async () => {
    channel.on("plugin:dialog|open", () => "/home/u/keys/prod.key");
    await renderHome();
    await waitFor(() => expect(cards()).toHaveLength(2), WAIT);
    await openNewDialog();
    fireEvent.click(screen.getByText(".pem Key-based Connection"));
    fireEvent.click(button("Select .pem Key File"));
    await screen.findByText("prod.key selected successfully", undefined, WAIT);
    expect(channel.calls.find((c) => c.name === "plugin:dialog|open")!.args).toEqual({
      multiple: false,
      filters: [{ name: "PEM Key", extensions: ["pem", "key"] }],
    });
    expect((screen.getByPlaceholderText("Or enter .pem file path manually") as HTMLInputElement).value).toBe("/home/u/keys/prod.key");

    channel.on("plugin:dialog|open", () => {
      throw "no portal";
    });
    fireEvent.click(button("Select .pem Key File"));
    await screen.findByText("Failed to select file: no portal", undefined, WAIT);
    expect(screen.getByTestId("key-file").textContent).toContain("prod.key");
    // Back on the SSH tab the key file is gone.
    fireEvent.click(screen.getByText("SSH-based Connection"));
    fireEvent.click(screen.getByText(".pem Key-based Connection"));
    expect(screen.queryByTestId("key-file")).toBeNull();
  });

  it("Open SSH Setup closes the dialog and opens the wizard; completing it is announced", async () => {
    channel
      .on("check_ssh_installation", () => ({ installed: true, path: "/usr/bin/ssh", version: "OpenSSH_9", platform: "linux" }))
      .on("check_ssh_keys", () => ({ hasKeys: true, keys: [{ type: "id_ed25519", size: "256 bits", created: "0", privateKeyPath: "/k", publicKeyPath: "/k.pub", publicKeyContent: "ssh-ed25519 AAAA" }] }));
    await renderHome();
    await waitFor(() => expect(cards()).toHaveLength(2), WAIT);
    await openNewDialog();
    fireEvent.click(button("Open SSH Setup"));
    await screen.findByText("Your Public Keys", undefined, WAIT);
    fireEvent.click(button("Complete Setup"));
    await screen.findByText("SSH setup completed successfully!", undefined, WAIT);
  });

  it("shows the core's error text unchanged and stays open", async () => {
    const text = "Key File Authentication failed ([-19] Unable to extract public key from private key file: Wrong passphrase or invalid/unrecognized private key file format)";
    channel.on("ssh_connect", () => {
      throw text;
    });
    await renderHome();
    await waitFor(() => expect(cards()).toHaveLength(2), WAIT);
    await openNewDialog();
    await fillAndSubmit({ ip: "127.0.0.9", user: "ops" });
    await screen.findByText("Connection Failed", undefined, WAIT);
    expect(screen.getByTestId("connection-result-message").textContent).toBe(text);
    expect(screen.getByText("Verify your SSH key is set up correctly")).toBeTruthy();
    expect(screen.getByText("Connect to Server")).toBeTruthy();
    expect(await stored()).toHaveLength(2);
  });

  it("Cancel then New Connection opens an empty form on the SSH tab, the dialog kept hidden in between", async () => {
    await renderHome();
    await waitFor(() => expect(cards()).toHaveLength(2), WAIT);
    await openNewDialog();
    fireEvent.click(screen.getByRole("tab", { name: ".pem Key-based Connection" }));
    type("My Development Server", "half typed");
    type("192.168.1.1", "10.0.0.1");
    fireEvent.click(button("Cancel"));
    await waitFor(() => expect(dialogShown()).toBe(false), WAIT);
    await openNewDialog();
    for (const placeholder of ["My Development Server", "192.168.1.1", "username"])
      expect((screen.getByPlaceholderText(placeholder) as HTMLInputElement).value).toBe("");
    expect(button("Connect SSH")).toBeTruthy();
    expect(document.querySelectorAll(".ant-modal-wrap")).toHaveLength(1);
  });

  it("a connect the dialog did not start (another page's) saves nothing and says nothing", async () => {
    await renderHome();
    await waitFor(() => expect(cards()).toHaveLength(2), WAIT);
    await openNewDialog();
    type("192.168.1.1", "127.0.0.9");
    const { establishConnection, getSocket } = await import("../../socket/socketService");
    // Reply events reach the window's listeners (the dialog's) before the emitter's (this one):
    // once this one has it, the dialog has had its chance to react.
    const answered = new Promise<void>((resolve) => getSocket().on("ssh-connected", () => resolve()));
    await act(async () => establishConnection("someone", "127.0.0.8"));
    await waitFor(() => expect(connects()).toHaveLength(1), WAIT);
    await act(async () => {
      await answered;
    });
    expect(screen.queryByText("Connection Successful")).toBeNull();
    expect(dialogShown()).toBe(true);
    expect((await stored()).map((r) => r.ipAddress)).toEqual(["127.0.0.5", "db.Example.org"]);
  });

  it("closing during a test still saves, as a new server", async () => {
    const gate = deferred<unknown>();
    channel.on("ssh_connect", () => gate.promise);
    await renderHome();
    await waitFor(() => expect(cards()).toHaveLength(2), WAIT);
    fireEvent.click(within(screen.getAllByTestId("connection-card")[0]).getByRole("button", { name: "Edit" }));
    await screen.findByText("Edit Connection", undefined, WAIT);
    type("192.168.1.1", "127.0.0.50");
    fireEvent.click(button("Update Connection"));
    await waitFor(() => expect(connects()).toHaveLength(1), WAIT);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await act(async () => gate.resolve({ success: true }));
    await screen.findByText("Connection added successfully!", undefined, WAIT);
    const all = await stored();
    expect(all.map((r) => r.ipAddress)).toEqual(["127.0.0.5", "db.Example.org", "127.0.0.50"]);
    expect(all[0]).toEqual(WEB);
  });
});

describe("export and import", () => {
  const EXPORTED =
    '[\n  {\n    "username": "deploy",\n    "ipAddress": "127.0.0.5",\n    "serverName": "web-1",\n    "connectionType": "ssh",\n    "id": 5,\n    "lastConnected": "2026-01-02T03:04:05.006Z"\n  },\n' +
    '  {\n    "username": "root",\n    "ipAddress": "db.Example.org",\n    "serverName": "",\n    "connectionType": "pem",\n    "pemKeyPath": "/keys/db.pem",\n    "pemKeyName": "db.pem",\n    "id": 6\n  }\n]';

  it("writes the store byte for byte under the UTC date's name; re-importing it adds nothing", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-05-06T23:30:00Z"));
    channel.on("plugin:dialog|save", () => "/tmp/servers.json");
    await renderHome();
    await waitFor(() => expect(cards()).toHaveLength(2), WAIT);
    fireEvent.click(button("Export"));
    await screen.findByText("Servers exported successfully!", undefined, WAIT);
    const save = channel.calls.find((c) => c.name === "plugin:dialog|save")!;
    expect(save.args).toEqual({ filters: [{ name: "JSON", extensions: ["json"] }], defaultPath: "tessaron_servers_backup_2026-05-06.json" });
    const written = channel.calls.find((c) => c.name === "export_data_to_file")!.args;
    expect(written).toEqual({ path: "/tmp/servers.json", data: EXPORTED });

    channel.on("plugin:dialog|open", () => "/tmp/servers.json");
    channel.on("read_data_from_file", () => written.data);
    fireEvent.click(button("Import"));
    await screen.findByText("Import complete! Added 0 new servers. (2 duplicates skipped)", undefined, WAIT);
    expect(channel.calls.find((c) => c.name === "plugin:dialog|open")!.args).toEqual({ multiple: false, filters: [{ name: "JSON", extensions: ["json"] }] });
    expect(await stored()).toHaveLength(2);
  });

  it("export: nothing stored gives no dialog; a cancelled dialog writes nothing and says nothing", async () => {
    globalThis.indexedDB = new IDBFactory();
    await renderHome();
    await screen.findByText("No Connections Yet", undefined, WAIT);
    fireEvent.click(button("Export"));
    await screen.findByText("No servers to export.", undefined, WAIT);
    expect(channel.calls.some((c) => c.name === "plugin:dialog|save")).toBe(false);

    await seed([WEB]);
    toast.remove();
    fireEvent.click(button("Export"));
    await waitFor(() => expect(channel.calls.some((c) => c.name === "plugin:dialog|save")).toBe(true), WAIT);
    await waitFor(() => expect(console.log).toHaveBeenCalledWith("[Export] User cancelled the dialog."), WAIT);
    expect(channel.names()).not.toContain("export_data_to_file");
    expect(document.querySelector("[role=status]")).toBeNull();
  });

  it("import: the port rule, the same new server twice, and all fields kept with a new key", async () => {
    const file = [
      { username: "deploy", ipAddress: "127.0.0.5", port: 2222, serverName: "web-1 alt" },
      { username: "new", ipAddress: "10.9.9.9", id: 6, extra: { a: 1 } },
      { username: "new", ipAddress: "10.9.9.9", id: 6, extra: { a: 1 } },
      { username: "root", ipAddress: "db.Example.org" },
    ];
    channel.on("plugin:dialog|open", () => "/tmp/in.json");
    channel.on("read_data_from_file", () => JSON.stringify(file));
    await renderHome();
    await waitFor(() => expect(cards()).toHaveLength(2), WAIT);
    fireEvent.click(button("Import"));
    await screen.findByText("Import complete! Added 3 new servers. (1 duplicates skipped)", undefined, WAIT);
    const all = await stored();
    expect(all).toHaveLength(5);
    const imported = all.filter((r) => r.id !== 5 && r.id !== 6);
    for (const r of imported) expect(Number.isInteger(r.id)).toBe(false);
    const extra = imported.filter((r) => r.username === "new");
    expect(extra).toHaveLength(2);
    expect(Object.keys(extra[0])).toEqual(["username", "ipAddress", "id", "extra"]);
    expect(extra[0].extra).toEqual({ a: 1 });
    expect(cards()).toEqual(["web-1", "db.Example.org", "web-1 alt", "10.9.9.9", "10.9.9.9"]);
  });

  it("hostile entries are stored as they are and shown as text", async () => {
    const file = [
      { username: { $gt: "" }, ipAddress: 7, serverName: '<img src=x onerror="window.__pwned=1">' },
      { username: "u", ipAddress: ["10.0.0.1"], serverName: null },
    ];
    channel.on("plugin:dialog|open", () => "/tmp/in.json");
    channel.on("read_data_from_file", () => JSON.stringify(file));
    await renderHome();
    await waitFor(() => expect(cards()).toHaveLength(2), WAIT);
    fireEvent.click(button("Import"));
    await screen.findByText("Import complete! Added 2 new servers. (0 duplicates skipped)", undefined, WAIT);
    expect(cards().slice(2)).toEqual(['<img src=x onerror="window.__pwned=1">', '["10.0.0.1"]']);
    expect(screen.getByText('{"$gt":""}@7')).toBeTruthy();
    expect(document.querySelector("img[src=x]")).toBeNull();
    expect((await stored()).find((r) => (r.ipAddress as unknown) === 7)?.username).toEqual({ $gt: "" });
  });

  it.each([
    ['{"servers": []}', "Failed to import servers: Invalid file format. Expected an array of servers."],
    ["{oops", `Failed to import servers: ${(() => { try { JSON.parse("{oops"); } catch (e) { return (e as Error).message; } })()}`],
  ])("import of %j fails with its reason and stores nothing", async (text, toastText) => {
    channel.on("plugin:dialog|open", () => "/tmp/in.json");
    channel.on("read_data_from_file", () => text);
    await renderHome();
    await waitFor(() => expect(cards()).toHaveLength(2), WAIT);
    fireEvent.click(button("Import"));
    await screen.findByText(toastText, undefined, WAIT);
    expect(await stored()).toHaveLength(2);
  });
});
