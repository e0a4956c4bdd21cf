// The thin bridge over the desktop's transport commands. A failure is logged and becomes
// false (or null): playback then goes on through alphaTab's own synthesizer.
import { invokeCommand } from '../../native/commandResult';

async function call<T>(command: string, args: Record<string, unknown> = {}): Promise<{ ok: true; data: T } | { ok: false }> {
  try {
    return { ok: true, data: await invokeCommand<T>(command, args) };
  } catch (e) {
    console.error(`[engineTransportBridge] ${command} failed`, e);
    return { ok: false };
  }
}

async function send(command: string, args: Record<string, unknown> = {}): Promise<boolean> {
  return (await call(command, args)).ok;
}

const whole = (value: number) => Math.max(0, Math.round(Number.isFinite(value) ? value : 0));

/** The engine's transport state as its queued replies carry it. */
export interface TransportState {
  playbackState?: string;
  samplePosition?: number;
  generation?: number;
  sampleRate?: number;
}

export async function transportPlay(): Promise<void> {
  await send('transport_play');
}

export async function transportPause(): Promise<void> {
  await send('transport_pause');
}

export function transportStop(): Promise<boolean> {
  return send('transport_stop');
}

/**
 * The stop with the transport state of its reply, which is read before the engine applies the
 * stop: it tells whether the transport was already stopped at the start. null on failure.
 */
export async function transportStopReportingState(): Promise<{ state: TransportState | null } | null> {
  const reply = await call<{ state?: TransportState } | null>('transport_stop');
  if (!reply.ok) return null;
  const state = reply.data && typeof reply.data === 'object' ? reply.data.state : undefined;
  return { state: state && typeof state === 'object' ? state : null };
}

export function ensureAudioStreamStarted(): Promise<boolean> {
  return send('ensure_audio_stream_started');
}

export function transportSetTempo(bpm: number, tempoScale: number): Promise<boolean> {
  return send('transport_set_tempo', { bpm, tempoScale });
}

export function transportSeekSamples(samples: number): Promise<boolean> {
  return send('transport_seek', { samplePosition: whole(samples) });
}

export function transportSeekTicks(tick: number): Promise<boolean> {
  return send('transport_seek_ticks', { tickPosition: whole(tick) });
}

/** The sample of the tick in the engine's current tempo map; null on failure. */
export async function transportTickToSample(tick: number): Promise<number | null> {
  const reply = await call<{ samplePosition?: unknown } | null>('transport_tick_to_sample', { tickPosition: whole(tick) });
  if (!reply.ok) return null;
  const sample = Number(reply.data?.samplePosition);
  if (!Number.isFinite(sample)) {
    console.error('[engineTransportBridge] transport_tick_to_sample failed', new Error('reply without samplePosition'));
    return null;
  }
  return sample;
}

export function transportSetLoopRange(startTick: number, endTick: number, enabled: boolean): Promise<boolean> {
  return send('transport_set_loop_range', { startTick: whole(startTick), endTick: whole(endTick), enabled });
}

export function setEngineMasterGain(gain: number): Promise<boolean> {
  return send('set_master_gain', { gain });
}
