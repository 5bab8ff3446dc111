// Puts the assistant beside the console's terminal. The Console calls
// `useConsoleAgent` and places `toggle` in its heading, `terminalStyle` on the
// terminal's box and `side` after it inside the row whose ref it passes.

import { useCallback, useEffect, useRef, useState, type CSSProperties, type MutableRefObject, type ReactNode, type RefObject } from "react";
import { Button, Tooltip } from "antd";
import { RobotOutlined } from "@ant-design/icons";
import { commands } from "../platform";
import { MAIN_SESSION_ID } from "../socket/socketService";
import { useWorkspaceContext } from "../layouts/workspaceContext";
import { AIAgentPanel } from "./AIAgentPanel";
import { gatherServerContext, INITIAL_PANEL_WIDTH, nextPanelWidth, runAgentCommand, type RemoteExec } from "./consoleAgent";
import type { ServerContext } from "./types";

export interface ConsoleAgentOptions {
  rowRef: RefObject<HTMLElement | null>;
  termRef: RefObject<{ write(data: string): void } | null>;
  historyRef: MutableRefObject<string>;
}

export interface ConsoleAgent {
  open: boolean;
  toggle: ReactNode;
  terminalStyle: CSSProperties;
  side: ReactNode;
}

const exec: RemoteExec = (command) => commands.ssh_execute_command({ sessionId: MAIN_SESSION_ID, command });

export function useConsoleAgent({ rowRef, termRef, historyRef }: ConsoleAgentOptions): ConsoleAgent {
  const { id, connectionStatus } = useWorkspaceContext();
  const [open, setOpen] = useState(false);
  const [running, setRunning] = useState(false);
  const [width, setWidth] = useState(INITIAL_PANEL_WIDTH);
  const [serverContext, setServerContext] = useState<ServerContext | null>(null);
  const dragging = useRef(false);

  useEffect(() => {
    if (!open || connectionStatus !== "connected") return;
    void gatherServerContext(exec, historyRef.current).then(setServerContext);
  }, [open, connectionStatus, id, historyRef]);

  useEffect(() => {
    const move = (e: MouseEvent) => {
      const row = rowRef.current;
      if (!dragging.current || !row) return;
      const rect = row.getBoundingClientRect();
      setWidth((w) => nextPanelWidth(rect, e.clientX, w));
    };
    const up = () => (dragging.current = false);
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
  }, [rowRef]);

  const runCommand = useCallback(
    (command: string) =>
      runAgentCommand(command, {
        exec,
        write: (data) => termRef.current?.write(data),
        getHistory: () => historyRef.current,
        setHistory: (h) => (historyRef.current = h),
      }),
    [termRef, historyRef],
  );

  const toggle = (
    <Tooltip title={open ? "Close AI Assistant" : "Open AI Assistant"}>
      <Button
        size="small"
        icon={<RobotOutlined />}
        title={open ? "Close AI" : "Open AI"}
        disabled={running}
        style={open ? { color: "#35b729", borderColor: "#35b729" } : undefined}
        onClick={() => setOpen((o) => !o)}
      >
        AI Assistant
      </Button>
    </Tooltip>
  );

  const terminalStyle: CSSProperties = {
    width: open ? `calc(100% - ${width}px - 8px)` : "100%",
    transition: "width 100ms linear",
  };

  const side = open ? (
    <>
      <div
        title="Drag to resize"
        data-testid="ai-divider"
        style={{ width: 6, cursor: "col-resize", flexShrink: 0 }}
        className="tw-rounded tw-bg-white/10"
        onMouseDown={(e) => {
          e.preventDefault();
          dragging.current = true;
        }}
      />
      <div style={{ width, flexShrink: 0 }} className="tw-h-full">
        <AIAgentPanel
          runCommand={runCommand}
          onRunningChange={setRunning}
          onClose={() => setOpen(false)}
          serverContext={serverContext}
          instanceId={id}
        />
      </div>
    </>
  ) : null;

  return { open, toggle, terminalStyle, side };
}
