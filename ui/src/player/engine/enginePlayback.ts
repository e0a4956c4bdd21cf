// The start that decides, each time playback starts, whether the engine plays the score, and
// prepares it when it does: channels, audio stream, schedules, tempo, position, alphaTab's time
// axis and the mixer values. Every engine failure ends in false, and alphaTab's synthesizer plays.
import type { Settings, model } from '@coderline/alphatab';
import type { TrackMidiSchedule } from '../schedule/trackMidiSchedule';
import type { MetronomeSettings } from '../metronome/metronomeSettings';
import { getEngineMode } from '../engineMode';
import { errorText, reportEngineProblem } from './engineProblems';
import {
  consumeEngineSchedulesStale,
  getEngineTicksPerQuarter,
  isEnginePlaybackActive,
  isTrackScheduled,
  noteEngineSeek,
  setEnginePlaybackActive,
} from './engineFlags';
import {
  handTimeAxisToEngine,
  isSwitchingPlayerForHandover,
  isTimeAxisHandedToEngine,
  returnTimeAxisToSynth,
  type HandoverApi,
} from './engineMediaHandler';
import { isCurrentSchedule, noteScoreChanged, schedulesFor } from './scheduleCache';
import {
  clearEngineSchedule,
  heldAfterLastUpload,
  reuseHeldSchedules,
  uploadTrackMidiSchedules,
  type HeldSchedules,
  type ScheduleUploadContext,
} from './scheduleUpload';
import {
  ensureAudioStreamStarted,
  transportSeekSamples,
  transportSeekTicks,
  transportSetLoopRange,
  transportSetTempo,
  transportTickToSample,
} from './transportBridge';

/** The routing as the start uses it (engineRouting.ts). */
export interface StartRouting {
  setupEngineChannels(score: model.Score): Promise<number[]>;
  isTrackEngineRouted(trackIndex: number): boolean;
  findVirtualInstrumentPlugin(trackIndex: number): Promise<{ path: string; name: string } | null>;
  syncEngineMuteSolo(): void;
  syncEngineTrackGains(): void;
  syncEngineTrackPans(): void;
  /** Why the engine could not be started when the channels were set up; null when it could. */
  engineStartFailure?(): string | null;
}

/** The player's values the start reads. */
export interface StartPlayer extends MetronomeSettings {
  readonly speed: number;
  readonly temp: number;
  readonly isLooping: boolean;
  readonly playbackRangeStartTick: number | null;
  readonly playbackRangeEndTick: number | null;
}

/** What the transport follower moves while the engine plays (transportFollower.ts). */
export interface FollowerStores {
  playerBar: { readonly api: unknown; updatePositionFromEngineTick(tick: number): void };
  playbackSync: { setPlaybackBeatFromEngineTick(tick: number): void };
  mixerMeter: { setEngineTrackLevels(levels: ReadonlyMap<number, number>): void; setEngineLiveInputLevel(level: number): void };
  trackList: { readonly tracks: ReadonlyArray<{ index: number }> };
}

export interface EnginePlaybackHost {
  routing: StartRouting & { forgetEngineChannels(reason: string): void };
  follower: FollowerStores;
  player: StartPlayer;
  channelOf(trackIndex: number): number | undefined;
  /** Mutes a track (by its position in the score) in alphaTab's synthesizer. */
  setSynthTrackMuted(api: unknown, trackPosition: number, muted: boolean): void;
}

/** alphaTab's API as the start uses it. */
export type StartApi = HandoverApi & { settings: unknown };

let host: EnginePlaybackHost | null = null;

/** The main window's root store gives its stores here; without them no start reaches the engine. */
export function attachEnginePlayback(next: EnginePlaybackHost | null): void {
  host = next;
}

export function enginePlaybackHost(): EnginePlaybackHost | null {
  return host;
}

export async function seekEngineToTick(api: { score: model.Score | null } | null, tick: number): Promise<boolean> {
  if (!isEnginePlaybackActive() || !api?.score || !host) return false;
  const routing = host.routing;
  if (!api.score.tracks.some((t) => routing.isTrackEngineRouted(t.index))) return false;
  noteEngineSeek(tick);
  return transportSeekTicks(tick);
}

