// How the assistant's conversation looks: entries, cards, the typing
// indicator, the status tag and the empty states.

import { Button, Tag } from "antd";
import {
  CheckCircleOutlined, CloseCircleOutlined, InfoCircleOutlined, LoadingOutlined, PlayCircleOutlined, RobotOutlined,
  UserOutlined,
} from "@ant-design/icons";
import type { ReactNode } from "react";
import { classifyCommandRisk, formatDuration } from "./chatFormat";
import { renderMessageContent } from "./MarkdownContent";
import type { AgentMessage, AgentStatus } from "./types";

interface StatusLook {
  text: string;
  color: string;
  icon: ReactNode;
  typing: boolean;
}

const STATUS_LOOK: Record<AgentStatus, StatusLook> = {
  Idle: { text: "Idle", color: "default", icon: null, typing: false },
  Thinking: { text: "Thinking", color: "processing", icon: <LoadingOutlined />, typing: true },
  "Running Command": { text: "Executing", color: "orange", icon: <PlayCircleOutlined />, typing: true },
  "Analyzing Output": { text: "Analyzing", color: "cyan", icon: <LoadingOutlined />, typing: true },
  Completed: { text: "Done", color: "green", icon: <CheckCircleOutlined />, typing: false },
  Error: { text: "Error", color: "red", icon: <CloseCircleOutlined />, typing: false },
  "Max Reached": { text: "Max Iterations", color: "volcano", icon: <CloseCircleOutlined />, typing: false },
};

export function statusLook(status: string): StatusLook {
  return STATUS_LOOK[status as AgentStatus] ?? STATUS_LOOK.Idle;
}

export function StatusTag({ status }: { status: string }) {
  const look = statusLook(status);
  return (
    <Tag color={look.color} icon={look.icon} data-testid="agent-status">
      {look.text}
    </Tag>
  );
}

const RISK_COLORS = {
  red: { border: "rgba(239,68,68,0.6)", bg: "linear-gradient(135deg, rgba(239,68,68,0.18), rgba(239,68,68,0.05))", text: "#f87171" },
  orange: { border: "rgba(249,115,22,0.6)", bg: "linear-gradient(135deg, rgba(249,115,22,0.18), rgba(249,115,22,0.05))", text: "#fb923c" },
  green: { border: "rgba(16,185,129,0.6)", bg: "linear-gradient(135deg, rgba(16,185,129,0.18), rgba(16,185,129,0.05))", text: "#34d399" },
};

export function CommandConfirmationCard(props: { message: AgentMessage; onRun: () => void; onCancel: () => void }) {
  const command = props.message.content ?? "";
  const risk = classifyCommandRisk(command);
  const c = RISK_COLORS[risk.color];
  return (
    <div
      data-testid="confirmation-card"
      className="tw-animate-pulse tw-rounded-xl tw-border tw-p-3"
      style={{ borderColor: c.border, background: c.bg }}
    >
      <div className="tw-flex tw-items-center tw-justify-between tw-gap-2">
        <span className="tw-font-semibold" style={{ color: c.text }}>
          {risk.icon} Action Required
        </span>
        <span className="tw-rounded-full tw-border tw-px-2 tw-text-xs" style={{ borderColor: c.border, color: c.text }}>
          {risk.level}
        </span>
      </div>
      <div className="tw-mt-2 tw-text-xs tw-text-gray-300">The AI wants to run:</div>
      <pre className="tw-mt-1 tw-whitespace-pre-wrap tw-break-all tw-rounded tw-bg-black/40 tw-p-2 tw-text-sm">{command}</pre>
      <div className="tw-mt-2 tw-flex tw-gap-2">
        <Button type="primary" style={{ background: "#10b981" }} onClick={props.onRun}>
          Run Command
        </Button>
        <Button onClick={props.onCancel}>Cancel</Button>
      </div>
    </div>
  );
}

export function CommandExecutionCard({ message }: { message: AgentMessage }) {
  const status = message.status ?? "running";
  const look =
    status === "running"
      ? { color: "#fb923c", icon: <LoadingOutlined />, text: "Executing" }
      : status === "success"
        ? { color: "#34d399", icon: <CheckCircleOutlined />, text: "Completed" }
        : { color: "#f87171", icon: <CloseCircleOutlined />, text: "Failed" };
  const duration =
    status !== "running" && message.completedAt !== undefined
      ? formatDuration(message.completedAt - (message.startedAt ?? message.ts))
      : undefined;
  return (
    <div data-testid="command-card" data-status={status} className="tw-rounded-xl tw-border tw-p-3" style={{ borderColor: look.color }}>
      <div className="tw-flex tw-items-center tw-justify-between">
        <span style={{ color: look.color }}>
          {look.icon} {look.text}
        </span>
        {duration && <span className="tw-rounded tw-bg-white/10 tw-px-2 tw-text-xs" data-testid="duration">{duration}</span>}
      </div>
      <pre className="tw-mt-1 tw-whitespace-pre-wrap tw-break-all tw-text-sm">{message.command}</pre>
      {message.summary && <div className="tw-text-xs tw-text-gray-300">{message.summary}</div>}
    </div>
  );
}

