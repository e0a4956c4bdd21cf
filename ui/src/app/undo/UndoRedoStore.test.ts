import { describe, expect, it } from 'vitest';
import { UndoRedoStore } from './UndoRedoStore';

const noop = () => {};

describe('undo history', () => {
  it.each([
    { pushes: 20, kept: 20, oldest: 0 },
    { pushes: 21, kept: 20, oldest: 1 },
    { pushes: 35, kept: 20, oldest: 15 },
  ])('after $pushes pushes the undo stack holds the newest $kept', ({ pushes, kept, oldest }) => {
    const store = new UndoRedoStore();
    const undone: number[] = [];
    for (let i = 0; i < pushes; i++) store.push('mixer', () => undone.push(i), noop);
    expect(store.undoStack).toHaveLength(kept);
    while (store.undo());
    expect(undone.at(-1)).toBe(oldest);
    expect(store.redoStack).toHaveLength(kept);
  });

  it('a push after an undo empties the redo stack; empty stacks answer false', () => {
    const store = new UndoRedoStore();
    expect([store.undo(), store.redo()]).toEqual([false, false]);
    store.push('player', noop, noop);
    store.push('score', noop, noop);
    store.undo();
    expect([store.nextUndoKind, store.nextRedoKind]).toEqual(['player', 'score']);
    store.push('panel', noop, noop);
    expect([store.canRedo, store.nextRedoKind, store.undoStack.length]).toEqual([false, null, 2]);
  });

  it('an entry that throws leaves the history, clears the applying flag and reaches the caller', () => {
    const store = new UndoRedoStore();
    store.push('mixer', noop, noop);
    store.push(
      'score',
      () => {
        throw new Error('broken entry');
      },
      noop,
    );
    expect(() => store.undo()).toThrow('broken entry');
    expect([store.isApplying, store.undoStack.length, store.redoStack.length]).toEqual([false, 1, 0]);
    expect(store.undo()).toBe(true);
  });

  it('pushes while an entry is applied are dropped', () => {
    const store = new UndoRedoStore();
    store.push('mixer', () => store.push('mixer', noop, noop), noop);
    store.undo();
    expect([store.undoStack.length, store.redoStack.length]).toEqual([0, 1]);
  });
});
