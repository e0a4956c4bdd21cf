// The tracks of the score in the active tab as the stores see them: the selection, each track's
// mute, solo, volume and balance and how they reach alphaTab's synthesizer and the engine, and the
// panel flags of the main window. The score-changing operations live in trackOperations.ts.
import { makeAutoObservable } from 'mobx';
import type { RemoteActionDispatcher, UndoOptions } from '../app/storeOptions';
import { trackUsageEvent } from '../app/analytics/usageAnalytics';
import { prodLog } from '../native/frontendLog';
import { isNarrowWindow, narrowWindowMaxWidth } from './instrumentKinds';
import { throttleLatest, type Throttled } from '../components/throttleLatest';
import { trackItemColor } from './trackItemColor';
import {
  ENGINE_STREAM_INTERVAL_MS,
  ITEM_DRAG_INTERVAL_MS,
  balanceToPan,
  idleTrackEngine,
  type ChannelLookup,
  type TrackEngine,
} from './trackEngine';
import type { Track, TrackListApi } from './trackListApi';
import { recordSnapshotStep, type UndoStepRecorder } from './undoSteps';
import * as ops from './trackOperations';
import type { NewTrackSettings, TrackInstrumentSettings } from './trackOperations';
import type { TrackFxSnapshot } from './TrackFxPanelStore';

export interface TrackListItem {
  index: number;
  name: string;
  isPercussion: boolean;
  midiProgram: number;
  trackColor: string;
  isMute: boolean;
  isSolo: boolean;
  volume: number;
  balance: number;
}

/** An item as callers hand it in; the colour defaults to the category colour when missing. */
export type TrackItem = Omit<TrackListItem, 'trackColor'> & { trackColor?: string };

export interface TrackListSnapshot {
  tracks: TrackListItem[];
  selectedTrackIndexes: number[];
}

/** The chain store as the track list uses it: channel ids and the chain snapshot of a reorder. */
export interface TrackFxAccess extends ChannelLookup {
  getSnapshot(): TrackFxSnapshot;
  applySnapshot(snapshot: TrackFxSnapshot): void;
  remapAfterDelete?(index: number): void;
  remapAfterDuplicate?(index: number): void;
}

export function clampBalance(x: number): number {
  const b = Math.round(Number.isFinite(x) ? x : 8);
  return Math.min(16, Math.max(0, b));
}

function isNarrowViewport(): boolean {
  if (typeof window !== 'undefined' && typeof window.matchMedia === 'function') {
    return window.matchMedia(`(max-width: ${narrowWindowMaxWidth}px)`).matches;
  }
  return isNarrowWindow();
}

export function itemFromTrack(track: Track): TrackListItem {
  const info = track.playbackInfo;
  const isPercussion = track.staves.some((s) => s.isPercussion);
  const midiProgram = Number.isFinite(info.program) ? info.program : 0;
  return {
    index: track.index,
    name: track.name,
    isPercussion,
    midiProgram,
    trackColor: trackItemColor(track.color?.rgba, midiProgram, isPercussion),
    isMute: info.isMute,
    isSolo: info.isSolo,
    volume: info.volume,
    balance: clampBalance(typeof info.balance === 'number' ? info.balance : 8),
  };
}

const copyItem = (item: TrackListItem): TrackListItem => ({ ...item });

export class TrackListStore {
  api: TrackListApi | null = null;
  tracks: TrackListItem[] = [];
  selectedTrackIndexes = new Set<number>();
  isTrackList = true;
  isMixer = false;
  isLibrary = false;
  isBarsViewActive = false;
  isEditToolsActive = true;
  isTrackListCollapsed = isNarrowViewport();
  apiTracksByIndex = new Map<number, Track>();
  volumeUndoBaselineByTrackIndex = new Map<number, number>();
  throttledVolumeMutationByTrackIndex = new Map<number, Throttled<[number]>>();
  remoteActionDispatcher: RemoteActionDispatcher | null = null;
  onDocumentChanged: (() => void) | null = null;
  undoRecorder: UndoStepRecorder | null = null;
  trackFxRemapAfterMove: ((from: number, to: number) => void) | null = null;
  trackFx: TrackFxAccess | null = null;
  engine: TrackEngine = idleTrackEngine;
  midiReloader: (api: TrackListApi) => void = (api) => api.loadMidiForScore();
  private readonly engineGainByTrack = new Map<number, Throttled<[number, number]>>();
  private readonly enginePanByTrack = new Map<number, Throttled<[number, number]>>();

