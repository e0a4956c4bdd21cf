// The tracks' MIDI schedules on their way to the engine: clearing the old ones, sending one per
// routed track, and waiting (boundedly) until the engine has taken them in. The tempo curve goes
// as the score has it; the playback speed reaches the engine as a tempo scale afterwards, so it
// is applied exactly once.
import type { Settings, model } from '@coderline/alphatab';
import { invokeCommand } from '../../native/commandResult';
import { syncEngineMetronome, uploadMetronomeGrid } from '../metronome/engineMetronome';
import type { MetronomeSettings } from '../metronome/metronomeSettings';
import type { TrackScheduleRequest } from '../schedule/buildTrackMidiSchedule';
import type { TrackMidiEventInput, TrackMidiSchedule } from '../schedule/trackMidiSchedule';
import { markTrackScheduled } from './engineFlags';
import { isEzbassPlugin } from './engineRouting';
import { schedulesFor } from './scheduleCache';
import { transportSeekSamples, transportStop, transportStopReportingState } from './transportBridge';

export const SCHEDULE_CLEAR_TIMEOUT_MS = 1000;
export const SCHEDULE_CLEAR_POLL_MS = 10;
export const SCHEDULE_CONFIRM_TIMEOUT_MS = 300;
export const SCHEDULE_CONFIRM_POLL_MS = 5;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Polls until `done` answers true or the time is up; resolves whether it ended before the time.
 * A `goOn` that turns false ends the wait at once, unconfirmed.
 */
async function pollUntil(done: () => Promise<boolean>, intervalMs: number, timeoutMs: number, goOn: () => boolean = () => true): Promise<boolean> {
  const start = Date.now();
  for (;;) {
    if (!goOn()) return false;
    if (await done()) return true;
    if (Date.now() - start >= timeoutMs) return false;
    await sleep(intervalMs);
  }
}

async function readScheduleStatus(): Promise<{ generation: number | null; queuedEvents: number | null }> {
  try {
    const data = await invokeCommand<{ generation?: unknown; queuedEvents?: unknown } | null>('midi_schedule_status');
    const generation = Number(data?.generation);
    const queued = Number(data?.queuedEvents);
    return { generation: Number.isFinite(generation) ? generation : null, queuedEvents: Number.isFinite(queued) ? queued : null };
  } catch (e) {
    console.error('[engineTrackSync] midi_schedule_status failed', e);
    return { generation: null, queuedEvents: null };
  }
}

async function readReceivedChunks(): Promise<number | null> {
  try {
    const data = await invokeCommand<{ receivedChunkCount?: unknown } | null>('midi_schedule_channel_status');
    const count = Number(data?.receivedChunkCount);
    return Number.isFinite(count) ? count : null;
  } catch (e) {
    console.error('[engineTrackSync] midi_schedule_channel_status failed', e);
    return null;
  }
}

/**
 * Stops the engine and waits until its schedule generation moves on, so that no event of the
 * old schedules plays after the new ones arrive. The engine's stop keeps the generation of a
 * transport stopped at 0: with nothing queued there is nothing to clear and the clear ends at
 * once; with events queued (an upload ahead of Play) the transport is moved off 0 first, so the
 * stop really clears and a second upload never adds to the first. `goOn` turning false (a start
 * took over) sends nothing more and ends the wait.
 */
export async function clearEngineSchedule(goOn: () => boolean = () => true): Promise<void> {
  const before = await readScheduleStatus();
  if (!goOn()) return;
  const stop = await transportStopReportingState();
  if (!stop || before.generation === null) return;
  const state = stop.state;
  if (state && state.playbackState === 'stopped' && Number(state.samplePosition) === 0) {
    if (before.queuedEvents === 0 || !goOn()) return;
    if (!(await transportSeekSamples(1)) || !goOn() || !(await transportStop())) return;
  }
  const cleared = await pollUntil(
    async () => {
      const now = (await readScheduleStatus()).generation;
      return now === null || now !== before.generation;
    },
    SCHEDULE_CLEAR_POLL_MS,
    SCHEDULE_CLEAR_TIMEOUT_MS,
    goOn,
  );
  if (!cleared && goOn()) console.warn('[engineTrackSync] schedule clear was not confirmed - sending anyway');
}

