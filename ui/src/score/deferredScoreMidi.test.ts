import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  DEFERRED_MIDI_FALLBACK_MS,
  deferScoreMidi,
  dropDeferredMidi,
  generatePendingScoreMidi,
  holdRenderEventsForDeferredMidi,
  isScoreMidiPending,
} from './deferredScoreMidi';

class Emitter {
  private readonly listeners: Array<(...args: unknown[]) => void> = [];
  on(listener: (...args: unknown[]) => void) {
    this.listeners.push(listener);
  }
  trigger(...args: unknown[]) {
    for (const listener of this.listeners) listener(...args);
  }
}

// alphaTab's API as far as the hold reads it, with a log of what its subscribers see.
function instance() {
  const api = {
    renderStarted: new Emitter(),
    renderFinished: new Emitter(),
    postRenderFinished: new Emitter(),
    renderer: { partialRenderFinished: new Emitter(), renderFinished: new Emitter() },
  };
  const seen: string[] = [];
  api.renderStarted.on((resize) => seen.push(`renderStarted:${resize}`));
  api.renderFinished.on(() => seen.push('renderFinished'));
  api.postRenderFinished.on(() => seen.push('postRenderFinished'));
  holdRenderEventsForDeferredMidi(api);
  const midi = (name: string) => () => seen.push(`midi ${name}`);
  // What the render worker's answers do: the renderer's own event, then the API's.
  const render = { started: () => api.renderStarted.trigger(false), part: () => api.renderer.partialRenderFinished.trigger({}), finished: () => {
    api.renderer.renderFinished.trigger({});
    api.renderFinished.trigger({});
    api.postRenderFinished.trigger();
  } };
  return { api, seen, midi, render };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'queueMicrotask'] });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("a loaded score's MIDI after its first drawn systems", () => {
  it('runs once a part is drawn and painted; the render events it held follow in their order', () => {
    const { api, seen, midi, render } = instance();
    deferScoreMidi(api, midi('A'));
    render.started();
    render.part();
    expect(seen).toEqual([]);
    render.finished();
    vi.runAllTimers();
    expect(seen).toEqual(['midi A', 'renderStarted:false', 'renderFinished', 'postRenderFinished']);
    expect(isScoreMidiPending(api)).toBe(false);
    render.started();
    expect(seen.at(-1)).toBe('renderStarted:false');
  });

  it('is made at once when something needs it first (Play), and only once', () => {
    const { api, seen, midi, render } = instance();
    deferScoreMidi(api, midi('A'));
    render.started();
    generatePendingScoreMidi(api);
    expect(seen).toEqual(['midi A', 'renderStarted:false']);
    render.part();
    vi.runAllTimers();
    expect(seen).toEqual(['midi A', 'renderStarted:false']);
  });

  it("of a score replaced before it ran is made before the next load's", () => {
    const { api, seen, midi, render } = instance();
    deferScoreMidi(api, midi('A'));
    render.started();
    deferScoreMidi(api, midi('B'));
    render.started();
    expect(seen).toEqual(['midi A', 'renderStarted:false']);
    render.part();
    vi.runAllTimers();
    expect(seen).toEqual(['midi A', 'renderStarted:false', 'midi B', 'renderStarted:false']);
  });

  it.each([
    ['a render that ends without parts', (r: ReturnType<typeof instance>) => r.render.finished(), 0],
    ['a render that never comes', () => undefined, DEFERRED_MIDI_FALLBACK_MS],
  ])('runs after %s', (_, happen, wait) => {
    const run = instance();
    deferScoreMidi(run.api, run.midi('A'));
    happen(run);
    vi.advanceTimersByTime(Math.max(0, wait - 1));
    if (wait > 0) expect(run.seen).toEqual([]);
    vi.advanceTimersByTime(20);
    expect(run.seen[0]).toBe('midi A');
  });

  it('is never made for an instance being destroyed', () => {
    const { api, seen, midi, render } = instance();
    deferScoreMidi(api, midi('A'));
    render.started();
    dropDeferredMidi(api);
    vi.runAllTimers();
    render.part();
    vi.runAllTimers();
    expect(seen).toEqual([]);
  });

  it('runs right after the current task on an instance without the hold', () => {
    const seen: string[] = [];
    deferScoreMidi({}, () => seen.push('midi'));
    expect(seen).toEqual([]);
    vi.runAllTicks();
    vi.runAllTimers();
    expect(seen).toEqual(['midi']);
  });
});
