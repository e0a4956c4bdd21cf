// alphaTab's time axis handed to the engine: in external-media mode alphaTab's player follows
// the position the transport follower gives it, and its seeks come back here to move the engine.
// With sync points alphaTab reads that position as backing-track time, so the engine's tick is
// turned into backing-track time through alphaTab's own sequencer.
import * as alphaTab from '@coderline/alphatab';
import { prodLog } from '../../native/frontendLog';
import { transportPause, transportSeekSamples, transportTickToSample } from './transportBridge';

export const SEEK_SUPPRESSION_MS = 400;
/** A seek this close to the position alphaTab was last given is alphaTab echoing it. */
export const SEEK_ECHO_MS = 120;

/** alphaTab's API as the hand-over uses it. */
export interface HandoverApi {
  score: alphaTab.model.Score | null;
  playbackSpeed: number;
  settings: { player: { playerMode: alphaTab.PlayerMode | number } };
  updateSettings(): void;
  readonly player: unknown;
}

interface MediaOutput {
  handler?: unknown;
  updatePosition?(positionMs: number): void;
}

/** alphaTab's sequencer of an external-media player (no public API gives these). */
interface SequencerLike {
  readonly currentEndTime?: number;
  mainTickPositionToTimePosition?(tick: number): number;
  mainTimePositionToBackingTrack?(timeMs: number, backingTrackLength: number): number;
  readonly _mainState?: { syncPoints?: Array<{ synthTime: number; syncTime: number; synthBpm: number; syncBpm: number }> };
}

let handedApi: HandoverApi | null = null;
let lastEnginePositionMs = 0;
let engineSampleRate = 0;
let seekSuppressionDeadline = 0;
let switchingPlayer = false;

/**
 * Whether alphaTab is changing its player for a hand-over right now: the new player regenerates
 * alphaTab's MIDI of the unchanged score, which is no edit.
 */
export function isSwitchingPlayerForHandover(): boolean {
  return switchingPlayer;
}

function switchPlayer(api: HandoverApi, mode: alphaTab.PlayerMode): void {
  api.settings.player.playerMode = mode;
  switchingPlayer = true;
  try {
    api.updateSettings();
  } finally {
    switchingPlayer = false;
  }
}

function playerOf(api: HandoverApi): { output?: MediaOutput; instance?: { sequencer?: SequencerLike; output?: MediaOutput } } | null {
  const player = api.player as { output?: MediaOutput; instance?: { sequencer?: SequencerLike; output?: MediaOutput } } | null;
  return player && typeof player === 'object' ? player : null;
}

function outputOf(api: HandoverApi): MediaOutput | null {
  const player = playerOf(api);
  const output = player?.output ?? player?.instance?.output ?? null;
  return output && typeof output === 'object' ? output : null;
}

function sequencerOf(api: HandoverApi): SequencerLike | null {
  return playerOf(api)?.instance?.sequencer ?? null;
}

export function scoreHasSyncPoints(score: alphaTab.model.Score | null): boolean {
  return !!score?.masterBars.some((mb) => (mb.syncPoints?.length ?? 0) > 0);
}

/** alphaTab re-seeks after play and speed changes; those echoes must not reach the engine. */
export function suppressEngineMediaSeeks(): void {
  seekSuppressionDeadline = performance.now() + SEEK_SUPPRESSION_MS;
}

/** Whether alphaTab's seek reports are still echoes of a start, a hand-over or a speed change. */
export function engineMediaSeeksSuppressed(): boolean {
  return performance.now() < seekSuppressionDeadline;
}

export function isTimeAxisHandedToEngine(api: unknown): boolean {
  return api !== null && api !== undefined && api === handedApi;
}

/**
 * The score's length on alphaTab's external time axis: its played length, and with sync points
 * that length in backing-track time (the last sync point's tempo ratio carries to the end).
 */
export function scoreRealLengthMs(api: HandoverApi): number {
  if (!api.score) return 0;
  const seq = sequencerOf(api);
  const end = Number(seq?.currentEndTime);
  if (!Number.isFinite(end) || end <= 0) return 0;
  const points = seq?._mainState?.syncPoints ?? [];
  const last = points.at(-1);
  if (!last || !(last.syncBpm > 0)) return end;
  return last.syncTime + Math.max(0, end - last.synthTime) * (last.synthBpm / last.syncBpm);
}

