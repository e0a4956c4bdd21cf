// One controller per panel that can float, and the main window's broadcast of their snapshots.
import { comparer, reaction } from 'mobx';
import { emit } from '/native/core.js';
import type { RootStore } from '../RootStore';
import type { FloatingPanelController } from './floatingPanelController';
import { floatingEvents } from './floatingProtocol';
import { handleLiveInputAction } from './liveInputActions';
import {
  drumPanelSnapshot,
  fretboardPanelSnapshot,
  handleDrumAction,
  handleFretboardAction,
  handlePianoRollAction,
  pianoRollPanelSnapshot,
} from '../../tools/instrumentPanelActions';
import { libraryPanelController } from '../../library/libraryPanelController';
import { createPlayerPanelController, handlePlayerRemoteAction } from '../../player/playerRemoteActions';
import {
  isPlainObject,
  payloadBoolean,
  payloadField,
  payloadFlag,
  payloadNumber,
  payloadString,
  payloadTrack,
  payloadUndoOptions,
  type ActionPayload,
} from './actionPayload';

export type { FloatingPanelController } from './floatingPanelController';

export const floatingPanelKeys = [
  'playerPanel',
  'trackListPanel',
  'mixerPanel',
  'libraryPanel',
  'fretboardPanel',
  'pianoRollPanel',
  'drumPanel',
] as const;

export type FloatingPanelKey = (typeof floatingPanelKeys)[number];

export const isFloatingPanelKey = (key: unknown): key is FloatingPanelKey =>
  typeof key === 'string' && (floatingPanelKeys as readonly string[]).includes(key);

/** The track-list actions the track list and the mixer accept; true when the action is one. */
function handleTrackListAction(root: RootStore, action: string, payload: ActionPayload): boolean {
  const { trackList, panelFlags } = root;
  const track = payloadTrack(payload);
  const onTrack = (fn: (index: number) => void) => {
    if (track !== undefined && trackList.getTrackItem(track) !== null) fn(track);
  };
  switch (action) {
    case 'toggleBarsView':
      panelFlags.toggleBarsView();
      return true;
    case 'toggleEditTools':
      panelFlags.toggleEditTools();
      return true;
    case 'toggleTrackListCollapsed':
      panelFlags.toggleTrackListCollapsed();
      return true;
    case 'toggleFretboardVisible':
      if (!trackList.primarySelectedIsPercussion) root.fretboard.toggleVisible();
      return true;
    case 'togglePianoRollVisible':
      if (!trackList.primarySelectedIsPercussion) root.pianoRoll.toggleVisible();
      return true;
    case 'toggleDrumPanelVisible':
      if (trackList.primarySelectedIsPercussion) root.percussion.toggleVisible();
      return true;
    case 'setBarsViewActive': {
      const value = payloadBoolean(payload);
      if (value !== undefined) panelFlags.setBarsViewActive(value);
      return true;
    }
    case 'seekToBar':
    case 'beginLoopDrag':
    case 'updateLoopDragHover':
      return handlePlayerRemoteAction(root.playerBar, action, payload);
    case 'selectTrack':
      onTrack((i) => trackList.selectTrack(i));
      return true;
    case 'toggleMute':
      onTrack((i) => trackList.toggleMute(i));
      return true;
    case 'toggleSolo':
      onTrack((i) => trackList.toggleSolo(i));
      return true;
    case 'deleteTrack':
      onTrack((i) => trackList.deleteTrack(i));
      return true;
    case 'duplicateTrack':
      onTrack((i) => trackList.duplicateTrack(i));
      return true;
    case 'toggleTrackFx':
      onTrack((i) => {
        trackList.selectTrack(i);
        root.trackFxPanel.toggleTrackFxPanel(i);
      });
      return true;
    case 'setVolume':
      onTrack((i) => trackList.setVolume(i, payloadNumber(payload) ?? 0, payloadUndoOptions(payload)));
      return true;
    case 'setBalance':
      onTrack((i) => trackList.setBalance(i, payloadNumber(payload) ?? 8));
      return true;
    case 'setTrackName': {
      const name = payloadString(payload);
      if (name !== undefined) onTrack((i) => trackList.setTrackName(i, name));
      return true;
    }
    case 'moveTrack': {
      const from = payloadField(payload, 'fromArrayIndex');
      const to = payloadField(payload, 'toArrayIndex');
      if (from !== undefined && to !== undefined) trackList.moveTrack(from, to);
      return true;
    }
    default:
      return false;
  }
}

