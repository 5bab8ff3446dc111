// The assistant beside the console: settings, conversation, and the bottom bar.
// The run itself lives in `AgentLoop`; this component wires it to the socket,
// the local store, toasts and the router.

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useNavigate } from "react-router-dom";
import toast from "react-hot-toast";
import { Button, Input, InputNumber, Select, Switch, Tooltip } from "antd";
import { CloseOutlined, DeleteOutlined, DownloadOutlined, SendOutlined, StopOutlined } from "@ant-design/icons";
import { Virtuoso, type VirtuosoHandle } from "react-virtuoso";
import { getSocket } from "../socket/socketService";
import { openDatabase, useIndexedDB } from "../store/useIndexedDB";
import { DB_NAME, DB_SCHEMA, DB_VERSION } from "../store/schema";
import { AgentLoop } from "./agentLoop";
import { restoreHistory } from "./agentLoop";
import { DEFAULT_MAX_ITERATIONS, exportFileName, followsEnd, parseMaxIterations } from "./chatFormat";
import { AgentTypingIndicator, MessageView, NotConfigured, StatusTag, Suggestions } from "./ChatViews";
import { migrateCredentials, readApiKey } from "./credentials";
import { AI_CHAT_HISTORY_STORE, AI_CREDENTIALS_STORE, type AgentMessage, type AICredential, type ChatHistoryRecord, type ServerContext } from "./types";
import { downloadText } from "../components/downloadText";

const SAVE_DELAY_MS = 2000;
const REPLY_EVENTS = ["ai:status", "ai:message", "ai:require_command", "ai:complete", "ai:error"];

export interface AIAgentPanelProps {
  runCommand: (command: string) => Promise<string>;
  onRunningChange?: (running: boolean) => void;
  onClose: () => void;
  serverContext?: ServerContext | null;
  instanceId: string | number | null | undefined;
}

interface ListContext {
  status: string;
  iteration: number;
  maxIterations: number;
}

function Footer({ context }: { context?: ListContext }) {
  if (!context) return null;
  return <AgentTypingIndicator status={context.status} iteration={context.iteration} maxIterations={context.maxIterations} />;
}


function writeOnce(store: string, record: unknown): void {
  openDatabase(DB_NAME, DB_VERSION, DB_SCHEMA)
    .then(
      (db) =>
        new Promise<void>((resolve, reject) => {
          const tx = db.transaction(store, "readwrite");
          tx.objectStore(store).put(record);
          tx.oncomplete = () => resolve();
          tx.onerror = () => reject(tx.error);
        }).finally(() => db.close()),
    )
    .catch((e) => console.error("Failed to save chat history:", e));
}

