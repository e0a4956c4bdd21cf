// Each track's mute, solo, volume and balance, and how they reach alphaTab's synthesizer and the
// engine. A track with an engine channel stays muted in the synthesizer (the engine plays it) and
// has its values streamed to its channel. The values live in the track list's items.
import { makeAutoObservable } from 'mobx';
import type { UndoOptions } from '../app/storeOptions';
import type { UndoRedoRecorder } from '../app/undo/UndoRedoRecorder';
import { prodLog } from '../native/frontendLog';
import { throttleLatest, type Throttled } from '../components/throttleLatest';
import { ENGINE_STREAM_INTERVAL_MS, ITEM_DRAG_INTERVAL_MS, balanceToPan, type ChannelLookup, type TrackEngine } from './trackEngine';
import type { Track, TrackListApi } from './trackListApi';

export interface MixerTrackItem {
  index: number;
  isMute: boolean;
  isSolo: boolean;
  volume: number;
  balance: number;
}

/** What the mixer reads and writes of the track list. */
export interface MixedTrackList<Snapshot> {
  readonly api: TrackListApi | null;
  readonly tracks: readonly MixerTrackItem[];
  getTrackItem(index: number): MixerTrackItem | null;
  getApiTrack(index: number): Track | null;
  replaceItem(index: number, change: Partial<MixerTrackItem>): void;
  getSnapshot(): Snapshot;
  applySnapshot(snapshot: Snapshot): void;
  /** True when this window has no API and the action went to the main window instead. */
  sendRemoteAction(action: string, payload?: Record<string, unknown>): boolean;
}

export interface TrackMixerCollaborators {
  undoRecorder?: Pick<UndoRedoRecorder, 'recordTrackListMixerChange'> | null;
  /** Where a track's engine channel is found (the plug-in chain store holds them). */
  channels?: ChannelLookup | null;
  engine?: TrackEngine | null;
}

export function clampBalance(x: number): number {
  const b = Math.round(Number.isFinite(x) ? x : 8);
  return Math.min(16, Math.max(0, b));
}

export class TrackMixer<Snapshot> {
  private readonly volumeUndoBaselineByTrackIndex = new Map<number, number>();
  private readonly throttledVolumeMutationByTrackIndex = new Map<number, Throttled<[number]>>();
  private readonly engineGainByTrack = new Map<number, Throttled<[number, number]>>();
  private readonly enginePanByTrack = new Map<number, Throttled<[number, number]>>();
  private readonly undoRecorder: Pick<UndoRedoRecorder, 'recordTrackListMixerChange'> | null;
  private readonly channels: ChannelLookup | null;
  private engine: TrackEngine | null;

  constructor(
    private readonly list: MixedTrackList<Snapshot>,
    collaborators: TrackMixerCollaborators = {},
  ) {
    this.undoRecorder = collaborators.undoRecorder ?? null;
    this.channels = collaborators.channels ?? null;
    this.engine = collaborators.engine ?? null;
    makeAutoObservable<
      TrackMixer<Snapshot>,
      | 'list'
      | 'volumeUndoBaselineByTrackIndex'
      | 'throttledVolumeMutationByTrackIndex'
      | 'engineGainByTrack'
      | 'enginePanByTrack'
      | 'undoRecorder'
      | 'channels'
      | 'engine'
    >(
      this,
      {
        list: false,
        volumeUndoBaselineByTrackIndex: false,
        throttledVolumeMutationByTrackIndex: false,
        engineGainByTrack: false,
        enginePanByTrack: false,
        undoRecorder: false,
        channels: false,
        engine: false,
      },
      { autoBind: true },
    );
  }

  /** The engine routing, given once the root store has made it. */
  setEngine(engine: TrackEngine | null): void {
    this.engine = engine;
  }

  private channelOf(index: number): number | undefined {
    return this.channels?.getChannelId(index);
  }

  private recordMixer(change: () => void): void {
    if (this.undoRecorder) this.undoRecorder.recordTrackListMixerChange(change);
    else change();
  }

  /** After a sync from the score: the synthesizer takes every track's mute and solo, in two batches each. */
  pushMuteSoloToSynth(api: TrackListApi, tracks: Track[]): void {
    const batch = (pick: (t: Track) => boolean, call: (tracks: Track[], on: boolean) => void) => {
      const on = tracks.filter(pick);
      const off = tracks.filter((t) => !pick(t));
      if (on.length > 0) call(on, true);
      if (off.length > 0) call(off, false);
    };
    batch((t) => t.playbackInfo.isMute, (t, on) => api.changeTrackMute(t, on));
    batch((t) => t.playbackInfo.isSolo, (t, on) => api.changeTrackSolo(t, on));
  }

  toggleMute(index: number): void {
    const item = this.list.getTrackItem(index);
    if (!item) {
      this.list.sendRemoteAction('toggleMute', { trackIndex: index });
      return;
    }
    this.recordMixer(() => {
      const isMute = !item.isMute;
      this.list.replaceItem(index, { isMute });
      this.list.sendRemoteAction('toggleMute', { trackIndex: index });
      this.applyMute(index, isMute);
      this.syncEngineMuteSolo();
    });
  }

