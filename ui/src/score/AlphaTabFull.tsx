import { observer } from 'mobx-react-lite';
import { reaction } from 'mobx';
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import * as alphaTab from '@coderline/alphatab';
import { useTheme } from '../app/theme/ThemeProvider';
import { TabsThemeSwitch } from '../app/theme/TabsThemeSwitch';
import type { TabsModeUndoRecorder } from '../app/theme/tabsModeChange';
import { setAlphaTabColors } from './alphaTabSettings';
import { useAlphaTabInstance } from './useAlphaTabInstance';
import { useAlphaTabEvent } from './useAlphaTabEvent';
import { applyResizeLayout, loadTimingEvent } from './layoutRule';
import { callOn, readOn, useScoreViewRoot } from './scoreViewRoot';
import { shell } from './shellSeams';
import { ZoomSelect } from './ZoomSelect';
import { useScoreViewProbe } from './useScoreViewProbe';
import type { ScoreViewApi } from './scoreView';
import { applyBarOverflowToMidiEvents, loadMidiWithBarOverflowFixups } from '../player/schedule/barOverflowFixups';
import { setMidiLoader } from '../player/tempo/scoreReload';
import { reportPlayerState } from '../player/playerStateReport';
import { seekEngineToTick, watchScoreForEngineSchedules, type ScheduleWatchApi } from '../player/engine/enginePlayback';
import { isEnginePlaybackActive, setEnginePlaybackActive } from '../player/engine/engineFlags';
import { engineMediaSeeksSuppressed } from '../player/engine/engineMediaHandler';
import type { EngineRouting } from '../player/engine/engineRouting';
import { getEngineMode } from '../player/engineMode';
import type { PlayerBarStore } from '../player/PlayerBarStore';
import { applyProgramBankFixups, fallBackToPageSoundFontBanks } from './editing/midiFixups';
import { applyRhythmHighlights } from './editing/rhythmHighlight';
import { cursorBarNumber, ensureEditorCursor, routeToolClick, useScoreEditingInput, type EditingInputStores } from './input/useScoreEditingInput';
import { EditDialogRequests } from './input/editDialogRequests';
import { ScoreEditDialogs, type ScoreEditDialogsProps } from './input/ScoreEditDialogs';
import { trackTechniqueApplied } from '../app/analytics/usageAnalytics';
import { TabEditCursorOverlay } from '../tools/TabEditCursorOverlay';
import type { PlaybackSyncApi } from '../tools/PlaybackSyncStore';
import { ScoreEditToolsPalette } from '../tools/palette/ScoreEditToolsPalette';
import { BarRhythmInfo, type BarRhythmInfoProps } from '../tools/rhythm/BarRhythmInfo';
import { ScoreContextMenu } from '../tools/contextMenu/ScoreContextMenu';
import type { EditorApi, EditorStore } from './editing/EditorStore';
import type { AuditionApi } from '../tools/FretboardStore';
import styles from './AlphaTabFull.module.css';

export interface AlphaTabFullProps {
  // A partial alphaTab settings record in alphaTab's JSON form, applied last.
  settings?: Record<string, unknown>;
}

const DEFAULT_PANEL_WIDTH = 320;

function dockRightWidth(dragDrop: unknown): number {
  const items = readOn<Array<{ id: string }>>(readOn(dragDrop, 'items', undefined), 'right', []);
  let widest = 0;
  for (const item of items) {
    const size = callOn(dragDrop, 'getItemSize', item.id) as { width?: number } | undefined;
    widest = Math.max(widest, size?.width ?? DEFAULT_PANEL_WIDTH);
  }
  return widest;
}

