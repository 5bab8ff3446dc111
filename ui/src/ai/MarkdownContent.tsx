// Model replies are untrusted Markdown: raw HTML is never rendered (no raw-HTML
// plugin), the renderer's URL sanitising stays on, links open only in the
// system browser through the core, and images are never fetched — a reply
// could otherwise leak data through an image address.

import { useEffect, useRef, useState, type ReactNode } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import rehypeHighlight from "rehype-highlight";
import "highlight.js/styles/github-dark.css";
import { commands } from "../platform";

const COPIED_MS = 2000;

interface HastNode {
  type: string;
  value?: string;
  tagName?: string;
  properties?: { className?: unknown };
  children?: HastNode[];
}

function textOf(node: HastNode | undefined): string {
  if (!node) return "";
  if (node.type === "text") return node.value ?? "";
  return (node.children ?? []).map(textOf).join("");
}

function languageOf(code: HastNode | undefined): string | null {
  const classes = code?.properties?.className;
  const list = Array.isArray(classes) ? classes.map(String) : [];
  const lang = list.find((c) => c.startsWith("language-"));
  return lang ? lang.slice("language-".length) : null;
}

async function copyText(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) {
    await navigator.clipboard.writeText(text);
    return;
  }
  const area = document.createElement("textarea");
  area.value = text;
  document.body.appendChild(area);
  area.select();
  document.execCommand("copy");
  area.remove();
}

export function CopyButton({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const onClick = () => {
    copyText(text.replace(/\n$/, "")).then(
      () => {
        setCopied(true);
        if (timer.current) clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      (e) => console.warn("Copy failed:", e),
    );
  };
  return (
    <button
      type="button"
      onClick={onClick}
      className="tw-absolute tw-rounded tw-border-0 tw-bg-white/10 tw-px-2 tw-py-0.5 tw-text-xs tw-text-gray-200 tw-cursor-pointer"
      style={{ top: 5, right: 5 }}
    >
      {copied ? "Copied!" : "Copy"}
    </button>
  );
}

export function openLink(url: string | undefined): void {
  if (!url || !/^https?:\/\//i.test(url)) return;
  commands.open_external_link({ url }).catch((e) => console.warn("Opening the link failed:", e));
}

const components: Components = {
  pre({ node, children }) {
    const code = (node as HastNode | undefined)?.children?.find((c) => c.tagName === "code");
    const lang = languageOf(code);
    if (!lang) return <pre className="tw-overflow-x-auto tw-rounded tw-bg-black/40 tw-p-3">{children}</pre>;
    return (
      <div className="tw-relative" data-language={lang}>
        <CopyButton text={textOf(code)} />
        <pre className="tw-overflow-x-auto tw-rounded tw-p-3" style={{ background: "#0d1117" }}>
          {children}
        </pre>
      </div>
    );
  },
  a({ href, children }) {
    return (
      <a
        role="link"
        tabIndex={0}
        title={href}
        className="tw-cursor-pointer tw-text-sky-400 tw-underline"
        onClick={(e) => {
          e.preventDefault();
          openLink(href);
        }}
      >
        {children}
      </a>
    );
  },
  img({ src, alt }) {
    const url = typeof src === "string" ? src : undefined;
    const label = alt || url || "image";
    if (url && /^https?:\/\//i.test(url)) {
      return (
        <a role="link" tabIndex={0} title={url} className="tw-cursor-pointer tw-text-sky-400 tw-underline" onClick={() => openLink(url)}>
          {`[image: ${label}]`}
        </a>
      );
    }
    return <span>{`[image: ${label}]`}</span>;
  },
};

export function MarkdownText({ text }: { text: string }) {
  return (
    <div className="ai-markdown tw-break-words tw-text-sm tw-leading-relaxed">
      <Markdown remarkPlugins={[remarkGfm]} rehypePlugins={[rehypeHighlight]} components={components}>
        {text}
      </Markdown>
    </div>
  );
}

/** The view of an entry's text, chosen by its beginning. */
export function renderMessageContent(text: string): ReactNode {
  if (text.startsWith("🧠 **THINKING")) {
    return (
      <div data-kind="thinking" className="tw-rounded-lg tw-border tw-border-purple-500/30 tw-bg-purple-500/10 tw-p-3">
        <MarkdownText text={text} />
      </div>
    );
  }
  if (text.startsWith("Running:")) {
    return (
      <div data-kind="running" className="tw-flex tw-items-center tw-gap-2">
        <span className="ai-spinner" aria-label="running" />
        <span>Executing:</span>
        <code>{text.slice(8).trim()}</code>
      </div>
    );
  }
  if (text.startsWith("Command Output:") || text.startsWith("Command Failed.")) {
    const failed = text.startsWith("Command Failed.");
    return (
      <div
        data-kind={failed ? "failed" : "output"}
        className={`tw-rounded-lg tw-border tw-p-3 ${failed ? "tw-border-red-500/40 tw-bg-red-500/5" : "tw-border-emerald-500/40 tw-bg-emerald-500/5"}`}
      >
        <div className={`tw-mb-1 tw-font-semibold ${failed ? "tw-text-red-400" : "tw-text-emerald-400"}`}>
          {failed ? "✖ Command Failed" : "✔ Command Output"}
        </div>
        <MarkdownText text={text} />
      </div>
    );
  }
  return <MarkdownText text={text} />;
}
