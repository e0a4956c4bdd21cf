// The markers the fretboard draws: scale notes, the shown beats' notes and, while playing, the
// sounding notes, in that order so that later ones cover earlier ones.
import type * as alphaTab from '@coderline/alphatab';
import { beatsForShowMode, findScale, isPitchInScale } from '../fretboardViewRules';
import { cellPitch, noteNameOfPitch, type FretboardMarker } from './fretboardGeometry';
import type { ActiveNote } from '../PlaybackSyncStore';

export interface FretboardMarkerSources {
  fretboard: { currentTuning: number[] | null; displayBeat: alphaTab.model.Beat | null; activeNotes: readonly ActiveNote[]; cursorString: number | null };
  editor: { cursor: unknown };
  playerBar: { isPlaying: boolean };
  settings: { showMode: string; keySemitone: number; scaleId: string; showScale: boolean; showNoteName: boolean };
}

export function buildFretboardMarkers(sources: FretboardMarkerSources): FretboardMarker[] {
  const scale = buildFretboardScaleMarkers(sources.fretboard.currentTuning, sources.settings);
  return [...scale, ...buildFretboardBeatMarkers(sources, scale.length)];
}

// The scale notes change only with the tuning and the view settings, not with the played beat, so
// the panel keeps them apart from the markers a beat change redraws.
export function buildFretboardScaleMarkers(
  tuning: readonly number[] | null,
  settings: Pick<FretboardMarkerSources['settings'], 'keySemitone' | 'scaleId' | 'showScale' | 'showNoteName'>,
): FretboardMarker[] {
  const markers: FretboardMarker[] = [];
  if (!tuning || !settings.showScale) return markers;
  const count = tuning.length;
  const { intervals } = findScale(settings.scaleId);
  for (let s = 1; s <= count; s += 1) {
    const open = tuning[count - s];
    if (typeof open !== 'number') continue;
    for (let f = 0; f <= 24; f += 1) {
      const pitch = open + f;
      if (isPitchInScale(pitch, settings.keySemitone, intervals)) {
        markers.push({ stringIndex: s, fret: f, variant: 'scale', label: settings.showNoteName ? noteNameOfPitch(pitch) : '', id: `scale-${s}-${f}` });
      }
    }
  }
  return markers;
}

/** The shown beats' notes and, while playing, the sounding ones; `firstId` numbers them after the scale's. */
export function buildFretboardBeatMarkers({ fretboard, editor, playerBar, settings }: FretboardMarkerSources, firstId = 0): FretboardMarker[] {
  const tuning = fretboard.currentTuning;
  if (!tuning) return [];
  const shown = fretboard.displayBeat;
  const label = (pitch: number | undefined) => (pitch === undefined ? undefined : settings.showNoteName ? noteNameOfPitch(pitch) : '');
  const markers: FretboardMarker[] = [];
  for (const beat of beatsForShowMode(shown, settings.showMode)) {
    for (const note of beat.notes) {
      if (!note.isVisible || note.string < 1 || note.fret < 0) continue;
      const isCursor = beat === shown && note.string === fretboard.cursorString && editor.cursor != null;
      markers.push({
        stringIndex: note.string,
        fret: note.fret,
        variant: isCursor ? 'cursor' : 'default',
        label: label(cellPitch(tuning, note.string, note.fret)),
        id: `beat-${note.string}-${note.fret}-${firstId + markers.length}`,
      });
    }
  }
  if (playerBar.isPlaying) {
    for (const note of fretboard.activeNotes) {
      markers.push({
        stringIndex: note.stringIndex,
        fret: note.fret,
        variant: 'playing',
        label: label(cellPitch(tuning, note.stringIndex, note.fret)),
        id: `playing-${note.stringIndex}-${note.fret}`,
      });
    }
  }
  return markers;
}