/** Resolves true when the engine will play the score from the tick. */
export async function startEnginePlayback(api: StartApi, startTick: number): Promise<boolean> {
  startsRunning += 1;
  // An upload ahead that has sent nothing yet gives way at once: from now on it sends nothing.
  const running = ahead;
  if (running && !running.sending) running.superseded = true;
  let plays = false;
  try {
    plays = await runStart(api, startTick, running);
    return plays;
  } catch (e) {
    console.error('[engineTransportBridge] engine playback start failed', e);
    return false;
  } finally {
    startsRunning -= 1;
    // A time axis handed over ahead of the first start is the start's to keep: one that does
    // not play gives it back, and alphaTab's synthesizer plays as if it had never moved.
    if (handedAhead === api && !plays) returnTimeAxisToSynth(api);
    if (handedAhead === api) handedAhead = null;
  }
}

async function runStart(api: StartApi, startTick: number, running: AheadUpload | null): Promise<boolean> {
  const score = api.score;
  const h = host;
  if (!score || !h) return false;
  const routed = await h.routing.setupEngineChannels(score);
  if (routed.length === 0) {
    setEnginePlaybackActive(false);
    returnTimeAxisToSynth(api);
    // The score was meant for the engine, which cannot be started: the page plays, and says why.
    const failure = h.routing.engineStartFailure?.() ?? null;
    if (failure !== null) reportEngineProblem('unavailable', failure);
    return false;
  }
  const stale = consumeEngineSchedulesStale();
  const uploadNeeded = stale || !isEnginePlaybackActive() || routed.some((i) => !isTrackScheduled(i));
  const tick = Math.max(0, Math.round(Number.isFinite(startTick) ? startTick : 0));
  if (!(await ensureAudioStreamStarted())) return false;
  if (!uploadNeeded) return seekToTick(tick);

  // An upload ahead whose schedules are on their way is taken over: it ends within its
  // confirmations, and may have left these very schedules in the engine. One that had sent
  // nothing was superseded and is not waited for.
  if (running?.sending) await running.done;
  const held = heldSchedules;
  heldSchedules = null;
  let handedEarly = false;
  const ctx = await uploadContext(api, score, routed, h, (position) => h.setSynthTrackMuted(api, position, true));
  let tpq: number | null;
  if (held && (await reuseHeldSchedules(ctx, held))) {
    tpq = held.ticksPerQuarter;
  } else {
    await clearEngineSchedule();
    const refused: string[] = [];
    tpq = await uploadTrackMidiSchedules({
      ...ctx,
      // alphaTab's change of player (a MIDI generation of its own) overlaps the schedules' transfer.
      whileSending: () => {
        handedEarly = !isTimeAxisHandedToEngine(api) && handTimeAxisToEngine(api, getEngineTicksPerQuarter);
      },
      reportTrackFailure: (trackIndex, error) => {
        console.error(`[engineTrackSync] failed to send schedule for track ${trackIndex}`, error);
        refused.push(`track ${trackIndex + 1}: ${errorText(error)}`);
      },
    });
    // A track the engine does not have would play as silence: the page plays the whole score.
    if (refused.length > 0) {
      playInPage(api, score, h);
      reportEngineProblem('schedule', refused.join('; '));
      return false;
    }
  }
  // The upload loaded the score's own tempo map (scale 1); the speed goes on top of it once.
  const speed = h.player.speed > 0 && Number.isFinite(h.player.speed) ? h.player.speed : 1;
  const bpm = h.player.temp * speed;
  if (Number.isFinite(bpm) && bpm > 0) await transportSetTempo(bpm, speed);
  // The tick is converted through the map just loaded, so the engine starts where asked.
  if (!(await seekToTick(tick))) {
    // A start that ends here plays through alphaTab's synthesizer, as one that never handed over.
    if (handedEarly) returnTimeAxisToSynth(api);
    return false;
  }

  setEnginePlaybackActive(true, tpq);
  handTimeAxisToEngine(api, getEngineTicksPerQuarter);
  h.routing.syncEngineMuteSolo();
  h.routing.syncEngineTrackGains();
  h.routing.syncEngineTrackPans();
  const { playbackRangeStartTick: start, playbackRangeEndTick: end } = h.player;
  if (start !== null && end !== null) void transportSetLoopRange(start, end, h.player.isLooping);
  return true;
}

/** Gives the whole score back to alphaTab's synthesizer, every track with its own mute. */
function playInPage(api: StartApi, score: model.Score, h: EnginePlaybackHost): void {
  setEnginePlaybackActive(false);
  returnTimeAxisToSynth(api);
  score.tracks.forEach((track, position) => h.setSynthTrackMuted(api, position, track.playbackInfo.isMute));
}

