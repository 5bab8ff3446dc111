import { vi } from "vitest";
import { FakeChannel, flush } from "./fakeChannel";

type Bridge = typeof import("../socket/socketService");

/** A fresh page load: new window globals, a fake channel, a new socketService. */
export async function loadBridge(channel = new FakeChannel()): Promise<{ bridge: Bridge; channel: FakeChannel }> {
  const previous = window._appSocketProxy;
  if (previous?.connectionTimeoutId) clearTimeout(previous.connectionTimeoutId);
  delete window._appSocketProxy;
  delete window._appSocketListeners;
  delete window._nativeListenersBound;
  delete window._appAiChatHandler;
  vi.resetModules();
  const platform = await import("../platform");
  platform.setPageChannel(channel);
  const bridge = await import("../socket/socketService");
  await flush(20); // let the core-event subscriptions finish
  return { bridge, channel };
}
