// The one object that composes every store of a window, wires them together and keeps the
// panels of each tab. Each window builds its own; the main window's is the truth.
import { i18n } from './i18n/i18n';
import { action, comparer, makeObservable, observable, reaction } from 'mobx';
import { fs } from '/native/plugins.js';
import { debugLog, prodLog } from '../native/frontendLog';
import { copyViewToArrayBuffer } from '../native/values';
import { AudioConfigStore, UserSettingsStore } from '../settings';
import type { OpenSettingsFile } from '../settings/settingsFile';
import { VstStore } from '../mixer/VstStore';
import { InstrumentInputStore } from '../mixer/InstrumentInputStore';
import { TrackListStore } from '../mixer/TrackListStore';
import { MixerMeterStore } from '../mixer/MixerMeterStore';
import { TrackFxPanelStore, emptyTrackFxSnapshot, type TrackFxSnapshot } from '../mixer/TrackFxPanelStore';
import { keepChainPluginStates } from '../mixer/chain/chainPluginStates';
import { PluginChainUiStore } from '../mixer/PluginChainUiStore';
import { isFretboardInstrument, isNarrowWindow } from '../mixer/instrumentKinds';
import { PlayerBarStore } from '../player/PlayerBarStore';
import { EngineRouting } from '../player/engine/engineRouting';
import { attachEnginePlayback, forgetHeldSchedules } from '../player/engine/enginePlayback';
import { attachEngineProblemNotice } from '../player/engine/engineProblems';
import { EngineReplacement, parseEngineReplaced } from '../player/engine/engineReplaced';
import { getEngineMode } from '../player/engineMode';
import { restoreInstrumentPlugins } from './startup/runStartup';
import { listen } from '/native/core.js';
import { pathsEqual } from '../score/paths';
import { PlaybackSyncStore } from '../tools/PlaybackSyncStore';
import { FretboardStore } from '../tools/FretboardStore';
import { PianoRollStore } from '../tools/PianoRollStore';
import { PercussionStore } from '../tools/PercussionStore';
import { FretboardViewSettingsStore } from '../tools/FretboardViewSettingsStore';
import { ProjectTabsStore } from '../score/ProjectTabsStore';
import { storedArchiveForImport } from '../score/scoreModel';
import { UnsavedChangesStore } from './unsaved/UnsavedChangesStore';
import { AutosaveStore } from './autosave/AutosaveStore';
import { EditorStore } from '../score/editing/EditorStore';
import { AppearanceStore } from '../score/AppearanceStore';
import { LibraryStore } from '../library/LibraryStore';
import { FileDropStore } from '../score/FileDropStore';
import { captureTabViewState, restoreTabViewState, type TabViewState } from '../score/tabViewState';
import { DragDropStore } from './layout/DragDropStore';
import { PanelFlagsStore } from './layout/PanelFlagsStore';
import { panelSpecForKey } from './layout/dockPanels';
import {
  captureTabPanelState,
  resetTabPanelState,
  restoreTabPanelState,
  syncDockedPanelsWithVisibility,
  type InstrumentPanelPreference,
  type InstrumentVisibility,
  type TabPanelState,
} from './layout/tabPanelState';
import { FloatingMirrorStore } from './floating/FloatingMirrorStore';
import {
  buildFloatingPanelControllers,
  floatingPanelKeys,
  isFloatingPanelKey,
  startFloatingSnapshotBroadcast,
  type FloatingPanelController,
  type FloatingPanelKey,
} from './floating/floatingPanelControllers';
import { MainWindowModalsStore } from './modals/MainWindowModalsStore';
import { ToastStore } from './toasts/ToastStore';
import { UpdateStore } from './update/UpdateStore';
import { UndoRedoStore } from './undo/UndoRedoStore';
import { UndoRedoRecorder } from './undo/UndoRedoRecorder';
import { BootstrapStore } from './boot/BootstrapStore';
import { detectWindowKind, type WindowKind } from './boot/windowKind';
import { markAhaSignal, trackError, trackTabOpened, trackUsageEvent } from './analytics/usageAnalytics';