/** What the upload needs of the page: the score's API, the chains and channels, the player. */
export interface ScheduleUploadContext {
  api: { score: model.Score | null; settings?: unknown };
  score: model.Score;
  routedTrackIndexes: readonly number[];
  channelOf(trackIndex: number): number | undefined;
  findVirtualInstrumentPlugin(trackIndex: number): Promise<{ path: string; name: string } | null>;
  articulationsOn: boolean;
  metronome: MetronomeSettings;
  /** Mutes the track (its position in the score) in alphaTab's synthesizer: the engine plays it. */
  muteInSynth(trackPosition: number): void;
  /**
   * Page work that sends nothing to the engine, run once the schedules are on their way: the
   * page is free while the desktop and the engine take them in.
   */
  whileSending?(): void;
  /** Where a track's failed schedule is reported; the console unless an upload ahead of Play says otherwise. */
  reportTrackFailure?(trackIndex: number, error: unknown): void;
}

function reportTrackFailure(ctx: ScheduleUploadContext, trackIndex: number, error: unknown): void {
  if (ctx.reportTrackFailure) ctx.reportTrackFailure(trackIndex, error);
  else console.error(`[engineTrackSync] failed to send schedule for track ${trackIndex}`, error);
}

/**
 * alphaTab numbers the synthesizer channels of a score with many tracks past 15; the engine takes
 * MIDI channels 0-15 only, and plays each track on a channel of its own whatever the number says.
 */
function onMidiChannels(events: readonly TrackMidiEventInput[]): TrackMidiEventInput[] {
  return events.map((e) => (e.channel >= 0 && e.channel <= 15 ? e : { ...e, channel: ((e.channel % 16) + 16) % 16 }));
}

interface ScheduleReply {
  chunkCount?: unknown;
  eventCount?: unknown;
}

type ScheduleRequest = TrackScheduleRequest & { channelId: number };

/** The routed tracks' requests (their channels and instruments) and their schedules as the score is now. */
async function currentSchedules(ctx: ScheduleUploadContext): Promise<{ requests: ScheduleRequest[]; schedules: TrackMidiSchedule[] } | null> {
  const requests: ScheduleRequest[] = [];
  for (const trackIndex of ctx.routedTrackIndexes) {
    const channelId = ctx.channelOf(trackIndex);
    if (channelId === undefined) continue;
    try {
      const plugin = await ctx.findVirtualInstrumentPlugin(trackIndex);
      requests.push({
        trackIndex,
        channelId,
        transposeOctave: isEzbassPlugin(plugin?.name),
        includePitchBends: plugin === null,
        withArticulations: ctx.articulationsOn && plugin === null,
      });
    } catch (e) {
      reportTrackFailure(ctx, trackIndex, e);
    }
  }
  if (requests.length === 0) return null;
  // One MIDI generation serves every track's schedule, and is kept until the score changes.
  try {
    return { requests, schedules: schedulesFor(ctx.score, (ctx.api.settings ?? null) as Settings | null, requests) };
  } catch (e) {
    for (const r of requests) reportTrackFailure(ctx, r.trackIndex, e);
    return null;
  }
}

/** What one upload left in the engine: per track its channel and schedule, and the engine's generation after it. */
export interface HeldSchedules {
  readonly score: model.Score;
  readonly generation: number;
  /** The engine's queued events after it: a stopped transport plays none, a clear drops them. */
  readonly queuedEvents: number;
  readonly ticksPerQuarter: number | null;
  readonly tracks: ReadonlyMap<number, { channelId: number; schedule: TrackMidiSchedule }>;
}

let lastSent: { score: model.Score; ticksPerQuarter: number | null; tracks: Map<number, { channelId: number; schedule: TrackMidiSchedule }> } | null = null;

/** The schedules the last upload sent, with the engine's generation read now; null when it cannot be read. */
export async function heldAfterLastUpload(): Promise<HeldSchedules | null> {
  const sent = lastSent;
  if (!sent) return null;
  const { generation, queuedEvents } = await readScheduleStatus();
  return generation === null || queuedEvents === null ? null : { ...sent, generation, queuedEvents };
}

/**
 * A start whose schedules an upload while the transport stood still has already sent: when the
 * engine still holds them (its schedule generation did not move since) and they are exactly
 * what the routed tracks would be sent now, the tracks count as scheduled without a new
 * transfer. Resolves false, having sent nothing but the metronome's settings, otherwise.
 */
