// The page's bridge module across a reload of its window. The desktop answers a call by its number
// on the window's web channel, and a reload keeps that channel: the answer to a call of the document
// before, when the desktop read that call only after the reload, reaches the new document. Each
// document here runs its own instance of the real core.js; the window's channel is a stand-in that
// holds every call until the test answers it, and hands every answer to the current document.
import { afterEach, expect, it, vi } from 'vitest';

type Core = typeof import('./core.js');
type Settled = (callId: number, ok: boolean, valueJson: string) => void;
interface HeldCall {
  command: string;
  args: { paths?: string[] };
  callId: number;
}

class WindowChannel {
  readonly calls: HeldCall[] = [];
  private settled: Settled | null = null;

  /** A new document in the window, with a fresh bridge module on the same channel. */
  async newDocument(): Promise<Core> {
    this.settled = null;
    const side = {
      settled: { connect: (fn: Settled) => { this.settled = fn; } },
      event: { connect: () => undefined },
      invoke: (command: string, argsJson: string, callId: number) => {
        this.calls.push({ command, args: JSON.parse(argsJson), callId });
      },
    };
    (window as unknown as { __VELMOR_BRIDGE__?: Promise<unknown> }).__VELMOR_BRIDGE__ = Promise.resolve(side);
    vi.resetModules();
    return import('./core.js');
  }

  answer(call: HeldCall, value: unknown): void {
    this.settled?.(call.callId, true, JSON.stringify(value));
  }
}

// Lets the calls made so far reach the channel (they wait for the bridge, a resolved promise).
const callsSent = () => new Promise((resolve) => setTimeout(resolve));

afterEach(() => {
  delete (window as unknown as { __VELMOR_BRIDGE__?: unknown }).__VELMOR_BRIDGE__;
  vi.resetModules();
});

it("takes no answer to the call of the document before a reload for one of the new document's calls", async () => {
  const channel = new WindowChannel();
  const before = await channel.newDocument();
  void before.invoke('dialog:message', { message: 'left open across the reload' });
  await callsSent();
  const [held] = channel.calls;

  const after = await channel.newDocument();
  const own = ['a', 'b', 'c'].map((name) => after.invoke('path:join', { paths: [name] }));
  await callsSent();
  channel.answer(held, true);
  for (const call of channel.calls.slice(1)) channel.answer(call, call.args.paths?.[0]);

  expect(await Promise.all(own)).toEqual(['a', 'b', 'c']);
});