  constructor() {
    makeAutoObservable<TrackListStore, 'engineGainByTrack' | 'enginePanByTrack'>(
      this,
      {
        api: false,
        apiTracksByIndex: false,
        volumeUndoBaselineByTrackIndex: false,
        throttledVolumeMutationByTrackIndex: false,
        remoteActionDispatcher: false,
        onDocumentChanged: false,
        undoRecorder: false,
        trackFxRemapAfterMove: false,
        trackFx: false,
        engine: false,
        midiReloader: false,
        engineGainByTrack: false,
        enginePanByTrack: false,
      },
      { autoBind: true },
    );
  }

  get primarySelectedTrackIndex(): number | null {
    const [first] = this.selectedTrackIndexes;
    return first ?? null;
  }

  get primarySelectedTrack(): TrackListItem | null {
    const index = this.primarySelectedTrackIndex;
    return index === null ? null : this.getTrackItem(index);
  }

  get primarySelectedIsPercussion(): boolean {
    return this.primarySelectedTrack?.isPercussion ?? false;
  }

  // ---- wiring

  attachApi(api: TrackListApi): void {
    this.api = api;
  }

  detachApi(api?: TrackListApi): void {
    if (api !== undefined && api !== this.api) return;
    this.api = null;
    this.apiTracksByIndex = new Map();
    this.tracks = [];
    this.selectedTrackIndexes = new Set();
  }

  attachUndoRecorder(recorder: UndoStepRecorder | null): void {
    this.undoRecorder = recorder;
  }

  setOnDocumentChanged(fn: (() => void) | null): void {
    this.onDocumentChanged = fn;
  }

  setRemoteActionDispatcher(dispatcher: RemoteActionDispatcher | null): void {
    this.remoteActionDispatcher = dispatcher;
  }

  setTrackFxRemapAfterMove(fn: ((from: number, to: number) => void) | null): void {
    this.trackFxRemapAfterMove = fn;
  }

  /** The chain store: engine channel ids, and the chains that follow a reordered track. */
  attachTrackFx(trackFx: TrackFxAccess | null): void {
    this.trackFx = trackFx;
  }

  setTrackEngine(engine: TrackEngine): void {
    this.engine = engine;
  }

  /** How alphaTab's synthesizer MIDI is regenerated after a rebuild (with the bar fix-ups). */
  setMidiReloader(reload: (api: TrackListApi) => void): void {
    this.midiReloader = reload;
  }

  // ---- reading

  getTrackItem(index: number): TrackListItem | null {
    return this.tracks.find((t) => t.index === index) ?? null;
  }

  getApiTrack(index: number): Track | null {
    return this.apiTracksByIndex.get(index) ?? null;
  }

  isTrackSelected(index: number): boolean {
    return this.selectedTrackIndexes.has(index);
  }

  private channelOf(index: number): number | undefined {
    return this.trackFx?.getChannelId(index);
  }

  /** Test helper and interim path: items given directly, the selection kept where it still fits. */
  setTracks(tracks: TrackItem[]): void {
    this.tracks = tracks.map((t) => ({ ...t, trackColor: t.trackColor ?? trackItemColor(null, t.midiProgram, t.isPercussion) }));
    const known = new Set(tracks.map((t) => t.index));
    const kept = [...this.selectedTrackIndexes].filter((i) => known.has(i));
    this.selectedTrackIndexes = new Set(kept.length > 0 || tracks.length === 0 ? kept : [tracks[0].index]);
  }

  syncFromApi(api: TrackListApi, options: { preserveSelection?: boolean } = {}): void {
    this.api = api;
    const scoreTracks = api.score?.tracks ?? [];
    this.apiTracksByIndex = new Map(scoreTracks.map((t) => [t.index, t]));
    this.tracks = scoreTracks.map(itemFromTrack);
    const rendered = (api.tracks ?? []).map((t) => t.index);
    if (options.preserveSelection) {
      const kept = [...this.selectedTrackIndexes].filter((i) => this.apiTracksByIndex.has(i));
      if (kept.length > 0) {
        this.selectedTrackIndexes = new Set(kept);
        if (!rendered.includes(kept[0])) api.renderTracks([this.apiTracksByIndex.get(kept[0])!]);
        this.pushMuteSoloToSynth(api);
        return;
      }
    }
    this.selectedTrackIndexes = new Set(rendered.filter((i) => this.apiTracksByIndex.has(i)));
    this.pushMuteSoloToSynth(api);
  }

