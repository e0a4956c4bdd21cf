import type * as alphaTab from '@coderline/alphatab';

// The playback side (player bar, overflow fix-ups) lands separately; until then loading a score lets
// the instance generate its MIDI directly, which is what the fix-up does for a score without
// overfull bars.
export function loadMidiWithBarOverflowFixups(api: Pick<alphaTab.AlphaTabApi, 'score'>): void {
  const loader = (api as { loadMidiForScore?: () => void }).loadMidiForScore;
  // alphaTab's MIDI generator reads the first rendered track; a score without tracks has no MIDI.
  if (api.score && api.score.tracks.length > 0 && typeof loader === 'function') loader.call(api);
}