export async function reuseHeldSchedules(ctx: ScheduleUploadContext, held: HeldSchedules): Promise<boolean> {
  if (held.score !== ctx.score) return false;
  const { generation, queuedEvents } = await readScheduleStatus();
  if (generation === null || generation !== held.generation || queuedEvents !== held.queuedEvents) return false;
  await syncEngineMetronome(ctx.metronome);
  const current = await currentSchedules(ctx);
  if (!current) return false;
  const sending = current.requests.filter((_, i) => current.schedules[i].events.length > 0);
  if (sending.length !== held.tracks.size) return false;
  for (const r of sending) {
    const kept = held.tracks.get(r.trackIndex);
    if (!kept || kept.channelId !== r.channelId || kept.schedule !== current.schedules[current.requests.indexOf(r)]) return false;
  }
  for (const { trackIndex } of sending) {
    markTrackScheduled(trackIndex);
    const position = ctx.score.tracks.findIndex((t) => t.index === trackIndex);
    if (position >= 0) ctx.muteInSynth(position);
  }
  return true;
}

/** Resolves the ticks per quarter of the first schedule built, or null when none was. */
export async function uploadTrackMidiSchedules(ctx: ScheduleUploadContext): Promise<number | null> {
  lastSent = null;
  // The two counters the confirmations compare against, read side by side.
  const [chunksRead, statusRead] = await Promise.all([readReceivedChunks(), readScheduleStatus()]);
  const chunksBefore = chunksRead ?? 0;
  const queuedBefore = statusRead.queuedEvents ?? 0;
  await syncEngineMetronome(ctx.metronome);

  const current = await currentSchedules(ctx);
  if (!current) return null;
  const { requests, schedules } = current;
  const sent = new Map<number, { channelId: number; schedule: TrackMidiSchedule }>();

  // The first schedule gives the ticks per quarter and the metronome's grid; then every track's
  // schedule goes out at once (the desktop takes them in the order sent), so building and passing
  // on one track's payload overlaps the engine taking in the one before.
  const ticksPerQuarter = schedules[0].ticksPerQuarter;
  await uploadMetronomeGrid(schedules[0].beatGrid);
  let chunksSent = 0;
  let eventsSent = 0;
  const sends = requests.map(async ({ trackIndex, channelId }, i) => {
    const schedule = schedules[i];
    try {
      if (schedule.events.length === 0) return;
      const reply = await invokeCommand<ScheduleReply | null>('send_track_midi_schedule', {
        channelId,
        tempoMilliBpm: Math.max(1, Math.round(schedule.tempoBpm * 1000)),
        ticksPerQuarter: schedule.ticksPerQuarter,
        events: onMidiChannels(schedule.events),
        tickPositions: schedule.tempoCurve.tickPositions,
        tempoMilliBpms: schedule.tempoCurve.tempoMilliBpms.map((v) => Math.max(1, Math.round(v))),
      });
      chunksSent += Number(reply?.chunkCount) || 0;
      eventsSent += Number(reply?.eventCount) || 0;
      sent.set(trackIndex, { channelId, schedule });
      markTrackScheduled(trackIndex);
      const position = ctx.score.tracks.findIndex((t) => t.index === trackIndex);
      if (position >= 0) ctx.muteInSynth(position);
    } catch (e) {
      reportTrackFailure(ctx, trackIndex, e);
    }
  });
  if (ctx.whileSending) {
    // Each send reaches the bridge a few promise turns later; a task later they all have.
    await sleep(0);
    ctx.whileSending();
  }
  await Promise.all(sends);

  if (chunksSent > 0) {
    const delivered = await pollUntil(
      async () => {
        const received = await readReceivedChunks();
        return received === null || received >= chunksBefore + chunksSent;
      },
      SCHEDULE_CONFIRM_POLL_MS,
      SCHEDULE_CONFIRM_TIMEOUT_MS,
    );
    if (!delivered) console.warn('[engineTrackSync] MIDI schedule delivery confirmation timed out - starting playback anyway');
  }
  if (eventsSent > 0) {
    const merged = await pollUntil(
      async () => {
        const queued = (await readScheduleStatus()).queuedEvents;
        return queued === null || queued >= queuedBefore + eventsSent;
      },
      SCHEDULE_CONFIRM_POLL_MS,
      SCHEDULE_CONFIRM_TIMEOUT_MS,
    );
    if (!merged) console.warn('[engineTrackSync] MIDI schedule merge confirmation timed out - starting playback anyway');
  }
  lastSent = { score: ctx.score, ticksPerQuarter, tracks: sent };
  return ticksPerQuarter;
}
