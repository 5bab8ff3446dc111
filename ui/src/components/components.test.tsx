import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import toast, { Toaster } from "react-hot-toast";
import { ConfigProvider } from "antd";
import { ErrorBoundary } from "./ErrorBoundary";
import { GlassContainer } from "./GlassContainer";
import { Modal } from "./Modal";
import { CardGridSkeleton, ContentSkeleton, SkeletonTable } from "./Skeletons";
import { InstanceSkeleton } from "../app/RouteSkeletons";
import { TOASTER_PROPS } from "../app/theme";

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("ErrorBoundary", () => {
  let broken = true;
  function Child() {
    if (broken) throw new Error("terminal exploded");
    return <p>all good</p>;
  }

  it("shows the named panel with the message, and Try Again renders the children afresh", () => {
    broken = true;
    render(
      <ErrorBoundary name="Console">
        <Child />
      </ErrorBoundary>,
    );
    expect(screen.getByText("Console crashed")).toBeTruthy();
    expect(screen.getByText("terminal exploded")).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("[ErrorBoundary:Console]", expect.any(Error), expect.any(String));

    // still broken: the panel comes back
    fireEvent.click(screen.getByRole("button", { name: /Try Again/ }));
    expect(screen.getByText("Console crashed")).toBeTruthy();

    broken = false;
    fireEvent.click(screen.getByRole("button", { name: /Try Again/ }));
    expect(screen.getByText("all good")).toBeTruthy();
  });

  it("without a name says \"Something went wrong\" and logs \"Unknown\"; a thrown non-error shows \"Unknown error\"", () => {
    function Thrower(): never {
      throw "plain text";
    }
    render(
      <ErrorBoundary>
        <Thrower />
      </ErrorBoundary>,
    );
    expect(screen.getByText("Something went wrong")).toBeTruthy();
    expect(screen.getByText("Unknown error")).toBeTruthy();
    expect(
      screen.getByText(
        "An unexpected error occurred. This component has been isolated so the rest of the app continues working.",
      ),
    ).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("[ErrorBoundary:Unknown]", "plain text", expect.any(String));
  });
});

describe("shared components", () => {
  it("GlassContainer joins its classes without stray blanks", () => {
    const { container, rerender } = render(<GlassContainer />);
    expect((container.firstChild as HTMLElement).className).toBe("glass-container");
    rerender(<GlassContainer className="tw-p-2" />);
    expect((container.firstChild as HTMLElement).className).toBe("glass-container tw-p-2");
  });

  it.each([
    { props: { title: false, stats: false, table: false }, parts: [] },
    { props: {}, parts: ["title", "table"] },
    { props: { stats: true }, parts: ["title", "stats", "table"] },
  ])("ContentSkeleton $props shows $parts", ({ props, parts }) => {
    const { container } = render(<ContentSkeleton {...props} />);
    const root = container.querySelector('[data-skeleton="content"]')!;
    expect(Array.from(root.children).map((c) => c.getAttribute("data-skeleton"))).toEqual(parts);
  });

  it("CardGridSkeleton with no cards shows only its header row; the default shows six cards", () => {
    const { container, rerender } = render(<CardGridSkeleton cardCount={0} />);
    expect(container.querySelector('[data-skeleton="card-grid"]')!.children).toHaveLength(1);
    rerender(<CardGridSkeleton />);
    expect(container.querySelectorAll('[data-skeleton="card"]')).toHaveLength(6);
  });

  it("keeps random widths in range: table columns 10-30 % (first 30 %), file rows 100-220 px", () => {
    const columnWidths = new Set<string>();
    const rowWidths = new Set<number>();
    for (let i = 0; i < 50; i++) {
      const { container, unmount } = render(
        <>
          <SkeletonTable />
          <InstanceSkeleton />
        </>,
      );
      for (const row of container.querySelectorAll('[data-skeleton="row"]')) {
        const [first, ...rest] = Array.from(row.children) as HTMLElement[];
        expect(first.style.width).toBe("30%");
        for (const cell of rest) {
          const w = parseFloat(cell.style.width);
          expect(w).toBeGreaterThanOrEqual(10);
          expect(w).toBeLessThanOrEqual(30);
          columnWidths.add(cell.style.width);
        }
      }
      for (const row of container.querySelectorAll('[data-skeleton="file-row"]')) {
        const w = parseFloat((row.children[2] as HTMLElement).style.width);
        expect(w).toBeGreaterThanOrEqual(100);
        expect(w).toBeLessThanOrEqual(220);
        rowWidths.add(w);
      }
      unmount();
    }
    expect(columnWidths.size).toBeGreaterThan(5);
    expect(rowWidths.size).toBeGreaterThan(20);
  });

  it("Modal renders nothing while closed; Escape and the close icon only ask the caller to close", () => {
    const onClose = vi.fn();
    const { rerender } = render(
      <Modal isOpen={false} onClose={onClose} title="Add server">
        body
      </Modal>,
    );
    expect(screen.queryByText("Add server")).toBeNull();
    rerender(
      <Modal isOpen onClose={onClose} title="Add server">
        body
      </Modal>,
    );
    expect(screen.getByText("body")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /close/i }));
    fireEvent.keyDown(document.querySelector(".ant-modal-wrap")!, { key: "Escape", keyCode: 27 });
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(screen.getByText("body")).toBeTruthy(); // still open until the caller closes it
    expect(document.querySelector(".ant-modal-footer")).toBeNull();
  });

  it("Modal keeps what was typed while hidden, so Cancel loses nothing", async () => {
    // Without animations the dialog is hidden at once, as it is once its closing animation ends.
    const shown = (open: boolean) => (
      <ConfigProvider theme={{ token: { motion: false } }}>
        <Modal isOpen={open} onClose={() => {}} title="Add server">
          <input aria-label="typed" />
        </Modal>
      </ConfigProvider>
    );
    const { rerender } = render(shown(true));
    fireEvent.change(screen.getByLabelText("typed"), { target: { value: "half typed" } });
    rerender(shown(false));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    rerender(shown(true));
    expect((screen.getByLabelText("typed") as HTMLInputElement).value).toBe("half typed");
  });
});

describe("toaster", () => {
  it("ends a plain and a loading toast after 4,000 ms", () => {
    vi.useFakeTimers();
    render(<Toaster {...TOASTER_PROPS} />);
    act(() => {
      toast("saved");
      toast.loading("connecting...");
    });
    expect(screen.getByText("saved")).toBeTruthy();
    expect(screen.getByText("connecting...")).toBeTruthy();
    act(() => vi.advanceTimersByTime(3900));
    expect(screen.queryByText("connecting...")).toBeTruthy();
    // dismissed at 4,000 ms, then removed after the exit animation (1 s)
    act(() => vi.advanceTimersByTime(1200));
    act(() => vi.advanceTimersByTime(1100));
    expect(screen.queryByText("saved")).toBeNull();
    expect(screen.queryByText("connecting...")).toBeNull();
  });
});
