// The playback range in whole master bars, and the loop highlight drawn over the score.
import type { midi, model } from '@coderline/alphatab';
import { internalsOf, type PlayerApi } from '../playerApi';
import { firstBeatAtMasterBar, masterBarPlaybackStart } from '../scoreQueries';

export interface TickRange {
  startTick: number;
  endTick: number;
}

const overlaps = (start: number, end: number, range: TickRange) => start < range.endTick && end > range.startTick;

export function alignPlaybackRangeToMasterBars(score: model.Score | null, tickCache: midi.MidiTickLookup | null, range: TickRange): TickRange {
  if (!score || score.masterBars.length === 0 || range.endTick <= range.startTick) return range;
  let first: model.MasterBar | null = null;
  let last: model.MasterBar | null = null;
  for (const bar of score.masterBars) {
    const start = masterBarPlaybackStart(bar, tickCache);
    if (!overlaps(start, start + bar.calculateDuration(), range)) continue;
    first ??= bar;
    last = bar;
  }
  if (!first || !last) return range;
  return {
    startTick: masterBarPlaybackStart(first, tickCache),
    endTick: masterBarPlaybackStart(last, tickCache) + last.calculateDuration(),
  };
}

/** Bar i plays until bar i+1 starts; the last bar until alphaTab's end tick (unbounded without one). */
export function masterBarPlaybackSpan(score: model.Score, tickCache: midi.MidiTickLookup | null, index: number, endTick: number | undefined): TickRange {
  const bar = score.masterBars[index];
  const next = score.masterBars[index + 1];
  const startTick = masterBarPlaybackStart(bar, tickCache);
  const end = next ? masterBarPlaybackStart(next, tickCache) : Number.isFinite(endTick) ? (endTick as number) : Infinity;
  return { startTick, endTick: end };
}

export function masterBarIndexesInRange(score: model.Score, tickCache: midi.MidiTickLookup | null, range: TickRange, endTick: number | undefined): number[] {
  return score.masterBars.map((b) => b.index).filter((i) => {
    const span = masterBarPlaybackSpan(score, tickCache, i, endTick);
    return overlaps(span.startTick, span.endTick, range);
  });
}

interface Rect {
  x: number;
  y: number;
  right: number;
  h: number;
}

function selectionLayer(api: PlayerApi): Element | null {
  const container = api.container as { querySelector?: (s: string) => Element | null } | undefined;
  const inContainer = typeof container?.querySelector === 'function' ? container.querySelector('.at-selection') : null;
  return inContainer ?? (typeof document !== 'undefined' ? document.querySelector('.at-selection') : null);
}

/** Whole bars, one rectangle per staff system, where alphaTab would highlight beat to beat. */
export function drawLoopRangeHighlight(api: PlayerApi, range: TickRange): void {
  const score = api.score;
  if (!score) return;
  const indexes = masterBarIndexesInRange(score, api.tickCache, range, api.endTick);
  if (indexes.length === 0) return;
  const firstIndex = indexes[0];
  const lastIndex = indexes[indexes.length - 1];
  const startBeat = firstBeatAtMasterBar(score, firstIndex, 'first');
  const endBeat = firstBeatAtMasterBar(score, lastIndex, 'last');
  if (!startBeat || !endBeat) return;

  const systems = new Map<number, Rect>();
  const lookup = api.renderer?.boundsLookup;
  for (let i = firstIndex; i <= lastIndex; i++) {
    const entry = lookup?.findMasterBarByIndex(i);
    const b = entry?.visualBounds;
    if (!b || !(b.w > 0) || !(b.h > 0)) continue;
    const system = entry?.staffSystemBounds?.index ?? -1;
    const rect = systems.get(system);
    if (!rect) systems.set(system, { x: b.x, y: b.y, right: b.x + b.w, h: b.h });
    else Object.assign(rect, { x: Math.min(rect.x, b.x), right: Math.max(rect.right, b.x + b.w), y: b.y, h: b.h });
  }
  const layer = selectionLayer(api);
  if (!layer || systems.size === 0) {
    // alphaTab's own highlight reads both beats' drawn bounds: after the score was rebuilt and
    // before it is drawn again they are not there yet.
    const drawn = (beat: typeof startBeat) => lookup?.findBeat?.(beat) != null;
    if (startBeat !== endBeat && drawn(startBeat) && drawn(endBeat)) api.highlightPlaybackRange?.(startBeat, endBeat);
    return;
  }
  const internals = internalsOf(api);
  internals._selectionStart = { beat: startBeat };
  internals._selectionEnd = { beat: endBeat };
  const doc = layer.ownerDocument;
  layer.replaceChildren(
    ...[...systems.values()].map((r) => {
      const el = doc.createElement('div');
      el.style.position = 'absolute';
      el.style.left = '0px';
      el.style.top = '0px';
      el.style.width = '100px';
      el.style.height = '100px';
      el.style.pointerEvents = 'none';
      el.style.transformOrigin = 'top left';
      el.style.transform = `translate(${r.x}px, ${r.y}px) scale(${(r.right - r.x) / 100}, ${r.h / 100})`;
      return el;
    }),
  );
}

export function clearLoopRangeHighlight(api: PlayerApi): void {
  api.clearPlaybackRangeHighlight?.();
}