const avatar = (icon: ReactNode, bg: string) => (
  <div className="tw-flex tw-shrink-0 tw-items-center tw-justify-center tw-rounded-full" style={{ width: 32, height: 32, background: bg }}>
    {icon}
  </div>
);

export function AgentTypingIndicator(props: { status: string; iteration: number; maxIterations: number }) {
  const look = statusLook(props.status);
  if (!look.typing) return null;
  return (
    <div className="tw-flex tw-items-center tw-gap-2 tw-px-3 tw-py-2" data-testid="typing-indicator">
      {avatar(<RobotOutlined />, "#1f2937")}
      <span>
        {look.icon} {look.text}...
      </span>
      {props.iteration > 0 && (
        <span className="tw-rounded tw-bg-white/10 tw-px-2 tw-text-xs">{`Step ${props.iteration}/${props.maxIterations}`}</span>
      )}
      <span className="tw-flex tw-gap-1">
        {[0, 150, 300].map((d) => (
          <span key={d} className="tw-h-1.5 tw-w-1.5 tw-animate-bounce tw-rounded-full tw-bg-gray-400" style={{ animationDelay: `${d}ms` }} />
        ))}
      </span>
    </div>
  );
}

export function MessageView(props: { message: AgentMessage; onRun: (ts: number) => void; onCancel: (ts: number) => void }) {
  const m = props.message;
  if (m.type === "context_info") {
    return (
      <div className="tw-rounded-lg tw-border tw-border-blue-500/30 tw-bg-blue-500/10 tw-p-2 tw-text-xs">
        <div className="tw-font-semibold tw-text-blue-300">
          <InfoCircleOutlined /> Server Context Loaded
        </div>
        <div>{m.content}</div>
      </div>
    );
  }
  if (m.type === "command_confirmation") {
    return <CommandConfirmationCard message={m} onRun={() => props.onRun(m.ts)} onCancel={() => props.onCancel(m.ts)} />;
  }
  if (m.type === "command_execution") return <CommandExecutionCard message={m} />;
  if (m.role === "user") {
    return (
      <div className="tw-flex tw-justify-end tw-gap-2">
        <div className="tw-max-w-[85%] tw-rounded-2xl tw-px-3 tw-py-2" style={{ background: "linear-gradient(135deg, #35b729, #2a8f20)" }}>
          {renderMessageContent(m.content ?? "")}
        </div>
        {avatar(<UserOutlined />, "#35b729")}
      </div>
    );
  }
  return (
    <div className="tw-flex tw-gap-2">
      {avatar(<RobotOutlined />, "#1f2937")}
      <div className="tw-min-w-0 tw-max-w-[85%] tw-rounded-2xl tw-border tw-border-white/10 tw-bg-[#111827] tw-px-3 tw-py-2">
        {renderMessageContent(m.content ?? "")}
      </div>
    </div>
  );
}

export const SUGGESTIONS = [
  "Why is my server slow?", "Check memory & CPU usage", "Show recent error logs", "List running services",
  "Check disk space", "Restart a crashed service",
];

export function NotConfigured({ onAdd }: { onAdd: () => void }) {
  return (
    <div className="tw-flex tw-flex-col tw-items-center tw-gap-3 tw-p-6 tw-text-center">
      <RobotOutlined style={{ fontSize: 48 }} />
      <h3 className="tw-m-0">AI Not Configured</h3>
      <p className="tw-m-0 tw-text-gray-400">Add an API key to start communicating with the intelligent assistant.</p>
      <Button type="primary" onClick={onAdd}>
        Add API Key
      </Button>
    </div>
  );
}

export function Suggestions({ onPick }: { onPick: (text: string) => void }) {
  return (
    <div className="tw-flex tw-flex-col tw-items-center tw-gap-3 tw-p-6 tw-text-center">
      <RobotOutlined style={{ fontSize: 40 }} />
      <p className="tw-m-0 tw-text-gray-300">
        Ask me anything about your server. I&apos;ll run commands, analyze results, and solve problems autonomously.
      </p>
      <div className="tw-flex tw-flex-wrap tw-justify-center tw-gap-2">
        {SUGGESTIONS.map((s) => (
          <Button key={s} size="small" onClick={() => onPick(s)}>
            {s}
          </Button>
        ))}
      </div>
    </div>
  );
}