const quiet = { recordUndo: false };

export interface RootStoreOptions {
  windowKind?: WindowKind;
  userSettings?: UserSettingsStore;
  audioConfig?: AudioConfigStore;
  /** Where the autosave file is opened; the desktop's settings store unless a test gives its own. */
  openAutosaveFile?: OpenSettingsFile;
}

export class RootStore {
  readonly windowKind: WindowKind;
  readonly userSettings: UserSettingsStore;
  readonly audioConfig: AudioConfigStore;
  readonly undoRedo = new UndoRedoStore();
  readonly undoRedoRecorder: UndoRedoRecorder = new UndoRedoRecorder(this.undoRedo, () => this);
  readonly vst = new VstStore();
  readonly dragDrop = new DragDropStore();
  readonly panelFlags = new PanelFlagsStore(this.undoRedoRecorder);
  readonly fileDrop = new FileDropStore();
  readonly library = new LibraryStore();
  readonly playerBar = new PlayerBarStore({
    undoRecorder: this.undoRedoRecorder,
    // A seek by bar while stopped, and the end of a stop's rewind, take the edit cursor along.
    barSeekListener: (barNumber) => this.editor.followPlaybackBar(barNumber),
    analyticsFileNameResolver: () => {
      const tab = this.projectTabs.activeTab;
      return tab?.sourcePath || tab?.label || undefined;
    },
    scoreTempoCommittedListener: () => {
      this.editor.bumpModelSyncVersion();
      this.projectTabs.markActiveTabDirty();
    },
  });
  readonly mixerMeter = new MixerMeterStore();
  readonly instrumentInput = new InstrumentInputStore();
  readonly trackFxPanel = new TrackFxPanelStore();
  readonly trackList = new TrackListStore({
    undoRecorder: this.undoRedoRecorder,
    onDocumentChanged: () => this.documentChanged(),
    trackFx: this.trackFxPanel,
    trackFxRemapAfterMove: (from, to) => this.trackFxPanel.remapAfterMove(from, to),
    editTools: this.panelFlags,
  });
  /** The tracks' engine channels; only the main window's ever sends a command. */
  readonly engineRouting = new EngineRouting(this.trackFxPanel, {
    onChainPluginLoadFailed: ({ name }) => this.toast.error(i18n.t('vstModal.loadFailed', { name, defaultValue: 'Could not load plug-in {{name}}' })),
    beforeChannelsRemoved: () => keepChainPluginStates(this.trackFxPanel),
  });
  readonly pluginChainUi = new PluginChainUiStore();
  readonly projectTabs = new ProjectTabsStore();
  readonly unsavedChanges: UnsavedChangesStore;
  readonly autosave: AutosaveStore;
  readonly editor = new EditorStore();
  readonly playbackSync = new PlaybackSyncStore(this.editor, this.trackList);
  readonly fretboard = new FretboardStore(this.editor, this.playbackSync);
  readonly pianoRoll = new PianoRollStore(this.editor, this.playbackSync);
  readonly fretboardViewSettings = new FretboardViewSettingsStore();
  readonly percussion = new PercussionStore(this.editor, this.playbackSync);
  readonly floatingMirror = new FloatingMirrorStore();
  readonly mainWindowModals = new MainWindowModalsStore();
  readonly update = new UpdateStore();
  readonly bootstrap = new BootstrapStore();
  readonly toast = new ToastStore();
  readonly appearance = new AppearanceStore();
  readonly floatingPanelControllers: Map<FloatingPanelKey, FloatingPanelController>;
  panelVisibilityBeforeMixer: InstrumentVisibility | null = null;
  lastInstrumentPanelPreference: InstrumentPanelPreference | null = null;
  isRestoringTabPanelState = false;
  trackFxSnapshotByTabId = new Map<string, TrackFxSnapshot>();
  panelSnapshotByTabId = new Map<string, TabPanelState>();