async function uploadContext(
  api: StartApi | PreloadApi,
  score: model.Score,
  routed: readonly number[],
  h: EnginePlaybackHost,
  muteInSynth: (position: number) => void,
): Promise<ScheduleUploadContext> {
  const mode = await getEngineMode();
  return {
    api: api as ScheduleUploadContext['api'],
    score,
    routedTrackIndexes: routed,
    channelOf: h.channelOf,
    findVirtualInstrumentPlugin: (i) => h.routing.findVirtualInstrumentPlugin(i),
    articulationsOn: mode.articulations === 'on',
    metronome: h.player,
    muteInSynth,
  };
}

/** The schedules an upload ahead of Play left in the engine; the next start checks them before use. */
let heldSchedules: HeldSchedules | null = null;
let startsRunning = 0;
/** The API whose time axis an upload ahead handed to the engine before any start played. */
let handedAhead: unknown = null;

/**
 * An upload ahead of Play while it runs. Until its schedules are on their way a start supersedes
 * it (it then sends nothing more); once they are, a start waits for it, which costs no more than
 * the confirmations of the start's own upload would.
 */
interface AheadUpload {
  sending: boolean;
  superseded: boolean;
  done: Promise<void>;
}
let ahead: AheadUpload | null = null;

type PreloadApi = { readonly score: model.Score | null; readonly settings: unknown; readonly playerState?: unknown };

/**
 * While nothing plays, sends the routed tracks' schedules to the engine ahead of Play, before the
 * first Play too (the engine takes them in while its stream stands): a stopped transport sounds
 * none of them, and a start that finds them still held (same score version, channels and engine
 * generation) only starts. Each part of the upload is what a start would send, in its order;
 * alphaTab's time axis is handed over once they are held, its synthesizer's mutes are left to the
 * start. In mode "force" the channels the score's load sets up are waited for.
 */
export function preloadEngineSchedules(api: PreloadApi): Promise<void> {
  // One at a time; a request made meanwhile looks again once the running one has ended.
  if (ahead) return ahead.done.then(() => preloadEngineSchedules(api));
  const job: AheadUpload = { sending: false, superseded: false, done: Promise.resolve() };
  const score = api.score;
  const goOn = () => !job.superseded && startsRunning === 0 && !isEnginePlaybackActive() && api.score === score;
  const run = async () => {
    const h = host;
    if (!h || !score || !goOn() || api.playerState === 1) return;
    const mode = await getEngineMode();
    const channelsMade = mode.mode === 'force' ? await h.routing.setupEngineChannels(score) : null;
    if (!goOn()) return;
    const routed = channelsMade ?? score.tracks.map((t) => t.index).filter((i) => h.routing.isTrackEngineRouted(i));
    if (routed.length === 0) return;
    const held = heldSchedules;
    const settings = (api.settings ?? null) as Settings | null;
    const stillHeld = (trackIndex: number, t: { channelId: number; schedule: TrackMidiSchedule }) =>
      h.channelOf(trackIndex) === t.channelId && isCurrentSchedule(score, settings, t.schedule);
    if (held && held.score === score && [...held.tracks].every(([i, t]) => stillHeld(i, t))) return;
    heldSchedules = null;
    await clearEngineSchedule(goOn);
    const ctx = await uploadContext(api, score, routed, h, () => {});
    if (!goOn()) return;
    job.sending = true;
    // A track that fails here is sent again, and reported, by the start.
    await uploadTrackMidiSchedules({ ...ctx, reportTrackFailure: () => {} });
    if (api.score !== score || job.superseded) return;
    const kept = await heldAfterLastUpload();
    // The engine was replaced meanwhile: what this upload sent went with the old one.
    if (job.superseded) return;
    heldSchedules = kept;
    if (!heldSchedules || api.score !== score) return;
    // The mixer values go now too: a start then finds them all in the engine and sends none.
    h.routing.syncEngineMuteSolo();
    h.routing.syncEngineTrackGains();
    h.routing.syncEngineTrackPans();
    // alphaTab's change of player costs a MIDI generation of its own: made now, the start has none.
    if (!isTimeAxisHandedToEngine(api) && handTimeAxisToEngine(api as StartApi, getEngineTicksPerQuarter)) handedAhead = api;
  };
  job.done = run()
    .catch((e) => console.warn('[engineTrackSync] sending the schedules ahead failed', e))
    .finally(() => {
      if (ahead === job) ahead = null;
    });
  ahead = job;
  return job.done;
}

