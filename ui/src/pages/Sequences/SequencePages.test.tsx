import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import toast, { Toaster } from "react-hot-toast";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DB_NAME, DB_VERSION } from "../../store/schema";
import { SequenceEditPage } from "./SequenceEditPage";
import { SequenceListPage } from "./SequenceListPage";
import { seedStore } from "../../test/seedStore";
import { WAIT } from "../../test/deadlines";


const seed = (records: object[]) => seedStore("sequences", records);

function renderAt(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/sequences" element={<SequenceListPage />} />
        <Route path="/sequences/:id" element={<SequenceEditPage />} />
      </Routes>
      <Toaster />
    </MemoryRouter>,
  );
}

const toasts = () => Array.from(document.querySelectorAll("[role=status]")).map((t) => t.textContent);
const steps = [
  { title: "Docker", description: "x".repeat(60), installCommands: ["apt update", "sh get-docker.sh"], removeCommand: ["apt purge -y docker-ce"] },
  { title: "Nginx", installCommands: [] },
  { title: "UFW", installCommands: ["ufw enable"] },
];

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  toast.remove();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("sequence list", () => {
  it("shows the empty state, whose button leads through not-found back to the list", async () => {
    renderAt("/sequences");
    fireEvent.click(await screen.findByRole("button", { name: /Create Your First Sequence/ }));
    await screen.findByText("Sequence not found", undefined, WAIT);
    await screen.findByText("No sequences found", undefined, WAIT);
  });

  it("lists cards with step counts and ages, deletes one, and Create New Sequence opens the record with id new", async () => {
    await seed([{ id: "new", name: "Fresh", created: Date.now() - 5000, addons: steps }, { id: "b", name: "<b>bare</b>" }]);
    renderAt("/sequences");
    const card = (await screen.findByText("Fresh", undefined, WAIT)).closest<HTMLElement>("[data-sequence-card]")!;
    expect(card.textContent).toContain("Steps: 3");
    expect(card.textContent).toMatch(/Created: \d+ seconds? ago/);
    const bare = screen.getByText("<b>bare</b>").closest<HTMLElement>("[data-sequence-card]")!;
    expect(bare.textContent).toContain("Steps: 0");
    expect(bare.textContent).toContain("Created: Unknown");

    const deleteOf = async (c: HTMLElement) => {
      fireEvent.click(within(c).getByRole("button", { name: "Delete Sequence" }));
      const pop = (await screen.findByText("Delete this sequence?", undefined, WAIT)).closest<HTMLElement>(".ant-popover")!;
      fireEvent.click(within(pop).getByRole("button", { name: "Yes" }));
    };
    await deleteOf(bare);
    await screen.findByText("Sequence deleted successfully", undefined, WAIT);
    await waitFor(() => expect(screen.queryByText("<b>bare</b>")).toBeNull(), WAIT);

    fireEvent.click(screen.getByRole("button", { name: /Create New Sequence/ }));
    await screen.findByRole("heading", { name: "Fresh" }, WAIT);
  });

  it("deleting the last sequence brings back the empty state", async () => {
    await seed([{ id: "only", name: "Only" }]);
    renderAt("/sequences");
    const card = (await screen.findByText("Only", undefined, WAIT)).closest<HTMLElement>("[data-sequence-card]")!;
    fireEvent.click(within(card).getByRole("button", { name: "Delete Sequence" }));
    const pop = (await screen.findByText("Delete this sequence?", undefined, WAIT)).closest<HTMLElement>(".ant-popover")!;
    fireEvent.click(within(pop).getByRole("button", { name: "Yes" }));
    await screen.findByText("No sequences found", undefined, WAIT);
  });
});

describe("sequence page", () => {
  it("runs through the steps with toasts in order and runs nothing", async () => {
    await seed([{ id: "s1", name: "Stack", addons: steps }]);
    renderAt("/sequences/s1");
    await screen.findByRole("heading", { name: "Stack" }, WAIT);
    const details = () => document.querySelector("[data-step-details]");
    expect(details()?.textContent).toContain("apt purge -y docker-ce");
    expect(screen.getByText("x".repeat(50) + "...")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: /Run Sequence/ }));
    await waitFor(() => expect(toasts()).toHaveLength(4), WAIT);
    expect(toasts()).toEqual([
      "Step 1 completed: Docker",
      "Step 2 completed: Nginx",
      "Step 3 completed: UFW",
      "Sequence completed successfully",
    ].reverse());
    expect(details()).toBeNull();
    expect(screen.getByText("Select a step to view details")).toBeTruthy();
    expect(document.querySelectorAll(".ant-steps-item-finish")).toHaveLength(3);
  });

  it("shows an empty sequence with a disabled run", async () => {
    await seed([{ id: "e", name: "Empty" }]);
    renderAt("/sequences/e");
    await screen.findByText("No add-ons in this sequence", undefined, WAIT);
    expect(screen.getByRole("button", { name: /Run Sequence/ }).hasAttribute("disabled")).toBe(true);
  });

  it.each(["/sequences/5", "/sequences/missing"])("%s goes back to the list as not found", async (path) => {
    await seed([{ id: 5, name: "numeric key" }]);
    renderAt(path);
    await screen.findByText("Sequence not found", undefined, WAIT);
    // Back on the list, which does show the record with the numeric key.
    await screen.findByText("numeric key", undefined, WAIT);
  });

  it("a failing lookup shows the not-found view with a way back", async () => {
    // A database of the right version without the store makes every read throw.
    await new Promise<void>((resolve) => {
      const req = indexedDB.open(DB_NAME, DB_VERSION);
      req.onupgradeneeded = () => req.result.createObjectStore("connections", { keyPath: "id" });
      req.onsuccess = () => {
        req.result.close();
        resolve();
      };
    });
    renderAt("/sequences/s1");
    await screen.findByText("Failed to load sequence", undefined, WAIT);
    fireEvent.click(await screen.findByRole("button", { name: "Back to Sequences" }));
    await screen.findByText("Failed to load saved sequences", undefined, WAIT);
  });
});
