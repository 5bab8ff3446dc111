// The page API: the only road from the interface to the core.
//   invoke(name, args) -> Promise of the JSON reply; rejects with a plain string.
//   listen(event, handler) -> Promise of an async unlisten function; the
//   handler receives {event, id, payload}.
// Runs at document start in the top frame, before any page script.
(() => {
  'use strict';
  if (window.__TESSARON_IPC__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tessaron;
  const post = channel ? channel.postMessage.bind(channel) : null;
  const parse = JSON.parse;
  const stringify = JSON.stringify;

  async function invoke(cmd, args = {}) {
    if (!post) throw 'the command channel is not available';
    let raw;
    try {
      raw = await post(stringify({ cmd: String(cmd), args: args === undefined ? {} : args }));
    } catch (e) {
      throw String(e && e.message !== undefined ? e.message : e);
    }
    let envelope;
    try {
      envelope = parse(raw);
    } catch (e) {
      throw 'malformed reply from the core';
    }
    if (envelope && envelope.ok === true) return envelope.value;
    throw String(envelope && envelope.error !== undefined ? envelope.error : 'unknown error');
  }

  // event name -> Map(handler id -> handler)
  const listeners = new Map();
  let nextId = 1;

  async function listen(event, handler) {
    event = String(event);
    if (typeof handler !== 'function') throw 'listen needs a handler function';
    const id = nextId++;
    let forEvent = listeners.get(event);
    if (!forEvent) listeners.set(event, (forEvent = new Map()));
    forEvent.set(id, handler);
    try {
      await invoke('plugin:event|listen', { event, handler: id });
    } catch (e) {
      forEvent.delete(id);
      throw e;
    }
    let done = false;
    return async () => {
      if (done) return;
      done = true;
      const m = listeners.get(event);
      if (m) {
        m.delete(id);
        if (m.size === 0) listeners.delete(event);
      }
      await invoke('plugin:event|unlisten', { event, eventId: id });
    };
  }

  // The core delivers events in batches: one JSON text holding
  // [{"e": name, "p": payload}, ...], passed as a call argument (data, never
  // script text) and parsed here.
  function deliver(batchText) {
    const batch = parse(batchText);
    for (const item of batch) {
      const forEvent = listeners.get(item.e);
      if (!forEvent) continue;
      for (const [id, handler] of Array.from(forEvent)) {
        try {
          handler({ event: item.e, id, payload: item.p });
        } catch (e) {
          console.error('[ipc] event handler failed:', e);
        }
      }
    }
  }

  const api = Object.freeze({ invoke, listen });
  Object.defineProperty(window, '__TESSARON_IPC__', { value: api, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, '__TESSARON_IPC_DELIVER__', { value: deliver, enumerable: false, configurable: false, writable: false });
})();
