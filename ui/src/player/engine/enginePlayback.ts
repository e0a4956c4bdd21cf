// Whether the engine plays the current score, and the start that decides it. Until the
// engine's own playback start is in place, every start answers false and alphaTab's
// synthesizer plays; `setEnginePlaybackStarter` is where that start plugs in.
import { transportSeekTicks } from './transportBridge';

const SEEK_SUPPRESSION_MS = 400;

let active = false;
let ticksPerQuarter: number | null = null;
let schedulesStale = true;
const scheduledTracks = new Set<number>();
let seekSuppressionDeadline = 0;

export function isEnginePlaybackActive(): boolean {
  return active;
}

/** Active with a ticks-per-quarter value stores it, without one keeps the old; inactive forgets both. */
export function setEnginePlaybackActive(on: boolean, tpq?: number): void {
  active = on;
  if (on) {
    if (tpq !== undefined) ticksPerQuarter = tpq;
    return;
  }
  ticksPerQuarter = null;
  scheduledTracks.clear();
}

export function getEngineTicksPerQuarter(): number | null {
  return ticksPerQuarter;
}

export function markTrackScheduled(trackIndex: number): void {
  scheduledTracks.add(trackIndex);
}

export function isTrackScheduled(trackIndex: number): boolean {
  return scheduledTracks.has(trackIndex);
}

export function markEngineSchedulesStale(): void {
  schedulesStale = true;
  scheduledTracks.clear();
}

export function consumeEngineSchedulesStale(): boolean {
  const was = schedulesStale;
  schedulesStale = false;
  return was;
}

/** alphaTab re-seeks after play and speed changes; those echoes must not reach the engine. */
export function suppressEngineMediaSeeks(): void {
  seekSuppressionDeadline = performance.now() + SEEK_SUPPRESSION_MS;
}

export function engineMediaSeeksSuppressed(): boolean {
  return performance.now() < seekSuppressionDeadline;
}

export async function seekEngineToTick(_api: unknown, tick: number): Promise<boolean> {
  if (!active) return false;
  return transportSeekTicks(tick);
}

export type EnginePlaybackStarter = (api: unknown, startTick: number) => Promise<boolean>;

const synthOnly: EnginePlaybackStarter = async () => {
  setEnginePlaybackActive(false);
  return false;
};

let starter: EnginePlaybackStarter = synthOnly;

/** Resolves true when the engine will play the score from the tick. */
export function startEnginePlayback(api: unknown, startTick: number): Promise<boolean> {
  return starter(api, startTick).catch((e) => {
    console.error('[engineTransportBridge] engine playback start failed', e);
    return false;
  });
}

export function setEnginePlaybackStarter(fn: EnginePlaybackStarter | null): void {
  starter = fn ?? synthOnly;
}
