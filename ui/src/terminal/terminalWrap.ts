// Owns one xterm terminal and its add-ons. Everything that touches xterm goes
// through here; dispose() releases all of it, errors ignored.

import { Terminal, type IDisposable } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import { SearchAddon } from "@xterm/addon-search";
import { WebglAddon } from "@xterm/addon-webgl";
import "@xterm/xterm/css/xterm.css";
import { OutputPump } from "./outputPump";

export const TERMINAL_OPTIONS = {
  cursorStyle: "bar" as const,
  cursorWidth: 2,
  cursorBlink: true,
  scrollback: 5000,
  smoothScrollDuration: 0,
  scrollSensitivity: 2,
  fastScrollSensitivity: 10,
  convertEol: true,
  fontFamily: "'JetBrains Mono', 'Fira Code', 'Consolas', monospace",
  fontSize: 14,
  fontWeight: 500 as const,
  fontWeightBold: 700 as const,
  disableStdin: false,
  allowTransparency: true,
  allowProposedApi: true,
  theme: { background: "#1e1e1e", foreground: "#d4d4d4", selectionBackground: "rgba(255, 255, 255, 0.3)" },
};

export const WEBGL_FALLBACK_LINE = "WebGL renderer not available, falling back to canvas (this is normal).";

function quietly(fn: () => void): void {
  try {
    fn();
  } catch {
    // Tear-down of a half-built terminal may throw; nothing is left to save.
  }
}

export class TerminalWrap {
  readonly term: Terminal;
  private readonly fit = new FitAddon();
  private readonly search = new SearchAddon();
  private webgl: WebglAddon | null = null;
  private readonly pump: OutputPump;
  private readonly subscriptions: IDisposable[] = [];
  private disposed = false;

  constructor(container: HTMLElement) {
    this.term = new Terminal(TERMINAL_OPTIONS);
    this.term.loadAddon(this.fit);
    this.term.loadAddon(this.search);
    this.term.open(container);
    this.pump = new OutputPump((data, parsed) => this.term.write(data, parsed));
    this.tryWebgl();
  }

  private tryWebgl(): void {
    try {
      const addon = new WebglAddon();
      this.subscriptions.push(
        addon.onContextLoss(() => {
          quietly(() => addon.dispose());
          if (this.webgl === addon) this.webgl = null;
        }),
      );
      this.term.loadAddon(addon);
      this.webgl = addon;
    } catch {
      console.log(WEBGL_FALLBACK_LINE);
      this.webgl = null;
    }
  }

  get isWebgl(): boolean {
    return this.webgl !== null;
  }

  /** Fits the grid to the container; ignored while the container has no size. */
  fitToContainer(): void {
    if (this.disposed) return;
    quietly(() => this.fit.fit());
  }

  focus(): void {
    if (!this.disposed) this.term.focus();
  }

  /** Shell output, through the flow control. */
  write(data: string): void {
    this.pump.push(data);
  }

  get size(): { cols: number; rows: number } {
    return { cols: this.term.cols, rows: this.term.rows };
  }

  onData(fn: (data: string) => void): void {
    this.subscriptions.push(this.term.onData(fn));
  }

  onResize(fn: (size: { cols: number; rows: number }) => void): void {
    this.subscriptions.push(this.term.onResize(fn));
  }

  /** Viewport at the top (first visible line 0) or the bottom of the buffer. */
  scrollEdges(): { atTop: boolean; atBottom: boolean } {
    const b = this.term.buffer.active;
    return { atTop: b.viewportY === 0, atBottom: b.viewportY + this.term.rows >= b.length };
  }

  findNext(text: string): void {
    if (text) this.search.findNext(text);
    else this.search.clearDecorations();
  }

  selection(): string {
    return this.term.hasSelection() ? this.term.getSelection() : "";
  }

  paste(text: string): void {
    this.term.paste(text);
  }

  clear(): void {
    this.term.clear();
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.pump.dispose();
    for (const s of this.subscriptions.splice(0)) quietly(() => s.dispose());
    if (this.webgl) quietly(() => this.webgl?.dispose());
    this.webgl = null;
    quietly(() => this.term.dispose());
  }
}
