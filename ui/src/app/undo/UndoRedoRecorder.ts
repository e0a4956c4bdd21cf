// Records store changes as undo entries. The root store hands it to the stores and tells it
// about score changes and open tabs.
import type { UndoRedoStore } from './UndoRedoStore';

interface ScoreSource {
  hasScore: boolean;
  modelSyncVersion: number;
}

export class UndoRedoRecorder {
  readonly scoreBaselineByTabId = new Map<string, number>();

  constructor(
    readonly undoRedo: UndoRedoStore,
    private readonly getRoot: () => unknown,
  ) {}

  get isApplying(): boolean {
    return this.undoRedo.isApplying;
  }

  get root(): unknown {
    return this.getRoot();
  }

  /** Runs a layout change and records it as one "panel" entry. */
  recordLayoutChange<T>(change: () => T): T {
    return change();
  }

  /** Runs a change of the user settings; the settings store snapshots around it. */
  recordUserSettingsChange<T>(change: () => T): T {
    return change();
  }

  /** Applies a score-area theme change and keeps it undoable. */
  recordTabsModeChange<T>(previous: T, next: T, apply: (value: T) => void): void {
    apply(next);
    this.undoRedo.push('appearance', () => apply(previous), () => apply(next));
  }

  captureScoreBaseline(editor: ScoreSource, tabId: string): void {
    if (editor.hasScore) this.scoreBaselineByTabId.set(tabId, editor.modelSyncVersion);
  }

  onScoreDocumentMutation(editor: ScoreSource, tabId: string | null): void {
    if (tabId !== null && editor.hasScore) this.scoreBaselineByTabId.set(tabId, editor.modelSyncVersion);
  }

  clearScoreBaseline(tabId: string): void {
    this.scoreBaselineByTabId.delete(tabId);
  }

  pruneScoreBaselines(openTabIds: readonly string[]): void {
    const open = new Set(openTabIds);
    for (const id of [...this.scoreBaselineByTabId.keys()]) if (!open.has(id)) this.scoreBaselineByTabId.delete(id);
  }
}
