// The thin bridge over the desktop's transport commands. A failure is logged and becomes
// false: playback then goes on through alphaTab's own synthesizer.
import { invokeCommand } from '../../native/commandResult';

async function send(command: string, args: Record<string, unknown> = {}): Promise<boolean> {
  try {
    await invokeCommand(command, args);
    return true;
  } catch (e) {
    console.error(`[engineTransportBridge] ${command} failed`, e);
    return false;
  }
}

const wholeTick = (tick: number) => Math.max(0, Math.round(Number.isFinite(tick) ? tick : 0));

export async function transportPlay(): Promise<void> {
  await send('transport_play');
}

export async function transportPause(): Promise<void> {
  await send('transport_pause');
}

export function transportStop(): Promise<boolean> {
  return send('transport_stop');
}

export function transportSetTempo(bpm: number, tempoScale: number): Promise<boolean> {
  return send('transport_set_tempo', { bpm, tempoScale });
}

export function transportSeekTicks(tick: number): Promise<boolean> {
  return send('transport_seek_ticks', { tickPosition: wholeTick(tick) });
}

export function transportSetLoopRange(startTick: number, endTick: number, enabled: boolean): Promise<boolean> {
  return send('transport_set_loop_range', { startTick: wholeTick(startTick), endTick: wholeTick(endTick), enabled });
}

export function setEngineMasterGain(gain: number): Promise<boolean> {
  return send('set_master_gain', { gain });
}
