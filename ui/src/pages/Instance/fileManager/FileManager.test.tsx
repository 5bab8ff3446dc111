import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { App } from "antd";
import EventEmitter from "eventemitter3";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setPageChannel } from "../../../platform";
import type { ShellBinding } from "../../../frame";
import type { FileItem } from "../types";
import { FileManager, type FileManagerProps } from "./FileManager";
import { WAIT } from "../../../test/deadlines";

// The page channel answers the native dialogs; the shell's socket records emits.
const invoked: Array<[string, unknown]> = [];
let dialogAnswer: unknown = null;

// The kit renders slowly under jsdom; the first render also compiles its styles.

beforeAll(() => {
  setPageChannel({
    invoke: async (name, args) => {
      invoked.push([name, args]);
      return name.startsWith("plugin:dialog") ? dialogAnswer : null;
    },
    listen: async () => () => {},
  });
});

function fakeShell() {
  const bus = new EventEmitter();
  const emitted: Array<[string, unknown]> = [];
  const shell = {
    socket: {
      emit: (name: string, payload?: unknown) => {
        emitted.push([name, payload]);
        bus.emit(name, payload);
      },
      on: (name: string, fn: (p: unknown) => void) => bus.on(name, fn),
      off: (name: string, fn?: (p: unknown) => void) => bus.off(name, fn),
      disconnect: () => {},
    },
    runRowCommand: vi.fn(),
  } as unknown as ShellBinding;
  return { shell, emitted, bus };
}

const files: FileItem[] = [
  { name: "notes.txt", isDirectory: false, type: "file", size: 1536 },
  { name: "src", isDirectory: true, type: "folder" },
  { name: ".cache", isDirectory: true, type: "folder" },
];

function renderBrowser(over: Partial<FileManagerProps> = {}) {
  const { shell, emitted, bus } = fakeShell();
  const props: FileManagerProps = {
    files,
    loading: false,
    fileLoading: false,
    currentPath: "/home/u",
    fileManagerShell: shell,
    onRefresh: vi.fn(),
    handleChangeFolder: vi.fn(),
    ...over,
  };
  render(
    <App>
      <FileManager {...props} />
    </App>,
  );
  return { props, shell, emitted, bus };
}