/**
 * A new engine in place of one that ended holds none of the schedules sent ahead: a start must not
 * take them for held (its channel ids and counters may well match the old ones), and an upload
 * ahead still running keeps nothing of what it sent.
 */
export function forgetHeldSchedules(): void {
  heldSchedules = null;
  if (ahead) ahead.superseded = true;
}

/** Tests start each case as a window that has not played yet. */
export function forgetEngineStartsForTests(): void {
  heldSchedules = null;
  handedAhead = null;
  ahead = null;
}

/** alphaTab's API as the schedules built ahead watch it. */
export interface ScheduleWatchApi {
  readonly score: model.Score | null;
  readonly settings: unknown;
  scoreLoaded: { on(listener: (score: model.Score) => void): () => void };
  midiLoad: { on(listener: (file: unknown) => void): () => void };
  renderFinished: { on(listener: (result: unknown) => void): () => void };
  playerStateChanged: { on(listener: (event: { state: number; stopped?: boolean }) => void): () => void };
  readonly playerState?: unknown;
}

/** A page that stays busy still gets its schedules built and sent this soon after the trigger. */
const IDLE_BUILD_TIMEOUT_MS = 300;

type IdleHost = typeof globalThis & {
  requestIdleCallback?: (task: () => void, options?: { timeout: number }) => number;
  cancelIdleCallback?: (handle: number) => void;
};

/**
 * Keeps the engine's schedules of the view's score current ahead of Play: every score load and
 * every regeneration of alphaTab's MIDI (what each edit, tempo change and track operation ends
 * in) voids the kept ones, and once the page is idle after a render or a regeneration the routed
 * tracks' schedules are built again. Answers the unsubscription.
 */
export function watchScoreForEngineSchedules(api: ScheduleWatchApi): () => void {
  const idle = globalThis as IdleHost;
  let pending: (() => void) | null = null;
  const cancel = () => {
    pending?.();
    pending = null;
  };
  const build = () => {
    pending = null;
    void prebuildEngineSchedules(api).then(() => preloadEngineSchedules(api));
  };
  const buildWhenIdle = () => {
    cancel();
    if (idle.requestIdleCallback && idle.cancelIdleCallback) {
      const handle = idle.requestIdleCallback(build, { timeout: IDLE_BUILD_TIMEOUT_MS });
      pending = () => idle.cancelIdleCallback?.(handle);
    } else {
      const timer = setTimeout(build, 0);
      pending = () => clearTimeout(timer);
    }
  };
  const unsubscribe = [
    api.scoreLoaded.on(() => noteScoreChanged()),
    api.midiLoad.on(() => {
      if (isSwitchingPlayerForHandover()) return;
      noteScoreChanged();
      buildWhenIdle();
    }),
    api.renderFinished.on(() => buildWhenIdle()),
    // After a stop the engine holds no schedules: they go again while the page is idle.
    api.playerStateChanged.on((e) => {
      if (e.state !== 1) buildWhenIdle();
    }),
  ];
  return () => {
    cancel();
    for (const off of unsubscribe) off();
  };
}

/**
 * Builds the schedules a start would send, for the score as it is now: the routed tracks (all
 * tracks in mode "force" before their channels exist), as for tracks without a virtual
 * instrument. Nothing is sent; a start later takes what is still current.
 */
export async function prebuildEngineSchedules(api: { readonly score: model.Score | null; readonly settings: unknown }): Promise<void> {
  const h = host;
  if (!h || !api.score) return;
  const mode = await getEngineMode();
  const score = api.score;
  if (!score || mode.mode === 'off') return;
  let tracks = score.tracks.map((t) => t.index).filter((i) => h.channelOf(i) !== undefined);
  if (tracks.length === 0 && mode.mode === 'force') tracks = score.tracks.map((t) => t.index);
  if (tracks.length === 0) return;
  const withArticulations = mode.articulations === 'on';
  try {
    schedulesFor(
      score,
      (api.settings ?? null) as Settings | null,
      tracks.map((trackIndex) => ({ trackIndex, transposeOctave: false, includePitchBends: true, withArticulations })),
    );
  } catch (e) {
    // The start builds them again and reports what fails.
    console.warn('[engineTrackSync] building the schedules ahead failed', e);
  }
}

async function seekToTick(tick: number): Promise<boolean> {
  const sample = await transportTickToSample(tick);
  if (sample === null) return false;
  return transportSeekSamples(sample);
}
