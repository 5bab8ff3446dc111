// Turns a model reply into the text shown to the user and the shell commands
// it proposes. Commands come from fenced bash/sh/shell blocks; a reply in a
// provider's tool-call form is read by a fall-back only when it has no blocks.

const COMMAND_BLOCK = /```(?:bash|sh|shell)\s*\n([\s\S]*?)```/gi;

const TOOL_CALL_TOKENS = [
  "<|tool_calls_section_begin|>",
  "<|tool_calls_section_end|>",
  "<|tool_call_begin|>",
  "<|tool_call_end|>",
  "<|tool_call_argument_begin|>",
  "<|tool_call_argument_end|>",
];

const FUNCTION_LINE = /^\s*functions\.\w+:\d+\s*$/gm;
const COMMAND_JSON_LINE = /^\s*\{"command"\s*:\s*"[^"]*"(?:\s*,\s*"description"\s*:\s*"[^"]*")?\s*\}\s*$/gm;
// The last "command" member of the object counts: `[^}]*` is greedy.
const SHELL_TOOL_CALL = /functions\.shell:\d+[\s\S]*?\{[^}]*"command"\s*:\s*"([^"]+)"/g;

function collapseLineFeeds(text: string): string {
  return text.replace(/\n{3,}/g, "\n\n").trim();
}

/** Bodies of the fenced bash, sh and shell blocks, trimmed, in order; blank ones skipped. */
export function extractCommands(reply: string): string[] {
  const out: string[] = [];
  for (const m of reply.matchAll(COMMAND_BLOCK)) {
    const body = m[1].trim();
    if (body) out.push(body);
  }
  return out;
}

/** The reply without tool-call tokens, function-call lines and one-line command objects. */
export function stripToolCallMarkup(reply: string): string {
  let text = reply;
  for (const token of TOOL_CALL_TOKENS) text = text.split(token).join("");
  text = text.replace(FUNCTION_LINE, "");
  text = text.replace(COMMAND_JSON_LINE, "");
  return collapseLineFeeds(text);
}

/** Commands of the "functions.shell:N {...}" tool-call form. */
export function extractToolCallCommands(reply: string): string[] {
  const out: string[] = [];
  for (const m of reply.matchAll(SHELL_TOOL_CALL)) {
    const command = m[1].trim().replace(/\\n/g, "\n");
    if (command) out.push(command);
  }
  return out;
}

export interface ParsedReply {
  /** What the user sees; empty when nothing but commands or markup remained. */
  text: string;
  commands: string[];
}

/** Splits a reply into its shown text and its commands. */
export function parseReply(reply: string): ParsedReply {
  const blockCommands = extractCommands(reply);
  let text = stripToolCallMarkup(reply);
  if (blockCommands.length > 0) {
    text = collapseLineFeeds(text.replace(COMMAND_BLOCK, ""));
    return { text, commands: blockCommands };
  }
  return { text, commands: extractToolCallCommands(reply) };
}
