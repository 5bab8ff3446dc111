import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { App } from "antd";
import { MemoryRouter, Route, Routes, useNavigate } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startAddonService, type AddonService } from "../../../../tests/fixtures/addon_service/server.mjs";

const address = vi.hoisted(() => ({ base: "" }));
vi.mock("./addonServiceAddress", () => ({
  get LOCAL_ADDON_API_BASE() {
    return address.base;
  },
}));

import { MyContributionPage } from "./MyContributionPage";
import { WAIT } from "../../test/deadlines";

let service: AddonService;

const DOC = { title: "Node", description: "runtime", supportedOs: ["ubuntu", "debian"], installCommands: ["a", "b"], removeCommand: ["c"], owner: "x" };

function GoTo({ id }: { id: string }) {
  const navigate = useNavigate();
  return <button onClick={() => navigate(`/my-contributions/${id}`)}>go {id}</button>;
}

function renderEditor(encodedId: string) {
  render(
    <App>
      <MemoryRouter initialEntries={["/before", `/my-contributions/${encodedId}`]} initialIndex={1}>
        <Routes>
          <Route path="/before" element={<p>previous page</p>} />
          <Route path="/my-contributions/:id" element={<MyContributionPage />} />
        </Routes>
        <GoTo id="other" />
      </MemoryRouter>
    </App>,
  );
}

const commands = () => document.querySelector<HTMLTextAreaElement>("[data-commands]")!;
const loaded = () => waitFor(() => expect(document.querySelector("[data-loading]")).toBeNull(), WAIT);
const puts = () => service.requests.filter((r) => r.method === "PUT");

beforeEach(async () => {
  service = await startAddonService();
  address.base = service.base;
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(async () => {
  await service.stop();
  vi.restoreAllMocks();
});

describe("contribution editor", () => {
  it("loads a document into the form and saves it back unchanged as exactly five keys", async () => {
    service.documents.set("node", DOC);
    renderEditor("node");
    await loaded();
    expect(commands().value).toBe("a\nb\n\n# Remove Commands:\nc");
    expect((screen.getByPlaceholderText("e.g., Install Node.js") as HTMLInputElement).value).toBe("Node");
    expect(screen.getByText("Ubuntu")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: /Save Add-on/ }));
    await screen.findByText("previous page", undefined, WAIT);
    await screen.findByText("Add-on updated successfully", undefined, WAIT);
    const [put] = puts();
    expect(put.path).toBe("/api/addons/node");
    expect(put.headers["content-type"]).toBe("application/json");
    expect(JSON.parse(put.body)).toEqual({ title: "Node", description: "runtime", supportedOs: ["ubuntu"], installCommands: ["a", "b"], removeCommand: ["c"] });
  });

  it("sends an id needing escapes as one percent-encoded segment", async () => {
    service.documents.set("a b?", DOC);
    renderEditor(encodeURIComponent("a b?"));
    await loaded();
    expect(service.requests.map((r) => r.path)).toEqual(["/api/addons/a%20b%3F"]);
    expect(commands().value).toContain("# Remove Commands:");
  });

  it.each([
    ["an unknown id", "missing", () => {}],
    ["a server error", "node", () => service.setMode("500")],
    ["a body that is not JSON", "node", () => service.setMode("bad-json")],
    ["a stopped server", "node", () => service.stop()],
  ])("%s shows the load notice and keeps the empty form", async (_, id, arrange) => {
    service.documents.set("node", DOC);
    await arrange();
    renderEditor(id);
    await screen.findByText("Failed to load add-on data", undefined, WAIT);
    await loaded();
    expect(commands().value).toBe("");
    expect(screen.getByText("Linux")).toBeTruthy();
  });

  it.each([".", ".."])("refuses the id %j without a request", async (id) => {
    renderEditor(id);
    await screen.findByText("Failed to load add-on data", undefined, WAIT);
    expect(service.requests).toEqual([]);
  });

  it.each([
    ["a server error", () => service.setMode("500"), "Failed to update add-on"],
    ["a stopped server", () => service.stop(), /fetch failed|Load failed/],
  ])("a save failing with %s keeps the page and the text", async (_, arrange, notice) => {
    service.documents.set("node", DOC);
    renderEditor("node");
    await loaded();
    fireEvent.change(commands(), { target: { value: "x\n  # kept\n#dropped" } });
    await arrange();
    fireEvent.click(screen.getByRole("button", { name: /Save Add-on/ }));
    await screen.findByText(notice, undefined, WAIT);
    expect(screen.queryByText("previous page")).toBeNull();
    expect(commands().value).toBe("x\n  # kept\n#dropped");
  });

  it("loads again when the id changes", async () => {
    service.documents.set("node", DOC);
    service.documents.set("other", { ...DOC, title: "Other", installCommands: ["z"], removeCommand: [] });
    renderEditor("node");
    await loaded();
    fireEvent.click(screen.getByText("go other"));
    await waitFor(() => expect(commands().value).toBe("z"), WAIT);
    expect((screen.getByPlaceholderText("e.g., Install Node.js") as HTMLInputElement).value).toBe("Other");
    expect(service.requests.map((r) => r.path)).toEqual(["/api/addons/node", "/api/addons/other"]);
  });

  it("saves blank command lines as two empty lists", async () => {
    service.documents.set("node", { ...DOC, installCommands: [], removeCommand: [] });
    renderEditor("node");
    await loaded();
    fireEvent.change(commands(), { target: { value: "\n \n" } });
    fireEvent.click(screen.getByRole("button", { name: /Save Add-on/ }));
    await screen.findByText("previous page", undefined, WAIT);
    expect(JSON.parse(puts()[0].body)).toMatchObject({ installCommands: [], removeCommand: [] });
  });
});

describe("test service", () => {
  it("allows the app's origin only", async () => {
    const ask = (origin: string) => fetch(`${service.base}/api/addons/x`, { method: "OPTIONS", headers: { Origin: origin } });
    const ours = await ask("tessaron://localhost");
    expect(ours.headers.get("access-control-allow-origin")).toBe("tessaron://localhost");
    expect(ours.headers.get("access-control-allow-methods")).toBe("GET, PUT");
    expect((await ask("https://evil.example")).headers.get("access-control-allow-origin")).toBeNull();
  });
});
