// What the undo recorder reaches of the root store.
import type * as alphaTab from '@coderline/alphatab';
import type { CursorLocation } from '../../score/editing/clipboard';
import type { TabViewState, ViewportScroll } from '../../score/tabViewState';
import type { TrackFxSnapshot } from '../../mixer/TrackFxPanelStore';
import type { PluginChainHost } from '../../mixer/PluginChainUiStore';
import type { TrackListSnapshot } from '../../mixer/TrackListStore';
import type { PlayerUndoSnapshot } from '../../player/playerSnapshots';
import type { UserSettings } from '../../settings/userSettingsModel';
import type { PanelRoot } from '../layout/tabPanelState';
import type { UndoOptions } from '../storeOptions';
import type { TrackListApi } from '../../mixer/trackListApi';

export interface ScoreHolder {
  score: alphaTab.model.Score | null;
  settings: alphaTab.Settings;
  tickPosition: number;
}

/** A multi-beat selection by its first and last beat's places. */
export interface BeatSelectionPlace {
  start: CursorLocation;
  end: CursorLocation;
}

export interface UndoScoreEditor {
  // The score view's alphaTab instance (ScoreHolder below), or null.
  readonly api: unknown;
  readonly cursor: { beat: alphaTab.model.Beat; stringIndex: number } | null;
  readonly beatSelectionStart: alphaTab.model.Beat | null;
  readonly beatSelectionEnd: alphaTab.model.Beat | null;
  readonly beatTextEditActive: boolean;
  // Where a structural edit puts the cursor once its bars are drawn.
  readonly pendingCursorLocation: CursorLocation | null;
  readonly pendingPlaybackTick: number | null;
  captureViewportScrollSnapshot(): ViewportScroll | undefined;
  beatSelectionLocation(): BeatSelectionPlace | null;
  resolvePlaybackTick(beat: alphaTab.model.Beat): number | undefined;
  restoreScoreSnapshot(
    scoreJson: string,
    cursorLocation: CursorLocation | null,
    playbackTick: number | null,
    view?: { selectedTrackIndexes: number[]; viewportScroll: ViewportScroll | null; beatSelection?: BeatSelectionPlace | null },
  ): void;
}

interface PanelVisibilityStore {
  readonly isVisible: boolean;
  setVisible(value: boolean, options?: UndoOptions): void;
}

export interface UndoRoot {
  editor: UndoScoreEditor;
  projectTabs: {
    readonly activeTabId: string | null;
    readonly tabs: ReadonlyArray<{ id: string; cachedScoreJson?: string; viewState?: TabViewState }>;
    // The tab whose loaded score still waits for its baseline (the score view writes it out late).
    readonly pendingScoreBaselineTabId: string | null;
    loadedScoreJson(id: string, settings: alphaTab.Settings): string | null;
    setActiveTab(id: string): void;
    clearPendingViewStateRestore(): void;
    clearPendingScoreBaseline(): void;
  };
  panelFlags: {
    isMixer: boolean;
    isLibrary: boolean;
    isBarsViewActive: boolean;
    isEditToolsActive: boolean;
    isTrackListCollapsed: boolean;
    setIsMixer(value: boolean, options?: UndoOptions): void;
    setIsLibrary(value: boolean, options?: UndoOptions): void;
  };
  fretboard: PanelVisibilityStore;
  pianoRoll: PanelVisibilityStore & { readonly isCollapsed: boolean; setCollapsed(value: boolean, options?: UndoOptions): void };
  dragDrop: PanelRoot['dragDrop'];
  trackList: {
    readonly selectedTrackIndexes: Iterable<number>;
    getSnapshot(): TrackListSnapshot;
    applySnapshot(snapshot: TrackListSnapshot): void;
    reapplyTrackListMixerState(): void;
    setSelectedTrackIndexes(indexes: number[]): void;
    syncFromApi(api: TrackListApi, options: { preserveSelection: boolean }): void;
  };
  trackFxPanel: {
    readonly activeTrackIndex: number | null;
    getSnapshot(): TrackFxSnapshot;
    applySnapshot(snapshot: TrackFxSnapshot): void;
    setActiveTrackIndex(index: number | null): void;
  };
  pluginChainUi: { readonly host: PluginChainHost; setHost(host: PluginChainHost): void };
  instrumentInput: { recordUndoStep<T>(change: () => T): T };
  fretboardViewSettings: { getSnapshot(): { showNoteName: boolean; leftHanded: boolean; reversed: boolean }; applySnapshot(s: { showNoteName: boolean; leftHanded: boolean; reversed: boolean }): void };
  playerBar: { readonly isPlaying: boolean; getUndoSnapshot(): PlayerUndoSnapshot; applyUndoSnapshot(snapshot: PlayerUndoSnapshot): void };
  userSettings: { readonly settings: UserSettings; applyUndoSnapshot(snapshot: UserSettings): Promise<void> };
}
