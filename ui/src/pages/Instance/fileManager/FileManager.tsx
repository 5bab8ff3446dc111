// The file browser: one server folder as a grid of cards. The workspace page
// owns listing and file operations and passes them in; every handler but
// `files`, `loading`, `onRefresh` and `currentPath` is optional, and an action
// without its handler does nothing: it opens no dialog that could not finish.
// Transfers need the shell's socket, so without a shell they do nothing too.

import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { App } from "antd";
import { CloudUploadOutlined } from "@ant-design/icons";
import { openDialog, saveDialog, type ShellBinding, type ShellChunk } from "../../../frame";
import { ApplicationForm } from "../../../tools/deploy/ApplicationForm";
import { folderPrefix, parentFolder } from "../remotePaths";
import type { FileItem } from "../types";
import { FileContextMenu, type FileMenuAction } from "./FileContextMenu";
import { FileGrid } from "./FileGrid";
import { FileToolbar } from "./FileToolbar";
import { NameDialog, type NameDialogMode } from "./NameDialog";
import { isFolder, isZipName, visibleItems } from "./fileView";
import { TransferWatch, copyRequest, runUploadBatch } from "./transfers";
import { useBackspaceUp, useDropUpload, useTransferOutcome } from "./useBrowserEvents";

export interface FileManagerProps {
  files: FileItem[];
  loading: boolean;
  fileLoading?: boolean;
  currentPath?: string | null;
  fileManagerShell?: ShellBinding;
  onRefresh: () => void;
  handleChangeFolder?: (item: { name: string }) => void;
  addFolder?: (name: string, close: () => void) => void;
  editFolder?: (oldName: string, newName: string, close: () => void) => void;
  deleteFolder?: (item: FileItem) => void;
  onExpand?: (item: FileItem) => Promise<void> | void;
  onUpload?: () => void;
  /** False while another tab of the page shows: drops and Backspace are then ignored. */
  isActive?: boolean;
}

const FILE_OP = "file-op";

