import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { App } from "antd";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FolderDetailsPage } from "./FolderDetailsPage";
import { detectTechnology } from "./folderSample";
import { setPageChannel } from "../../platform";
import { FakeChannel, flush } from "../../test/fakeChannel";
import { WAIT } from "../../test/deadlines";


function renderAt(path: string) {
  return render(
    <App>
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route path="/instance/:id" element={<p>workspace page</p>} />
          <Route path="/instance/:id/:folderSlug" element={<FolderDetailsPage />} />
        </Routes>
      </MemoryRouter>
    </App>,
  );
}

const heading = () => screen.findByText((_, el) => el?.hasAttribute("data-folder-name") ?? false, undefined, WAIT);
const envRows = () => Array.from(document.querySelectorAll("[data-env-row]")).map((r) => r.getAttribute("data-env-row"));

async function openEnvTab() {
  await heading();
  fireEvent.click(screen.getByRole("tab", { name: /Environment Variables/ }));
  await waitFor(() => expect(envRows()).toHaveLength(3), WAIT);
}

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

describe("folder details page", () => {
  it("shows the skeleton, then after a second the sample project and its files in the browser", async () => {
    renderAt("/instance/7/my%20app");
    expect(document.querySelector("[data-skeleton=content]")).not.toBeNull();
    expect((await heading()).textContent).toBe("my app");
    const card = document.querySelector<HTMLElement>("[data-project-card]")!;
    expect(within(card).getByText("Next.js")).toBeTruthy();
    expect(within(card).getByText("1.0.0")).toBeTruthy();
    expect(within(card).getByText("example-project")).toBeTruthy();
    for (const name of ["src", "package.json", "README.md"]) expect(screen.getAllByText(name).length).toBeGreaterThan(0);
    // Hidden until the browser's hidden-items switch is on.
    expect(screen.queryByText(".env")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    await screen.findByText("workspace page");
  });

  it.each([
    ["a%2541", "a%41"],
    ["a%252Fb", "a%2Fb"],
    ["100%25", "100%"],
    ["%E0%A4%A", "%E0%A4%A"],
  ])("decodes the slug %s once, to %s (a malformed one stays raw)", async (slug, name) => {
    renderAt(`/instance/7/${slug}`);
    expect((await heading()).textContent).toBe(name);
  });

  it("leaves the browser's actions without handlers inert: no dialog, no question, no drop tint", async () => {
    const channel = new FakeChannel();
    setPageChannel(channel);
    try {
      renderAt("/instance/7/app");
      await heading();
      await waitFor(() => expect(channel.listened()).toContain("window:drag-enter"), WAIT);
      const card = screen.getAllByTestId("file-card").find((c) => c.getAttribute("data-name") === "package.json")!;
      for (const button of [
        screen.getByRole("button", { name: /Upload Files/ }),
        screen.getByRole("button", { name: /Upload Folder/ }),
        screen.getByRole("button", { name: /Add Folder/ }),
        within(card).getByRole("button", { name: "Rename" }),
        within(card).getByRole("button", { name: "Delete" }),
      ])
        fireEvent.click(button);
      for (const entry of ["Rename", "Delete"]) {
        fireEvent.contextMenu(card);
        fireEvent.click(within(screen.getByRole("menu")).getByRole("menuitem", { name: entry }));
      }
      act(() => channel.push("window:drag-enter", { paths: ["/tmp/a.txt"], position: { x: 5, y: 5 } }));
      await flush();
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(document.querySelector(".ant-popover, .ant-popconfirm")).toBeNull();
      expect(screen.queryByText("Drop files to upload")).toBeNull();
      expect(channel.names()).toEqual([]);
    } finally {
      setPageChannel(null);
    }
  });

  it("adds and deletes variables on screen only, and a new page starts from the samples", async () => {
    const first = renderAt("/instance/7/app");
    await openEnvTab();
    expect(envRows()).toEqual(["API_URL", "DEBUG", "PORT"]);

    fireEvent.change(screen.getByPlaceholderText("your-api-key-here"), { target: { value: "v" } });
    fireEvent.click(screen.getByRole("button", { name: /Add$/ }));
    await screen.findByText("Please enter variable name", undefined, WAIT);

    fireEvent.change(screen.getByPlaceholderText("API_KEY"), { target: { value: "DEBUG" } });
    fireEvent.click(screen.getByRole("button", { name: /Add$/ }));
    await waitFor(() => expect(envRows()).toHaveLength(4), WAIT);
    expect((screen.getByPlaceholderText("API_KEY") as HTMLInputElement).value).toBe("DEBUG");
    // A row's id is the clock's millisecond: the same key added again needs a later one.
    await new Promise((r) => setTimeout(r, 5));
    fireEvent.click(screen.getByRole("button", { name: /Add$/ }));
    await waitFor(() => expect(envRows().filter((k) => k === "DEBUG")).toHaveLength(3), WAIT);

    for (const key of ["API_URL", "PORT"]) fireEvent.click(screen.getByRole("button", { name: `Delete ${key}` }));
    while (envRows().length > 0) fireEvent.click(screen.getAllByRole("button", { name: "Delete DEBUG" })[0]);
    await screen.findByText("No environment variables found");

    first.unmount();
    renderAt("/instance/7/app");
    await openEnvTab();
    expect(envRows()).toEqual(["API_URL", "DEBUG", "PORT"]);
  });
});

describe("detectTechnology", () => {
  it.each([
    [null, undefined],
    [{ name: "a", version: "1" }, "Unknown"],
    [{ name: "a", version: "1", dependencies: {} }, "Unknown"],
    [{ name: "a", version: "1", dependencies: { react: "1", next: "1" } }, "Next.js"],
    [{ name: "a", version: "1", dependencies: { express: "1", react: "1" } }, "React"],
    [{ name: "a", version: "1", dependencies: { express: "4" } }, "Node.js"],
    [{ name: "a", version: "1", dependencies: { flutter: "3" } }, "Flutter"],
    [{ name: "a", version: "1", dependencies: { toString: "x" } }, "Unknown"],
  ])("%j → %s", (project, technology) => {
    expect(detectTechnology(project)).toBe(technology);
  });
});
