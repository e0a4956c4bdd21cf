import { describe, expect, it, vi } from 'vitest';
import { UndoRedoStore } from '../app/undo/UndoRedoStore';
import { FretboardViewSettingsStore } from './FretboardViewSettingsStore';
import { beatsForShowMode, findScale, isPitchInScale } from './fretboardViewRules';
import { tex } from '../score/testing/alphaTex';
import { beatsOf } from './testing/beatsOf';

function recordedStore() {
  const undoRedo = new UndoRedoStore();
  const store = new FretboardViewSettingsStore();
  store.attachUndoRecorder({
    recordFretboardViewChange<T>(change: () => T): T {
      const before = store.getSnapshot();
      const result = change();
      const after = store.getSnapshot();
      if (JSON.stringify(before) !== JSON.stringify(after)) {
        undoRedo.push('fretboard', () => store.applySnapshot(before), () => store.applySnapshot(after));
      }
      return result;
    },
  });
  return { store, undoRedo };
}

describe('view settings', () => {
  it.each([
    [-1, 11],
    [14, 2],
    [2.5, 3],
    [11.4, 11],
    [-13, 11],
  ])('setKeySemitone(%d) stores and sends %d', (given, stored) => {
    const store = new FretboardViewSettingsStore();
    const send = vi.fn();
    store.setRemoteActionDispatcher(send);
    store.setKeySemitone(given);
    expect(store.keySemitone).toBe(stored);
    expect(send).toHaveBeenCalledWith('setKeySemitone', { value: stored });
  });

  it('records one fretboard entry per change and none for a value already set', () => {
    const { store, undoRedo } = recordedStore();
    store.setScaleId('natural-minor');
    store.setShowNoteName(true);
    expect(undoRedo.canUndo).toBe(false);
    store.setScaleId('dorian');
    expect(undoRedo.canUndo).toBe(true);
    undoRedo.undo();
    expect(store.scaleId).toBe('natural-minor');
  });

  it('reads a snapshot without reversed as not reversed', () => {
    const store = new FretboardViewSettingsStore();
    store.setReversed(true);
    const { reversed: _dropped, ...rest } = store.getSnapshot();
    store.applySnapshot(rest);
    expect(store.reversed).toBe(false);
  });
});

describe('scales', () => {
  it.each([
    [64, 0, 'major', true],
    [64, 9, 'natural-minor', true],
    [64, 0, 'natural-minor', false],
    [-1, 11, 'major', true],
  ])('pitch %d in key %d %s: %s', (pitch, key, scale, inside) => {
    expect(isPitchInScale(pitch, key, findScale(scale).intervals)).toBe(inside);
  });

  it('reads an unknown scale as the natural minor', () => {
    expect(findScale('lydian').id).toBe('natural-minor');
  });
});

describe('beats for the show mode', () => {
  const score = tex(`\\track "A" 1.1.4 2.1.4 r.4 3.1.4 | 5.2.2 6.2.2`);
  const beats = beatsOf(score);

  it.each([
    ['beat', 0, [0]],
    ['beat-next-beat', 0, [0, 1]],
    ['beat-next-beat', 3, [3, 4]],
    ['beat-next-beat', 5, [5]],
    ['beat-bar', 1, [0, 1, 2, 3]],
    ['other', 1, [1]],
  ])('%s from beat %d', (mode, from, expected) => {
    expect(beatsForShowMode(beats[from], mode)).toEqual(expected.map((i) => beats[i]));
  });

  it('gives nothing without a beat', () => {
    expect(beatsForShowMode(null, 'beat')).toEqual([]);
  });
});