export function FileManager(props: FileManagerProps) {
  const { files, loading, fileLoading = false, fileManagerShell, onRefresh, isActive = true } = props;
  const shown = props.currentPath || "/root";
  const { message, modal } = App.useApp();
  const [showHidden, setShowHidden] = useState(false);
  const [showFiles, setShowFiles] = useState(true);
  const [search, setSearch] = useState("");
  const deferredSearch = useDeferredValue(search);
  const [dialog, setDialog] = useState<{ mode: NameDialogMode; item: FileItem | null } | null>(null);
  // Each opening of the name dialog gets a form of its own: a kept form would
  // show what the previous opening left in its field.
  const [dialogOpening, setDialogOpening] = useState(0);
  const openNameDialog = (mode: NameDialogMode, item: FileItem | null) => {
    setDialogOpening((n) => n + 1);
    setDialog({ mode, item });
  };
  const [menu, setMenu] = useState<{ x: number; y: number; item: FileItem } | null>(null);
  const [transferRunning, setTransferRunning] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const [expanding, setExpanding] = useState<string | null>(null);
  const [applicationFormOpen, setApplicationFormOpen] = useState(false);
  const watch = useRef(new TransferWatch());
  const busy = loading || fileLoading;
  const canTransfer = !!fileManagerShell;

  const items = useMemo(
    () => visibleItems(files, { showHidden, showFiles, search: deferredSearch }),
    [files, showHidden, showFiles, deferredSearch],
  );

  const openItem = useCallback(
    (item: { name: string }) => {
      if (busy) return;
      props.handleChangeFolder?.(item);
    },
    [busy, props.handleChangeFolder],
  );

  const goUp = useCallback(() => {
    if (shown === "/") return;
    const parent = parentFolder(shown);
    console.log(`[FileManager] Up Level: Current "${shown}" -> Parent "${parent}"`);
    openItem({ name: parent });
  }, [shown, openItem]);

  const startTransfer = () => {
    watch.current.start();
    setTransferRunning(true);
  };

  useTransferOutcome(fileManagerShell?.socket, (outcome) => {
    const o = watch.current.settle(outcome);
    if (!o) return;
    setTransferRunning(false);
    if (o.kind === "complete") {
      message.success({ content: "Operation completed successfully", key: FILE_OP });
      onRefresh();
    } else {
      message.error({ content: `Operation failed: ${o.text}`, key: FILE_OP });
    }
  });

  const uploadPaths = useCallback(
    (paths: string[]) => {
      const socket = fileManagerShell?.socket;
      if (!socket || paths.length === 0) return;
      startTransfer();
      runUploadBatch(paths, {
        emitUpload: (localPath) => socket.emit("upload-file", { localPath, currentPath: shown, serviceName: "Upload" }),
        info: (t) => message.info(t),
        progress: (t) => message.loading({ content: t, key: FILE_OP }),
        success: (t) => message.success({ content: t, key: FILE_OP }),
      }).catch((e) => {
        console.error("Upload error:", e);
        message.error({ content: "Upload failed", key: FILE_OP });
      });
    },
    [fileManagerShell, shown, message],
  );

  useDropUpload(isActive && canTransfer, { setDragOver, onDropPaths: uploadPaths });
  useBackspaceUp(isActive, dialog !== null, goUp);

  useEffect(() => {
    if (!menu) return;
    const hide = () => setMenu(null);
    window.addEventListener("click", hide);
    return () => window.removeEventListener("click", hide);
  }, [menu]);

  const chooseAndUpload = async (directory: boolean) => {
    try {
      const title = directory ? "Select folder to upload" : "Select files to upload";
      const chosen = await openDialog({ multiple: true, directory, title });
      const paths = Array.isArray(chosen) ? chosen : chosen ? [chosen] : [];
      uploadPaths(paths);
    } catch (e) {
      console.error("Upload failed", e);
      message.error("Failed to open upload dialog");
    }
  };
  const onUploadFiles = () => {
    if (props.onUpload) props.onUpload();
    else if (canTransfer) void chooseAndUpload(false);
  };
  const onUploadFolder = () => {
    if (canTransfer) void chooseAndUpload(true);
  };
  const openRename = (item: FileItem) => {
    if (props.editFolder) openNameDialog("rename", item);
  };

  const download = async (item: FileItem) => {
    const socket = fileManagerShell?.socket;
    if (!socket) return;
    const localPath = await saveDialog({ title: "Download File", defaultPath: item.name });
    if (!localPath) return;
    startTransfer();
    message.loading({ content: "Downloading...", key: FILE_OP });
    socket.emit("download-file", { remotePath: folderPrefix(shown) + item.name, localPath, serviceName: "Download" });
  };

  const copy = (item: FileItem) => {
    if (!fileManagerShell) return;
    const { command, reader } = copyRequest(folderPrefix(shown) + item.name, isFolder(item));
    fileManagerShell.runRowCommand({
      command,
      rowOutput: (chunk: ShellChunk) => {
        const status = reader.feed(chunk.output || chunk.raw || "");
        if (status === null) return;
        if (status === 0) {
          message.success(`${item.name} copied successfully`);
          onRefresh();
        } else message.error(`Copy failed with exit code: ${status}`);
      },
    });
  };

  const expand = async (item: FileItem) => {
    if (!props.onExpand) return;
    setExpanding(item.name);
    try {
      await props.onExpand(item);
    } catch (e) {
      console.error("[FileManager] Expand failed:", e);
    } finally {
      setExpanding(null);
    }
  };

  const confirmDelete = (item: FileItem) => {
    if (!props.deleteFolder) return;
    modal.confirm({
      title: `Delete ${item.name}?`,
      content: "This action cannot be undone.",
      okText: "Delete",
      okType: "danger",
      onOk: () => props.deleteFolder?.(item),
    });
  };

  const onMenuAction = (action: FileMenuAction, item: FileItem) => {
    setMenu(null);
    if (action === "download") void download(item);
    else if (action === "copy") copy(item);
    else if (action === "rename") openRename(item);
    else if (action === "delete") confirmDelete(item);
    else void expand(item);
  };

  const submitName = (name: string) => {
    const close = () => setDialog(null);
    if (dialog?.mode === "rename" && dialog.item) props.editFolder?.(dialog.item.name, name, close);
    else if (dialog?.mode === "createFolder") props.addFolder?.(name, close);
  };

  return (
    <div className="tw-flex tw-flex-col tw-gap-4" data-testid="file-manager">
      <FileToolbar
        shownFolder={shown}
        showHidden={showHidden}
        setShowHidden={setShowHidden}
        showFiles={showFiles}
        setShowFiles={setShowFiles}
        search={search}
        setSearch={setSearch}
        itemCount={items.length}
        busy={busy}
        transferRunning={transferRunning}
        canAddApplication={!!fileManagerShell}
        onRefresh={onRefresh}
        onOpenPath={(path) => openItem({ name: path })}
        onUp={goUp}
        onAddFolder={() => props.addFolder && openNameDialog("createFolder", null)}
        onUploadFiles={onUploadFiles}
        onUploadFolder={onUploadFolder}
        onAddApplication={() => setApplicationFormOpen(true)}
      />
      <div className={`tw-relative tw-rounded-xl tw-transition-colors ${dragOver ? "tw-bg-[#35b729]/10" : ""}`}>
        <FileGrid
          items={items}
          busy={busy}
          searching={deferredSearch.trim() !== ""}
          expanding={expanding}
          canExpand={!!props.onExpand}
          onUploadFiles={onUploadFiles}
          onOpen={openItem}
          onContextMenu={(e: MouseEvent, item) => {
            e.preventDefault();
            setMenu({ x: e.clientX, y: e.clientY, item });
          }}
          onRename={openRename}
          onDelete={props.deleteFolder}
          onCopy={copy}
          onDownload={(item) => void download(item)}
          onExpand={(item) => void expand(item)}
        />
        {dragOver && (
          <div className="tw-pointer-events-none tw-absolute tw-inset-0 tw-flex tw-flex-col tw-items-center tw-justify-center tw-gap-2 tw-rounded-xl tw-border-2 tw-border-dashed tw-border-[#35b729]">
            <CloudUploadOutlined style={{ fontSize: 48, color: "#35b729" }} />
            <span className="tw-text-white">Drop files to upload</span>
          </div>
        )}
      </div>
      {menu && (
        <FileContextMenu
          x={menu.x}
          y={menu.y}
          item={menu.item}
          canExpand={!!props.onExpand && isZipName(menu.item.name)}
          onAction={onMenuAction}
        />
      )}
      <NameDialog
        key={dialogOpening}
        open={dialog !== null}
        mode={dialog?.mode ?? "createFolder"}
        initialName={dialog?.mode === "rename" ? dialog.item?.name ?? "" : ""}
        busy={loading}
        onSubmit={submitName}
        onCancel={() => setDialog(null)}
      />
      {fileManagerShell && (
        <ApplicationForm
          visible={applicationFormOpen}
          fileManagerShell={fileManagerShell}
          initialValues={null}
          onCancel={() => setApplicationFormOpen(false)}
          onSubmit={() => {
            setApplicationFormOpen(false);
            onRefresh();
          }}
        />
      )}
    </div>
  );
}
