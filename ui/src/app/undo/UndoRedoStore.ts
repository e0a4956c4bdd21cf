import { makeAutoObservable } from 'mobx';

export type UndoKind = 'panel' | 'mixer' | 'score' | 'fretboard' | 'player' | 'preference' | 'appearance';

export interface UndoEntry {
  meta: { kind: UndoKind; timestamp: number };
  undo(): void;
  redo(): void;
}

const maxEntries = 20;

/** The two undo stacks of the main window. */
export class UndoRedoStore {
  undoStack: UndoEntry[] = [];
  redoStack: UndoEntry[] = [];
  isApplying = false;

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  get canUndo(): boolean {
    return this.undoStack.length > 0;
  }

  get canRedo(): boolean {
    return this.redoStack.length > 0;
  }

  get nextUndoKind(): UndoKind | null {
    return this.undoStack.at(-1)?.meta.kind ?? null;
  }

  get nextRedoKind(): UndoKind | null {
    return this.redoStack.at(-1)?.meta.kind ?? null;
  }

  push(kind: UndoKind, undo: () => void, redo: () => void): void {
    if (this.isApplying) return;
    this.undoStack.push({ meta: { kind, timestamp: Date.now() }, undo, redo });
    if (this.undoStack.length > maxEntries) this.undoStack.shift();
    this.redoStack = [];
  }

  undo(): boolean {
    return this.step(this.undoStack, this.redoStack, 'undo');
  }

  redo(): boolean {
    return this.step(this.redoStack, this.undoStack, 'redo');
  }

  // An operation that throws leaves the history with its entry: it reaches neither stack.
  private step(from: UndoEntry[], to: UndoEntry[], which: 'undo' | 'redo'): boolean {
    const entry = from.pop();
    if (!entry) return false;
    this.isApplying = true;
    try {
      entry[which]();
    } finally {
      this.isApplying = false;
    }
    to.push(entry);
    if (to.length > maxEntries) to.shift();
    return true;
  }
}