  constructor(options: RootStoreOptions = {}) {
    this.windowKind = options.windowKind ?? detectWindowKind();
    this.userSettings = options.userSettings ?? new UserSettingsStore();
    this.audioConfig = options.audioConfig ?? new AudioConfigStore();
    this.unsavedChanges = new UnsavedChangesStore(this);
    this.autosave = new AutosaveStore(this, { openFile: options.openAutosaveFile });

    this.editor.attachPlayerBar(this.playerBar);
    this.wireEnginePlayback();
    this.instrumentInput.attachInputSelectionPersister(this.audioConfig.setLastInputChannelSelection);
    this.trackFxPanel.attachProjectTabs(this.projectTabs);
    this.trackFxPanel.attachSavedTabSnapshots((tabId) => this.trackFxSnapshotByTabId.get(tabId));
    this.instrumentInput.setOnInputActivated(() => this.trackVstLiveSoundUsed());
    this.instrumentInput.attachChainPanel({
      get: () => ({ trackFxActiveTrackIndex: this.trackFxPanel.activeTrackIndex, pluginChainHost: this.pluginChainUi.host }),
      set: (s) => {
        this.trackFxPanel.setActiveTrackIndex(s.trackFxActiveTrackIndex);
        this.pluginChainUi.setHost(s.pluginChainHost === 'mixer' ? 'mixer' : 'trackList');
      },
    });
    this.trackFxPanel.setOnPluginAdded((name) => {
      trackUsageEvent('vst_plugin_added', { plugin_name: name });
      if (this.instrumentInput.inputSourceActive) this.trackVstLiveSoundUsed(name);
    });
    this.editor.setOnDocumentChanged(() => this.documentChanged());
    this.undoRedoRecorder.followEditPlace(this.editor);
    this.attachUndoRedoToStores();
    this.projectTabs.setAutosaveHooks({
      onTabSaved: (id) => this.autosave.clearDraft(id),
      onTabClosed: (id) => this.autosave.clearDraft(id),
    });
    this.projectTabs.setActiveTabLifecycleHooks((leavingId) => this.rememberLeavingTab(leavingId));

    makeObservable<RootStore, 'rememberLeavingTab'>(this, {
      panelVisibilityBeforeMixer: observable.ref,
      lastInstrumentPanelPreference: observable,
      isRestoringTabPanelState: observable,
      trackFxSnapshotByTabId: observable,
      panelSnapshotByTabId: observable,
      init: action.bound,
      restorePendingTabViewState: action.bound,
      captureActiveTabScoreBaselineIfPending: action.bound,
      resetLayout: action.bound,
      restoreTabPanelStateForTab: action.bound,
      syncInstrumentPanelsForSelectedTrack: action.bound,
      attachUndoRedoToStores: action.bound,
      trackVstLiveSoundUsed: action.bound,
      openLibraryFile: action.bound,
      getFloatingPanelController: action.bound,
      rememberLeavingTab: action.bound,
    });

    this.startEarlyReactions();
    this.editor.setBeatAuditionListener((beat) => this.fretboard.auditionBeat(beat));
    this.fretboard.onAuditionEnded = () => {
      this.editor.restoreAfterAudition();
      this.editor.syncMidiAfterAudition();
    };
    this.playerBar.beforeTransportToggle = () => this.fretboard.endAudition();
    this.startPanelReactions();
    this.floatingPanelControllers = buildFloatingPanelControllers(this);
    if (this.windowKind !== 'floating') this.startLibraryReaction();
    // The main window's stores are the truth: only it tells the floating windows what to show.
    if (this.windowKind === 'main') for (const key of floatingPanelKeys) this.setupFloatingSnapshotBroadcast(key);
  }

  /** A change of the active tab's score, from the editor or the track list. */
  private documentChanged(): void {
    this.projectTabs.markActiveTabDirty();
    this.undoRedoRecorder.onScoreDocumentMutation(this.editor, this.projectTabs.activeTabId);
    this.autosave.noteEdit();
  }

  /** Undo steps, tab restores and pending view restores hold the panel reactions back. */
  private get panelReactionsHeld(): boolean {
    return this.undoRedo.isApplying || this.isRestoringTabPanelState || this.projectTabs.pendingViewStateRestoreTabId !== null;
  }

