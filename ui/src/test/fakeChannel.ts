// A stand-in for the desktop shell's page channel: records every call,
// answers commands from a script, and lets a test push core events.
import type { NativeEvent, PageChannel } from "../platform";

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

type Responder = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export class FakeChannel implements PageChannel {
  calls: Call[] = [];
  private responders = new Map<string, Responder>();
  private handlers = new Map<string, Set<(e: NativeEvent) => void>>();
  failListen = new Set<string>();
  private nextId = 1;

  /** Answers `name` with `fn` (return a value, a promise, or throw / reject with a text). */
  on(name: string, fn: Responder): this {
    this.responders.set(name, fn);
    return this;
  }

  commandCalls(): Call[] {
    return this.calls.filter((c) => !c.name.startsWith("plugin:"));
  }

  names(): string[] {
    return this.commandCalls().map((c) => c.name);
  }

  async invoke(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ name, args });
    const fn = this.responders.get(name);
    return fn ? await fn(args) : null;
  }

  async listen<P>(event: string, handler: (e: NativeEvent<P>) => void) {
    this.calls.push({ name: "plugin:event|listen", args: { event } });
    if (this.failListen.has(event)) throw `listen ${event} refused`;
    let set = this.handlers.get(event);
    if (!set) this.handlers.set(event, (set = new Set()));
    const h = handler as (e: NativeEvent) => void;
    set.add(h);
    return () => {
      set!.delete(h);
    };
  }

  /** Delivers a core event to every subscriber, as the shell would. */
  push(event: string, payload: unknown): void {
    for (const h of Array.from(this.handlers.get(event) ?? [])) h({ event, id: this.nextId++, payload });
  }

  listened(): string[] {
    return this.calls.filter((c) => c.name === "plugin:event|listen").map((c) => c.args.event as string);
  }
}

/** Resolves after pending promise callbacks ran. */
export async function flush(times = 10): Promise<void> {
  for (let i = 0; i < times; i++) await Promise.resolve();
}

/** A promise with its resolve and reject exposed. */
export function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