  private pushMuteSoloToSynth(api: TrackListApi): void {
    const tracks = [...this.apiTracksByIndex.values()];
    const batch = (pick: (t: Track) => boolean, call: (tracks: Track[], on: boolean) => void) => {
      const on = tracks.filter(pick);
      const off = tracks.filter((t) => !pick(t));
      if (on.length > 0) call(on, true);
      if (off.length > 0) call(off, false);
    };
    batch((t) => t.playbackInfo.isMute, (t, on) => api.changeTrackMute(t, on));
    batch((t) => t.playbackInfo.isSolo, (t, on) => api.changeTrackSolo(t, on));
  }

  getSnapshot(): TrackListSnapshot {
    return { tracks: this.tracks.map(copyItem), selectedTrackIndexes: [...this.selectedTrackIndexes] };
  }

  applySnapshot(snapshot: TrackListSnapshot): void {
    this.tracks = (snapshot.tracks ?? []).map(copyItem);
    this.selectedTrackIndexes = new Set(snapshot.selectedTrackIndexes ?? []);
  }

  // ---- remote actions

  /** True when this window has no API and the action went to the main window instead. */
  private sendRemote(action: string, payload: Record<string, unknown> = {}): boolean {
    if (this.api !== null || this.remoteActionDispatcher === null) return false;
    this.remoteActionDispatcher(action, payload);
    return true;
  }

  private replaceItem(index: number, change: Partial<TrackListItem>): void {
    this.tracks = this.tracks.map((t) => (t.index === index ? { ...t, ...change } : t));
  }

  // ---- selection

  // A tab coming back restores the tracks it had selected.
  setSelectedTrackIndexes(indexes: number[]): void {
    this.selectedTrackIndexes = new Set(indexes);
  }

  selectTrack(index: number): void {
    const track = this.api ? this.getApiTrack(index) : null;
    if (this.api && track) {
      this.api.renderTracks([track]);
    } else {
      this.sendRemote('selectTrack', { trackIndex: index });
    }
    this.selectedTrackIndexes = new Set([index]);
  }

  // ---- mixer operations

  private recordMixer(change: () => void): void {
    recordSnapshotStep(this.undoRecorder, 'mixer', this.getSnapshot, this.restoreMixerSnapshot, change);
  }

  private restoreMixerSnapshot(snapshot: TrackListSnapshot): void {
    this.applySnapshot(snapshot);
    this.reapplyTrackListMixerState();
  }

  toggleMute(index: number): void {
    const item = this.getTrackItem(index);
    if (!item) {
      this.sendRemote('toggleMute', { trackIndex: index });
      return;
    }
    this.recordMixer(() => {
      const isMute = !item.isMute;
      this.replaceItem(index, { isMute });
      this.sendRemote('toggleMute', { trackIndex: index });
      this.applyMute(index, isMute);
      this.syncEngineMuteSolo();
    });
  }

  private applyMute(index: number, isMute: boolean): void {
    const track = this.getApiTrack(index);
    if (!track || !this.api) return;
    track.playbackInfo.isMute = isMute;
    // An engine-routed track stays muted in the synthesizer: the engine plays it.
    if (this.channelOf(index) === undefined) this.api.changeTrackMute([track], isMute);
  }

  toggleSolo(index: number): void {
    const item = this.getTrackItem(index);
    if (!item) {
      this.sendRemote('toggleSolo', { trackIndex: index });
      return;
    }
    this.recordMixer(() => {
      const isSolo = !item.isSolo;
      this.replaceItem(index, { isSolo });
      this.sendRemote('toggleSolo', { trackIndex: index });
      this.applySolo(index, isSolo);
      this.syncEngineMuteSolo();
    });
  }

  private applySolo(index: number, isSolo: boolean): void {
    const track = this.getApiTrack(index);
    if (!track || !this.api) return;
    track.playbackInfo.isSolo = isSolo;
    this.api.changeTrackSolo([track], isSolo);
  }

  /** Engine mute of every routed track: its own mute, or another track soloed and not this one. */
  syncEngineMuteSolo(): void {
    const anySolo = this.tracks.some((t) => t.isSolo);
    for (const item of this.tracks) {
      const channelId = this.channelOf(item.index);
      if (channelId === undefined) continue;
      void this.engine.setChannelMuted(channelId, item.isMute || (anySolo && !item.isSolo));
    }
  }

