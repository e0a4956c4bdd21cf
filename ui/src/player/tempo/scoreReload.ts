// Re-finishing the score after its tempo markers changed, and regenerating its MIDI. The MIDI
// goes through the bar-overflow fix-ups wherever it is generated; the score view installs
// that loader, and a bare API regenerates through alphaTab directly.
import type { PlayerApi } from '../playerApi';

export type MidiLoader = (api: PlayerApi) => void;

let midiLoader: MidiLoader = (api) => api.loadMidiForScore?.();

export function setMidiLoader(fn: MidiLoader | null): void {
  midiLoader = fn ?? ((api) => api.loadMidiForScore?.());
}

export function loadMidiForPlayer(api: PlayerApi): void {
  midiLoader(api);
}

export function reloadScoreAfterTempoChange(api: PlayerApi, tick?: number): void {
  const score = api.score;
  if (!score) return;
  const back = tick ?? api.tickPosition ?? 0;
  score.rebuildRepeatGroups();
  score.finish(api.settings as Parameters<typeof score.finish>[0]);
  loadMidiForPlayer(api);
  api.tickPosition = Number.isFinite(back) ? back : 0;
  api.render?.();
}
