// The page side of one assistant turn ("ai:chat:start") and the `aiBridge`
// object the credentials dialog uses. Neither logs a payload: it carries the
// API key.

import { commands, errorText } from "../platform";
import { parseReply } from "./replyParsing";

export interface TurnTarget {
  triggerListeners(name: string, payload: unknown): void;
}

export interface ChatStartPayload {
  sessionId?: string;
  provider?: string;
  apiKey?: string;
  baseUrl?: string | null;
  model?: string | null;
  messages?: Array<{ role: string; content: string }>;
}

function turnFailureText(e: unknown): string {
  if (typeof e === "string") return e;
  return errorText(e, "Unknown AI error");
}

/**
 * Runs one turn: "ai:status" at once (before any wait), then the request, then
 * "ai:message", one "ai:require_command" per command and "ai:complete" — or a
 * single "ai:error". Every event carries the payload's `sessionId`.
 */
export async function runChatTurn(target: TurnTarget, raw: unknown): Promise<void> {
  const p = (raw ?? {}) as ChatStartPayload;
  const sessionId = p.sessionId;
  target.triggerListeners("ai:status", { sessionId, status: "Thinking" });
  try {
    const all = Array.isArray(p.messages) ? p.messages : [];
    const messages = p.provider === "anthropic" ? all.filter((m) => m.role !== "system") : all;
    const reply = await commands.ai_chat_request({
      provider: p.provider ?? "",
      key: p.apiKey ?? "",
      model: p.model || "",
      messages,
      baseUrl: p.baseUrl ? p.baseUrl : null,
    });
    const { text, commands: found } = parseReply(typeof reply === "string" ? reply : String(reply ?? ""));
    if (text) target.triggerListeners("ai:message", { sessionId, role: "assistant", content: text });
    for (const command of found) target.triggerListeners("ai:require_command", { sessionId, command });
    target.triggerListeners("ai:complete", { sessionId, hasCommands: found.length > 0 });
  } catch (e) {
    console.error("[AI] Request Failed:", turnFailureText(e));
    target.triggerListeners("ai:error", { sessionId, error: turnFailureText(e) });
  }
}

export interface AiBridge {
  listModels(args: { provider: string; apiKey: string; baseUrl?: string | null }): Promise<string[]>;
  testChat(args: { provider: string; apiKey: string; model: string; baseUrl?: string | null }): Promise<boolean>;
}

declare global {
  interface Window {
    aiBridge?: AiBridge;
  }
}

export const aiBridge: AiBridge = {
  async listModels({ provider, apiKey, baseUrl }) {
    try {
      return await commands.ai_list_models({ provider, key: apiKey, baseUrl });
    } catch (e) {
      console.error("aiBridge: listModels failed", e);
      throw e;
    }
  },
  async testChat({ provider, apiKey, model, baseUrl }) {
    try {
      await commands.ai_test_chat({ provider, key: apiKey, model, baseUrl });
      return true;
    } catch (e) {
      console.error("aiBridge: testChat failed", e);
      throw e;
    }
  },
};

if (typeof window !== "undefined") window.aiBridge = aiBridge;