export function AIAgentPanel(props: AIAgentPanelProps) {
  const { instanceId, onRunningChange, onClose } = props;
  const navigate = useNavigate();
  const db = useIndexedDB(DB_NAME, DB_VERSION, DB_SCHEMA);
  const { isLoading, getAll, getByKey, put, remove } = db;
  const propsRef = useRef(props);
  propsRef.current = props;
  const loopRef = useRef<AgentLoop | null>(null);
  if (!loopRef.current) {
    loopRef.current = new AgentLoop({
      emit: (name, payload) => getSocket().emit(name, payload),
      runCommand: (command) => propsRef.current.runCommand(command),
      readKey: readApiKey,
      toastError: (text) => toast.error(text),
      toastWarning: (text, icon) => toast(text, { icon }),
    });
  }
  const loop = loopRef.current;
  const snap = useSyncExternalStore(loop.subscribe, loop.getSnapshot);
  const [credentials, setCredentials] = useState<AICredential[]>([]);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [maxIterations, setMaxIterations] = useState(DEFAULT_MAX_ITERATIONS);
  const [autoRun, setAutoRun] = useState(false);
  const [input, setInput] = useState("");
  const listRef = useRef<VirtuosoHandle>(null);
  const pendingSave = useRef<ChatHistoryRecord | null>(null);
  const historyReady = useRef(false);

  const credential = credentials.find((c) => c.id === selectedId) ?? null;
  loop.settings = { credential, maxIterations, autoRun, serverContext: props.serverContext ?? null };

  useEffect(() => {
    const socket = getSocket();
    const handlers = REPLY_EVENTS.map((name) => [name, (p: Record<string, unknown>) => loop.handleEvent(name, p)] as const);
    for (const [name, fn] of handlers) socket.on(name, fn);
    return () => {
      for (const [name, fn] of handlers) socket.off(name, fn);
      loop.stop();
    };
  }, [loop]);

  useEffect(() => {
    onRunningChange?.(snap.running);
  }, [snap.running, onRunningChange]);

  useEffect(() => {
    if (isLoading) return;
    getAll<AICredential>(AI_CREDENTIALS_STORE)
      .then((rows) => migrateCredentials({ put, remove }, rows))
      .then((list) => {
        const sorted = [...list].sort((a, b) => a.id - b.id);
        setCredentials(sorted);
        setSelectedId(sorted.length > 0 ? sorted[0].id : null);
      })
      .catch((e) => console.error("Failed to load AI credentials:", e));
  }, [isLoading, getAll, put, remove]);

  useEffect(() => {
    if (isLoading || instanceId === null || instanceId === undefined) return;
    historyReady.current = false;
    getByKey<ChatHistoryRecord>(AI_CHAT_HISTORY_STORE, instanceId)
      .then((record) => {
        const saved = record && Array.isArray(record.messages) ? record.messages : [];
        loop.setMessages(saved.length > 0 ? restoreHistory(saved, Date.now()) : []);
      })
      .catch((e) => console.error("Failed to load chat history:", e))
      .finally(() => (historyReady.current = true));
  }, [isLoading, instanceId, getByKey, loop]);

  const saveNow = useCallback(() => {
    const record = pendingSave.current;
    pendingSave.current = null;
    if (record) put(AI_CHAT_HISTORY_STORE, record).catch((e) => console.error("Failed to save chat history:", e));
  }, [put]);

  useEffect(() => {
    if (isLoading || instanceId === null || instanceId === undefined || snap.messages.length === 0) return;
    if (!historyReady.current) return;
    pendingSave.current = { instanceId: instanceId as string, messages: snap.messages, updatedAt: 0 };
    const timer = setTimeout(() => {
      if (pendingSave.current) pendingSave.current.updatedAt = Date.now();
      saveNow();
    }, SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [snap.messages, isLoading, instanceId, saveNow]);

  // A save still waiting when the panel closes is written at once, on a
  // connection of its own: the hook's closes with the panel.
  useEffect(
    () => () => {
      const record = pendingSave.current;
      pendingSave.current = null;
      if (record) writeOnce(AI_CHAT_HISTORY_STORE, { ...record, updatedAt: Date.now() });
    },
    [],
  );

  // The list keeps to its end: entries measure their real height only after
  // they are laid out (a stored conversation mounts all at once), so a scroll
  // asked for at a change can stop short of the end; each growth of the list
  // then scrolls again. A scroll back up by the user leaves the list there.
  const followEnd = useRef(true);
  const scrollToEnd = useCallback((behavior: "auto" | "smooth") => {
    followEnd.current = true;
    listRef.current?.scrollToIndex({ index: "LAST", align: "end", behavior });
  }, []);
  const untrackScroller = useRef<(() => void) | null>(null);
  const trackScroller = useCallback((el: HTMLElement | Window | null) => {
    untrackScroller.current?.();
    untrackScroller.current = null;
    if (!(el instanceof HTMLElement)) return;
    let lastTop = el.scrollTop;
    const onScroll = () => {
      followEnd.current = followsEnd(followEnd.current, lastTop, { top: el.scrollTop, height: el.scrollHeight, viewport: el.clientHeight });
      lastTop = el.scrollTop;
    };
    el.addEventListener("scroll", onScroll, { passive: true });
    untrackScroller.current = () => el.removeEventListener("scroll", onScroll);
  }, []);
  useEffect(() => {
    if (snap.messages.length === 0) return;
    scrollToEnd(snap.running ? "auto" : "smooth");
  }, [snap.messages, snap.status, snap.running, scrollToEnd]);

  const send = () => {
    if (!credential || !input.trim() || snap.running) return;
    setInput("");
    void loop.sendPrompt(input);
  };

  const onNew = () => {
    loop.reset();
    pendingSave.current = null;
    if (instanceId !== null && instanceId !== undefined) {
      remove(AI_CHAT_HISTORY_STORE, instanceId).catch((e) => console.error("Failed to clear messages from IndexedDB", e));
    }
  };

  const onExport = () => {
    try {
      const meta = {
        ts: new Date().toISOString(),
        provider: credential?.provider,
        model: credential?.model,
        maxIterations,
        iterationsUsed: snap.iteration,
        status: snap.status,
      };
      downloadText(exportFileName(new Date()), JSON.stringify({ meta, messages: snap.messages }, null, 2), "application/json");
    } catch {
      // An export that fails is dropped silently.
    }
  };

  const context = useMemo<ListContext>(
    () => ({ status: snap.status, iteration: snap.iteration, maxIterations }),
    [snap.status, snap.iteration, maxIterations],
  );
  const hasCredentials = credentials.length > 0;

  return (
    <div className="tw-flex tw-h-full tw-flex-col tw-rounded-xl tw-border tw-border-white/10 tw-bg-[#0b0f14]" data-testid="ai-agent-panel">
      <div className="tw-min-h-0 tw-flex-1">
        {!hasCredentials ? (
          <NotConfigured onAdd={() => navigate("/ai-keys")} />
        ) : snap.messages.length === 0 ? (
          <Suggestions onPick={setInput} />
        ) : (
          <Virtuoso<AgentMessage, ListContext>
            ref={listRef}
            style={{ height: "100%" }}
            data={snap.messages}
            initialTopMostItemIndex={{ index: "LAST", align: "end" }}
            scrollerRef={trackScroller}
            totalListHeightChanged={() => followEnd.current && scrollToEnd("auto")}
            context={context}
            components={{ Footer }}
            itemContent={(_i, m) => (
              <div className="tw-px-3 tw-py-2">
                <MessageView message={m} onRun={(ts) => void loop.confirm(ts)} onCancel={(ts) => loop.cancel(ts)} />
              </div>
            )}
          />
        )}
      </div>
      <div className="tw-flex tw-flex-col tw-gap-2 tw-border-t tw-border-white/10 tw-p-2">
        <div className="tw-flex tw-items-center tw-justify-between">
          <div className="tw-flex tw-gap-1">
            <Button size="small" icon={<DeleteOutlined />} disabled={snap.running} onClick={onNew}>
              New
            </Button>
            <Button size="small" icon={<DownloadOutlined />} disabled={snap.messages.length === 0} onClick={onExport}>
              Export
            </Button>
          </div>
          <div className="tw-flex tw-items-center tw-gap-1">
            <StatusTag status={snap.status} />
            {snap.running ? (
              <Button size="small" danger type="primary" icon={<StopOutlined />} onClick={() => loop.stop()} aria-label="Stop" />
            ) : (
              <Button size="small" icon={<CloseOutlined />} onClick={onClose} aria-label="Close" />
            )}
          </div>
        </div>
        <div className="tw-flex tw-items-end tw-gap-2">
          <Input.TextArea
            value={input}
            onChange={(e) => setInput(e.target.value)}
            autoSize={{ minRows: 1, maxRows: 5 }}
            placeholder="Ask anything or request a task..."
            disabled={snap.running || !hasCredentials}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.shiftKey) {
                e.preventDefault();
                send();
              }
            }}
          />
          <Button
            shape="circle"
            type="primary"
            icon={<SendOutlined />}
            aria-label="Send"
            disabled={snap.running || !input.trim() || !hasCredentials}
            onClick={send}
          />
        </div>
        <div className="tw-flex tw-items-center tw-justify-between tw-gap-2">
          <div className="tw-flex tw-items-center tw-gap-2">
            <Select
              style={{ width: 140 }}
              size="small"
              placeholder="Select AI"
              value={selectedId ?? undefined}
              disabled={snap.running || !hasCredentials}
              options={credentials.map((c) => ({ label: c.name, value: c.id }))}
              onChange={(id: number) => setSelectedId(id)}
            />
            <Tooltip title="Max Iterations (AI thinking steps)">
              <InputNumber
                size="small"
                min={1}
                value={maxIterations}
                disabled={snap.running}
                style={{ width: 70 }}
                onChange={(v) => setMaxIterations(parseMaxIterations(v))}
              />
            </Tooltip>
          </div>
          <Tooltip title="Auto-Run: Skip command confirmation prompts">
            <span className="tw-flex tw-items-center tw-gap-1 tw-text-xs">
              <Switch size="small" checked={autoRun} disabled={snap.running} onChange={setAutoRun} />
              Auto-Run
            </span>
          </Tooltip>
        </div>
      </div>
    </div>
  );
}