function trackListSnapshot(root: RootStore): Record<string, unknown> {
  return {
    ...root.trackList.getSnapshot(),
    ...root.trackFxPanel.getSnapshot(),
    ...root.pluginChainUi.getSnapshot(),
  };
}

function applyTrackListSnapshot(root: RootStore, s: Record<string, unknown>): void {
  if (Array.isArray(s.tracks)) root.trackList.applySnapshot(s as never);
  if (typeof s.pluginChainHost === 'string') root.pluginChainUi.applySnapshot({ pluginChainHost: s.pluginChainHost } as never);
}

function trackListController(root: RootStore): FloatingPanelController {
  return {
    handleAction(action, payload) {
      if (action === 'toggleTrackFx') root.pluginChainUi.openFromTrackList();
      if (handleLiveInputAction(root.instrumentInput, action, payload)) return;
      handleTrackListAction(root, action, payload);
    },
    getSnapshot: () => ({
      ...trackListSnapshot(root),
      barsView: root.playerBar.getBarsViewSnapshot(),
      isBarsViewActive: root.panelFlags.isBarsViewActive,
      isEditToolsActive: root.panelFlags.isEditToolsActive,
      isTrackListCollapsed: root.panelFlags.isTrackListCollapsed,
      fretboardVisible: root.fretboard.isVisible,
      pianoRollVisible: root.pianoRoll.isVisible,
    }),
    applySnapshot(s) {
      if (!isPlainObject(s)) return;
      root.floatingMirror.set('trackListPanel', s);
      applyTrackListSnapshot(root, s);
      if (isPlainObject(s.barsView)) root.playerBar.applyBarsViewSnapshot(s.barsView as never);
      const flags = root.panelFlags;
      if (typeof s.isBarsViewActive === 'boolean') flags.isBarsViewActive = s.isBarsViewActive;
      if (typeof s.isEditToolsActive === 'boolean') flags.isEditToolsActive = s.isEditToolsActive;
      if (typeof s.isTrackListCollapsed === 'boolean') flags.isTrackListCollapsed = s.isTrackListCollapsed;
      if (typeof s.fretboardVisible === 'boolean') root.fretboard.isVisible = s.fretboardVisible;
      if (typeof s.pianoRollVisible === 'boolean') root.pianoRoll.isVisible = s.pianoRollVisible;
    },
    setRemoteDispatcher(dispatcher) {
      root.trackList.setRemoteActionDispatcher(dispatcher);
      root.instrumentInput.setRemoteActionDispatcher(dispatcher);
      root.playerBar.setRemoteActionDispatcher(dispatcher);
    },
  };
}

function mixerController(root: RootStore): FloatingPanelController {
  return {
    handleAction(action, payload) {
      if (action === 'toggleTrackFx' || action === 'toggleInputSourceActive') root.pluginChainUi.openFromMixer();
      if (handleLiveInputAction(root.instrumentInput, action, payload)) return;
      if (action === 'setMasterVolume') {
        handlePlayerRemoteAction(root.playerBar, action, payload);
        return;
      }
      handleTrackListAction(root, action, payload);
    },
    getSnapshot: () => ({
      isMixer: root.panelFlags.isMixer,
      masterVolume: root.playerBar.masterVolume,
      trackMeterLevels: root.mixerMeter.getDisplayLevelsSnapshot(),
      ...trackListSnapshot(root),
    }),
    applySnapshot(s) {
      if (!isPlainObject(s)) return;
      if (typeof s.isMixer === 'boolean') root.panelFlags.applyPanelVisibilityMirror(s.isMixer, root.panelFlags.isLibrary);
      applyTrackListSnapshot(root, s);
      if (typeof s.masterVolume === 'number' && Number.isFinite(s.masterVolume)) {
        root.playerBar.applySnapshot({ ...root.playerBar.getSnapshot(), masterVolume: s.masterVolume });
      }
      if (isPlainObject(s.trackMeterLevels)) root.mixerMeter.applyDisplayLevels(s.trackMeterLevels as Record<string, number>);
    },
    setRemoteDispatcher(dispatcher) {
      root.trackList.setRemoteActionDispatcher(dispatcher);
      root.playerBar.setRemoteActionDispatcher(dispatcher);
      root.instrumentInput.setRemoteActionDispatcher(dispatcher);
    },
  };
}

