import { describe, expect, it } from 'vitest';
import { TrackListStore } from './TrackListStore';
import { loadTestScore } from './testing/testScores';
import {
  CUSTOM_TUNING_LABEL,
  buildTrackInstrumentSettings,
  defaultInstrumentSettings,
  isDuplicateTuningName,
  matchTuningLabel,
  shiftAllNotes,
  shiftOneNote,
  tuningChoicesFor,
  tuningLetters,
  tuningShortName,
} from './instrumentSettings';

const standardGuitar = [40, 45, 50, 55, 59, 64];
const saved = (label: string, notes: number[]) => ({ getCustomTunings: (c: string, n: number) => (c === 'guitars' && n === 6 ? [{ label, notes }] : []) });

describe('instrument settings of a new track', () => {
  it('a bass starts as a green four-string in standard tuning, drums without strings', () => {
    const bass = defaultInstrumentSettings('bass');
    expect(bass).toMatchObject({ name: 'Bass', color: 'green', midiProgram: 32, stringCount: 4, tuningNotes: [28, 33, 38, 43] });
    expect(bass.libraryTuningLabel).toBe('Standard (E A D G)');
    expect(`${tuningShortName(bass.libraryTuningLabel)} ${tuningLetters(bass.tuningNotes)}`).toBe('Standard EADG');
    const drums = defaultInstrumentSettings('drums');
    expect([drums.tuningNotes, drums.libraryTuningLabel]).toEqual([[], CUSTOM_TUNING_LABEL]);
  });
});

describe('tuning labels', () => {
  const choices = tuningChoicesFor('guitars', 6, saved('Mine', standardGuitar));

  it.each([
    { name: 'raised a semitone matches nothing', notes: shiftAllNotes(standardGuitar, 1), preferred: '', label: CUSTOM_TUNING_LABEL },
    { name: 'raised and lowered again is standard', notes: shiftAllNotes(shiftAllNotes(standardGuitar, 1), -1), preferred: CUSTOM_TUNING_LABEL, label: 'Standard (E A D G B E)' },
    { name: 'a preset and a saved tuning: the preferred one', notes: standardGuitar, preferred: 'Mine', label: 'Mine' },
    { name: 'a preset and a saved tuning: else the preset', notes: standardGuitar, preferred: 'Other', label: 'Standard (E A D G B E)' },
  ])('$name', ({ notes, preferred, label }) => {
    expect(matchTuningLabel(notes, choices, preferred)).toBe(label);
  });

  it('semitone steps stay inside MIDI 0..127; a missing note counts from 60', () => {
    expect(shiftAllNotes([0, 127, 64], -1)).toEqual([0, 126, 63]);
    expect(shiftAllNotes([0, 127, 64], 1)).toEqual([1, 127, 65]);
    expect(shiftOneNote([127, 40], 0, 1)).toEqual([127, 40]);
    expect(shiftOneNote([Number.NaN, 40], 0, -1)).toEqual([59, 40]);
  });

  it.each([
    { name: 'a library label of the same count', input: 'Drop D (D A D G B E)', label: 'Mine', target: null, duplicate: true },
    { name: 'a saved label, case-sensitive', input: 'mine', label: 'Mine', target: null, duplicate: false },
    { name: 'a saved tuning under its own name', input: ' Mine ', label: 'Mine', target: 'Mine', duplicate: false },
    { name: 'Custom while the label is Custom', input: 'Custom', label: CUSTOM_TUNING_LABEL, target: null, duplicate: true },
    { name: 'Custom otherwise', input: 'Custom', label: 'Mine', target: null, duplicate: false },
    { name: 'blank', input: '  ', label: 'Mine', target: null, duplicate: false },
  ])('save name: $name', ({ input, label, target, duplicate }) => {
    expect(isDuplicateTuningName(input, choices, label, target)).toBe(duplicate);
  });

  it('a library label is no duplicate for another string count', () => {
    expect(isDuplicateTuningName('Standard (E A D G B E)', tuningChoicesFor('guitars', 7, null), 'x', null)).toBe(false);
  });
});

describe('instrument settings of a track of the score', () => {
  it('reads the category, tuning lowest string first and a palette colour or the category default', () => {
    const score = loadTestScore('audio/full-song.gp5');
    const list = new TrackListStore();
    const byIndex = new Map(score.tracks.map((t) => [t.index, t]));
    const settings = score.tracks.map((t) => buildTrackInstrumentSettings({ getApiTrack: (i) => byIndex.get(i) ?? null }, t.index));
    const first = score.tracks[0];
    expect(settings[0]).toMatchObject({ name: first.name, midiProgram: first.playbackInfo.program, tuningNotes: [...first.staves[0].tuning].reverse() });
    for (const s of settings) expect(['red', 'green', 'blue', 'emerald', 'cyan', 'yellow', 'violet', 'fuchsia']).toContain(s?.color);
    expect(buildTrackInstrumentSettings(list, 99)).toBeNull();
  });
});
