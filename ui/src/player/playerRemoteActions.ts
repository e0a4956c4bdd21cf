// The player panel's controller for floating windows: in the main window it carries out what a
// floating player panel sends and tells what the panel shows; in the floating window it writes
// that into the window's own stores and hands them the dispatcher that sends actions back.
import type { PlayerBarStore } from './PlayerBarStore';
import type { PlayerDisplaySnapshot } from './playerSnapshots';
import type { RemoteActionDispatcher } from '../app/storeOptions';
import type { FloatingPanelController } from '../app/floating/floatingPanelController';
import { handleLiveInputAction, type LiveInput } from '../app/floating/liveInputActions';
import { isPlainObject, payloadBoolean, payloadField, payloadNumber, payloadUndoOptions, type ActionPayload } from '../app/floating/actionPayload';

/** The main window's side of one player action; false for an action the player does not know. */
export function handlePlayerRemoteAction(store: PlayerBarStore, action: string, payload: ActionPayload = {}): boolean {
  switch (action) {
    case 'togglePlayPause':
    case 'stop':
    case 'previousBar':
    case 'toggleLoop':
    case 'toggleMetronome':
    case 'toggleCountIn':
      store[action]();
      return true;
    case 'setSpeed':
      store.setSpeed(payloadNumber(payload) ?? 1);
      return true;
    case 'setTemp':
      store.setTemp(payloadNumber(payload) ?? store.temp);
      return true;
    case 'setMasterVolume':
      store.setMasterVolume(payloadNumber(payload) ?? store.masterVolume, payloadUndoOptions(payload));
      return true;
    case 'seekToBar': {
      const bar = payloadField(payload, 'barNumber');
      if (bar !== undefined) store.seekToBar(bar);
      return true;
    }
    case 'beginLoopDrag': {
      const start = payloadField(payload, 'startBar');
      if (start !== undefined) store.beginLoopDrag(start, payloadField(payload, 'sourceTrackIndex') ?? null);
      return true;
    }
    case 'updateLoopDragHover': {
      const bar = payloadField(payload, 'barNumber');
      if (bar !== undefined) store.updateLoopDragHover(bar);
      return true;
    }
    default:
      return false;
  }
}

interface PanelVisibility {
  readonly isMixer: boolean;
  readonly isLibrary: boolean;
  setIsMixer(value: boolean): void;
  setIsLibrary(value: boolean): void;
  applyPanelVisibilityMirror(isMixer: boolean, isLibrary: boolean): void;
  setRemoteActionDispatcher(dispatcher: RemoteActionDispatcher | null): void;
}

interface ChainHost {
  getSnapshot(): { pluginChainHost: unknown };
  applySnapshot(snapshot: never): void;
  setHost?(host: never): void;
}

export interface PlayerPanelStores {
  playerBar: PlayerBarStore;
  panelFlags: PanelVisibility;
  instrumentInput: LiveInput;
  pluginChainUi: ChainHost;
}

export type PlayerPanelSnapshot = PlayerDisplaySnapshot & { isMixer: boolean; isLibrary: boolean; pluginChainHost: unknown };

const displayKeys: (keyof PlayerDisplaySnapshot)[] = [
  'canControlPlayback', 'isLooping', 'isCountInActive', 'isMetronomeActive', 'isPlaying', 'speed', 'temp', 'masterVolume',
  'timeSignature', 'currentBar', 'currentBeat',
];

function isDisplaySnapshot(s: Record<string, unknown>): boolean {
  return displayKeys.every((k) => k in s)
    && ['speed', 'temp', 'masterVolume', 'currentBar', 'currentBeat'].every((k) => Number.isFinite(s[k]));
}

export function createPlayerPanelController(stores: PlayerPanelStores): FloatingPanelController {
  const { playerBar, panelFlags, instrumentInput, pluginChainUi } = stores;
  return {
    delayedSnapshotActions: new Set(['togglePlayPause', 'stop', 'previousBar']),
    handleAction(action, payload) {
      if (action === 'toggleInputSourceActive') pluginChainUi.setHost?.('trackList' as never);
      if (handleLiveInputAction(instrumentInput, action, payload)) return;
      if (action === 'setIsMixer' || action === 'setIsLibrary') {
        const value = payloadBoolean(payload);
        if (value === undefined) return;
        if (action === 'setIsMixer') panelFlags.setIsMixer(value);
        else panelFlags.setIsLibrary(value);
        return;
      }
      handlePlayerRemoteAction(playerBar, action, payload);
    },
    getSnapshot(): PlayerPanelSnapshot {
      return {
        ...playerBar.getSnapshot(),
        isMixer: panelFlags.isMixer,
        isLibrary: panelFlags.isLibrary,
        ...(instrumentInput.getSnapshot?.() ?? {}),
        ...pluginChainUi.getSnapshot(),
      };
    },
    applySnapshot(snapshot) {
      if (!isPlainObject(snapshot)) return;
      if (isDisplaySnapshot(snapshot)) playerBar.applySnapshot(snapshot as unknown as PlayerDisplaySnapshot);
      if (typeof snapshot.isMixer === 'boolean' && typeof snapshot.isLibrary === 'boolean') {
        panelFlags.applyPanelVisibilityMirror(snapshot.isMixer, snapshot.isLibrary);
      }
      instrumentInput.applySnapshot?.(snapshot);
      if (typeof snapshot.pluginChainHost === 'string') pluginChainUi.applySnapshot({ pluginChainHost: snapshot.pluginChainHost } as never);
    },
    setRemoteDispatcher(dispatcher) {
      playerBar.setRemoteActionDispatcher(dispatcher);
      panelFlags.setRemoteActionDispatcher(dispatcher);
      instrumentInput.setRemoteActionDispatcher(dispatcher);
    },
  };
}
