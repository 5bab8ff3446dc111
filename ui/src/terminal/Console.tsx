// The "Console" tab: opens the shell "terminal" once the server is connected,
// sizes it, writes its output into the terminal widget and keeps a short
// history of it. A shell that fails is opened again after a back-off.

import { useCallback, useEffect, useRef, useState } from "react";
import { CodeOutlined } from "@ant-design/icons";
import { useConsoleAgent } from "../ai/ConsoleAgent";
import { invokeCommand, useShell, useWorkspaceContext, type ShellChunk } from "../frame";
import { ReopenBackoff, appendHistory, shellSizeFor } from "./consoleRules";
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
  const agent = useConsoleAgent({ rowRef, termRef, historyRef });

  const sendResize = useCallback((cols: number, rows: number, note: string) => {
    invokeCommand("ssh_resize", { sessionId: TERMINAL_SESSION, cols, rows }).catch((e) => console.warn(note, e));
  }, []);

  useEffect(() => {
    if (connectionStatus === "connected" && !openedRef.current) {
      openedRef.current = true;
      openKeyShell({
        sessionKey: TERMINAL_SESSION,
        onConnected: () => {
          console.log("[Console] Interactive shell connected.");
          backoff.current.reset();
          const row = rowRef.current;
          if (row && hasConnection.current) {
            const { cols, rows } = shellSizeFor(row.clientWidth, row.clientHeight);
            sendResize(cols, rows, "[Console] Resize failed:");
          }
          setTimeout(() => {
            const wrap = termRef.current;
            if (!wrap) return;
            // The estimate above assumes 9 x 17 px cells; the grid the terminal
            // really shows wins so wrapped lines match the shell's idea of them.
            sendResize(wrap.size.cols, wrap.size.rows, "Resize failed:");
            wrap.focus();
          }, FOCUS_DELAY_MS);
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