  setVolume(index: number, value: number, options: UndoOptions = {}): void {
    const item = this.getTrackItem(index);
    if (this.sendRemote('setVolume', { trackIndex: index, value, recordUndo: options.recordUndo })) {
      if (item) this.replaceItem(index, { volume: value });
      return;
    }
    if (!item) return;
    const dragging = options.recordUndo === false || this.undoRecorder === null;
    if (dragging) {
      if (!this.volumeUndoBaselineByTrackIndex.has(index)) this.volumeUndoBaselineByTrackIndex.set(index, item.volume);
      this.applyVolume(index, value);
      this.itemVolumeThrottle(index)(value);
      return;
    }
    this.throttledVolumeMutationByTrackIndex.get(index)?.cancel();
    const baseline = this.volumeUndoBaselineByTrackIndex.get(index);
    if (baseline !== undefined) {
      this.volumeUndoBaselineByTrackIndex.delete(index);
      this.replaceItem(index, { volume: baseline });
      const track = this.getApiTrack(index);
      if (track) track.playbackInfo.volume = baseline;
    }
    this.recordMixer(() => {
      this.replaceItem(index, { volume: value });
      this.applyVolume(index, value);
    });
  }

  private itemVolumeThrottle(index: number): Throttled<[number]> {
    let throttle = this.throttledVolumeMutationByTrackIndex.get(index);
    if (!throttle) {
      throttle = throttleLatest((v: number) => this.replaceItem(index, { volume: v }), ITEM_DRAG_INTERVAL_MS);
      this.throttledVolumeMutationByTrackIndex.set(index, throttle);
    }
    return throttle;
  }

  private applyVolume(index: number, value: number): void {
    const track = this.getApiTrack(index);
    if (!track || !this.api) return;
    track.playbackInfo.volume = value;
    this.api.changeTrackVolume([track], value / 16);
    this.syncEngineTrackGain(index, value);
  }

  private syncEngineTrackGain(index: number, volume: number): void {
    const channelId = this.channelOf(index);
    if (channelId === undefined) return;
    let throttle = this.engineGainByTrack.get(index);
    if (!throttle) {
      throttle = throttleLatest((id: number, gain: number) => void this.engine.setChannelGain(id, gain), ENGINE_STREAM_INTERVAL_MS);
      this.engineGainByTrack.set(index, throttle);
    }
    throttle(channelId, volume / 16);
  }

  setBalance(index: number, value: number): void {
    const b = clampBalance(value);
    const item = this.getTrackItem(index);
    if (!item) {
      this.sendRemote('setBalance', { trackIndex: index, value: b });
      return;
    }
    this.recordMixer(() => {
      this.replaceItem(index, { balance: b });
      this.sendRemote('setBalance', { trackIndex: index, value: b });
      this.applyBalance(index, b);
    });
  }

  private applyBalance(index: number, b: number): void {
    const track = this.getApiTrack(index);
    if (!track || !this.api) return;
    track.playbackInfo.balance = b;
    this.api.changeTrackBalance?.([track], b);
    this.syncEngineTrackPan(index, b);
  }

  syncEngineTrackPan(index: number, balance: number): void {
    const channelId = this.channelOf(index);
    if (channelId === undefined) return;
    let throttle = this.enginePanByTrack.get(index);
    if (!throttle) {
      throttle = throttleLatest((id: number, pan: number) => {
        this.engine.setChannelPan(id, pan).then(
          (ok) => {
            if (!ok) prodLog('set_channel_pan failed', { channelId: id, pan });
          },
          (e: unknown) => prodLog('set_channel_pan failed', { channelId: id, pan, error: String(e) }),
        );
      }, ENGINE_STREAM_INTERVAL_MS);
      this.enginePanByTrack.set(index, throttle);
    }
    throttle(channelId, balanceToPan(balance));
  }

  syncEngineTrackPans(): void {
    for (const item of this.tracks) this.syncEngineTrackPan(item.index, item.balance);
  }

  /** Synthesizer channel mute only: the track's playback information is left as it is. */
  setSynthTrackMuted(api: TrackListApi, trackPosition: number, muted: boolean): void {
    const track = api.score?.tracks[trackPosition];
    if (track) api.changeTrackMute([track], muted);
  }

  muteEngineRoutedTracksInSynth(api: TrackListApi): void {
    (api.score?.tracks ?? []).forEach((track, position) => {
      if (this.channelOf(track.index) !== undefined) this.setSynthTrackMuted(api, position, true);
    });
  }

  /** After an undo or redo of a mixer step: every value that differs from the model is applied again. */
  reapplyTrackListMixerState(): void {
    for (const item of this.tracks) {
      const track = this.getApiTrack(item.index);
      if (!track || !this.api) continue;
      const info = track.playbackInfo;
      if (info.isMute !== item.isMute) this.applyMute(item.index, item.isMute);
      if (info.isSolo !== item.isSolo) this.applySolo(item.index, item.isSolo);
      if (info.volume !== item.volume) this.applyVolume(item.index, item.volume);
      if (info.balance !== item.balance) this.applyBalance(item.index, item.balance);
    }
    this.syncEngineMuteSolo();
  }

  // ---- score operations (trackOperations.ts)