/** Where alphaTab's external time must stand for the engine's tick (sample time without sync points). */
export function externalMediaTimeForEngine(api: HandoverApi, tick: number, sampleTimeMs: number): number {
  if (!scoreHasSyncPoints(api.score)) return sampleTimeMs;
  const seq = sequencerOf(api);
  if (!seq?.mainTickPositionToTimePosition || !seq.mainTimePositionToBackingTrack) return sampleTimeMs;
  const time = seq.mainTickPositionToTimePosition(tick);
  const backing = seq.mainTimePositionToBackingTrack(time, scoreRealLengthMs(api));
  return Number.isFinite(backing) ? backing : sampleTimeMs;
}

export interface EngineMediaHandler {
  readonly backingTrackDuration: number;
  playbackRate: number;
  masterVolume: number;
  play(): void;
  pause(): void;
  seekTo(ms: number): void;
}

export function createEngineMediaHandler(api: HandoverApi, getTicksPerQuarter: () => number | null): EngineMediaHandler {
  return {
    get backingTrackDuration() {
      return scoreRealLengthMs(api);
    },
    // alphaTab sets both on the output; the engine takes speed and volume its own way.
    get playbackRate() {
      return 1;
    },
    set playbackRate(_value: number) {},
    get masterVolume() {
      return 1;
    },
    set masterVolume(_value: number) {},
    play() {},
    pause() {
      void transportPause();
    },
    seekTo(ms: number) {
      if (!Number.isFinite(ms)) return;
      if (engineMediaSeeksSuppressed()) return;
      if (Math.abs(ms - lastEnginePositionMs) <= SEEK_ECHO_MS) return;
      // With sync points the time is backing-track time; the score view's tick seek moves the engine.
      if (scoreHasSyncPoints(api.score)) return;
      if (engineSampleRate > 0) {
        void transportSeekSamples(Math.round((ms / 1000) * engineSampleRate));
        return;
      }
      const tpq = getTicksPerQuarter();
      if (tpq === null) return;
      const initial = api.score?.tempo;
      const tempo = api.playbackSpeed > 0 && typeof initial === 'number' && initial > 0 ? initial : 120;
      const tick = Math.round((ms / 60000) * tempo * tpq);
      void transportTickToSample(tick).then((sample) => (sample === null ? false : transportSeekSamples(sample)));
    },
  };
}

export function handTimeAxisToEngine(api: HandoverApi, getTicksPerQuarter: () => number | null): boolean {
  if (handedApi === api && typeof outputOf(api)?.updatePosition === 'function') return true;
  // The new player reports its own start position as seeks; the engine was just put where it
  // must start, so those reports must not move it.
  suppressEngineMediaSeeks();
  try {
    switchPlayer(api, alphaTab.PlayerMode.EnabledExternalMedia);
    const output = outputOf(api);
    if (output && typeof output.updatePosition === 'function') {
      output.handler = createEngineMediaHandler(api, getTicksPerQuarter);
      if (handedApi !== api) {
        lastEnginePositionMs = 0;
        engineSampleRate = 0;
      }
      handedApi = api;
      return true;
    }
    prodLog('[engineExternalMedia] player did not switch to external-media output');
    return false;
  } catch (e) {
    prodLog('[engineExternalMedia] failed to enable external-media mode', e);
    return false;
  }
}

export function returnTimeAxisToSynth(api: HandoverApi | null): void {
  if (!api || api !== handedApi) return;
  try {
    switchPlayer(api, alphaTab.PlayerMode.EnabledSynthesizer);
  } catch (e) {
    prodLog('[engineExternalMedia] failed to leave external-media mode', e);
  }
  handedApi = null;
}

/** The follower's position for the handed API; also what the handler's seeks are measured against. */
export function updateExternalMediaPosition(api: unknown, positionMs: number, sampleRate: number): void {
  if (!isTimeAxisHandedToEngine(api)) return;
  lastEnginePositionMs = positionMs;
  if (sampleRate > 0) engineSampleRate = sampleRate;
  outputOf(api as HandoverApi)?.updatePosition?.(positionMs);
}
