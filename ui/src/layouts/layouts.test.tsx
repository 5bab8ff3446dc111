import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState, type ReactElement } from "react";
import { Toaster } from "react-hot-toast";
import { createMemoryRouter, matchRoutes, RouterProvider } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, FakeChannel } from "../test/fakeChannel";
import { loadBridge } from "../test/loadBridge";
import { type SavedConnection } from "../store/schema";
import { useWorkspaceContext, type UserDetails } from "./workspaceContext";
import { seedStore } from "../test/seedStore";
import { WAIT } from "../test/deadlines";

const WEB: SavedConnection = { id: 5, serverName: "web-1", ipAddress: "127.0.0.5", username: "deploy", connectionType: "ssh", pemKeyPath: "" };
const BARE: SavedConnection = { id: 6, serverName: "", ipAddress: "127.0.0.6", username: "ops" };

const seed = (records: object[]) => seedStore("connections", records);

let channel: FakeChannel;

// The workspace layout with probe pages in place of the real ones.
function Probe({ name }: { name: string }) {
  const ctx = useWorkspaceContext();
  return (
    <h1>
      {name} {ctx ? `${ctx.id} ${ctx.connectionStatus} ${ctx.connection?.id ?? "none"} ${ctx.filesCache.current.size}` : ""}
    </h1>
  );
}

async function renderAt(path: string) {
  const { InstanceLayout } = await import("./InstanceLayout");
  const routes = [
    { path: "/", element: <h1>home</h1> },
    {
      path: "/instance/:id",
      element: <InstanceLayout />,
      children: [
        { index: true, element: <Probe name="index" /> },
        { path: ":folderSlug", element: <Probe name="folder" /> },
      ],
    },
  ];
  const router = createMemoryRouter(routes, { initialEntries: [path] });
  render(
    <>
      <RouterProvider router={router} />
      <Toaster />
    </>,
  );
  return router;
}

beforeEach(async () => {
  globalThis.indexedDB = new IDBFactory();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  await seed([WEB, BARE]);
  ({ channel } = await loadBridge(new FakeChannel()));
});
afterEach(() => vi.restoreAllMocks());

describe("routes", () => {
  // The leaf route's page and the skeleton shown while it loads.
  async function resolve(path: string) {
    const { appRoutes, routePages } = await import("../app/AppRouter");
    const skeletons = await import("../app/RouteSkeletons");
    const matches = matchRoutes(appRoutes, path);
    if (!matches) return null;
    const leaf = matches[matches.length - 1];
    const element = leaf.route.element as ReactElement<{ children: ReactElement; fallback: ReactElement }>;
    const pageName = Object.entries(routePages).find(([, c]) => c === element.props.children.type)?.[0];
    const skeleton = Object.entries(skeletons).find(([, c]) => c === element.props.fallback.type)?.[0];
    const layout = (matches[0].route.element as ReactElement).type as { name: string };
    return { layout: layout.name, page: pageName, skeleton, params: leaf.params };
  }

  it.each([
    { path: "/", layout: "RootLayout", page: "HomePage", skeleton: "HomeSkeleton", params: {} },
    { path: "/ai-keys", layout: "RootLayout", page: "AIKeyManagementPage", skeleton: "GenericPageSkeleton", params: {} },
    { path: "/marketplace", layout: "RootLayout", page: "MarketplacePage", skeleton: "GenericPageSkeleton", params: {} },
    { path: "/stress-test", layout: "RootLayout", page: "StressTest", skeleton: "GenericPageSkeleton", params: {} },
    { path: "/my-contributions/abc", layout: "RootLayout", page: "MyContributionPage", skeleton: "GenericPageSkeleton", params: { id: "abc" } },
    { path: "/sequences", layout: "RootLayout", page: "SequenceListPage", skeleton: "GenericPageSkeleton", params: {} },
    { path: "/sequences/new", layout: "RootLayout", page: "SequenceEditPage", skeleton: "GenericPageSkeleton", params: { id: "new" } },
    { path: "/instance/5", layout: "InstanceLayout", page: "InstanceDetailsPage", skeleton: "InstanceSkeleton", params: { id: "5" } },
    { path: "/instance/5/", layout: "InstanceLayout", page: "InstanceDetailsPage", skeleton: "InstanceSkeleton", params: { id: "5" } },
    { path: "/instance/5/anything", layout: "InstanceLayout", page: "FolderDetailsPage", skeleton: "InstanceSkeleton", params: { id: "5", folderSlug: "anything" } },
  ])("$path: $page in $layout", async ({ path, ...expected }) => {
    expect(await resolve(path)).toEqual(expected);
  });

  it.each(["/instance", "/nowhere", "/sequences/1/2"])("%s matches nothing", async (path) => {
    expect(await resolve(path)).toBeNull();
  });

  it("an unmatched address shows the router's own 404 view", async () => {
    const { appRoutes } = await import("../app/AppRouter");
    render(<RouterProvider router={createMemoryRouter(appRoutes, { initialEntries: ["/instance"] })} />);
    expect(await screen.findByText(/404/, undefined, WAIT)).toBeTruthy();
  });
});

