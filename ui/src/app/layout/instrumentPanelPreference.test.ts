import { describe, expect, it } from 'vitest';
import { preferredInstrumentPanel, resolveInstrumentPanelPreference, type InstrumentPanelPreference } from './tabPanelState';

type Track = { midiProgram: number; isPercussion: boolean };

const none = { fretboardVisible: false, pianoRollVisible: false, percussionVisible: false };
const rootWith = (tracks: Track[], selected: Track | null) =>
  ({ trackList: { tracks, primarySelectedTrack: selected } }) as unknown as Parameters<typeof resolveInstrumentPanelPreference>[0];

describe('instrument panel preference', () => {
  it('prefers the piano roll when the fretboard shows with it', () => {
    expect(preferredInstrumentPanel({ fretboardVisible: true, pianoRollVisible: true, percussionVisible: false })).toBe('pianoRoll');
    expect(preferredInstrumentPanel({ fretboardVisible: true, pianoRollVisible: true, percussionVisible: true })).toBe('percussion');
  });

  const bass = { midiProgram: 33, isPercussion: false };
  const piano = { midiProgram: 0, isPercussion: false };
  const drums = { midiProgram: 0, isPercussion: true };
  it.each<[string, Track[], Track | null, InstrumentPanelPreference | null, typeof none, InstrumentPanelPreference]>([
    ['nothing visible, no tracks', [], null, null, none, 'none'],
    ['a selected percussion track', [drums], drums, null, none, 'percussion'],
    ['a selected bass', [bass], bass, null, none, 'fretboard'],
    ['a selected piano', [piano], piano, null, none, 'pianoRoll'],
    ['tracks but none selected', [bass], null, null, none, 'pianoRoll'],
    ['a stored fretboard with only the piano roll visible', [piano], piano, 'fretboard', { ...none, pianoRollVisible: true }, 'fretboard'],
    ['a stored none', [piano], piano, 'none', none, 'none'],
  ])('%s', (_name, tracks, selected, stored, flags, expected) => {
    expect(resolveInstrumentPanelPreference(rootWith(tracks, selected), stored, flags)).toBe(expected);
  });
});
