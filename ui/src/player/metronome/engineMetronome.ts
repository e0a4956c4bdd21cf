// The engine's metronome always holds the current settings, whatever the engine mode, so an
// engine start never plays with stale ones. Failures are ignored: the page's clicks go on.
import { invokeCommand } from '../../native/commandResult';
import { ENGINE_VALUE_THROTTLE_MS } from '../playerLimits';
import { throttleLatest } from '../../components/throttleLatest';
import type { MetronomeSettings } from './metronomeSettings';

export interface MetronomeBeatGrid {
  startTicks: number[];
  ticksPerBeat: number[];
  beatsPerBar: number[];
}

export function engineMetronomeConfiguration(store: MetronomeSettings): Record<string, unknown> {
  return {
    enabled: store.isMetronomeActive,
    sound: store.metronomeSound,
    accentFirstBeat: store.metronomeAccentFirstBeat,
    accentGain: store.metronomeAccentVolumeLevel,
    beatGain: store.metronomeVolumeLevel,
    countInBars: store.isCountInActive ? Math.max(1, store.metronomeCountInBars) : 0,
  };
}

export async function syncEngineMetronome(store: MetronomeSettings): Promise<void> {
  try {
    await invokeCommand('metronome_configure', engineMetronomeConfiguration(store));
  } catch {
    // The engine keeps its last settings; the next change sends them again.
  }
}

export const throttledEngineMetronomeSync = throttleLatest((store: MetronomeSettings) => {
  void syncEngineMetronome(store);
}, ENGINE_VALUE_THROTTLE_MS);

export async function uploadMetronomeGrid(grid: MetronomeBeatGrid | null | undefined): Promise<void> {
  if (!grid || grid.startTicks.length === 0) return;
  try {
    await invokeCommand('metronome_set_grid', { ...grid });
  } catch {
    // Without a grid the engine's metronome keeps the last one.
  }
}
