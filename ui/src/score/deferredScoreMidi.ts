// The player's MIDI of a newly loaded score is generated once the score's first systems are drawn,
// not before: on a large score the generation, its fix-ups and the hand-off to the synthesizer take
// longer than the render worker needs for those systems, and the page must be free to put them in.
//
// What the rest of the page sees keeps its order: while a load's MIDI waits, alphaTab's render
// events (render started, finished, post-render finished) are held and handed on, in the order they
// came, right after the MIDI has been generated and reported (midiLoad). alphaTab draws the systems
// meanwhile by itself. Anything that needs the MIDI before (Play, an audition, the next load) asks
// for it at once with `generatePendingScoreMidi`.

type Trigger = (...args: unknown[]) => void;

interface Emitter {
  trigger: Trigger;
}

interface Subscribable {
  on(listener: (...args: unknown[]) => void): unknown;
}

/** The parts of alphaTab's API the hold works on. */
export interface DeferredMidiApi {
  readonly renderStarted: Emitter;
  readonly renderFinished: Emitter;
  readonly postRenderFinished: Emitter;
  readonly renderer: { readonly partialRenderFinished: Subscribable; readonly renderFinished: Subscribable };
}

/** A generation left waiting this long runs anyway (a render that draws nothing, a hidden view). */
export const DEFERRED_MIDI_FALLBACK_MS = 1000;

interface Hold {
  pending: (() => void) | null;
  held: Array<() => void>;
  scheduled: boolean;
  fallback: ReturnType<typeof setTimeout> | null;
  dropped: boolean;
}

const holds = new WeakMap<object, Hold>();

/**
 * Makes the instance hold its render events while a load's MIDI waits, and run the waiting
 * generation once a render has put its first systems in (after the page has painted them).
 */
export function holdRenderEventsForDeferredMidi(api: DeferredMidiApi): void {
  if (holds.has(api)) return;
  const hold: Hold = { pending: null, held: [], scheduled: false, fallback: null, dropped: false };
  holds.set(api, hold);
  for (const emitter of [api.renderStarted, api.renderFinished, api.postRenderFinished]) {
    const trigger = emitter.trigger;
    emitter.trigger = (...args: unknown[]) => {
      if (hold.pending) hold.held.push(() => trigger.apply(emitter, args));
      else trigger.apply(emitter, args);
    };
  }
  const afterPaint = () => {
    if (!hold.pending || hold.scheduled) return;
    hold.scheduled = true;
    const run = () => {
      hold.scheduled = false;
      generatePendingScoreMidi(api);
    };
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(run, 0));
    else setTimeout(run, 0);
  };
  api.renderer.partialRenderFinished.on(afterPaint);
  // A render that draws no part (nothing to draw, or drawn in one piece) still ends.
  api.renderer.renderFinished.on(afterPaint);
}

/**
 * Leaves `generate` (the loaded score's MIDI) to run once the load's first systems are drawn; an
 * instance without the hold runs it right after the current task, as before. A generation still
 * waiting from an earlier load runs first.
 */
export function deferScoreMidi(api: object, generate: () => void): void {
  const hold = holds.get(api);
  if (!hold || hold.dropped) {
    queueMicrotask(generate);
    return;
  }
  generatePendingScoreMidi(api);
  hold.pending = generate;
  hold.fallback = setTimeout(() => generatePendingScoreMidi(api), DEFERRED_MIDI_FALLBACK_MS);
}

/** Whether a load's MIDI is still waiting. */
export function isScoreMidiPending(api: object | null | undefined): boolean {
  return !!api && !!holds.get(api)?.pending;
}

/** Runs a waiting generation now, then hands on the render events held meanwhile, in order. */
export function generatePendingScoreMidi(api: object | null | undefined): void {
  const hold = api ? holds.get(api) : undefined;
  if (!hold?.pending) return;
  const generate = hold.pending;
  hold.pending = null;
  if (hold.fallback !== null) clearTimeout(hold.fallback);
  hold.fallback = null;
  try {
    if (!hold.dropped) generate();
  } finally {
    const held = hold.held.splice(0);
    for (const deliver of held) deliver();
  }
}

/** The instance is being destroyed: nothing waits any more, and nothing is generated for it. */
export function dropDeferredMidi(api: object): void {
  const hold = holds.get(api);
  if (!hold) return;
  hold.dropped = true;
  hold.pending = null;
  hold.held.length = 0;
  if (hold.fallback !== null) clearTimeout(hold.fallback);
  hold.fallback = null;
}