// The one notation view of the main window; every tab's score is shown through its instance.
export const AlphaTabFull = observer(function AlphaTabFull({ settings }: AlphaTabFullProps) {
  const root = useScoreViewRoot();
  const { t } = useTranslation('common');
  const { tabsMode } = useTheme();
  const { projectTabs, appearance } = root;
  const viewportRef = useRef<HTMLDivElement | null>(null);
  const [rendering, setRendering] = useState(false);
  const loadTimingTabId = useRef<string | null>(null);
  const editMode = readOn(root.panelFlags, 'isEditToolsActive', false);
  const editModeRef = useRef(editMode);
  editModeRef.current = editMode;

  const configure = useCallback(
    (record: alphaTab.Settings) => {
      record.player.scrollElement = viewportRef.current ?? 'html,body';
      record.player.scrollOffsetY = -200;
      record.player.scrollMode = alphaTab.ScrollMode.Continuous;
      record.core.includeNoteBounds = true;
      record.core.enableLazyLoading = false;
      if (settings) record.fillFromJson(settings as Parameters<alphaTab.Settings['fillFromJson']>[0]);
    },
    [settings],
  );
  const { api, hostRef } = useAlphaTabInstance(configure, tabsMode);

  // Stores attached in the order they depend on each other, then the tab store, which loads the
  // active tab's score.
  useEffect(() => {
    if (!api) return undefined;
    const auditioning = () => (root.fretboard?.isAuditioning ?? false);
    // Every regeneration of this instance's MIDI (tempo changes, track operations, edits) keeps
    // overfull bars within their length.
    setMidiLoader(loadMidiWithBarOverflowFixups);
    for (const store of [root.playerBar, root.trackList, root.mixerMeter]) callOn(store, 'attachApi', api);
    const editor = root.editor;
    editor?.attachApi(api as unknown as EditorApi);
    editor?.attachAuditionRef(() => auditioning() === true);
    editor?.attachEditToolsRef(() => editModeRef.current);
    root.playbackSync?.attachApi(api as unknown as PlaybackSyncApi, () => auditioning() === true);
    root.fretboard?.attachApi(api as unknown as AuditionApi);
    callOn(root.mixerMeter, 'tryBindMidi');
    callOn(root.playerBar, 'ensureMetronomeMidiFilter');
    editor?.setViewportElements(viewportRef.current, hostRef.current);
    projectTabs.bindTabApi(api as unknown as ScoreViewApi);
    const stopScheduleWatch = watchScoreForEngineSchedules(api as unknown as ScheduleWatchApi);
    return () => {
      stopScheduleWatch();
      setMidiLoader(null);
      projectTabs.bindTabApi(undefined);
      for (const store of [root.playerBar, root.trackList, root.mixerMeter]) {
        callOn(store, 'detachApi', api);
      }
      root.fretboard?.detachApi(api as unknown as AuditionApi);
      root.playbackSync?.detachApi(api as unknown as PlaybackSyncApi);
      editor?.detachApi(api as unknown as EditorApi);
    };
  }, [api, root, projectTabs, hostRef]);

  // Switching to another tab drops the loop and the playback markers of the one left.
  useEffect(() => {
    if (!api) return undefined;
    let previous = projectTabs.activeTabId;
    return reaction(
      () => projectTabs.activeTabId,
      (id) => {
        if (id && id !== previous) {
          callOn(root.playerBar, 'clearPlaybackRangeAndLoop');
          root.playbackSync?.resetMarkers();
        }
        previous = id;
      },
    );
  }, [api, projectTabs, root]);

  // Colours follow the score-area theme and edit mode.
  useEffect(() => {
    if (!api) return;
    setAlphaTabColors(api.settings, tabsMode);
    api.updateSettings();
    if (api.score) api.render();
  }, [api, tabsMode, editMode]);

  useEffect(() => {
    const viewport = viewportRef.current;
    if (!viewport) return undefined;
    const onScroll = () => root.editor?.refreshCursorOverlay();
    viewport.addEventListener('scroll', onScroll, { passive: true });
    return () => viewport.removeEventListener('scroll', onScroll);
  }, [root]);

  useScoreViewProbe(api, hostRef.current, projectTabs, appearance, root.editor);

  // A loaded score's undo baseline is a full written-out copy of it, which on a long score costs
  // more page time than drawing its first systems. So the copy is taken once the load's render has
  // ended, or when the next render starts; a change of the score before that reads the baseline
  // again from what the load read (the undo recorder does, wherever the change comes from).
  const baselineTabId = useRef<string | null>(null);
  const takeDueBaseline = useCallback(() => {
    const due = baselineTabId.current;
    if (due === null) return;
    baselineTabId.current = null;
    if (projectTabs.activeTabId === due && projectTabs.pendingScoreBaselineTabId === due) {
      root.captureActiveTabScoreBaselineIfPending?.();
    }
  }, [projectTabs, root]);
  useEffect(() => takeDueBaseline, [takeDueBaseline]);

  useAlphaTabEvent(api, 'resize', (e: alphaTab.ResizeEventArgs) => {
    if (e.settings) applyResizeLayout(e.settings, e.newWidth, appearance.zoomPercent, editModeRef.current);
  });

  useAlphaTabEvent(api, 'renderStarted', (isResize: boolean) => {
    takeDueBaseline();
    setRendering(!isResize);
    if (!isResize && projectTabs.hasPendingLoadAnalytics(projectTabs.activeTabId)) {
      loadTimingTabId.current = projectTabs.activeTabId;
    }
    const playing = api?.playerState === alphaTab.synth.PlayerState.Playing;
    // Bars whose rhythm is wrong are coloured before they are drawn; the edited bar is spared.
    if (!playing && api && root.editor) {
      applyRhythmHighlights(api, root.editor.activeMasterBarIndexForRhythm, tabsMode, editModeRef.current, false);
    }
    if (!playing || isResize) {
      const preserveSelection =
        readOn(root.undoRedo, 'isApplying', false) || projectTabs.pendingViewStateRestoreTabId !== null;
      callOn(root.trackList, 'syncFromApi', api, { preserveSelection });
      callOn(root.mixerMeter, 'syncChannelRoutingFromApi', api);
      if (projectTabs.pendingViewStateRestoreTabId !== null) root.restorePendingTabViewState?.();
      const baselineTab = projectTabs.pendingScoreBaselineTabId;
      const copyDue = baselineTab !== null && baselineTab === projectTabs.activeTabId && !readOn(root.undoRedo, 'isApplying', false);
      if (copyDue) baselineTabId.current = baselineTab;
      else root.captureActiveTabScoreBaselineIfPending?.();
    }
  });

  useAlphaTabEvent(api, 'renderFinished', () => {
    // After the drawn systems have been handed over and painted.
    if (baselineTabId.current !== null) setTimeout(takeDueBaseline, 0);
    if (root.editor?.shouldFinalizeCursorAfterRender()) root.editor.finalizeCursorAfterRender();
    callOn(root.playerBar, 'refreshTotalBars');
    callOn(root.playerBar, 'syncGlobalTempoFromScore');
    root.playbackSync?.notifyRendered();
    root.pianoRoll?.notifyRendered();
    setRendering(false);
    const timedId = loadTimingTabId.current;
    if (timedId) {
      loadTimingTabId.current = null;
      const record = projectTabs.consumePendingLoadAnalytics(timedId);
      if (record) shell().sendAnalyticsEvent('tab_load_time', loadTimingEvent(record, performance.now()));
    }
  });

  useAlphaTabEvent(api, 'postRenderFinished', () => {
    root.editor?.restoreCursorAfterRender();
    // The loop's highlight is drawn on the rendered bars, so every render draws it again.
    if (readOn(root.playerBar, 'isLooping', false)) callOn(root.playerBar, 'syncTabsLoopRangeHighlight');
  });

  // A newly loaded score starts without engine playback and without the channels of the last
  // one; in mode "force" its channels are made at once, so the first Play starts sooner.
  useAlphaTabEvent(api, 'scoreLoaded', (score: alphaTab.model.Score) => {
    const routing = readOn<EngineRouting | null>(root, 'engineRouting', null);
    void (async () => {
      try {
        await routing?.removeAllEngineChannels();
        setEnginePlaybackActive(false);
        const mode = await getEngineMode();
        if (mode.mode === 'force' && routing && score) await routing.setupEngineChannels(score);
      } catch (error) {
        console.warn('[AlphaTabFull] engine preload for the opened score failed', error);
        shell().trackErrorOccurred('engine', 'alphatab', error);
      }
    })();
  });

  useAlphaTabEvent(api, 'midiLoad', (file: alphaTab.midi.MidiFile) => {
    applyBarOverflowToMidiEvents(api?.score ?? null, file);
    applyProgramBankFixups(api?.score, file);
    fallBackToPageSoundFontBanks(file);
  });

  useAlphaTabEvent(api, 'playerStateChanged', (e: alphaTab.synth.PlayerStateChangedEventArgs) => {
    if ((root.fretboard?.isAuditioning ?? false)) return;
    const nowPlaying = e.state === alphaTab.synth.PlayerState.Playing;
    const playerBar = root.playerBar as unknown as PlayerBarStore | undefined;
    let headMoved = false;
    if (playerBar && typeof playerBar.applyPlaybackHeadAfterEnd === 'function') {
      headMoved = reportPlayerState(playerBar, {
        playing: nowPlaying,
        stopped: e.stopped,
        hintBeat: root.playbackSync?.playbackBeat ?? null,
        viewStateRestorePending: projectTabs.pendingViewStateRestoreTabId !== null,
      });
    } else {
      callOn(root.playerBar, 'setPlaying', nowPlaying);
    }
    callOn(root.mixerMeter, 'setPlaybackActive', nowPlaying);
    if (headMoved && !nowPlaying) root.editor?.followPlaybackBar(readOn(root.playerBar, 'currentBar', 1));
  });

  useAlphaTabEvent(api, 'playerPositionChanged', (e: alphaTab.synth.PositionChangedEventArgs) => {
    if ((root.fretboard?.isAuditioning ?? false)) return;
    callOn(root.playerBar, 'setPlayerPosition', e);
    // Seek reports right after a start or a hand-over are alphaTab placing its own new player.
    if (e.isSeek && !engineMediaSeeksSuppressed()) {
      void seekEngineToTick(api, e.currentTick);
      // The follower shows the engine's position once the engine has moved; the user's own seek
      // shows at once.
      if (isEnginePlaybackActive()) callOn(root.playerBar, 'updatePositionFromEngineTick', e.currentTick);
    }
  });

  useAlphaTabEvent(api, 'playerFinished', () => {
    if (!(root.fretboard?.isAuditioning ?? false)) callOn(root.playerBar, 'captureNaturalPlaybackFinish');
  });

  useAlphaTabEvent(api, 'playerReady', () => {
    callOn(root.mixerMeter, 'tryBindMidi');
  });

  const isPlayingNow = readOn(root.playerBar, 'isPlaying', false);
  const inputStores = useInputStores(root);
  // One handler for the view's life, so that the palette redraws for its own state only, not for
  // every render of the view (a load re-renders the view while its first systems are drawn).
  const onToolClick = useCallback(
    (id: Parameters<typeof routeToolClick>[1]) =>
      routeToolClick(inputStores, id, {
        beat: root.editor?.cursor?.beat ?? root.editor?.selectedBeat,
        stringIndex: root.editor?.cursor?.stringIndex,
        score: api?.score,
      }),
    [inputStores, root, api],
  );
  const ensureCursor = useCallback(() => ensureEditorCursor(inputStores, viewportRef.current, hostRef.current), [inputStores, hostRef]);
  const barNumberAtCursor = useCallback(() => cursorBarNumber(inputStores), [inputStores]);
  const onBarAction = useCallback(
    (action: Parameters<NonNullable<EditingInputStores['dialogs']>['runMenuAction']>[0]) =>
      inputStores.dialogs?.runMenuAction(action, cursorBarNumber(inputStores)),
    [inputStores],
  );
  const activeTrackIndex = useCallback(() => readOn<number | null>(root.playbackSync, 'activeTrackIndex', null), [root]);
  useScoreEditingInput(api, inputStores, viewportRef, hostRef, editMode, isPlayingNow);

  const activeTab = projectTabs.activeTab;
  const loadError = activeTab?.loadError;
  void projectTabs.loadVersion;
  const trackCount = api?.score?.tracks.length ?? 0;
  const hasTracks = trackCount > 0 && !loadError;
  const looping =
    readOn(root.playerBar, 'isLooping', false) &&
    readOn(root.playerBar, 'playbackRangeStartTick', undefined) !== undefined &&
    readOn(root.playerBar, 'playbackRangeEndTick', undefined) !== undefined;
  const isPlaying = readOn(root.playerBar, 'isPlaying', false);
  // The palette comes in a render of its own, which gives way to the score's first drawn systems:
  // on the first score of an empty tab it is built from nothing, which takes longer than they do.
  const showPalette = useDeferredValue(editMode && hasTracks);
  const stageStyle = { '--dock-right-width': `${dockRightWidth((root as unknown as Record<string, unknown>).dragDrop)}px` } as CSSProperties;
  const cls = (...names: Array<string | false | undefined>) => names.filter(Boolean).join(' ');

  return (
    <div className={styles['at-shell']} data-tabs-theme={tabsMode}>
      <div className={cls(styles['at-stage'], !hasTracks && styles.atStageEmpty)} style={stageStyle}>
        <div className={cls(styles['at-tabBlock'], !hasTracks && styles.atTabBlockEmpty)}>
          {showPalette && root.editor && (
            <ScoreEditToolsPalette
              className={styles['at-edit-tools']}
              editor={root.editor}
              playing={isPlaying}
              percussionTrack={readOn(root.trackList, 'primarySelectedIsPercussion', false)}
              onToolClick={onToolClick}
            />
          )}
          <div
            className={cls(
              styles['at-wrap'],
              !hasTracks && styles.atWrapEmpty,
              looping && styles.atPlaybackLooping,
              editMode && !isPlaying && styles.atHideNativeCursor,
            )}
          >
            {rendering && !editMode && hasTracks && (
              <div className={styles['at-overlay']}>
                <div className={styles['at-overlay-content']}>
                  <div className={styles.loader} role="progressbar" aria-busy="true" />
                </div>
              </div>
            )}
            {api && (
              <BarRhythmInfo
                api={api}
                editor={root.editor}
                playerBar={root.playerBar as unknown as BarRhythmInfoProps['playerBar']}
                playbackSync={root.playbackSync}
              />
            )}
            <div className={styles['at-content']}>
              <div className={styles['at-viewport']} ref={viewportRef}>
                <div ref={hostRef} data-score-host="" />
                {root.editor && hasTracks && <TabEditCursorOverlay editor={root.editor} editToolsActive={editMode} playing={isPlaying} theme={tabsMode === 'light' ? 'light' : 'dark'} />}
              </div>
            </div>
          </div>
          {loadError && activeTab && (
            <div className={styles.loadFailed} role="alert" data-score-load-failed="">
              {t('alphaTabControls.loadFailed', { name: activeTab.label })}
            </div>
          )}
        </div>
      </div>
      {root.editor && (
        <ScoreContextMenu
          viewportRef={viewportRef}
          editor={root.editor}
          active={editMode && hasTracks && !isPlaying}
          ensureCursor={ensureCursor}
          onBarAction={onBarAction}
        />
      )}
      {root.editor && inputStores.dialogs && (
        <ScoreEditDialogs
          requests={inputStores.dialogs}
          editor={root.editor}
          playerBar={root.playerBar as unknown as ScoreEditDialogsProps['playerBar']}
          activeTrackIndex={activeTrackIndex}
          ensureCursor={ensureCursor}
          menuRequestsAllowed={editMode && hasTracks && !isPlaying}
          cursorBarNumber={barNumberAtCursor}
          trackTechniqueApplied={trackTechniqueApplied}
        />
      )}
      {api && (
        <div className={styles['at-footer']}>
          <TabsThemeSwitch undoRecorder={root.undoRedoRecorder as TabsModeUndoRecorder | null | undefined} />
          <ZoomSelect appearance={appearance} api={api} />
        </div>
      )}
    </div>
  );
});

// The stores the editing input drives, as one value for the view's lifetime.
function useInputStores(root: ReturnType<typeof useScoreViewRoot>): EditingInputStores {
  return useMemo(() => ({
    get editor() {
      return root.editor as EditorStore;
    },
    get playerBar() {
      return root.playerBar as unknown as EditingInputStores['playerBar'];
    },
    get percussion() {
      return root.percussion as unknown as EditingInputStores['percussion'];
    },
    get trackList() {
      return root.trackList as unknown as EditingInputStores['trackList'];
    },
    trackTechniqueApplied,
    dialogs: new EditDialogRequests(() => root.editor as EditorStore),
  }), [root]);
}
