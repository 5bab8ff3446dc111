// The "Console" tab: opens the shell "terminal" once the server is connected,
// at the terminal's own grid, writes its output into the terminal widget and
// keeps a short history of it. A shell that fails is opened again after a
// back-off.

import { useCallback, useEffect, useRef, useState } from "react";
import { CodeOutlined } from "@ant-design/icons";
import { useConsoleAgent } from "../ai/ConsoleAgent";
import { invokeCommand, useShell, useWorkspaceContext, type ShellChunk } from "../frame";
import { ReopenBackoff, appendHistory } from "./consoleRules";
import { TERMINAL_SESSION, TerminalPanel } from "./TerminalPanel";
import type { TerminalWrap } from "./terminalWrap";

const FOCUS_DELAY_MS = 100;

export interface ConsoleProps {
  isActive: boolean;
}

export function Console({ isActive }: ConsoleProps) {
  const { connectionStatus, connection } = useWorkspaceContext();
  const shell = useShell();
  const { openKeyShell, closeKeyShell } = shell;
  const [reset, setReset] = useState(false);
  const termRef = useRef<TerminalWrap | null>(null);
  const rowRef = useRef<HTMLDivElement>(null);
  const openedRef = useRef(false);
  const historyRef = useRef("");
  const backoff = useRef(new ReopenBackoff());
  const reopenTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hasConnection = useRef(false);
  hasConnection.current = connection !== null;
  // The grid the shell was last opened or resized to.
  const shellGrid = useRef<{ cols: number; rows: number } | null>(null);
  const agent = useConsoleAgent({ rowRef, termRef, historyRef });

  const sendResize = useCallback((cols: number, rows: number, note: string) => {
    if (shellGrid.current && shellGrid.current.cols === cols && shellGrid.current.rows === rows) return;
    if (shellGrid.current) shellGrid.current = { cols, rows };
    invokeCommand("ssh_resize", { sessionId: TERMINAL_SESSION, cols, rows }).catch((e) => console.warn(note, e));
  }, []);

  useEffect(() => {
    if (connectionStatus === "connected" && !openedRef.current) {
      openedRef.current = true;
      // The shell starts at the grid the terminal shows: every later resize
      // makes it redraw its prompt, and a redraw of the first prompt leaves
      // broken fragments of it on the screen.
      const wrap = termRef.current;
      wrap?.fitToContainer();
      const grid = wrap ? { ...wrap.size } : undefined;
      shellGrid.current = null;
      openKeyShell({
        sessionKey: TERMINAL_SESSION,
        size: grid,
        onConnected: () => {
          console.log("[Console] Interactive shell connected.");
          backoff.current.reset();
          shellGrid.current = grid ?? null;
          // Only a grid that changed while the shell was opening is sent.
          const now = termRef.current;
          if (now && hasConnection.current) sendResize(now.size.cols, now.size.rows, "Resize failed:");
          setTimeout(() => termRef.current?.focus(), FOCUS_DELAY_MS);
        },
        onRowOutput: (chunk: ShellChunk) => {
          if (chunk.output) termRef.current?.write(chunk.output);
          if (chunk.raw) historyRef.current = appendHistory(historyRef.current, chunk.raw);
        },
        onError: (payload: unknown) => {
          console.error("[Console] Shell Error:", payload);
          openedRef.current = false;
          const delay = backoff.current.nextDelay();
          if (reopenTimer.current) clearTimeout(reopenTimer.current);
          reopenTimer.current = setTimeout(() => {
            reopenTimer.current = null;
            setReset((r) => !r);
          }, delay);
        },
      });
    }
    return () => {
      if (openedRef.current) {
        openedRef.current = false;
        closeKeyShell(TERMINAL_SESSION);
      }
    };
  }, [reset, connectionStatus, openKeyShell, closeKeyShell, sendResize]);

  useEffect(
    () => () => {
      if (reopenTimer.current) clearTimeout(reopenTimer.current);
    },
    [],
  );

  const onResize = useCallback(
    ({ cols, rows }: { cols: number; rows: number }) => sendResize(cols, rows, "Resize failed:"),
    [sendResize],
  );

  return (
    <div className="tw-flex tw-flex-col tw-gap-2" data-testid="console">
      <div className="tw-flex tw-items-center tw-gap-2">
        <CodeOutlined style={{ color: "#35b729", fontSize: 20 }} />
        <h3 className="tw-m-0 tw-text-lg tw-font-semibold" style={{ color: "#35b729" }}>
          Console
        </h3>
        {agent.toggle}
      </div>
      <div ref={rowRef} className="tw-flex tw-h-[calc(100vh-120px)] tw-gap-2 tw-overflow-hidden">
        <div className="tw-h-full" style={agent.terminalStyle}>
          <div className="tw-h-full tw-rounded-xl tw-p-4" style={{ background: "#1e1e1e" }}>
            <TerminalPanel
              consoleShell={shell}
              reset={reset}
              setReset={setReset}
              parentTerm={termRef}
              aiActive={agent.open}
              isActive={isActive}
              onResize={onResize}
            />
          </div>
        </div>
        {agent.side}
      </div>
    </div>
  );
}
