// Window-wide subscriptions of the file browser: transfer outcomes from the
// page bridge, files dropped on the window, and Backspace for "up one level".

import { useEffect, useRef } from "react";
import { listenDragDrop, type SocketFacade } from "../../../frame";
import { backspaceGoesUp } from "./fileView";
import type { TransferOutcome } from "./transfers";

export function useTransferOutcome(socket: SocketFacade | undefined, onOutcome: (o: TransferOutcome) => void) {
  const handler = useRef(onOutcome);
  handler.current = onOutcome;
  useEffect(() => {
    if (!socket) return;
    const complete = () => handler.current({ kind: "complete" });
    const failed = (text: unknown) => handler.current({ kind: "error", text: String(text ?? "") });
    socket.on("deployment-complete", complete);
    socket.on("deployment-error", failed);
    return () => {
      socket.off("deployment-complete", complete);
      socket.off("deployment-error", failed);
    };
  }, [socket]);
}

export interface DropHandlers {
  setDragOver: (on: boolean) => void;
  onDropPaths: (paths: string[]) => void;
}

/** Files dragged from the desktop: the window's drag events carry their local paths. */
export function useDropUpload(enabled: boolean, handlers: DropHandlers) {
  const h = useRef(handlers);
  h.current = handlers;
  const active = useRef(enabled);
  active.current = enabled;
  useEffect(() => {
    let stop: (() => void) | null = null;
    let gone = false;
    listenDragDrop({
      onEnter: () => active.current && h.current.setDragOver(true),
      onLeave: () => h.current.setDragOver(false),
      onDrop: (p) => {
        h.current.setDragOver(false);
        if (active.current && p?.paths?.length) h.current.onDropPaths(p.paths);
      },
    })
      .then((unlisten) => (gone ? unlisten() : (stop = unlisten)))
      .catch((e) => console.warn("[FileManager] Drag and drop unavailable:", e));
    // The page must never act on a drop itself (the web view would open the file).
    const block = (e: DragEvent) => e.preventDefault();
    window.addEventListener("dragover", block);
    window.addEventListener("drop", block);
    return () => {
      gone = true;
      stop?.();
      window.removeEventListener("dragover", block);
      window.removeEventListener("drop", block);
    };
  }, []);
}

export function useBackspaceUp(enabled: boolean, dialogOpen: boolean, goUp: () => void) {
  const state = useRef({ enabled, dialogOpen, goUp });
  state.current = { enabled, dialogOpen, goUp };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const s = state.current;
      if (!s.enabled || !backspaceGoesUp(e, s.dialogOpen)) return;
      e.preventDefault();
      s.goUp();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
