// The lists behind the fretboard and piano-roll view settings and the rules both panels apply.
import type * as alphaTab from '@coderline/alphatab';
import { noteNames } from './fretboard/fretboardGeometry';

type Beat = alphaTab.model.Beat;

/** Locale keys are camelCase: the id's hyphenated words are joined (natural-minor gives naturalMinor). */
export function idI18nKey(id: string): string {
  return id.replace(/-([a-z0-9])/g, (_m, c: string) => c.toUpperCase());
}

export type FretboardShowMode = 'beat' | 'beat-next-beat' | 'beat-bar';

export const fretboardShowModes: readonly { value: FretboardShowMode; label: string; i18nKey: string }[] = [
  { value: 'beat', label: 'Beat', i18nKey: 'fretboardViewSettings.showMode.beat' },
  { value: 'beat-next-beat', label: 'Beat + Next Beat', i18nKey: 'fretboardViewSettings.showMode.beatNextBeat' },
  { value: 'beat-bar', label: 'Beat + Bar', i18nKey: 'fretboardViewSettings.showMode.beatBar' },
];

export const fretboardKeyOptions: readonly { value: string; label: string }[] = noteNames.map((label, i) => ({ value: String(i), label }));

export interface FretboardScale {
  id: string;
  label: string;
  intervals: readonly number[];
}

export const fretboardScales: readonly FretboardScale[] = [
  { id: 'major', label: 'Major', intervals: [0, 2, 4, 5, 7, 9, 11] },
  { id: 'natural-minor', label: 'Minor', intervals: [0, 2, 3, 5, 7, 8, 10] },
  { id: 'harmonic-minor', label: 'Harmonic Minor', intervals: [0, 2, 3, 5, 7, 8, 11] },
  { id: 'melodic-minor', label: 'Melodic Minor', intervals: [0, 2, 3, 5, 7, 9, 11] },
  { id: 'major-pentatonic', label: 'Major Pentatonic', intervals: [0, 2, 4, 7, 9] },
  { id: 'minor-pentatonic', label: 'Minor Pentatonic', intervals: [0, 3, 5, 7, 10] },
  { id: 'blues', label: 'Blues', intervals: [0, 3, 5, 6, 7, 10] },
  { id: 'dorian', label: 'Dorian', intervals: [0, 2, 3, 5, 7, 9, 10] },
  { id: 'mixolydian', label: 'Mixolydian', intervals: [0, 2, 4, 5, 7, 9, 10] },
  { id: 'phrygian', label: 'Phrygian', intervals: [0, 1, 3, 5, 7, 8, 10] },
];

export function scaleI18nKey(id: string): string {
  return `fretboardViewSettings.scale.${idI18nKey(id)}`;
}

/** The scale with that id; the natural minor for an id that is not in the list. */
export function findScale(id: string): FretboardScale {
  return fretboardScales.find((s) => s.id === id) ?? fretboardScales[1];
}

export function isPitchInScale(pitch: number, key: number, intervals: readonly number[]): boolean {
  const pitchClass = ((pitch % 12) + 12) % 12;
  return intervals.includes((pitchClass - key + 12) % 12);
}

function nextBeatOf(beat: Beat): Beat | null {
  if (beat.nextBeat) return beat.nextBeat;
  const voice = beat.voice;
  const beats = voice.beats;
  const index = beats.indexOf(beat);
  if (index >= 0 && index + 1 < beats.length) return beats[index + 1];
  const voiceIndex = voice.bar.voices.indexOf(voice);
  for (let bar = voice.bar.nextBar; bar; bar = bar.nextBar) {
    const next = bar.voices[voiceIndex];
    if (!next) return null;
    if (next.beats.length > 0) return next.beats[0];
  }
  return null;
}

/** The beats whose notes the panels show for the displayed beat. */
export function beatsForShowMode(beat: Beat | null | undefined, mode: string): Beat[] {
  if (!beat) return [];
  if (mode === 'beat-next-beat') {
    const next = nextBeatOf(beat);
    return next ? [beat, next] : [beat];
  }
  if (mode === 'beat-bar') {
    const bar = beat.voice.bar;
    if (bar.voices.length === 0) return [beat];
    const index = bar.voices.indexOf(beat.voice);
    const voice = bar.voices[index] ?? bar.voices[0];
    return voice.beats.length > 0 ? [...voice.beats] : [beat];
  }
  return [beat];
}