  private rememberLeavingTab(tabId: string): void {
    this.undoRedoRecorder.flushPendingScoreMutation();
    const tab = this.projectTabs.tabs.find((t) => t.id === tabId);
    if (tab) tab.viewState = captureTabViewState(this.editor, this.trackList) ?? undefined;
    this.playerBar.prepareForTabSwitch();
    this.trackFxSnapshotByTabId.set(tabId, this.trackFxPanel.getSnapshot());
    this.panelSnapshotByTabId.set(tabId, captureTabPanelState(this, this.panelVisibilityBeforeMixer, this.lastInstrumentPanelPreference));
  }

  private startEarlyReactions(): void {
    reaction(
      () => [this.userSettings.settings.autoSaveEnabled, this.userSettings.settings.autosaveIntervalMinutes],
      () => this.autosave.syncTimer(),
      { fireImmediately: true },
    );
    reaction(
      () => this.bootstrap.isReady && this.autosave.hasPendingRecovery,
      (both) => {
        if (both) this.autosave.openRecoveryModal();
      },
    );
    let sawScore = false;
    reaction(
      () => ({ id: this.projectTabs.activeTabId, hasScore: this.editor.hasScore }),
      ({ id, hasScore }) => {
        if (id !== null && hasScore && !sawScore) this.undoRedoRecorder.captureScoreBaseline(this.editor, id);
        sawScore = hasScore;
      },
      { fireImmediately: true, equals: comparer.structural },
    );
    reaction(
      () => this.projectTabs.tabs.map((t) => t.id),
      action((ids: string[]) => {
        this.undoRedoRecorder.pruneScoreBaselines(ids);
        const open = new Set(ids);
        for (const id of [...this.trackFxSnapshotByTabId.keys()]) if (!open.has(id)) this.trackFxSnapshotByTabId.delete(id);
        for (const id of [...this.panelSnapshotByTabId.keys()]) if (!open.has(id)) this.panelSnapshotByTabId.delete(id);
      }),
      { equals: comparer.structural },
    );
    reaction(
      () => this.projectTabs.activeTabId,
      action((id: string | null) => {
        if (id === null) {
          this.isRestoringTabPanelState = false;
          this.trackFxPanel.applySnapshot(emptyTrackFxSnapshot());
          return;
        }
        this.trackFxPanel.applySnapshot(this.trackFxSnapshotByTabId.get(id) ?? emptyTrackFxSnapshot());
        this.restoreTabPanelStateForTab(id);
      }),
      { fireImmediately: true },
    );
  }