  private applyMute(index: number, isMute: boolean): void {
    const track = this.list.getApiTrack(index);
    const api = this.list.api;
    if (!track || !api) return;
    track.playbackInfo.isMute = isMute;
    // An engine-routed track stays muted in the synthesizer: the engine plays it.
    if (this.channelOf(index) === undefined) api.changeTrackMute([track], isMute);
  }

  toggleSolo(index: number): void {
    const item = this.list.getTrackItem(index);
    if (!item) {
      this.list.sendRemoteAction('toggleSolo', { trackIndex: index });
      return;
    }
    this.recordMixer(() => {
      const isSolo = !item.isSolo;
      this.list.replaceItem(index, { isSolo });
      this.list.sendRemoteAction('toggleSolo', { trackIndex: index });
      this.applySolo(index, isSolo);
      this.syncEngineMuteSolo();
    });
  }

  private applySolo(index: number, isSolo: boolean): void {
    const track = this.list.getApiTrack(index);
    const api = this.list.api;
    if (!track || !api) return;
    track.playbackInfo.isSolo = isSolo;
    api.changeTrackSolo([track], isSolo);
  }

  /** Engine mute of every routed track: its own mute, or another track soloed and not this one. */
  syncEngineMuteSolo(): void {
    const engine = this.engine;
    if (!engine) return;
    const tracks = this.list.tracks;
    const anySolo = tracks.some((t) => t.isSolo);
    for (const item of tracks) {
      const channelId = this.channelOf(item.index);
      if (channelId === undefined) continue;
      void engine.setChannelMuted(channelId, item.isMute || (anySolo && !item.isSolo));
    }
  }

  setVolume(index: number, value: number, options: UndoOptions = {}): void {
    const item = this.list.getTrackItem(index);
    if (this.list.sendRemoteAction('setVolume', { trackIndex: index, value, recordUndo: options.recordUndo })) {
      if (item) this.list.replaceItem(index, { volume: value });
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
      this.list.replaceItem(index, { volume: baseline });
      const track = this.list.getApiTrack(index);
      if (track) track.playbackInfo.volume = baseline;
    }
    this.recordMixer(() => {
      this.list.replaceItem(index, { volume: value });
      this.applyVolume(index, value);
    });
  }

  private itemVolumeThrottle(index: number): Throttled<[number]> {
    let throttle = this.throttledVolumeMutationByTrackIndex.get(index);
    if (!throttle) {
      throttle = throttleLatest((v: number) => this.list.replaceItem(index, { volume: v }), ITEM_DRAG_INTERVAL_MS);
      this.throttledVolumeMutationByTrackIndex.set(index, throttle);
    }
    return throttle;
  }

  private applyVolume(index: number, value: number): void {
    const track = this.list.getApiTrack(index);
    const api = this.list.api;
    if (!track || !api) return;
    track.playbackInfo.volume = value;
    api.changeTrackVolume([track], value / 16);
    this.syncEngineTrackGain(index, value);
  }

  /** Every routed track's gain, as the engine start sends it. */
  syncEngineTrackGains(): void {
    for (const item of this.list.tracks) this.syncEngineTrackGain(item.index, item.volume);
  }

  private syncEngineTrackGain(index: number, volume: number): void {
    const channelId = this.channelOf(index);
    if (channelId === undefined || !this.engine) return;
    let throttle = this.engineGainByTrack.get(index);
    if (!throttle) {
      throttle = throttleLatest((id: number, gain: number) => void this.engine?.setChannelGain(id, gain), ENGINE_STREAM_INTERVAL_MS);
      this.engineGainByTrack.set(index, throttle);
    }
    throttle(channelId, volume / 16);
  }

  setBalance(index: number, value: number): void {
    const b = clampBalance(value);
    const item = this.list.getTrackItem(index);
    if (!item) {
      this.list.sendRemoteAction('setBalance', { trackIndex: index, value: b });
      return;
    }
    this.recordMixer(() => {
      this.list.replaceItem(index, { balance: b });
      this.list.sendRemoteAction('setBalance', { trackIndex: index, value: b });
      this.applyBalance(index, b);
    });
  }

  private applyBalance(index: number, b: number): void {
    const track = this.list.getApiTrack(index);
    const api = this.list.api;
    if (!track || !api) return;
    track.playbackInfo.balance = b;
    api.changeTrackBalance?.([track], b);
    this.syncEngineTrackPan(index, b);
  }

  syncEngineTrackPan(index: number, balance: number): void {
    const channelId = this.channelOf(index);
    if (channelId === undefined || !this.engine) return;
    let throttle = this.enginePanByTrack.get(index);
    if (!throttle) {
      throttle = throttleLatest((id: number, pan: number) => {
        const engine = this.engine;
        if (!engine) return;
        engine.setChannelPan(id, pan).then(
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
    for (const item of this.list.tracks) this.syncEngineTrackPan(item.index, item.balance);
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
    const api = this.list.api;
    for (const item of this.list.tracks) {
      const track = this.list.getApiTrack(item.index);
      if (!track || !api) continue;
      const info = track.playbackInfo;
      if (info.isMute !== item.isMute) this.applyMute(item.index, item.isMute);
      if (info.isSolo !== item.isSolo) this.applySolo(item.index, item.isSolo);
      if (info.volume !== item.volume) this.applyVolume(item.index, item.volume);
      if (info.balance !== item.balance) this.applyBalance(item.index, item.balance);
    }
    this.syncEngineMuteSolo();
  }
}
