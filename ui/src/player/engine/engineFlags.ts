// Whether the engine plays the current score, at which ticks per quarter, and which tracks'
// schedules it holds. One set per window; only the main window ever plays through the engine.
let active = false;
let ticksPerQuarter: number | null = null;
let schedulesStale = true;
const scheduledTracks = new Set<number>();
let pendingSeek: { tick: number; at: number } | null = null;

export function isEnginePlaybackActive(): boolean {
  return active;
}

/** Active with a ticks-per-quarter value stores it, without one keeps the old; inactive forgets both. */
export function setEnginePlaybackActive(on: boolean, tpq?: number | null): void {
  active = on;
  pendingSeek = null;
  if (on) {
    if (typeof tpq === 'number' && Number.isFinite(tpq) && tpq > 0) ticksPerQuarter = tpq;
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

/** A seek the user made while the engine plays: the tick it went to and when (performance.now()). */
export interface PendingEngineSeek {
  tick: number;
  at: number;
}

/**
 * The display moves to a seek's tick at once; the engine's snapshots of the next few blocks still
 * carry the position from before it, and must not take the display back there.
 */
export function noteEngineSeek(tick: number, at: number = performance.now()): void {
  pendingSeek = Number.isFinite(tick) ? { tick, at } : null;
}

export function pendingEngineSeek(): PendingEngineSeek | null {
  return pendingSeek;
}

export function clearPendingEngineSeek(): void {
  pendingSeek = null;
}