  setTrackName(index: number, name: string): void {
    ops.setTrackName(this, index, name);
  }

  updateTrackInstrumentSettings(index: number, settings: TrackInstrumentSettings): void {
    ops.updateTrackInstrumentSettings(this, index, settings);
  }

  addTrack(settings: NewTrackSettings): void {
    ops.addTrack(this, settings);
  }

  duplicateTrack(index: number): void {
    ops.duplicateTrack(this, index);
  }

  moveTrack(fromArrayIndex: number, toArrayIndex: number): void {
    ops.moveTrack(this, fromArrayIndex, toArrayIndex);
  }

  deleteTrack(index: number): void {
    ops.deleteTrack(this, index);
  }

  isTrackBarEmpty(index: number, barNumber: number): boolean {
    return ops.isTrackBarEmpty(this, index, barNumber);
  }

  /** Used by the operations: a remote action when this window has no API. */
  sendRemoteAction(action: string, payload: Record<string, unknown> = {}): boolean {
    return this.sendRemote(action, payload);
  }

  renameItem(index: number, name: string): void {
    this.replaceItem(index, { name });
  }

  notifyDocumentChanged(): void {
    this.onDocumentChanged?.();
  }

  // ---- panel flags

  private recordUi(options: UndoOptions | undefined, change: () => void): void {
    const recorder = options?.recordUndo === false ? null : this.undoRecorder;
    recordSnapshotStep(
      recorder,
      'panel',
      () => ({ isBarsViewActive: this.isBarsViewActive, isEditToolsActive: this.isEditToolsActive, isTrackListCollapsed: this.isTrackListCollapsed }),
      (s) => {
        this.isBarsViewActive = s.isBarsViewActive;
        this.isEditToolsActive = s.isEditToolsActive;
        this.isTrackListCollapsed = s.isTrackListCollapsed;
      },
      change,
    );
  }

  private recordPanelVisibility(options: UndoOptions | undefined, change: () => void): void {
    const recorder = options?.recordUndo === false ? null : this.undoRecorder;
    recordSnapshotStep(
      recorder,
      'panel',
      () => ({ isMixer: this.isMixer, isLibrary: this.isLibrary }),
      (s) => {
        this.isMixer = s.isMixer;
        this.isLibrary = s.isLibrary;
      },
      change,
    );
  }

  setIsTrackList(value: boolean, _options?: UndoOptions): void {
    this.isTrackList = value;
  }

  setIsMixer(value: boolean, options?: UndoOptions): void {
    this.sendRemote('setIsMixer', { value });
    this.recordPanelVisibility(options, () => {
      this.isMixer = value;
    });
  }

  setIsLibrary(value: boolean, options?: UndoOptions): void {
    this.sendRemote('setIsLibrary', { value });
    this.recordPanelVisibility(options, () => {
      this.isLibrary = value;
    });
  }

  applyPanelVisibilityMirror(isMixer: boolean, isLibrary: boolean): void {
    this.isMixer = isMixer;
    this.isLibrary = isLibrary;
  }

  setBarsViewActive(value: boolean, options?: UndoOptions): void {
    if (this.sendRemote('setBarsViewActive', { value })) return;
    this.recordUi(options, () => {
      this.isBarsViewActive = value;
    });
  }

  toggleBarsView(): void {
    if (this.sendRemote('toggleBarsView')) return;
    this.setBarsViewActive(!this.isBarsViewActive);
  }

  setEditToolsActive(value: boolean, options?: UndoOptions): void {
    const before = this.isEditToolsActive;
    const recorded = options?.recordUndo !== false && this.undoRecorder !== null;
    this.recordUi(options, () => {
      this.isEditToolsActive = value;
    });
    if (recorded && !before && value) trackUsageEvent('edit_mode_entered');
  }

  toggleEditTools(): void {
    if (this.sendRemote('toggleEditTools')) return;
    this.setEditToolsActive(!this.isEditToolsActive);
  }

  enableEditToolsForTrackSetup(): void {
    if (!this.isEditToolsActive) this.setEditToolsActive(true, { recordUndo: false });
  }

  setTrackListCollapsed(value: boolean, options?: UndoOptions): void {
    this.recordUi(options, () => {
      this.isTrackListCollapsed = value;
    });
  }

  toggleTrackListCollapsed(): void {
    if (this.sendRemote('toggleTrackListCollapsed')) return;
    this.setTrackListCollapsed(!this.isTrackListCollapsed);
  }

  /** Reorders record the score and the chains together; see trackOperations.ts. */
  get trackFxSnapshotSource(): TrackFxAccess | null {
    return this.trackFx;
  }
}
