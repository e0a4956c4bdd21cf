// What the player stores use of alphaTab's API. The score view hands the real AlphaTabApi;
// tests hand a scripted object of the same shape.
import type { midi, model, synth } from '@coderline/alphatab';

export interface PlayerEvent<T> {
  on(handler: (value: T) => void): () => void;
}

export interface PlayerApi {
  score: model.Score | null;
  tickPosition: number;
  readonly playerState: synth.PlayerState;
  readonly tickCache: midi.MidiTickLookup | null;
  readonly endTick?: number;
  playbackRange: synth.PlaybackRange | null;
  isLooping: boolean;
  playbackSpeed: number;
  masterVolume: number;
  metronomeVolume: number;
  countInVolume: number;
  readonly settings?: unknown;
  readonly container?: unknown;
  readonly renderer?: { boundsLookup?: BoundsLookupLike | null } | null;
  /** alphaTab answers whether playback could start; callers do not read it. */
  play(): unknown;
  playPause(): void;
  stop(): void;
  render?(): void;
  updateSettings?(): void;
  loadMidiForScore?(): void;
  highlightPlaybackRange?(start: model.Beat, end: model.Beat): void;
  clearPlaybackRangeHighlight?(): void;
  readonly playbackRangeChanged?: PlayerEvent<{ playbackRange: synth.PlaybackRange | null }>;
  readonly playerPositionChanged?: PlayerEvent<{ currentTick: number }>;
  readonly playerStateChanged?: PlayerEvent<{ state: synth.PlayerState; stopped?: boolean }>;
}

export interface BoundsLookupLike {
  findMasterBarByIndex(index: number): {
    visualBounds?: { x: number; y: number; w: number; h: number } | null;
    staffSystemBounds?: { index?: number } | null;
  } | null;
  findBeat?(beat: model.Beat): unknown;
}

/** alphaTab's internals the player reaches for where its public API has no equivalent. */
export interface PlayerApiInternals {
  _cursorUpdateTick?: (tick: number, stop: boolean, playbackSpeed: number, forceUpdate: boolean, isSeek: boolean) => void;
  _currentBeat?: { beat?: model.Beat | null } | null;
  _selectionStart?: { beat: model.Beat } | null;
  _selectionEnd?: { beat: model.Beat } | null;
}

export const PLAYER_STATE_PLAYING = 1;

export function isApiPlaying(api: PlayerApi): boolean {
  return Number(api.playerState) === PLAYER_STATE_PLAYING;
}

export function internalsOf(api: PlayerApi): PlayerApiInternals {
  return api as unknown as PlayerApiInternals;
}
