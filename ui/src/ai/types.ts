// Records of the assistant: conversation entries, server facts, stored history
// and credentials.

export type AgentMessageType = "command_confirmation" | "command_execution" | "context_info";
export type CommandCardStatus = "running" | "success" | "error";

export interface AgentMessage {
  role: "user" | "assistant" | "system";
  /** Absent on command cards. For a confirmation card: the command. */
  content?: string;
  /** Creation time in ms; also the entry's identity. */
  ts: number;
  type?: AgentMessageType;
  status?: CommandCardStatus;
  command?: string;
  startedAt?: number;
  completedAt?: number;
  summary?: string;
}

export interface AgentRequestMessage {
  role: string;
  content: string;
}

export interface ServerContext {
  os: string;
  user: string;
  cwd: string;
  disk: string;
  terminalHistory?: string;
}

export interface ChatHistoryRecord {
  instanceId: string;
  messages: AgentMessage[];
  updatedAt: number;
}

export type AgentStatus =
  | "Idle"
  | "Thinking"
  | "Running Command"
  | "Analyzing Output"
  | "Completed"
  | "Error"
  | "Max Reached";

export type AIProvider = "openai" | "gemini" | "custom";

/** A stored credential. The key itself lives in protected storage, never here. */
export interface AICredential {
  id: number;
  name: string;
  provider: AIProvider;
  baseUrl?: string;
  model: string;
  createdAt: string;
}

export const AI_CREDENTIALS_STORE = "aiCredentials";
export const AI_CHAT_HISTORY_STORE = "aiChatHistory";
