// The terminal widget: an xterm bound to the shell "terminal". Typing and
// pasting go out as ssh_write to "terminal" whatever shell state the owner
// shows, so the deployment wizard's log pane types into the console's shell.

import { useEffect, useRef, useState, type MutableRefObject } from "react";
import { Alert, Button } from "antd";
import { invokeCommand, toast } from "../frame";
import { TerminalContextMenu, type MenuAction } from "./TerminalContextMenu";
import { TerminalSearch } from "./TerminalSearch";
import { TerminalWrap } from "./terminalWrap";

export const TERMINAL_SESSION = "terminal";
const REFIT_DELAY_MS = 100;

export interface ShellState {
  isLoading: boolean;
  isConnected: boolean;
  isClosed: boolean;
}

export interface TerminalPanelProps {
  consoleShell: ShellState;
  reset: boolean;
  setReset: (next: boolean | ((prev: boolean) => boolean)) => void;
  parentTerm?: MutableRefObject<TerminalWrap | null>;
  aiActive?: boolean;
  isActive?: boolean;
  onResize?: (size: { cols: number; rows: number }) => void;
}

export function TerminalPanel({ consoleShell, reset, setReset, parentTerm, aiActive, isActive, onResize }: TerminalPanelProps) {
  const ownTerm = useRef<TerminalWrap | null>(null);
  const termRef = parentTerm ?? ownTerm;
  const outerRef = useRef<HTMLDivElement>(null);
  const hostRef = useRef<HTMLDivElement>(null);
  const onResizeRef = useRef(onResize);
  onResizeRef.current = onResize;
  const [searchShown, setSearchShown] = useState(false);
  const [menu, setMenu] = useState({ visible: false, x: 0, y: 0 });

  // Build on mount and on every flip of `reset`; the clean-up undoes every step.
  useEffect(() => {
    const host = hostRef.current;
    const outer = outerRef.current;
    if (!host || !outer) return;
    const wrap = new TerminalWrap(host);
    termRef.current = wrap;
    wrap.fitToContainer();
    wrap.focus();
    if (onResizeRef.current) {
      wrap.onResize((size) => onResizeRef.current?.(size));
      onResizeRef.current(wrap.size);
    }
    const onWheel = (e: WheelEvent) => {
      const { atTop, atBottom } = wrap.scrollEdges();
      if ((atTop && e.deltaY < 0) || (atBottom && e.deltaY > 0)) window.scrollBy(0, e.deltaY);
    };
    host.addEventListener("wheel", onWheel, { capture: true, passive: true });
    const observer = new ResizeObserver(() => wrap.fitToContainer());
    observer.observe(outer);
    wrap.onData((data) => {
      invokeCommand("ssh_write", { sessionId: TERMINAL_SESSION, data }).catch((e) => console.warn("ssh_write failed:", e));
    });
    return () => {
      host.removeEventListener("wheel", onWheel, { capture: true });
      observer.disconnect();
      wrap.dispose();
      if (termRef.current === wrap) termRef.current = null;
    };
  }, [reset, termRef]);

  // Ctrl+F / Cmd+F anywhere in the window. Taken in the capture phase: the
  // terminal would otherwise consume it (and send ^F to the shell).
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && (e.key === "f" || e.key === "F")) {
        e.preventDefault();
        e.stopPropagation();
        setSearchShown((s) => !s);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  // Refit once the layout settles (the AI panel's width change lasts 100 ms).
  useEffect(() => {
    const timer = setTimeout(() => termRef.current?.fitToContainer(), REFIT_DELAY_MS);
    return () => clearTimeout(timer);
  }, [aiActive, isActive, termRef]);

  useEffect(() => {
    if (!menu.visible) return;
    const hide = () => setMenu((m) => ({ ...m, visible: false }));
    window.addEventListener("click", hide);
    return () => window.removeEventListener("click", hide);
  }, [menu.visible]);

  const onMenu = async (action: MenuAction) => {
    setMenu((m) => ({ ...m, visible: false }));
    const wrap = termRef.current;
    if (!wrap) return;
    try {
      if (action === "copy") {
        const text = wrap.selection();
        if (!text) return;
        await navigator.clipboard.writeText(text);
        toast.success("Copied");
      } else if (action === "paste") {
        const text = await navigator.clipboard.readText();
        if (text) wrap.paste(text);
      } else if (action === "clear") {
        wrap.clear();
      } else {
        setReset((r) => !r);
      }
    } catch (e) {
      console.warn("[TerminalPanel] Clipboard failed:", e);
    }
  };

  const disconnected = consoleShell.isClosed || (!consoleShell.isLoading && !consoleShell.isConnected);

  return (
    <div ref={outerRef} className="tw-relative tw-h-full tw-w-full tw-overflow-hidden" data-testid="terminal-panel">
      <div
        ref={hostRef}
        className="terminal-scroll tw-h-full tw-w-full"
        onContextMenu={(e) => {
          e.preventDefault();
          setMenu({ visible: true, x: e.clientX, y: e.clientY });
        }}
      />
      {searchShown && (
        <TerminalSearch onSearch={(text) => termRef.current?.findNext(text)} onClose={() => setSearchShown(false)} />
      )}
      {menu.visible && <TerminalContextMenu x={menu.x} y={menu.y} onAction={(a) => void onMenu(a)} />}
      {disconnected && (
        <div className="tw-absolute tw-bottom-3 tw-left-3 tw-z-10">
          <Alert
            type="warning"
            showIcon
            message="Disconnected"
            action={
              <Button size="small" type="primary" loading={consoleShell.isLoading} onClick={() => setReset((r) => !r)}>
                Reconnect
              </Button>
            }
          />
        </div>
      )}
    </div>
  );
}
