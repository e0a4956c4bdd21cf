// The tracks of the score in the active tab as the stores see them, and which of them are
// selected. Each track's mute, solo, volume and balance are the mixer's (TrackMixer.ts), which
// keeps them in these items; the score-changing operations live in trackOperations.ts. Which
// panels show is the layout's (app/layout/PanelFlagsStore.ts).
import { makeAutoObservable } from 'mobx';
import type { RemoteActionDispatcher, UndoOptions } from '../app/storeOptions';
import type { EditToolsSwitch } from '../app/layout/PanelFlagsStore';
import type { UndoRedoRecorder } from '../app/undo/UndoRedoRecorder';

export type TrackListUndoRecorder = Pick<UndoRedoRecorder, 'recordTrackListMixerChange' | 'recordScoreStep' | 'recordScoreDocumentChange'>;
import { trackItemColor } from './trackItemColor';
import type { ChannelLookup, TrackEngine } from './trackEngine';
import type { Track, TrackListApi } from './trackListApi';
import { TrackMixer, clampBalance } from './TrackMixer';
import * as ops from './trackOperations';
import type { NewTrackSettings, TrackInstrumentSettings } from './trackOperations';
import type { TrackFxSnapshot } from './TrackFxPanelStore';

export { clampBalance } from './TrackMixer';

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

/** What the track list is given when it is made; the floating window's route comes and goes later. */
export interface TrackListCollaborators {
  undoRecorder?: TrackListUndoRecorder | null;
  /** Hears every change of the score document (the tab becomes dirty). */
  onDocumentChanged?: (() => void) | null;
  /** The chain store: engine channel ids, and the chains that follow a reordered track. */
  trackFx?: TrackFxAccess | null;
  trackFxRemapAfterMove?: ((from: number, to: number) => void) | null;
  engine?: TrackEngine | null;
  /** How alphaTab's synthesizer MIDI is regenerated after a rebuild (with the bar fix-ups). */
  midiReloader?: (api: TrackListApi) => void;
  /** Adding a track turns the edit tools on. */
  editTools?: EditToolsSwitch | null;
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
  apiTracksByIndex = new Map<number, Track>();
  remoteActionDispatcher: RemoteActionDispatcher | null = null;
  readonly mixer: TrackMixer<TrackListSnapshot>;
  readonly undoRecorder: TrackListUndoRecorder | null;
  readonly trackFx: TrackFxAccess | null;
  readonly trackFxRemapAfterMove: ((from: number, to: number) => void) | null;
  readonly midiReloader: (api: TrackListApi) => void;
  private readonly onDocumentChanged: (() => void) | null;
  private readonly editTools: EditToolsSwitch | null;

  constructor(collaborators: TrackListCollaborators = {}) {
    this.undoRecorder = collaborators.undoRecorder ?? null;
    this.onDocumentChanged = collaborators.onDocumentChanged ?? null;
    this.trackFx = collaborators.trackFx ?? null;
    this.trackFxRemapAfterMove = collaborators.trackFxRemapAfterMove ?? null;
    this.midiReloader = collaborators.midiReloader ?? ((api) => api.loadMidiForScore());
    this.editTools = collaborators.editTools ?? null;
    this.mixer = new TrackMixer(this, { undoRecorder: this.undoRecorder, channels: this.trackFx, engine: collaborators.engine });
    makeAutoObservable<TrackListStore, 'onDocumentChanged' | 'editTools'>(
      this,
      {
        api: false,
        apiTracksByIndex: false,
        remoteActionDispatcher: false,
        mixer: false,
        undoRecorder: false,
        trackFx: false,
        trackFxRemapAfterMove: false,
        midiReloader: false,
        onDocumentChanged: false,
        editTools: false,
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

  /** The engine routing: mute, gain and pan of the tracks that have an engine channel. */
  setTrackEngine(engine: TrackEngine | null): void {
    this.mixer.setEngine(engine);
  }

  /** Set by a floating window's panel route while it is open, cleared when it closes. */
  setRemoteActionDispatcher(dispatcher: RemoteActionDispatcher | null): void {
    this.remoteActionDispatcher = dispatcher;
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
        const first = this.apiTracksByIndex.get(kept[0]);
        if (first && !rendered.includes(kept[0])) api.renderTracks([first]);
        this.mixer.pushMuteSoloToSynth(api, [...this.apiTracksByIndex.values()]);
        return;
      }
    }
    this.selectedTrackIndexes = new Set(rendered.filter((i) => this.apiTracksByIndex.has(i)));
    this.mixer.pushMuteSoloToSynth(api, [...this.apiTracksByIndex.values()]);
  }

  getSnapshot(): TrackListSnapshot {
    return { tracks: this.tracks.map(copyItem), selectedTrackIndexes: [...this.selectedTrackIndexes] };
  }

  applySnapshot(snapshot: TrackListSnapshot): void {
    this.tracks = (snapshot.tracks ?? []).map(copyItem);
    this.selectedTrackIndexes = new Set(snapshot.selectedTrackIndexes ?? []);
  }

  /** The mixer's and the operations' way to change one item's fields. */
  replaceItem(index: number, change: Partial<TrackListItem>): void {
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
      this.sendRemoteAction('selectTrack', { trackIndex: index });
    }
    this.selectedTrackIndexes = new Set([index]);
  }

  // ---- the mixer's names (TrackMixer.ts)

  toggleMute(index: number): void { this.mixer.toggleMute(index); }
  toggleSolo(index: number): void { this.mixer.toggleSolo(index); }
  setVolume(index: number, value: number, options: UndoOptions = {}): void { this.mixer.setVolume(index, value, options); }
  setBalance(index: number, value: number): void { this.mixer.setBalance(index, value); }
  syncEngineMuteSolo(): void { this.mixer.syncEngineMuteSolo(); }
  syncEngineTrackPan(index: number, balance: number): void { this.mixer.syncEngineTrackPan(index, balance); }
  syncEngineTrackPans(): void { this.mixer.syncEngineTrackPans(); }
  syncEngineTrackGains(): void { this.mixer.syncEngineTrackGains(); }
  setSynthTrackMuted(api: TrackListApi, trackPosition: number, muted: boolean): void { this.mixer.setSynthTrackMuted(api, trackPosition, muted); }
  muteEngineRoutedTracksInSynth(api: TrackListApi): void { this.mixer.muteEngineRoutedTracksInSynth(api); }
  reapplyTrackListMixerState(): void { this.mixer.reapplyTrackListMixerState(); }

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

  /** True when this window has no API and the action went to the main window instead. */
  sendRemoteAction(action: string, payload: Record<string, unknown> = {}): boolean {
    if (this.api !== null || this.remoteActionDispatcher === null) return false;
    this.remoteActionDispatcher(action, payload);
    return true;
  }

  renameItem(index: number, name: string): void {
    this.replaceItem(index, { name });
  }

  notifyDocumentChanged(): void {
    this.onDocumentChanged?.();
  }

  enableEditToolsForTrackSetup(): void {
    this.editTools?.enableEditToolsForTrackSetup();
  }

  /** Reorders record the score and the chains together; see trackOperations.ts. */
}
