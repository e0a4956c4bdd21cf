// What the track list asks of the audio engine for tracks that have an engine channel (the
// engine routing answers it; without one, nothing reaches an engine).
export interface TrackEngine {
  setChannelGain(channelId: number, gain: number): Promise<boolean>;
  setChannelPan(channelId: number, pan: number): Promise<boolean>;
  setChannelMuted(channelId: number, muted: boolean): Promise<boolean>;
}

/** Where the track list finds a track's engine channel (the plug-in chain store holds them). */
export interface ChannelLookup {
  getChannelId(trackIndex: number): number | undefined;
}

export const ENGINE_STREAM_INTERVAL_MS = 40;
export const ITEM_DRAG_INTERVAL_MS = 16;

/** Balance 0..16 (8 centre) as the engine's pan -1..+1. */
export function balanceToPan(balance: number): number {
  return ((balance - 8) / (16 - 0)) * 2;
}
