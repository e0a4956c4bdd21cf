// The page side of the desktop bridge: commands and events over the web channel.
// Every call is attributed natively to the window it comes from.

// Calls are numbered from a random start in every document. A window keeps its web channel across
// a reload, so the desktop's answer to a call of the document before, read by the desktop only once
// this one was there, reaches this one: under a number of its own it could be taken for one of
// its calls.
const LAST_CALL_ID = 2 ** 31 - 1; // the desktop reads a call's number as a 32-bit int
let nextCallId = 1 + (crypto.getRandomValues(new Uint32Array(1))[0] % 2 ** 30);
const pending = new Map();
const listeners = new Map(); // event -> Map(id, handler)
let nextListenerId = 1;
let bridgePromise = null;

function bridge() {
  if (!bridgePromise) {
    const ready = typeof window !== 'undefined' ? window.__VELMOR_BRIDGE__ : undefined;
    if (!ready) return Promise.reject(new Error('the desktop bridge is not available in this page'));
    bridgePromise = ready.then((b) => {
      b.settled.connect((callId, ok, valueJson) => {
        const call = pending.get(callId);
        if (!call) return;
        pending.delete(callId);
        let value = null;
        try { value = JSON.parse(valueJson); } catch (_) { value = valueJson; }
        if (ok) call.resolve(value);
        else call.reject(value);
      });
      // `source`: the label of the window that sent the event, set by the desktop (empty for its own events).
      b.event.connect((name, payloadJson, source) => {
        const handlers = listeners.get(name);
        if (!handlers) return;
        let payload = null;
        try { payload = JSON.parse(payloadJson); } catch (_) { payload = payloadJson; }
        for (const [id, handler] of [...handlers]) {
          try { handler({ event: name, id, payload, source: typeof source === 'string' ? source : '' }); } catch (e) { console.error(e); }
        }
      });
      return b;
    });
  }
  return bridgePromise;
}

/** True when the page runs inside the desktop application. */
export function isDesktop() {
  return typeof window !== 'undefined' && !!window.__VELMOR_BRIDGE__;
}

/** Invokes a command with one JSON object of arguments; resolves with its result. */
export async function invoke(command, args = {}) {
  const b = await bridge();
  return new Promise((resolve, reject) => {
    const callId = nextCallId;
    nextCallId = nextCallId === LAST_CALL_ID ? 1 : nextCallId + 1;
    pending.set(callId, { resolve, reject });
    b.invoke(command, JSON.stringify(args ?? {}), callId);
  });
}

/** The label of the window this page belongs to, or undefined outside the desktop application. */
export function currentWindowLabel() {
  const meta = typeof window !== 'undefined' ? window.__VELMOR_METADATA__ : undefined;
  const label = meta && meta.currentWindow && meta.currentWindow.label;
  return typeof label === 'string' && label !== '' ? label : undefined;
}

/** Listens for an event; resolves with a function that stops listening. */
export async function listen(event, handler) {
  let handlers = listeners.get(event);
  const first = !handlers;
  if (!handlers) {
    handlers = new Map();
    listeners.set(event, handlers);
  }
  const id = nextListenerId++;
  handlers.set(id, handler);
  if (first) {
    try {
      await invoke('event:listen', { event });
    } catch (e) {
      handlers.delete(id);
      if (handlers.size === 0) listeners.delete(event);
      throw e;
    }
  }
  return () => unlistenOne(event, id);
}

/** Like listen, but the handler runs for the first event only. */
export async function once(event, handler) {
  let stop = null;
  stop = await listen(event, (e) => {
    if (stop) stop();
    handler(e);
  });
  return stop;
}

async function unlistenOne(event, id) {
  const handlers = listeners.get(event);
  if (!handlers || !handlers.delete(id)) return;
  if (handlers.size === 0) {
    listeners.delete(event);
    await invoke('event:unlisten', { event });
  }
}

/** Sends an event to every window. */
export function emit(event, payload = null) {
  return invoke('event:emit', { event, payload });
}

/** Sends an event to the window with the given label. */
export function emitTo(target, event, payload = null) {
  return invoke('event:emit_to', { target, event, payload });
}
