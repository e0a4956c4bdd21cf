// The least of the score editor that the root store wires, until the score view's own
// editor store takes its place.
import { makeAutoObservable } from 'mobx';

export class EditorStore {
  api: { score?: unknown } | null = null;
  cursor: unknown = null;
  beatTextEditActive = false;
  modelSyncVersion = 0;
  playerBar: unknown = null;
  private onDocumentChanged: (() => void) | null = null;
  private auditionListener: ((beat: unknown) => void) | null = null;

  constructor() {
    makeAutoObservable(this, { api: false }, { autoBind: true });
  }

  get hasScore(): boolean {
    return !!this.api?.score;
  }

  attachPlayerBar(playerBar: unknown): void {
    this.playerBar = playerBar;
  }

  setOnDocumentChanged(fn: () => void): void {
    this.onDocumentChanged = fn;
  }

  reportDocumentChanged(): void {
    this.onDocumentChanged?.();
  }

  bumpModelSyncVersion(): void {
    this.modelSyncVersion += 1;
  }

  setBeatAuditionListener(fn: (beat: unknown) => void): void {
    this.auditionListener = fn;
  }

  auditionBeat(beat: unknown): void {
    this.auditionListener?.(beat);
  }

  restoreAfterAudition(): void {}

  syncMidiAfterAudition(): void {}

  clearCursor(): void {
    this.cursor = null;
  }
}
