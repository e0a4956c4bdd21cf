import { describe, expect, it, vi } from 'vitest';
import type * as alphaTab from '@coderline/alphatab';
import { PianoRollStore, buildPianoRollMarkers, chooseStringForPitch, midiNoteName, playableRangeOfTrack, type PianoRollEditor } from './PianoRollStore';
import { tex } from '../score/testing/alphaTex';
import { beatsOf } from './testing/beatsOf';

type Beat = alphaTab.model.Beat;

const STANDARD = [64, 59, 55, 50, 45, 40];

function editorStandIn(): PianoRollEditor & { calls: string[] } {
  const calls: string[] = [];
  return {
    calls,
    modelSyncVersion: 0,
    cursor: null,
    placeCursorAt: (_b: Beat, s: number) => void calls.push(`cursor ${s}`),
    requestBeatAudition: () => void calls.push('audition'),
    recommitAfterExternalMutation: () => void calls.push('commit'),
  };
}

function storeOn(beat: Beat | null) {
  const editor = editorStandIn();
  const store = new PianoRollStore(editor, { activeTrack: beat?.voice.bar.staff.track ?? null, displayBeat: beat, activeNotes: [], renderVersion: 0 });
  return { store, editor };
}

const visible = (beat: Beat) => beat.notes.filter((n) => n.isVisible).map((n) => [n.string, n.fret]);

describe('choosing a string for a key', () => {
  it.each([
    ['the low E', new Set<number>(), 40, { stringIndex: 1, fret: 0 }],
    ['the high E', new Set<number>(), 64, { stringIndex: 6, fret: 0 }],
    ['C4 on the B string before the G string', new Set<number>(), 60, { stringIndex: 5, fret: 1 }],
    ['A2 with strings 1 to 5 taken', new Set([1, 2, 3, 4, 5]), 45, null],
    ['a pitch below every string', new Set<number>(), 39, null],
  ])('%s', (_name, occupied, midi, expected) => {
    expect(chooseStringForPitch(STANDARD, occupied, midi)).toEqual(expected);
  });

  it('counts a staff without tuning as one string tuned to 0', () => {
    expect(chooseStringForPitch([], new Set(), 24)).toEqual({ stringIndex: 1, fret: 24 });
    expect(chooseStringForPitch([], new Set(), 25)).toBeNull();
  });
});

describe('piano roll edits', () => {
  // B3 on the five lowest strings (alphaTex counts strings from the top), then a C4 on the B string.
  const SOURCE = `(0.2 4.3 9.4 14.5 19.6).4 1.2.4 r.2`;

  it('removes the first note of a held pitch and adds a new pitch on the best free string', () => {
    const beat = beatsOf(tex(SOURCE))[0];
    const { store, editor } = storeOn(beat);
    expect(store.placeOrToggleNoteAtCursor(59)).toBe(true);
    expect(visible(beat)).toEqual([[4, 4], [3, 9], [2, 14], [1, 19]]);
    expect(store.placeOrToggleNoteAtCursor(60)).toBe(true);
    expect(visible(beat)).toContainEqual([5, 1]);
    expect(editor.calls).toEqual(['audition', 'commit', 'cursor 5', 'audition', 'commit']);
  });

  it('adds a pitch no free string reaches by pitch alone and keeps the cursor', () => {
    const beat = beatsOf(tex(SOURCE))[0];
    const { store, editor } = storeOn(beat);
    expect(store.placeOrToggleNoteAtCursor(45)).toBe(true);
    const added = beat.notes[beat.notes.length - 1];
    expect([added.string < 1, added.realValue]).toEqual([true, 45]);
    expect(editor.calls).not.toContain('cursor 6');
    expect(store.placeOrToggleNoteAtCursor(45)).toBe(true);
    expect(beat.notes).toHaveLength(5);
  });

  it('leaves the editor\'s empty beat when the last note goes, not a rest', () => {
    const beat = beatsOf(tex(SOURCE))[1];
    const { store } = storeOn(beat);
    expect(store.removeNoteAtCursor(60)).toBe(true);
    expect([beat.notes.length, beat.isEmpty]).toEqual([0, true]);
    expect(store.removeNoteAtCursor(60)).toBe(false);
  });

  it('does nothing without a beat and sends from a floating window', () => {
    const { store } = storeOn(null);
    expect(store.placeOrToggleNoteAtCursor(60)).toBe(false);
    const send = vi.fn();
    store.setRemoteActionDispatcher(send);
    store.placeOrToggleNoteAtCursor(61);
    store.removeNoteAtCursor(62);
    store.toggleCollapsed();
    expect(send.mock.calls).toEqual([
      ['placeOrToggleNoteAtCursor', { midi: 61 }],
      ['removeNoteAtCursor', { midi: 62 }],
      ['toggleCollapsed', {}],
    ]);
    expect(store.isCollapsed).toBe(false);
  });
});

describe('names, ranges and markers', () => {
  it.each([
    [60, 'C4'],
    [21, 'A0'],
    [108, 'C8'],
  ])('names %d %s', (midi, name) => expect(midiNoteName(midi, true)).toBe(name));

  it('gives a guitar 40 to 88 and a piano every key', () => {
    const score = tex(`\\track "G" 1.1 \\track "P" 1.1`);
    score.tracks[0].playbackInfo.program = 25;
    score.tracks[1].playbackInfo.program = 0;
    expect(playableRangeOfTrack(score.tracks[0], STANDARD)).toEqual({ min: 40, max: 88 });
    expect(playableRangeOfTrack(score.tracks[1], STANDARD)).toBeNull();
    expect(playableRangeOfTrack(null, [])).toBeNull();
  });

  it('labels nothing with note names off and builds playing markers only while playing', () => {
    const beat = beatsOf(tex(`1.2.4`))[0];
    const { store } = storeOn(beat);
    const settings = { showMode: 'beat', keySemitone: 0, scaleId: 'major', showScale: false, showNoteName: false };
    const stopped = buildPianoRollMarkers({ pianoRoll: { ...store, displayBeat: beat, cursorMidi: null, activeNotes: [{ midi: 40, stringIndex: 1 }] }, editor: { cursor: null }, playerBar: { isPlaying: false }, settings });
    expect(stopped).toEqual([{ midi: 60, label: '', variant: 'default', id: 'beat-60-0' }]);
    const playing = buildPianoRollMarkers({ pianoRoll: { displayBeat: beat, cursorMidi: null, activeNotes: [{ midi: 40, stringIndex: 1 }] }, editor: { cursor: null }, playerBar: { isPlaying: true }, settings });
    expect(playing.map((m) => m.variant)).toEqual(['default', 'playing']);
  });
});
