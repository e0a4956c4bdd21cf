// Records store changes as undo entries: it captures the state a change touches before and after
// it and pushes an entry when the two differ. Score changes that arrive without a wrapper become
// entries through a baseline copy of each tab's score.
import { reaction, runInAction, toJS } from 'mobx';
import { locationOfBeat, type CursorLocation } from '../../score/editing/clipboard';
import { serializeScoreJson } from '../../score/scoreModel';
import type { ViewportScroll } from '../../score/tabViewState';
import type { UndoKind, UndoRedoStore } from './UndoRedoStore';
import { captureManagedPanelVisibility, applyManagedPanelVisibility } from './layoutSnapshots';
import { captureLayoutSnapshot as captureDockLayout, applyLayoutSnapshot as applyDockLayout, type LayoutSnapshot } from '../layout/layoutSnapshot';
import type { PanelRoot } from '../layout/tabPanelState';
import type { BeatSelectionPlace, ScoreHolder, UndoRoot, UndoScoreEditor } from './undoRoot';
import type { TrackListApi } from '../../mixer/trackListApi';
import { restoreTrackChains } from '../../mixer/chain/chainRestore';

/** Where the user is in a score: what an undo or redo puts back with the score itself. */
export interface ScorePlace {
  cursorLocation: CursorLocation | null;
  beatSelection: BeatSelectionPlace | null;
  playbackTick: number | null;
  selectedTrackIndexes: number[];
  viewportScroll: ViewportScroll | null;
}

export interface ScorePayload extends ScorePlace {
  tabId: string;
  scoreJson: string;
}

// The cursor and selection as they stood before the command under way changed them, with the score
// they belong to.
interface SettledPlace {
  score: unknown;
  cursorLocation: CursorLocation | null;
  beatSelection: BeatSelectionPlace | null;
  playbackTick: number | null;
}

