import type * as alphaTab from '@coderline/alphatab';
import { createEmptyScore, finishScore, parseScoreJson, scoreToGp7, type Score } from './scoreModel';
import { loadMidiWithBarOverflowFixups } from '../player/schedule/barOverflowFixups';
import { loadWithSource, type ScoreSource } from './scoreSource';
import { deferScoreMidi, generatePendingScoreMidi } from './deferredScoreMidi';

// The parts of the alphaTab instance that loading, exporting and the tab store use.
export type ScoreViewApi = Pick<
  alphaTab.AlphaTabApi,
  'load' | 'render' | 'renderTracks' | 'settings' | 'score' | 'tickPosition' | 'stop' | 'updateSyncPoints' | 'tracks'
>;

export interface ScoreLoadOptions {
  renderTrackArrayIndexes: number[];
  preserveTick?: number;
}

export function renderTrackIndexesFor(score: Score, selection?: readonly number[] | null): number[] {
  if (score.tracks.length === 0) return [];
  if (!selection || selection.length === 0) return [0];
  const position = score.tracks.findIndex((track) => track.index === selection[0]);
  return [position >= 0 ? position : 0];
}

export function buildScoreLoadOptions(
  score: Score,
  selection?: readonly number[] | null,
  tick?: number | null,
): ScoreLoadOptions {
  const options: ScoreLoadOptions = { renderTrackArrayIndexes: renderTrackIndexesFor(score, selection) };
  if (tick !== undefined && tick !== null) options.preserveTick = tick;
  return options;
}

interface MidiGenerating {
  loadMidiForScore?: () => void;
}

// alphaTab generates the player's MIDI twice within one load, as it reports the new score and
// again before it starts the render, and each generation passes through the bar overflow rewrite
// of the view's MIDI handler. loadScoreIntoView generates it once, with the overflow fix-ups, once
// the score's first systems are drawn, and that one replaces both in the player. So the two within
// the load are left out: for a large score each costs, rewrite included, more main-thread time
// than placing the drawn systems. Whoever loads a score this way generates the player's MIDI
// afterwards, as loadScoreIntoView does.
export function loadWithoutOwnMidi(api: Pick<ScoreViewApi, 'load'>, score: Score, positions: number[], source?: ScoreSource): void {
  const holder = api as unknown as MidiGenerating;
  if (typeof holder.loadMidiForScore !== 'function') {
    loadWithSource(score, source, () => api.load(score, positions));
    return;
  }
  const own = Object.getOwnPropertyDescriptor(holder, 'loadMidiForScore');
  holder.loadMidiForScore = () => undefined;
  try {
    loadWithSource(score, source, () => api.load(score, positions));
  } finally {
    if (own) Object.defineProperty(holder, 'loadMidiForScore', own);
    else delete holder.loadMidiForScore;
  }
}

/**
 * Loads the score into the view. `source` is what the score was read from, when the caller read it
 * just now and changed nothing since: the render worker then reads it again from there.
 */
export function loadScoreIntoView(api: ScoreViewApi, score: Score, options?: ScoreLoadOptions, source?: ScoreSource): void {
  // The MIDI a load before this one still owes comes first, so nothing of it lands on this score.
  generatePendingScoreMidi(api);
  const positions = options?.renderTrackArrayIndexes ?? (score.tracks.length > 0 ? [0] : []);
  loadWithoutOwnMidi(api, score, positions, source);
  if (options && typeof options.preserveTick === 'number' && Number.isFinite(options.preserveTick)) {
    api.tickPosition = options.preserveTick;
  } else if (!options) {
    api.tickPosition = 0;
  }
  const empty = score.tracks.length === 0;
  const generate = () => {
    if (api.score !== score) return;
    loadMidiWithBarOverflowFixups(api);
    api.updateSyncPoints();
    if (empty) api.render();
  };
  // An empty score draws nothing by itself; rendering it at once keeps the previous score from
  // staying on screen. Its MIDI is nothing to wait for.
  if (empty) {
    api.render();
    queueMicrotask(generate);
    return;
  }
  // A score's MIDI follows its first drawn systems (deferredScoreMidi.ts).
  deferScoreMidi(api, generate);
}

export function loadScoreJsonIntoView(api: ScoreViewApi, json: string, options?: ScoreLoadOptions): void {
  loadScoreIntoView(api, parseScoreJson(json, api.settings), options, { kind: 'json', json });
}

export function loadEmptyScoreIntoView(api: ScoreViewApi, title: string): void {
  api.stop();
  loadScoreIntoView(api, createEmptyScore(api.settings, title));
}

export function exportScoreToGp7(api: ScoreViewApi): Uint8Array | undefined {
  const score = api.score;
  if (!score) return undefined;
  finishScore(score, api.settings);
  return scoreToGp7(score, api.settings);
}
