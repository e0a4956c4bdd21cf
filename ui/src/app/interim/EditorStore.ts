// The least of the score editor that the root store wires, until the score view's own
// editor store takes its place.
import { makeAutoObservable } from 'mobx';
import type { ViewStateEditor, ViewportScroll } from '../../score/tabViewState';

export class EditorStore {
  api: ViewStateEditor['api'] = null;
  cursor: ViewStateEditor['cursor'] = null;
  stagedViewState: Parameters<ViewStateEditor['stageViewStateRestore']>[0] | null = null;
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
    const seeking = playerBar as { setBarSeekListener?: (fn: ((barNumber: number) => void) | null) => void } | null;
    seeking?.setBarSeekListener?.((barNumber) => this.followPlaybackBar(barNumber));
  }

  /** A seek by bar while stopped takes the edit cursor along, to the bar's first beat in its voice. */
  followPlaybackBar(barNumber: number): void {
    const cursor = this.cursor;
    if (!cursor) return;
    const voiceIndex = cursor.beat.voice.index;
    const bar = cursor.beat.voice.bar.staff.bars[Math.floor(barNumber) - 1];
    const beat = (bar?.voices[voiceIndex] ?? bar?.voices[0])?.beats[0];
    if (beat) this.cursor = { beat, stringIndex: cursor.stringIndex };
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

  // The editor's scroll keeping comes with the editing work; until then a tab keeps no scroll.
  captureViewportScrollSnapshot(): ViewportScroll | undefined {
    return undefined;
  }

  stageViewStateRestore(stage: Parameters<ViewStateEditor['stageViewStateRestore']>[0]): void {
    this.stagedViewState = stage;
  }
}
