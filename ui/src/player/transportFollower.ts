// While the engine plays the score, the position, the cursor, the bar and beat, the instrument
// panels' markers and the mixer meters follow the engine's transport snapshots. Events only keep
// the latest snapshot; animation frames apply it, at most every 33 ms. A snapshot sequence that
// falls means a new engine process: the page's channels and caches belong to the old one.
import { listen } from '/native/core.js';
import { clearPendingEngineSeek, getEngineTicksPerQuarter, isEnginePlaybackActive, pendingEngineSeek } from './engine/engineFlags';
import { isTimeAxisHandedToEngine, updateExternalMediaPosition, externalMediaTimeForEngine, type HandoverApi } from './engine/engineMediaHandler';
import { enginePlaybackHost, type EnginePlaybackHost } from './engine/enginePlayback';

export const FOLLOWER_INTERVAL_MS = 33;
/** How long after a seek the follower waits at most for the engine to report the seek's position. */
export const SEEK_HOLD_MS = 1500;
/** A snapshot this many ticks before a seek's tick already counts as at it (a beat lookup's tolerance). */
const SEEK_REACHED_BEFORE_TICKS = 96;
const Q32 = 4294967296;

export interface TransportSnapshot {
  sequence?: number;
  sample_position: number;
  tick_position_q32: number;
  tempo_milli_bpm: number;
  sample_rate: number;
  playback_state: number;
  channel_levels?: Array<[number, number]>;
}

/** The engine's tick of a snapshot: its Q32 tick when above 0, else derived from the sample position. */
export function snapshotTick(s: TransportSnapshot, ticksPerQuarter: number): number {
  const q = Number(s.tick_position_q32) / Q32;
  if (Number.isFinite(q) && q > 0) return Math.max(0, Math.round(q));
  const derived = Math.round((s.sample_position / s.sample_rate) * (s.tempo_milli_bpm / 60000) * ticksPerQuarter);
  return Number.isFinite(derived) ? Math.max(0, derived) : 0;
}

/**
 * Whether a snapshot's tick still shows the engine from before the last seek: not yet within the
 * span the engine can have played since the seek (the seek's tick up to that time at the
 * snapshot's tempo, with a quarter of a second to spare). A hold ends after SEEK_HOLD_MS.
 */
export function snapshotBeforeSeek(
  seek: { tick: number; at: number },
  tick: number,
  now: number,
  tempoMilliBpm: number,
  ticksPerQuarter: number,
): boolean {
  const elapsed = now - seek.at;
  if (!(elapsed < SEEK_HOLD_MS)) return false;
  const reach = ((Math.max(0, elapsed) + 250) / 60000) * (tempoMilliBpm / 1000) * ticksPerQuarter;
  return tick < seek.tick - SEEK_REACHED_BEFORE_TICKS || tick > seek.tick + reach;
}

/** Each routed track's level, and the loudest level of channels that belong to no track (the live input). */
export function splitChannelLevels(
  levels: ReadonlyArray<[number, number]>,
  tracks: ReadonlyArray<{ index: number }>,
  channelOf: (trackIndex: number) => number | undefined,
): { trackLevels: Map<number, number> | null; liveInputLevel: number } {
  const byChannel = new Map<number, number>();
  for (const [id, level] of levels) byChannel.set(Number(id), Number(level) || 0);
  const trackLevels = new Map<number, number>();
  const trackChannels = new Set<number>();
  for (const item of tracks) {
    const channel = channelOf(item.index);
    if (channel === undefined) continue;
    trackChannels.add(channel);
    trackLevels.set(item.index, byChannel.get(channel) ?? 0);
  }
  let live = 0;
  for (const [id, level] of byChannel) if (!trackChannels.has(id)) live = Math.max(live, level);
  return { trackLevels: trackLevels.size > 0 ? trackLevels : null, liveInputLevel: live };
}

export interface FollowerClock {
  now(): number;
  requestFrame(fn: () => void): number;
  cancelFrame(id: number): void;
}

const pageClock: FollowerClock = {
  now: () => performance.now(),
  requestFrame: (fn) => requestAnimationFrame(fn),
  cancelFrame: (id) => cancelAnimationFrame(id),
};

export class TransportFollower {
  private latest: TransportSnapshot | null = null;
  private lastApplied = 0;

  constructor(private readonly host: () => EnginePlaybackHost | null) {}

  /**
   * Every event replaces the kept snapshot. A new engine's snapshots start their count again; what
   * its channels are is the desktop's notice of the replacement to say (engineReplaced.ts), not the
   * count's: a reading here could come after the channels were set up on the new engine.
   */
  receive(snapshot: TransportSnapshot): void {
    this.latest = snapshot;
  }

  /** One animation frame. */
  frame(now: number): void {
    const s = this.latest;
    const h = this.host();
    if (!s || !h || !isEnginePlaybackActive() || Number(s.playback_state) === 0) return;
    if (now - this.lastApplied < FOLLOWER_INTERVAL_MS) return;
    this.lastApplied = now;
    const tpq = getEngineTicksPerQuarter();
    if (tpq === null || !(s.sample_rate > 0) || !(s.tempo_milli_bpm > 0)) return;
    const tick = snapshotTick(s, tpq);
    const stores = h.follower;
    const seek = pendingEngineSeek();
    const heldBySeek = seek !== null && snapshotBeforeSeek(seek, tick, now, s.tempo_milli_bpm, tpq);
    if (seek !== null && !heldBySeek) clearPendingEngineSeek();
    const api = stores.playerBar.api;
    if (!heldBySeek && isTimeAxisHandedToEngine(api)) {
      const sampleMs = (s.sample_position / s.sample_rate) * 1000;
      updateExternalMediaPosition(api, externalMediaTimeForEngine(api as HandoverApi, tick, sampleMs), s.sample_rate);
    }
    const levels = Array.isArray(s.channel_levels) ? s.channel_levels : [];
    if (levels.length > 0) {
      const { trackLevels, liveInputLevel } = splitChannelLevels(levels, stores.trackList.tracks, h.channelOf);
      if (trackLevels) stores.mixerMeter.setEngineTrackLevels(trackLevels);
      stores.mixerMeter.setEngineLiveInputLevel(liveInputLevel);
    }
    if (heldBySeek) return;
    stores.playbackSync.setPlaybackBeatFromEngineTick(tick);
    stores.playerBar.updatePositionFromEngineTick(tick);
  }
}

/** Subscribes and starts the frame loop; resolves the function that ends both. */
export async function startTransportTelemetryFollower(clock: FollowerClock = pageClock): Promise<() => void> {
  const follower = new TransportFollower(enginePlaybackHost);
  const stop = await listen('transport://snapshot', (e) => follower.receive(e.payload as TransportSnapshot));
  let frameId = 0;
  const loop = () => {
    frameId = clock.requestFrame(loop);
    follower.frame(clock.now());
  };
  frameId = clock.requestFrame(loop);
  return () => {
    clock.cancelFrame(frameId);
    void stop();
  };
}