  private startPanelReactions(): void {
    reaction(
      () => this.panelFlags.isMixer,
      action((isMixer: boolean) => {
        if (this.panelReactionsHeld) return;
        if (isMixer) {
          this.panelVisibilityBeforeMixer = {
            fretboard: this.fretboard.isVisible,
            pianoRoll: this.pianoRoll.isVisible,
            percussion: this.percussion.isVisible,
          };
          this.fretboard.setVisible(false, quiet);
          this.pianoRoll.setVisible(false, quiet);
          this.percussion.setVisible(false, quiet);
          return;
        }
        const remembered = this.panelVisibilityBeforeMixer;
        this.panelVisibilityBeforeMixer = null;
        if (remembered === null) {
          this.lastInstrumentPanelPreference = null;
        } else {
          this.fretboard.setVisible(remembered.fretboard, quiet);
          this.pianoRoll.setVisible(remembered.pianoRoll, quiet);
          this.percussion.setVisible(remembered.percussion, quiet);
        }
        this.syncInstrumentPanelsForSelectedTrack();
      }),
    );
    for (const panel of [this.fretboard, this.pianoRoll, this.percussion]) {
      reaction(
        () => panel.isVisible,
        (visible) => {
          if (visible && !this.panelReactionsHeld && this.panelFlags.isMixer) this.panelFlags.setIsMixer(false, quiet);
        },
      );
    }
    reaction(
      () => {
        const track = this.trackList.primarySelectedTrack;
        return {
          index: this.trackList.primarySelectedTrackIndex,
          program: track?.midiProgram ?? null,
          percussion: this.trackList.primarySelectedIsPercussion,
          hasTracks: this.trackList.tracks.length > 0,
          isMixer: this.panelFlags.isMixer,
        };
      },
      () => this.syncInstrumentPanelsForSelectedTrack(),
      { fireImmediately: true, equals: comparer.structural },
    );
    reaction(
      () => this.trackList.tracks.length,
      (count) => {
        if (count !== 0) return;
        this.editor.clearCursor();
        this.playbackSync.resetMarkers();
        this.playerBar.resetDisplayPosition();
      },
    );
    reaction(
      () => this.instrumentInput.inputSourceActive,
      (active) => {
        if (active && !this.undoRedo.isApplying) this.trackFxPanel.close(quiet);
      },
    );
    reaction(
      () => this.trackFxPanel.activeTrackIndex,
      (index) => {
        if (index !== null && !this.undoRedo.isApplying) this.instrumentInput.setInputSourceActive(false, quiet);
      },
    );
    reaction(
      () => this.trackList.tracks.map((t) => t.index),
      (indexes) => {
        const chainTrack = this.trackFxPanel.activeTrackIndex;
        if (chainTrack !== null && !indexes.includes(chainTrack)) this.trackFxPanel.clearTrack(chainTrack);
      },
      { equals: comparer.structural },
    );
  }

  private startLibraryReaction(): void {
    reaction(
      () => ({ folders: [...this.userSettings.settings.libraryDirectories], active: this.library.activePath }),
      ({ folders }) => {
        const previous = this.library.activePath;
        this.library.syncActivePathFromDirectories(folders);
        const path = this.library.activePath ?? previous;
        if (path) void this.library.ensureDirectoryLoaded(path, this.userSettings);
      },
      { equals: comparer.structural },
    );
  }

  getFloatingPanelController(key: string): FloatingPanelController | null {
    return isFloatingPanelKey(key) ? (this.floatingPanelControllers.get(key) ?? null) : null;
  }

  /** Starts sending one panel's snapshots to the floating windows. */
  setupFloatingSnapshotBroadcast(key: FloatingPanelKey): void {
    const controller = this.floatingPanelControllers.get(key);
    const panelId = panelSpecForKey(key)?.id;
    if (controller && panelId !== undefined) {
      startFloatingSnapshotBroadcast(key, controller, () => this.dragDrop.getFloatingWindowLabel(panelId) !== undefined);
    }
  }

  /** The engine plays only from the main window: floating windows mirror, and never route tracks. */
  private wireEnginePlayback(): void {
    if (this.windowKind !== 'main') return;
    this.engineRouting.attachTrackList(this.trackList);
    this.trackList.setTrackEngine(this.engineRouting);
    attachEnginePlayback({
      routing: this.engineRouting,
      player: this.playerBar,
      channelOf: (trackIndex) => this.trackFxPanel.getChannelId(trackIndex),
      setSynthTrackMuted: (api, position, muted) => this.trackList.setSynthTrackMuted(api as never, position, muted),
      follower: {
        playerBar: this.playerBar,
        playbackSync: this.playbackSync,
        mixerMeter: this.mixerMeter,
        trackList: this.trackList,
      },
    });
    attachEngineProblemNotice((kind, reason) =>
      this.toast.error(
        kind === 'unavailable'
          ? i18n.t('toast.error.engineUnavailable', { reason })
          : i18n.t('toast.error.engineScheduleRefused', { reason }),
      ),
    );
    const replacement = new EngineReplacement({
      routing: this.engineRouting,
      chains: this.trackFxPanel,
      score: () => this.playerBar.score,
      engineMode: getEngineMode,
      stopPlayback: () => this.playerBar.stop(),
      forgetHeldSchedules,
      onPluginNotReloaded: (name) =>
        this.toast.error(i18n.t('vstModal.pluginNotReloaded', { name, defaultValue: '{{name}} was not loaded again: it ended the audio engine' })),
      restoreLiveInput: (by) => restoreInstrumentPlugins(this, (p) => by !== null && pathsEqual(p.path, by.path)),
    });
    void listen('engine://replaced', (e) => {
      const notice = parseEngineReplaced(e.payload);
      if (notice) void replacement.receive(notice);
    }).catch((e: unknown) => prodLog('[engineReplaced] cannot listen for engine replacements', e));
    // The chain plug-ins' settings are read at every stop or pause of the engine's playback, so an
    // engine that ends later takes no more than the edits since with it.
    reaction(
      () => this.playerBar.isPlaying,
      (playing) => {
        if (!playing && this.trackFxPanel.hasAnyChannel()) void keepChainPluginStates(this.trackFxPanel);
      },
    );
  }