beforeEach(() => {
  invoked.length = 0;
  dialogAnswer = null;
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const cardNames = () => screen.queryAllByTestId("file-card").map((c) => c.getAttribute("data-name"));

describe("FileManager", () => {
  it("shows folders first without hidden items, sizes and the count", () => {
    renderBrowser();
    expect(cardNames()).toEqual(["src", "notes.txt"]);
    expect(screen.getByText("Item Count: 2")).toBeTruthy();
    expect(screen.getByText("1.5 KB")).toBeTruthy();
  });

  it("opens folders only", () => {
    const { props } = renderBrowser();
    fireEvent.click(screen.getByText("notes.txt"));
    fireEvent.click(screen.getByText("src"));
    expect(props.handleChangeFolder).toHaveBeenCalledTimes(1);
    expect(props.handleChangeFolder).toHaveBeenCalledWith(expect.objectContaining({ name: "src" }));
  });

  it("goes up on Backspace on the page but not from the search box", () => {
    const { props } = renderBrowser();
    fireEvent.keyDown(screen.getByPlaceholderText("Search..."), { key: "Backspace" });
    expect(props.handleChangeFolder).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: "Backspace" });
    expect(props.handleChangeFolder).toHaveBeenCalledWith({ name: "/home" });
  });

  it("ignores going up while a listing runs", () => {
    const { props } = renderBrowser({ fileLoading: true });
    expect(screen.getByText("Loading files...")).toBeTruthy();
    fireEvent.keyDown(document.body, { key: "Backspace" });
    expect(props.handleChangeFolder).not.toHaveBeenCalled();
  });

  it("in root mode runs the page's own upload for Upload Files and opens no dialog", () => {
    const onUpload = vi.fn();
    renderBrowser({ onUpload });
    fireEvent.click(screen.getByRole("button", { name: /Upload Files/ }));
    expect(onUpload).toHaveBeenCalledTimes(1);
    expect(invoked).toEqual([]);
  });

  it("uploads a chosen folder batch 500 ms apart and acts on the first outcome only", async () => {
    vi.useFakeTimers();
    dialogAnswer = ["/local/a", "/local/b"];
    const { props, emitted, shell } = renderBrowser();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: /Upload Folder/ }));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(invoked[0]).toEqual(["plugin:dialog|open", { multiple: true, directory: true, title: "Select folder to upload" }]);
    const uploads = () => emitted.filter(([n]) => n === "upload-file");
    expect(uploads()).toEqual([["upload-file", { localPath: "/local/a", currentPath: "/home/u", serviceName: "Upload" }]]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(500);
    });
    expect(uploads().length).toBe(2);
    act(() => {
      shell.socket.emit("deployment-complete", "Upload success");
      shell.socket.emit("deployment-error", "late failure");
      shell.socket.emit("deployment-complete", "Upload success");
    });
    expect(props.onRefresh).toHaveBeenCalledTimes(1);
  });

  it("downloads to the chosen path through the page bridge", async () => {
    dialogAnswer = "/local/out.txt";
    const { emitted } = renderBrowser();
    const card = screen.getAllByTestId("file-card")[1];
    await act(async () => {
      fireEvent.click(within(card).getByRole("button", { name: "Download" }));
    });
    expect(invoked[0]).toEqual(["plugin:dialog|save", { title: "Download File", defaultPath: "notes.txt" }]);
    expect(emitted.find(([n]) => n === "download-file")).toEqual([
      "download-file",
      { remotePath: "/home/u/notes.txt", localPath: "/local/out.txt", serviceName: "Download" },
    ]);
  });

  it("renames through the name dialog, which stays open until the page closes it", async () => {
    const editFolder = vi.fn();
    renderBrowser({ editFolder });
    const card = screen.getAllByTestId("file-card")[1];
    fireEvent.click(within(card).getByRole("button", { name: "Rename" }));
    const input = (await screen.findByPlaceholderText("Name")) as HTMLInputElement;
    expect(screen.getByText("Rename Item")).toBeTruthy();
    expect(input.value).toBe("notes.txt");
    fireEvent.change(input, { target: { value: "" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "OK" }));
    });
    expect(await screen.findByText("Please input a name!")).toBeTruthy();
    expect(editFolder).not.toHaveBeenCalled();
    fireEvent.change(input, { target: { value: "it's new" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "OK" }));
    });
    await vi.waitFor(() => expect(editFolder).toHaveBeenCalledWith("notes.txt", "it's new", expect.any(Function)), WAIT);
    expect(screen.getByPlaceholderText("Name")).toBeTruthy();
  });

  it("the name dialog opens with the item's name for Rename and empty for Add Folder, every time", async () => {
    const addFolder = vi.fn();
    renderBrowser({ addFolder, editFolder: vi.fn() });
    const field = () => screen.getByPlaceholderText("Name") as HTMLInputElement;
    const cancel = async () => {
      await act(async () => {
        fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
      });
      await vi.waitFor(() => expect(document.querySelector(".ant-modal-wrap")?.getAttribute("style") ?? "display: none").toContain("display: none"), WAIT);
    };
    const rename = async (index: number) => {
      fireEvent.click(within(screen.getAllByTestId("file-card")[index]).getByRole("button", { name: "Rename" }));
      await screen.findByPlaceholderText("Name");
    };
    const add = async () => {
      fireEvent.click(screen.getByRole("button", { name: /Add Folder/ }));
      await screen.findByPlaceholderText("Name");
    };

    await rename(1);
    expect(field().value).toBe("notes.txt");
    fireEvent.change(field(), { target: { value: "notes.txt.bak" } });
    await cancel();
    await add();
    expect(field().value).toBe("");
    fireEvent.change(field(), { target: { value: "x" } });
    await cancel();
    await rename(0);
    expect(field().value).toBe("src");
    await cancel();
    await rename(1);
    expect(field().value).toBe("notes.txt");
    await cancel();
    await add();
    expect(field().value).toBe("");
    fireEvent.change(field(), { target: { value: "x" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "OK" }));
    });
    await vi.waitFor(() => expect(addFolder).toHaveBeenCalledWith("x", expect.any(Function)), WAIT);
  });

  it("copies through the file-manager shell and refreshes on a 0 status only", () => {
    const { props, shell } = renderBrowser();
    const card = screen.getAllByTestId("file-card")[0];
    fireEvent.click(within(card).getByRole("button", { name: "Copy" }));
    const run = vi.mocked(shell.runRowCommand).mock.calls[0][0];
    expect(run.command).toMatch(/^cp -r '\/home\/u\/src' '\/home\/u\/src_copy'; echo "COPY_SUCCESS:\$\?:[0-9a-f]+"\n$/);
    const token = /:([0-9a-f]+)"/.exec(run.command)![1];
    const chunk = (text: string) => run.rowOutput!({ output: text, raw: text, sessionKey: "file-manager" }, null);
    act(() => chunk(run.command.replace("\n", "\r\n")));
    expect(props.onRefresh).not.toHaveBeenCalled();
    act(() => chunk(`COPY_SUCCESS:0:${token}\r\n$ `));
    expect(props.onRefresh).toHaveBeenCalledTimes(1);
  });
});
