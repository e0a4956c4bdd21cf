import { describe, expect, it, vi } from 'vitest';
import type { RootStore } from '../app/RootStore';
import { handleDrumAction, handleFretboardAction, handlePianoRollAction } from './instrumentPanelActions';

// Only the edit entry points the handlers reach; a floating window's payload decides what runs.
function editTargets() {
  const calls: unknown[][] = [];
  const record = (name: string) => vi.fn((...args: unknown[]) => calls.push([name, ...args]));
  const root = {
    fretboard: { placeNoteAtCursor: record('place'), removeNoteAtCursor: record('remove') },
    pianoRoll: { placeOrToggleNoteAtCursor: record('key'), removeNoteAtCursor: record('unkey') },
    percussion: { placeOrToggleArticulationAtCursor: record('pad'), removeArticulationAtCursor: record('unpad') },
  } as unknown as RootStore;
  return { root, calls };
}

describe('edits sent by a floating instrument panel', () => {
  const handlers = {
    fretboard: handleFretboardAction,
    pianoRoll: handlePianoRollAction,
    drums: handleDrumAction,
  };
  it.each([
    { panel: 'fretboard', action: 'placeNoteAtCursor', payload: { stringIndex: 2, fret: 5 }, runs: [['place', 2, 5]] },
    { panel: 'fretboard', action: 'placeNoteAtCursor', payload: { stringIndex: 2.5, fret: 5 }, runs: [] },
    { panel: 'fretboard', action: 'placeNoteAtCursor', payload: { stringIndex: 2, fret: '5' }, runs: [] },
    { panel: 'fretboard', action: 'removeNoteAtCursor', payload: { stringIndex: Number.NaN }, runs: [] },
    { panel: 'pianoRoll', action: 'placeOrToggleNoteAtCursor', payload: { midi: 60 }, runs: [['key', 60]] },
    { panel: 'pianoRoll', action: 'placeOrToggleNoteAtCursor', payload: { midi: 60.5 }, runs: [] },
    { panel: 'pianoRoll', action: 'removeNoteAtCursor', payload: null, runs: [] },
    { panel: 'drums', action: 'placeOrToggleArticulationAtCursor', payload: { articulationId: 38 }, runs: [['pad', 38]] },
    { panel: 'drums', action: 'removeArticulationAtCursor', payload: { articulationId: Infinity }, runs: [] },
  ] as const)('$panel $action $payload', ({ panel, action, payload, runs }) => {
    const { root, calls } = editTargets();
    expect(handlers[panel](root, action, payload)).toBe(true);
    expect(calls).toEqual(runs);
  });

  it('an unknown action is not handled and edits nothing', () => {
    const { root, calls } = editTargets();
    expect(handleFretboardAction(root, 'eraseEverything', { stringIndex: 1 })).toBe(false);
    expect(calls).toEqual([]);
  });
});