  attachUndoRedoToStores(): void {
    const recorder = this.undoRedoRecorder;
    this.userSettings.attachUndoRecorder(recorder);
    for (const store of [
      this.instrumentInput,
      this.trackFxPanel,
      this.fretboardViewSettings,
      this.fretboard,
      this.pianoRoll,
      this.appearance,
    ]) {
      store.attachUndoRecorder(recorder);
    }
  }

  /** The instrument panel follows the kind of the selected track, only when the kind changes. */
  syncInstrumentPanelsForSelectedTrack(): void {
    if (this.panelReactionsHeld || this.panelFlags.isMixer) return;
    if (this.trackList.tracks.length === 0) {
      this.lastInstrumentPanelPreference = 'none';
      this.fretboard.setVisible(false, quiet);
      this.pianoRoll.setVisible(false, quiet);
      this.percussion.setVisible(false, quiet);
      return;
    }
    const track = this.trackList.primarySelectedTrack;
    if (this.trackList.primarySelectedIsPercussion) {
      if (this.lastInstrumentPanelPreference === 'percussion') return;
      this.lastInstrumentPanelPreference = 'percussion';
      this.fretboard.setVisible(false, quiet);
      this.pianoRoll.setVisible(false, quiet);
      this.percussion.setVisible(true, quiet);
      return;
    }
    const wanted = isFretboardInstrument(track?.midiProgram, false) ? 'fretboard' : 'pianoRoll';
    if (this.lastInstrumentPanelPreference === wanted) return;
    this.lastInstrumentPanelPreference = wanted;
    this.percussion.setVisible(false, quiet);
    this.fretboard.setVisible(wanted === 'fretboard', quiet);
    this.pianoRoll.setVisible(wanted === 'pianoRoll', quiet);
  }

  restoreTabPanelStateForTab(tabId: string): void {
    this.isRestoringTabPanelState = true;
    const state = this.panelSnapshotByTabId.get(tabId);
    if (state) {
      restoreTabPanelState(
        this,
        state,
        (v) => {
          this.panelVisibilityBeforeMixer = v;
        },
        (p) => {
          this.lastInstrumentPanelPreference = p;
        },
      );
    } else {
      this.panelVisibilityBeforeMixer = null;
      this.lastInstrumentPanelPreference = null;
      resetTabPanelState(this);
    }
    if (this.projectTabs.pendingViewStateRestoreTabId === null) this.isRestoringTabPanelState = false;
  }

  /** Called by the score view once a newly activated tab's score has been laid out. */
  restorePendingTabViewState(): void {
    const tabId = this.projectTabs.pendingViewStateRestoreTabId;
    if (tabId === null || this.undoRedo.isApplying) {
      this.projectTabs.pendingViewStateRestoreTabId = null;
      this.isRestoringTabPanelState = false;
      return;
    }
    this.projectTabs.pendingViewStateRestoreTabId = null;
    const tab = this.projectTabs.tabs.find((t) => t.id === tabId);
    restoreTabViewState(this.editor, this.trackList, this.playerBar, tab?.viewState as TabViewState | undefined);
    if (this.panelSnapshotByTabId.has(tabId)) {
      this.restoreTabPanelStateForTab(tabId);
      return;
    }
    this.isRestoringTabPanelState = false;
    this.lastInstrumentPanelPreference = null;
    this.syncInstrumentPanelsForSelectedTrack();
    syncDockedPanelsWithVisibility(this);
  }

