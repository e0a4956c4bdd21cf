// The one way the mixer and panel stores record an undo step: snapshot, change, snapshot again, and
// push an entry only when the two differ. While an entry is being applied the change simply runs.
import type { UndoKind } from './UndoRedoStore';

export interface UndoStepRecorder {
  readonly isApplying: boolean;
  readonly undoRedo: { push(kind: UndoKind, undo: () => void, redo: () => void): void };
}

export function recordSnapshotStep<S, T>(
  recorder: UndoStepRecorder | null,
  kind: UndoKind,
  capture: () => S,
  restore: (snapshot: S) => void,
  change: () => T,
): T {
  if (recorder === null || recorder.isApplying) return change();
  const before = capture();
  const result = change();
  const after = capture();
  if (JSON.stringify(before) !== JSON.stringify(after)) {
    recorder.undoRedo.push(
      kind,
      () => restore(before),
      () => restore(after),
    );
  }
  return result;
}

/** The same for a change that settles later: the second snapshot is taken once it has. */
export async function recordSnapshotStepAsync<S, T>(
  recorder: UndoStepRecorder | null,
  kind: UndoKind,
  capture: () => S,
  restore: (snapshot: S) => void,
  change: () => Promise<T>,
): Promise<T> {
  if (recorder === null || recorder.isApplying) return change();
  const before = capture();
  const result = await change();
  const after = capture();
  if (JSON.stringify(before) !== JSON.stringify(after)) {
    recorder.undoRedo.push(
      kind,
      () => restore(before),
      () => restore(after),
    );
  }
  return result;
}
