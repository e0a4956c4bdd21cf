// Which instrument panel fits a track, and when the track list starts collapsed.

/** General MIDI guitars (24..31) and basses (32..39) are shown on the fretboard. */
export function isFretboardInstrument(midiProgram: number | null | undefined, isPercussion: boolean): boolean {
  if (isPercussion || typeof midiProgram !== 'number' || !Number.isFinite(midiProgram)) return false;
  return midiProgram >= 24 && midiProgram <= 39;
}

export const narrowWindowMaxWidth = 1175;

export function isNarrowWindow(width: number = typeof window === 'undefined' ? 0 : window.innerWidth): boolean {
  return width <= narrowWindowMaxWidth;
}