  captureActiveTabScoreBaselineIfPending(): void {
    const pending = this.projectTabs.pendingScoreBaselineTabId;
    if (this.undoRedo.isApplying) {
      this.projectTabs.pendingScoreBaselineTabId = null;
      return;
    }
    if (pending === null || pending !== this.projectTabs.activeTabId) return;
    this.projectTabs.pendingScoreBaselineTabId = null;
    this.undoRedoRecorder.captureScoreBaseline(this.editor, pending);
  }

  resetLayout(): void {
    this.undoRedoRecorder.recordLayoutChange(() => {
      this.panelVisibilityBeforeMixer = null;
      this.lastInstrumentPanelPreference = null;
      this.panelFlags.setIsTrackList(true, quiet);
      this.panelFlags.setTrackListCollapsed(isNarrowWindow(), quiet);
      this.panelFlags.setIsLibrary(false, quiet);
      this.panelFlags.setIsMixer(false, quiet);
      this.pianoRoll.setCollapsed(false, quiet);
      this.percussion.setCollapsed(true, quiet);
      this.fretboard.setVisible(true, quiet);
      this.pianoRoll.setVisible(false, quiet);
      this.percussion.setVisible(false, quiet);
      this.syncInstrumentPanelsForSelectedTrack();
      this.dragDrop.resetToInitialLayout();
      syncDockedPanelsWithVisibility(this);
      this.dragDrop.notifyLayoutSnapshotApplied();
    });
  }

  /** Loads the settings files one after the other, then applies what they say at start. */
  async init(): Promise<void> {
    await this.userSettings.init();
    await this.audioConfig.init();
    await this.autosave.init();
    const interrupted = await this.userSettings.consumeInterruptedLastProjectLaunch();
    if (!interrupted && this.userSettings.settings.openLastProjectOnLaunch && this.userSettings.getRecentOpenedFiles(1).length > 0) {
      this.bootstrap.beginLastProjectLaunch();
    }
    this.userSettings.setMetronomeDefaultListener((on) => this.playerBar.applyMetronomeDefault(on));
    this.userSettings.setLoopDefaultListener((on) => this.playerBar.applyLoopDefault(on));
    this.playerBar.applyMetronomeDefault(this.userSettings.settings.metronomeOnByDefault);
    this.playerBar.applyLoopDefault(this.userSettings.settings.autoLoopSelectedBars);
  }

  trackVstLiveSoundUsed(pluginName?: string): void {
    const chainTrack = this.trackList.primarySelectedTrackIndex;
    const name =
      pluginName ||
      (chainTrack !== null ? this.trackFxPanel.getPlugins(chainTrack)[0]?.name : undefined) ||
      this.userSettings.settings.instrumentPanelPlugins[0]?.name;
    if (!name) return;
    trackUsageEvent('vst_live_sound_used', { plugin_name: name });
    markAhaSignal('vst');
  }

  /** Opens a file of the library by path; true when it opened. Failures are reported, never thrown. */
  async openLibraryFile(path: string, displayName: string, failureLogLine?: string): Promise<boolean> {
    try {
      const bytes = copyViewToArrayBuffer(await fs.readFile(path));
      // An archive's entries are inflated while the open is recorded.
      const [importBytes] = await Promise.all([storedArchiveForImport(bytes), this.userSettings.recordLibraryFileOpened(path)]);
      if (this.projectTabs.addBufferTab(bytes, displayName, path, importBytes)) trackTabOpened('library', displayName);
      if (this.library.activePath) this.library.resortDirectory(this.library.activePath, this.userSettings);
      return true;
    } catch (e) {
      if (failureLogLine) prodLog(failureLogLine, path, e);
      else debugLog('failed to open library file', path, e);
      trackError('file_open', 'library', e);
      return false;
    }
  }
}