function viewSettingsAction(root: RootStore, action: string, payload: ActionPayload): boolean {
  const view = root.fretboardViewSettings;
  const value = payloadBoolean(payload);
  const text = payloadString(payload);
  switch (action) {
    case 'setShowMode':
      if (text !== undefined) view.setShowMode(text);
      return true;
    case 'setScaleId':
      if (text !== undefined) view.setScaleId(text);
      return true;
    case 'setKeySemitone': {
      const n = payloadField(payload, 'value');
      if (n !== undefined) view.setKeySemitone(n);
      return true;
    }
    case 'setShowScale':
      if (value !== undefined) view.setShowScale(value);
      return true;
    case 'setShowNoteName':
      if (value !== undefined) view.setShowNoteName(value);
      return true;
    case 'setLeftHanded':
      if (value !== undefined) view.setLeftHanded(value);
      return true;
    case 'setReversed':
      if (value !== undefined) view.setReversed(value);
      return true;
    case 'toggleLeftHanded':
      view.toggleLeftHanded();
      return true;
    case 'toggleReversed':
      view.toggleReversed();
      return true;
    case 'openFretboardViewSettingsModal':
      root.mainWindowModals.openFretboardViewSettings(payloadFlag(payload, 'leftHandedDisabled') === true);
      return true;
    default:
      return false;
  }
}

function instrumentController(root: RootStore, key: 'fretboardPanel' | 'pianoRollPanel' | 'drumPanel'): FloatingPanelController {
  const panel = key === 'fretboardPanel' ? root.fretboard : key === 'pianoRollPanel' ? root.pianoRoll : root.percussion;
  const hasViewSettings = key !== 'drumPanel';
  return {
    handleAction(action, payload) {
      if (hasViewSettings && viewSettingsAction(root, action, payload)) return;
      if (key === 'fretboardPanel' && handleFretboardAction(root, action, payload)) return;
      if (key === 'pianoRollPanel' && handlePianoRollAction(root, action, payload)) return;
      if (key === 'drumPanel' && handleDrumAction(root, action, payload)) return;
      if (action === 'toggleCollapsed' && key !== 'fretboardPanel') panel.toggleCollapsed();
    },
    getSnapshot: () => ({
      isVisible: panel.isVisible,
      ...(key === 'fretboardPanel' ? fretboardPanelSnapshot(root) : {}),
      ...(key === 'pianoRollPanel' ? pianoRollPanelSnapshot(root) : {}),
      ...(key === 'drumPanel' ? drumPanelSnapshot(root) : {}),
      ...(key !== 'fretboardPanel' ? { isCollapsed: panel.isCollapsed } : {}),
      ...(hasViewSettings ? { viewSettings: root.fretboardViewSettings.getSnapshot() } : {}),
    }),
    applySnapshot(s) {
      if (!isPlainObject(s)) return;
      root.floatingMirror.set(key, s);
      if (hasViewSettings && isPlainObject(s.viewSettings)) root.fretboardViewSettings.applySnapshot(s.viewSettings as never);
      if (key !== 'fretboardPanel' && typeof s.isCollapsed === 'boolean') panel.setCollapsed(s.isCollapsed, { recordUndo: false });
    },
    setRemoteDispatcher(dispatcher) {
      panel.setRemoteActionDispatcher(dispatcher);
      if (hasViewSettings) root.fretboardViewSettings.setRemoteActionDispatcher(dispatcher);
    },
  };
}

export function buildFloatingPanelControllers(root: RootStore): Map<FloatingPanelKey, FloatingPanelController> {
  return new Map<FloatingPanelKey, FloatingPanelController>([
    ['playerPanel', createPlayerPanelController(root)],
    ['trackListPanel', trackListController(root)],
    ['mixerPanel', mixerController(root)],
    ['libraryPanel', libraryPanelController(root)],
    ['fretboardPanel', instrumentController(root, 'fretboardPanel')],
    ['pianoRollPanel', instrumentController(root, 'pianoRollPanel')],
    ['drumPanel', instrumentController(root, 'drumPanel')],
  ]);
}

/**
 * Sends a panel's snapshot to every window whenever it changes while the panel has a floating
 * window. The mixer's goes out on every change of what it reads (its meters move during playback);
 * the others only when they differ structurally. Nothing is sent at the start, nor while the panel
 * has no window (its snapshot is not even taken then): a floating window asks for its first one.
 */
export function startFloatingSnapshotBroadcast(
  panelKey: FloatingPanelKey,
  controller: FloatingPanelController,
  hasWindow: () => boolean,
  send = emit,
): () => void {
  return reaction(
    () => (hasWindow() ? controller.getSnapshot() : null),
    (snapshot) => {
      if (snapshot !== null) send(floatingEvents.panelState, { panelKey, snapshot }).catch(() => {});
    },
    { equals: panelKey === 'mixerPanel' ? () => false : comparer.structural },
  );
}
