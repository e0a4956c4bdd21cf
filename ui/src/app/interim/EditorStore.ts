// The least of the score editor that the root store wires, until the score view's own
// editor store takes its place.
import { makeAutoObservable } from 'mobx';
import * as alphaTab from '@coderline/alphatab';
import type { ViewStateEditor, ViewportScroll } from '../../score/tabViewState';
import type { CursorLocation } from '../../score/beatLocation';
import { defaultCursorLocation } from '../../score/tabViewState';
import { buildScoreLoadOptions, loadScoreIntoView, type ScoreViewApi } from '../../score/scoreView';
import { parseScoreJson } from '../../score/scoreModel';

type StagedViewState = Parameters<ViewStateEditor['stageViewStateRestore']>[0];

// Frames over which a restored scroll position is applied again.
const SCROLL_REAPPLY_FRAMES = 12;

export class EditorStore {
  api: ViewStateEditor['api'] = null;
  cursor: ViewStateEditor['cursor'] = null;
  stagedViewState: StagedViewState | null = null;
  viewport: HTMLElement | null = null;
  host: HTMLElement | null = null;
  // alphaTab's scroll mode while a restore holds its scrolling to the cursor off.
  savedPlayerScrollMode: number | null = null;
  private restoreFrame = 0;
  // A restored view keeps its scroll position until playback starts: alphaTab scrolls to its
  // playback cursor after later renders and forced cursor moves, which would take the user from
  // the place the tab was left at.
  private autoScrollHeldUntilPlayback = false;
  // Raised whenever the instance is attached, detached or loads a score, so views asking hasScore update.
  apiVersion = 0;
  beatTextEditActive = false;
  modelSyncVersion = 0;
  playerBar: unknown = null;
  private onDocumentChanged: (() => void) | null = null;
  private auditionListener: ((beat: unknown) => void) | null = null;

  constructor() {
    makeAutoObservable<EditorStore, 'restoreFrame' | 'autoScrollHeldUntilPlayback'>(
      this,
      {
        api: false,
        viewport: false,
        host: false,
        savedPlayerScrollMode: false,
        restoreFrame: false,
        autoScrollHeldUntilPlayback: false,
      },
      { autoBind: true },
    );
  }

  get hasScore(): boolean {
    void this.apiVersion;
    return !!this.api?.score;
  }

  // The score view's alphaTab instance: what a tab's view is captured from and restored into.
  attachApi(api: ViewStateEditor['api']): void {
    this.api = api;
    this.apiVersion += 1;
  }

  /** Acts only on the instance held, or on none. */
  detachApi(api?: ViewStateEditor['api']): void {
    if (api !== undefined && api !== this.api) return;
    this.autoScrollHeldUntilPlayback = false;
    this.resumePlayerAutoScroll();
    this.cancelScrollRestore();
    this.api = null;
    this.cursor = null;
    this.stagedViewState = null;
    this.viewport = null;
    this.host = null;
    this.apiVersion += 1;
  }

  setViewportElements(viewport: HTMLElement | null, host: HTMLElement | null): void {
    this.viewport = viewport;
    this.host = host;
  }

  // The player bar's seeks reach followPlaybackBar through the listener the root store gives it.
  attachPlayerBar(playerBar: unknown): void {
    this.playerBar = playerBar;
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

  /**
   * Puts a recorded score back into the view: the score, its playback position and, once it is
   * drawn, the cursor and the scroll position it had.
   */
  restoreScoreSnapshot(
    scoreJson: string,
    cursorLocation: CursorLocation | null,
    playbackTick: number | null,
    view?: { selectedTrackIndexes: number[]; viewportScroll: ViewportScroll | null },
  ): void {
    const api = this.api as ScoreViewApi | null;
    if (!api) return;
    const score = parseScoreJson(scoreJson, api.settings);
    const tick = playbackTick ?? api.tickPosition;
    const scroll = view?.viewportScroll ?? this.captureViewportScrollSnapshot() ?? { top: 0, left: 0 };
    this.clearCursor();
    loadScoreIntoView(api, score, buildScoreLoadOptions(score, view?.selectedTrackIndexes, tick));
    this.stageViewStateRestore({ cursorLocation: cursorLocation ?? defaultCursorLocation(api), playbackTick: tick, viewportScroll: scroll });
    this.bumpModelSyncVersion();
  }

  clearCursor(): void {
    this.cursor = null;
  }

  captureViewportScrollSnapshot(): ViewportScroll | undefined {
    const viewport = this.viewport;
    return viewport ? { top: viewport.scrollTop, left: viewport.scrollLeft } : undefined;
  }

  // Staged at the start of a tab's render; alphaTab follows its playback cursor by scrolling, which
  // would move the restored tab to its playback position instead of its scroll position, so that
  // following stays off until the restore is done.
  stageViewStateRestore(stage: StagedViewState): void {
    this.stagedViewState = stage;
    this.autoScrollHeldUntilPlayback = false;
    this.suspendPlayerAutoScroll();
  }

  // Playback follows its cursor again once it starts.
  notifyPlaybackStarted(): void {
    if (!this.autoScrollHeldUntilPlayback) return;
    this.autoScrollHeldUntilPlayback = false;
    this.resumePlayerAutoScroll();
  }

  // After the restored tab's score is drawn its scroll position comes back (its playback position
  // was set with the restore; the edit cursor comes with the editing work). The position is applied
  // again for a few frames, as the view may still be laying out; alphaTab scrolls to its cursor
  // again once playback starts.
  restoreCursorAfterRender(): void {
    const staged = this.stagedViewState;
    this.stagedViewState = null;
    const viewport = this.viewport;
    if (!staged || !this.api?.score || !viewport) {
      if (!this.autoScrollHeldUntilPlayback) this.resumePlayerAutoScroll();
      return;
    }
    const { top, left } = staged.viewportScroll;
    const apply = () => {
      viewport.scrollTop = top;
      viewport.scrollLeft = left;
    };
    apply();
    this.cancelScrollRestore();
    let frames = 0;
    const step = () => {
      // A scroll by the user meanwhile wins; a view cut short by a layout still in progress does not.
      const limit = viewport.scrollHeight - viewport.clientHeight;
      const cutShort = viewport.scrollTop < top && viewport.scrollTop >= limit - 1;
      if (Math.abs(viewport.scrollTop - top) > 1 && !cutShort) {
        this.restoreFrame = 0;
        this.autoScrollHeldUntilPlayback = true;
        return;
      }
      apply();
      frames += 1;
      if (frames < SCROLL_REAPPLY_FRAMES) this.restoreFrame = requestAnimationFrame(step);
      else {
        this.restoreFrame = 0;
        this.autoScrollHeldUntilPlayback = true;
      }
    };
    this.restoreFrame = requestAnimationFrame(step);
  }

  private cancelScrollRestore(): void {
    if (this.restoreFrame) cancelAnimationFrame(this.restoreFrame);
    this.restoreFrame = 0;
  }

  private suspendPlayerAutoScroll(): void {
    const player = (this.api as { settings?: { player?: { scrollMode: number } } } | null)?.settings?.player;
    if (!player || this.savedPlayerScrollMode !== null) return;
    this.savedPlayerScrollMode = player.scrollMode;
    player.scrollMode = alphaTab.ScrollMode.Off;
  }

  private resumePlayerAutoScroll(): void {
    const player = (this.api as { settings?: { player?: { scrollMode: number } } } | null)?.settings?.player;
    if (this.savedPlayerScrollMode === null) return;
    if (player) player.scrollMode = this.savedPlayerScrollMode;
    this.savedPlayerScrollMode = null;
  }
}