describe("workspace layout", () => {
  it("loads the record, shows the header connecting, then connected", async () => {
    const connect = deferred();
    channel.on("ssh_connect", () => connect.promise);
    await renderAt("/instance/5/anything");
    expect(screen.getByText("Loading connection details...")).toBeTruthy();
    expect(await screen.findByText("web-1", undefined, WAIT)).toBeTruthy();
    expect(screen.getByText("deploy@127.0.0.5")).toBeTruthy();
    expect(screen.getByText("CONNECTING")).toBeTruthy();
    expect(await screen.findByText("folder 5 connecting 5 0", { selector: "h1" }, WAIT)).toBeTruthy();
    const call = channel.commandCalls().find((c) => c.name === "ssh_connect")!;
    expect(call.args).toEqual({
      sessionId: "main-connection",
      config: { host: "127.0.0.5", username: "deploy", privateKey: null, password: null, port: 22 },
    });
    await act(async () => connect.resolve({ success: true }));
    expect(await screen.findByText("CONNECTED", undefined, WAIT)).toBeTruthy();
    expect(screen.getByText("folder 5 connected 5 0", { selector: "h1" })).toBeTruthy();
  });

  it("marks the header and its left group, and nothing else, as the window's drag handle", async () => {
    await renderAt("/instance/5");
    const header = await screen.findByTestId("instance-header", undefined, WAIT);
    const marked = Array.from(document.querySelectorAll("[data-drag-region]"));
    expect(marked).toHaveLength(2);
    expect(marked[0]).toBe(header);
    expect(marked[1].parentElement).toBe(header);
    expect(marked[1].contains(screen.getByText("web-1"))).toBe(true);
  });

  it("shows the address when the record has no name", async () => {
    await renderAt("/instance/6");
    expect(await screen.findByText("127.0.0.6", { selector: "span" }, WAIT)).toBeTruthy();
  });

  it("shows an imported record whose name, user and address are not text as text, without crashing", async () => {
    const imported = { id: 8, serverName: { name: "box" }, username: ["ops"], ipAddress: 127 } as unknown as SavedConnection;
    await seed([imported]);
    await renderAt("/instance/8");
    expect(await screen.findByText('{"name":"box"}', undefined, WAIT)).toBeTruthy();
    expect(screen.getByText('["ops"]@127')).toBeTruthy();
  });

  it("shows a failed connect: red status and the core's text as a toast", async () => {
    channel.on("ssh_connect", () => Promise.reject("TCP Connection failed: Connection refused (os error 111)"));
    await renderAt("/instance/5");
    expect(await screen.findByText("DISCONNECTED", undefined, WAIT)).toBeTruthy();
    expect(await screen.findByText("TCP Connection failed: Connection refused (os error 111)", undefined, WAIT)).toBeTruthy();
  });

  it("sends an unknown id home with \"Connection not found\"", async () => {
    const router = await renderAt("/instance/99");
    expect(await screen.findByText("Connection not found", undefined, WAIT)).toBeTruthy();
    await waitFor(() => expect(router.state.location.pathname).toBe("/"));
    expect(channel.names()).not.toContain("ssh_connect");
  });

  it("stays without a header and without a connect for an id that is not a number", async () => {
    await renderAt("/instance/abc");
    expect(await screen.findByText("Failed to load connection details", undefined, WAIT)).toBeTruthy();
    // the content area is there, without a header and without a record
    expect(await screen.findByText("index abc connecting none 0", { selector: "h1" }, WAIT)).toBeTruthy();
    expect(screen.queryByTestId("instance-header")).toBeNull();
    expect(channel.names()).not.toContain("ssh_connect");
    expect(console.error).toHaveBeenCalledWith("IndexedDB error:", expect.anything());
  });
});

