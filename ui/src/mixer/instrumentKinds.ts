// Which instrument panel fits a track, and when the track list starts collapsed.

import { getInstrumentCategory } from './instrumentCatalog';

/** Tracks of the guitar and bass categories get the fretboard, every other track the piano roll. */
export function isFretboardInstrument(midiProgram: number | null | undefined, isPercussion: boolean): boolean {
  if (isPercussion || typeof midiProgram !== 'number' || !Number.isFinite(midiProgram)) return false;
  const category = getInstrumentCategory(midiProgram, false);
  return category === 'guitars' || category === 'bass';
}

export const narrowWindowMaxWidth = 1175;

export function isNarrowWindow(width: number = typeof window === 'undefined' ? 0 : window.innerWidth): boolean {
  return width <= narrowWindowMaxWidth;
}