// Runs `task` once the page is idle (at the latest after a while); answers a cancel.
function whenIdle(task: () => void): () => void {
  const idle = (globalThis as { requestIdleCallback?: (cb: () => void, options?: { timeout: number }) => number }).requestIdleCallback;
  if (idle) {
    const handle = idle(task, { timeout: 2000 });
    return () => (globalThis as unknown as { cancelIdleCallback(h: number): void }).cancelIdleCallback(handle);
  }
  const timer = setTimeout(task, 0);
  return () => clearTimeout(timer);
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
const isPromise = (value: unknown): value is Promise<unknown> =>
  typeof (value as { then?: unknown } | null | undefined)?.then === 'function';

export class UndoRedoRecorder {
  readonly scoreBaselineByTabId = new Map<string, ScorePayload>();
  scoreMutationRecordingDepth = 0;
  private pendingScoreMutation: {
    editor: UndoScoreEditor;
    tabId: string;
    before: ScorePlace;
    after: ScorePlace;
    cancel: () => void;
  } | null = null;
  private settledPlace: SettledPlace | null = null;
  layoutDragBaseline: LayoutSnapshot | null = null;

  constructor(
    readonly undoRedo: UndoRedoStore,
    private readonly getRoot: () => UndoRoot | null,
  ) {}

  get isApplying(): boolean {
    return this.undoRedo.isApplying;
  }

  get root(): UndoRoot | null {
    return this.getRoot();
  }

  // ---- the generic forms

  run<S, T>(kind: UndoKind, capture: () => S, apply: (snapshot: S) => void, change: () => T): T {
    if (this.isApplying) return change();
    this.flushPendingScoreMutation();
    const before = capture();
    const result = change();
    const after = capture();
    if (!same(before, after)) this.undoRedo.push(kind, () => apply(before), () => apply(after));
    return result;
  }

  runAsync<S, T>(kind: UndoKind, capture: () => S, apply: (snapshot: S) => void, change: () => Promise<T>): Promise<T> {
    if (this.isApplying) return change();
    this.flushPendingScoreMutation();
    const before = capture();
    return change().then((result) => {
      const after = capture();
      if (!same(before, after)) this.undoRedo.push(kind, () => apply(before), () => apply(after));
      return result;
    });
  }

  // ---- panels and layout

  recordManagedPanelVisibilityChange<T>(change: () => T): T {
    const root = this.requireRoot();
    if (!root) return change();
    return this.run('panel', () => captureManagedPanelVisibility(root), (s) => applyManagedPanelVisibility(root, s), change);
  }

  recordLayoutChange<T>(change: () => T): T {
    const root = this.requireRoot();
    if (!root) return change();
    return this.run('panel', () => captureDockLayout(root as unknown as PanelRoot), (s) => applyDockLayout(root as unknown as PanelRoot, s), change);
  }

  pushPanelLayoutChange(before: LayoutSnapshot, after: LayoutSnapshot): void {
    const root = this.requireRoot();
    if (!root || this.isApplying || same(before, after)) return;
    this.undoRedo.push('panel', () => applyDockLayout(root as unknown as PanelRoot, before), () => applyDockLayout(root as unknown as PanelRoot, after));
  }

  beginLayoutDrag(): void {
    const root = this.requireRoot();
    if (!root || this.isApplying) return;
    this.layoutDragBaseline = captureDockLayout(root as unknown as PanelRoot);
  }

  commitLayoutDrag(): void {
    const baseline = this.layoutDragBaseline;
    this.layoutDragBaseline = null;
    const root = this.requireRoot();
    if (!root || this.isApplying || baseline === null) return;
    this.pushPanelLayoutChange(baseline, captureDockLayout(root as unknown as PanelRoot));
  }

  cancelLayoutDrag(): void {
    this.layoutDragBaseline = null;
  }

  recordTrackListUiChange<T>(change: () => T): T {
    const root = this.requireRoot();
    if (!root) return change();
    const flags = root.panelFlags;
    return this.run(
      'panel',
      () => ({ isBarsViewActive: flags.isBarsViewActive, isEditToolsActive: flags.isEditToolsActive, isTrackListCollapsed: flags.isTrackListCollapsed }),
      (s) =>
        runInAction(() => {
          flags.isBarsViewActive = s.isBarsViewActive;
          flags.isEditToolsActive = s.isEditToolsActive;
          flags.isTrackListCollapsed = s.isTrackListCollapsed;
        }),
      change,
    );
  }

  // ---- mixer, live input and plug-in chains

  recordTrackListMixerChange<T>(change: () => T): T {
    const root = this.requireRoot();
    if (!root) return change();
    const list = root.trackList;
    return this.run(
      'mixer',
      () => list.getSnapshot(),
      (s) => {
        list.applySnapshot(s);
        list.reapplyTrackListMixerState();
      },
      change,
    );
  }

  recordTrackFxChange<T>(change: () => T): T {
    const root = this.requireRoot();
    if (!root) return change();
    return this.run('mixer', () => root.trackFxPanel.getSnapshot(), (s) => restoreTrackChains(root.trackFxPanel, s), change);
  }

  /** The live input's own undo step (its mute, source, channels, volume and the chain panel with them). */
  recordInstrumentInputChange<T>(change: () => T): T {
    const root = this.requireRoot();
    return root ? root.instrumentInput.recordUndoStep(change) : change();
  }

  // ---- instrument panels, player, preferences, appearance

  recordFretboardViewChange<T>(change: () => T): T {
    const root = this.requireRoot();
    if (!root) return change();
    const view = root.fretboardViewSettings;
    return this.run('fretboard', () => view.getSnapshot(), (s) => view.applySnapshot(s), change);
  }

  recordPlayerBarChange<T>(change: () => T): T {
    const root = this.requireRoot();
    if (!root) return change();
    return this.run('player', () => this.capturePlayerBarUndoSnapshot(root), (s) => this.applyPlayerBarUndoSnapshot(root, s), change);
  }

  capturePlayerBarUndoSnapshot(root: UndoRoot) {
    const tabId = root.projectTabs.activeTabId;
    const payload = tabId ? this.captureScorePayload(root.editor, tabId) : null;
    return {
      ...root.playerBar.getUndoSnapshot(),
      scoreTabId: payload?.tabId ?? null,
      scoreJson: payload?.scoreJson ?? null,
      scoreCursor: payload?.cursorLocation ?? null,
      scoreTick: payload?.playbackTick ?? null,
    };
  }

  applyPlayerBarUndoSnapshot(root: UndoRoot, snapshot: ReturnType<UndoRedoRecorder['capturePlayerBarUndoSnapshot']>): void {
    const { scoreTabId, scoreJson, scoreCursor, scoreTick, ...player } = snapshot;
    root.playerBar.applyUndoSnapshot(player);
    if (scoreJson === null || scoreTabId === null || scoreTabId !== root.projectTabs.activeTabId) return;
    root.editor.restoreScoreSnapshot(scoreJson, scoreCursor, scoreTick);
    const fresh = this.captureScorePayload(root.editor, scoreTabId);
    if (fresh) this.scoreBaselineByTabId.set(scoreTabId, fresh);
  }

  /** A change that may return a promise: the entry is pushed once it has resolved. */
  recordUserSettingsChange<T>(change: () => T): T {
    const root = this.requireRoot();
    if (!root || this.isApplying) return change();
    const settings = root.userSettings;
    const before = structuredClone(toJS(settings.settings));
    const pushIfChanged = () => {
      const after = structuredClone(toJS(settings.settings));
      if (same(before, after)) return;
      this.undoRedo.push(
        'preference',
        () => void settings.applyUndoSnapshot(structuredClone(before)),
        () => void settings.applyUndoSnapshot(structuredClone(after)),
      );
    };
    const result = change();
    if (isPromise(result)) return result.then((value) => {
      pushIfChanged();
      return value;
    }) as T;
    pushIfChanged();
    return result;
  }

  recordTabsModeChange<T>(from: T, to: T, set: (value: T) => void): void {
    this.recordValueChange('appearance', from, to, set);
  }

  recordZoomChange(from: number, to: number, set: (value: number) => void): void {
    this.recordValueChange('appearance', from, to, set);
  }

  private recordValueChange<T>(kind: UndoKind, from: T, to: T, set: (value: T) => void): void {
    if (!same(from, to) && !this.isApplying) this.undoRedo.push(kind, () => set(from), () => set(to));
    set(to);
  }

  // ---- score

  captureScorePayload(editor: UndoScoreEditor, tabId: string): ScorePayload | null {
    const api = editor.api as ScoreHolder | null;
    if (!api?.score) return null;
    return { tabId, scoreJson: serializeScoreJson(api.score, api.settings), ...this.placeOf(editor, this.cursorPlaceOf(editor)) };
  }

  // The head stands on the cursor's beat whenever there is a cursor; the instance's own position
  // is read only without one (after an edit it may not have caught up with the regenerated MIDI).
  private cursorPlaceOf(editor: UndoScoreEditor): SettledPlace {
    const api = editor.api as ScoreHolder | null;
    const cursor = editor.cursor;
    const tick = cursor ? editor.resolvePlaybackTick(cursor.beat) : undefined;
    return {
      score: api?.score ?? null,
      cursorLocation: cursor ? locationOfBeat(cursor.beat, cursor.stringIndex) : null,
      beatSelection: editor.beatSelectionLocation(),
      playbackTick: tick !== undefined && Number.isFinite(tick) ? tick : null,
    };
  }

  private placeOf(editor: UndoScoreEditor, settled: SettledPlace): ScorePlace {
    const api = editor.api as ScoreHolder | null;
    const tick = settled.playbackTick ?? (settled.cursorLocation ? null : api?.tickPosition);
    return {
      cursorLocation: settled.cursorLocation,
      beatSelection: settled.beatSelection,
      playbackTick: typeof tick === 'number' && Number.isFinite(tick) ? tick : null,
      selectedTrackIndexes: [...(this.root?.trackList.selectedTrackIndexes ?? [])],
      viewportScroll: editor.captureViewportScrollSnapshot() ?? null,
    };
  }

  /**
   * Keeps the cursor and the selection as they were before each command: MobX runs this once the
   * command's action has ended, so while a command edits (and reports the edit), the place it
   * started from is still here, even when the command moved the cursor or dropped the selection.
   * Answers the end of the watch.
   */
  followEditPlace(editor: UndoScoreEditor): () => void {
    return reaction(
      () => [editor.api, editor.cursor, editor.beatSelectionStart, editor.beatSelectionEnd],
      () => {
        this.settledPlace = this.cursorPlaceOf(editor);
      },
      { fireImmediately: true },
    );
  }

  /** Where an edit left the user: a structural edit's cursor is still to be placed on the new bars. */
  private placeAfterEdit(editor: UndoScoreEditor): ScorePlace {
    return this.placeOf(editor, this.placeNow(editor));
  }

  private placeNow(editor: UndoScoreEditor): SettledPlace {
    if (editor.cursor || !editor.pendingCursorLocation) return this.cursorPlaceOf(editor);
    const api = editor.api as ScoreHolder | null;
    return { score: api?.score ?? null, cursorLocation: { ...editor.pendingCursorLocation }, beatSelection: null, playbackTick: editor.pendingPlaybackTick };
  }

  /** Where an edit was made from: an undo of it goes back there. */
  private placeBeforeEdit(editor: UndoScoreEditor): ScorePlace {
    const api = editor.api as ScoreHolder | null;
    const settled = this.settledPlace?.score === api?.score ? this.settledPlace : null;
    return this.placeOf(editor, settled ?? this.placeNow(editor));
  }

  buildBaselineFromTabCache(tabId: string): ScorePayload | null {
    const tab = this.root?.projectTabs.tabs.find((t) => t.id === tabId);
    if (!tab?.cachedScoreJson) return null;
    const view = tab.viewState;
    return {
      tabId,
      scoreJson: tab.cachedScoreJson,
      cursorLocation: view?.cursorLocation ? { ...view.cursorLocation } : null,
      beatSelection: null,
      playbackTick: typeof view?.playbackTick === 'number' && Number.isFinite(view.playbackTick) ? view.playbackTick : null,
      selectedTrackIndexes: [...(view?.selectedTrackIndexes ?? [])],
      viewportScroll: view?.viewportScroll ? { ...view.viewportScroll } : null,
    };
  }

  captureScoreBaseline(editor: UndoScoreEditor, tabId: string | null): void {
    if (this.isApplying || !tabId) return;
    if (this.pendingScoreMutation?.tabId === tabId) this.flushPendingScoreMutation();
    const payload = this.captureScorePayload(editor, tabId);
    if (payload) this.scoreBaselineByTabId.set(tabId, payload);
  }

  /**
   * A score edit's undo step. Writing the score out is the costliest part of an edit on a long score
   * (hundreds of ms in the web view), so it waits until the page is idle after the edit's render;
   * edits that land before that make one step. Undo, redo, other steps and a tab switch take the
   * waiting step first.
   */
  onScoreDocumentMutation(editor: UndoScoreEditor, tabId: string | null): void {
    if (this.isApplying || this.scoreMutationRecordingDepth > 0 || !tabId) return;
    this.takeLoadedBaselineIfDue(editor, tabId);
    const pending = this.pendingScoreMutation;
    if (pending?.tabId === tabId && pending.editor === editor) {
      pending.after = this.placeAfterEdit(editor);
      return;
    }
    this.flushPendingScoreMutation();
    this.pendingScoreMutation = {
      editor,
      tabId,
      before: this.placeBeforeEdit(editor),
      after: this.placeAfterEdit(editor),
      cancel: whenIdle(() => this.flushPendingScoreMutation()),
    };
  }

  /**
   * A loaded score's baseline is written out by the score view once its first render is over. A
   * change reported before that (a key, a menu command, a floating window's action, the track list)
   * has already changed the view's score, so the baseline is read again from what the load read.
   */
  private takeLoadedBaselineIfDue(editor: UndoScoreEditor, tabId: string): void {
    const root = this.root;
    const tabs = root?.projectTabs;
    if (!root || !tabs || tabs.pendingScoreBaselineTabId !== tabId) return;
    tabs.clearPendingScoreBaseline();
    const api = editor.api as ScoreHolder | null;
    if (!api?.score) return;
    const cached = this.buildBaselineFromTabCache(tabId);
    if (cached) {
      this.scoreBaselineByTabId.set(tabId, cached);
      return;
    }
    const scoreJson = tabs.loadedScoreJson(tabId, api.settings);
    if (scoreJson === null) return;
    this.scoreBaselineByTabId.set(tabId, {
      tabId,
      scoreJson,
      cursorLocation: null,
      beatSelection: null,
      playbackTick: null,
      selectedTrackIndexes: [...root.trackList.selectedTrackIndexes],
      viewportScroll: editor.captureViewportScrollSnapshot() ?? null,
    });
  }

  /** Records the waiting score step now, if there is one. */
  flushPendingScoreMutation(): void {
    const pending = this.pendingScoreMutation;
    if (!pending) return;
    this.pendingScoreMutation = null;
    pending.cancel();
    // The editor shows another tab's score by now: the step can no longer be read from it.
    const active = this.root?.projectTabs.activeTabId;
    if (active !== undefined && active !== pending.tabId) return;
    this.recordScoreMutation(pending.editor, pending.tabId, pending.before, pending.after);
  }

  // The undo side puts the score back as it was before the edits and the user where the first of
  // them was made; the redo side, the score and the user as the last of them left them (whatever
  // the user did between the edit and the moment the step is written).
  private recordScoreMutation(editor: UndoScoreEditor, tabId: string, before: ScorePlace, after: ScorePlace): void {
    if (this.isApplying) return;
    const api = editor.api as ScoreHolder | null;
    if (!api?.score) return;
    const current: ScorePayload = { tabId, scoreJson: serializeScoreJson(api.score, api.settings), ...after };
    const baseline = this.scoreBaselineByTabId.get(tabId) ?? this.buildBaselineFromTabCache(tabId);
    if (!baseline) {
      this.scoreBaselineByTabId.set(tabId, current);
      return;
    }
    if (baseline.scoreJson === current.scoreJson) return;
    this.pushScoreCommand({ ...baseline, ...before }, current);
    this.scoreBaselineByTabId.set(tabId, current);
  }

  clearScoreBaseline(tabId: string): void {
    if (this.pendingScoreMutation?.tabId === tabId) this.dropPendingScoreMutation();
    this.scoreBaselineByTabId.delete(tabId);
  }

  pruneScoreBaselines(openTabIds: readonly string[]): void {
    const open = new Set(openTabIds);
    for (const id of [...this.scoreBaselineByTabId.keys()]) if (!open.has(id)) this.scoreBaselineByTabId.delete(id);
  }

  private dropPendingScoreMutation(): void {
    this.pendingScoreMutation?.cancel();
    this.pendingScoreMutation = null;
  }

  pushScoreCommand(before: ScorePayload, after: ScorePayload, extra?: { undo(): void; redo(): void }): void {
    this.undoRedo.push(
      'score',
      () => {
        const root = this.root;
        if (root && this.restoreScorePayload(root, before)) extra?.undo();
      },
      () => {
        const root = this.root;
        if (root && this.restoreScorePayload(root, after)) extra?.redo();
      },
    );
  }

  /**
   * A score change that brings its own snapshot of the score (the track list's rebuilds): one
   * "score" entry however many document changes it reports, and the tab's baseline moves along.
   */
  recordScoreStep<S, T>(capture: () => S, restore: (snapshot: S) => void, change: () => T): T {
    const refreshBaseline = () => {
      const root = this.root;
      if (root) this.captureScoreBaseline(root.editor, root.projectTabs.activeTabId);
    };
    const held = <R>(fn: () => R): R => {
      this.scoreMutationRecordingDepth += 1;
      try {
        return fn();
      } finally {
        this.scoreMutationRecordingDepth -= 1;
      }
    };
    const result = held(() =>
      this.run(
        'score',
        capture,
        (snapshot) => {
          restore(snapshot);
          const root = this.root;
          const tabId = root?.projectTabs.activeTabId;
          const payload = root && tabId ? this.captureScorePayload(root.editor, tabId) : null;
          if (payload) this.scoreBaselineByTabId.set(payload.tabId, payload);
        },
        change,
      ),
    );
    if (!this.isApplying) refreshBaseline();
    return result;
  }

  recordScoreDocumentChange<T>(change: () => T): T {
    return this.recordScore(change, null);
  }

  recordTrackOrderChange<T>(change: () => T): T {
    const root = this.root;
    return this.recordScore(change, root ? { capture: () => root.trackFxPanel.getSnapshot(), apply: (s) => root.trackFxPanel.applySnapshot(s) } : null);
  }

  private recordScore<T, S>(change: () => T, chains: { capture(): S; apply(s: S): void } | null): T {
    const root = this.root;
    const tabId = root?.projectTabs.activeTabId ?? null;
    if (!root || !tabId || this.isApplying) return change();
    const before = this.captureScorePayload(root.editor, tabId) ?? this.buildBaselineFromTabCache(tabId);
    const chainsBefore = chains?.capture();
    this.scoreMutationRecordingDepth += 1;
    let result: T;
    try {
      result = change();
    } finally {
      this.scoreMutationRecordingDepth -= 1;
    }
    const after = this.captureScorePayload(root.editor, tabId);
    if (!before) {
      if (after) this.scoreBaselineByTabId.set(tabId, after);
      return result;
    }
    if (after && after.scoreJson !== before.scoreJson) {
      const chainsAfter = chains?.capture();
      this.pushScoreCommand(
        before,
        after,
        chains ? { undo: () => chains.apply(chainsBefore as S), redo: () => chains.apply(chainsAfter as S) } : undefined,
      );
      this.scoreBaselineByTabId.set(tabId, after);
    }
    return result;
  }

  /** True when the payload's tab was open and its score was restored. */
  restoreScorePayload(root: UndoRoot, payload: ScorePayload): boolean {
    const tabs = root.projectTabs;
    if (!tabs.tabs.some((t) => t.id === payload.tabId)) return false;
    if (tabs.activeTabId !== payload.tabId) tabs.setActiveTab(payload.tabId);
    tabs.clearPendingViewStateRestore();
    tabs.clearPendingScoreBaseline();
    root.trackList.setSelectedTrackIndexes([...payload.selectedTrackIndexes]);
    root.editor.restoreScoreSnapshot(payload.scoreJson, payload.cursorLocation, payload.playbackTick, {
      selectedTrackIndexes: payload.selectedTrackIndexes,
      viewportScroll: payload.viewportScroll,
      beatSelection: payload.beatSelection,
    });
    const api = root.editor.api as ScoreHolder | null;
    if (api?.score) {
      root.trackList.syncFromApi(api as unknown as TrackListApi, { preserveSelection: true });
      root.trackList.reapplyTrackListMixerState();
    }
    this.scoreBaselineByTabId.set(payload.tabId, payload);
    return true;
  }

  // ---- the entry points of the Edit menu, the keys and floating windows

  /** Undo as the user asks for it: not while a beat text is typed, nor a score entry during playback. */
  requestUndo(): boolean {
    this.flushPendingScoreMutation();
    return this.request(this.undoRedo.nextUndoKind, () => this.undoRedo.undo());
  }

  requestRedo(): boolean {
    this.flushPendingScoreMutation();
    return this.request(this.undoRedo.nextRedoKind, () => this.undoRedo.redo());
  }

  private request(next: UndoKind | null, step: () => boolean): boolean {
    if (!this.allows(next)) return false;
    return step();
  }

  /**
   * Whether an undo would act now: an entry is there (or a score edit still waiting to become one)
   * and nothing holds it back. The Edit menu enables its Undo by this.
   */
  canUndo(): boolean {
    const next = this.pendingScoreMutation ? 'score' : this.undoRedo.nextUndoKind;
    return next !== null && this.allows(next);
  }

  /** Whether a redo would act now (a waiting score edit clears the redo side once written). */
  canRedo(): boolean {
    return !this.pendingScoreMutation && this.undoRedo.nextRedoKind !== null && this.allows(this.undoRedo.nextRedoKind);
  }

  private allows(next: UndoKind | null): boolean {
    const root = this.root;
    if (root?.editor.beatTextEditActive) return false;
    return !(next === 'score' && root?.playerBar.isPlaying);
  }

  private requireRoot(): UndoRoot | null {
    return this.root;
  }
}