describe("Root Access switch", () => {
  async function header(initial: UserDetails | null) {
    const { InstanceHeader } = await import("./InstanceHeader");
    const seen: (UserDetails | null)[] = [];
    function Harness() {
      const [details, setDetails] = useState<UserDetails | null>(initial);
      seen.push(details);
      return <InstanceHeader connection={WEB} connectionStatus="connected" onBack={() => {}} userDetails={details} setUserDetails={setDetails} />;
    }
    render(<Harness />);
    return { last: () => seen[seen.length - 1], switchEl: () => screen.queryByRole("switch") };
  }

  it.each([
    { name: "no details yet", details: null },
    { name: "a root login", details: { isRootUser: true, isPasswordRequire: false, initialUser: true } },
  ])("is hidden with $name", async ({ details }) => {
    const h = await header(details);
    expect(h.switchEl()).toBeNull();
  });

  it("switches on at once without a password requirement, and off keeping a stored password", async () => {
    const h = await header({ isRootUser: false, isPasswordRequire: false, initialUser: false, password: "kept" });
    fireEvent.click(h.switchEl()!);
    expect(h.last()).toEqual({ isRootUser: true, isPasswordRequire: false, initialUser: false, password: "kept" });
    fireEvent.click(h.switchEl()!);
    expect(h.last()).toEqual({ isRootUser: false, isPasswordRequire: false, initialUser: false, password: "kept" });
  });

  it("asks for the password first: cancel changes nothing, empty confirm stays, a password turns it on", async () => {
    const h = await header({ isRootUser: false, isPasswordRequire: true, initialUser: false });
    fireEvent.click(h.switchEl()!);
    expect(await screen.findByText("Enter password for Root User", undefined, WAIT)).toBeTruthy();
    expect(h.last()!.isRootUser).toBe(false);

    fireEvent.click(screen.getByRole("button", { name: /cancel/i }));
    expect(h.last()).toEqual({ isRootUser: false, isPasswordRequire: true, initialUser: false });

    fireEvent.click(h.switchEl()!);
    const field = await screen.findByPlaceholderText("Enter SSH password", undefined, WAIT);
    expect((field as HTMLInputElement).value).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    expect(screen.getByPlaceholderText("Enter SSH password")).toBeTruthy(); // empty: stays open

    fireEvent.change(field, { target: { value: "s3cret" } });
    fireEvent.keyDown(field, { key: "Enter", keyCode: 13 });
    await waitFor(() => expect(h.last()).toEqual({ isRootUser: true, isPasswordRequire: true, initialUser: false, password: "s3cret" }));

    // off, then on again asks again
    fireEvent.click(h.switchEl()!);
    expect(h.last()!.isRootUser).toBe(false);
    fireEvent.click(h.switchEl()!);
    expect(await screen.findByPlaceholderText("Enter SSH password", undefined, WAIT)).toBeTruthy();
    // the password never reached the console
    const logged = JSON.stringify([(console.log as ReturnType<typeof vi.fn>).mock.calls, (console.error as ReturnType<typeof vi.fn>).mock.calls]);
    expect(logged).not.toContain("s3cret");
  });
});
