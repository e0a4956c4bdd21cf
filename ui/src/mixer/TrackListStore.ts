import { makeAutoObservable } from 'mobx';
import type { RemoteActionDispatcher, UndoOptions } from '../app/storeOptions';

export interface TrackItem {
  index: number;
  name: string;
  isPercussion: boolean;
  midiProgram: number;
  isMute: boolean;
  isSolo: boolean;
  volume: number;
  balance: number;
}

/** The tracks of the active score and which side panels show them. */
export class TrackListStore {
  tracks: TrackItem[] = [];
  selectedTrackIndexes = new Set<number>();
  isTrackList = true;
  isMixer = false;
  isLibrary = false;
  isBarsViewActive = false;
  isEditToolsActive = false;
  isTrackListCollapsed = false;
  private onDocumentChanged: (() => void) | null = null;
  private remapAfterMove: ((from: number, to: number) => void) | null = null;
  undoRecorder: unknown = null;
  remoteDispatcher: RemoteActionDispatcher | null = null;

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  get primarySelectedTrackIndex(): number | null {
    const [first] = [...this.selectedTrackIndexes].sort((a, b) => a - b);
    return first ?? null;
  }

  get primarySelectedTrack(): TrackItem | null {
    const index = this.primarySelectedTrackIndex;
    return index === null ? null : (this.tracks.find((t) => t.index === index) ?? null);
  }

  get primarySelectedIsPercussion(): boolean {
    return this.primarySelectedTrack?.isPercussion ?? false;
  }

  setTracks(tracks: TrackItem[]): void {
    this.tracks = tracks;
    const known = new Set(tracks.map((t) => t.index));
    this.selectedTrackIndexes = new Set([...this.selectedTrackIndexes].filter((i) => known.has(i)));
    if (this.selectedTrackIndexes.size === 0 && tracks.length > 0) this.selectedTrackIndexes = new Set([tracks[0].index]);
  }

  setSelectedTrackIndexes(indexes: number[]): void {
    this.selectedTrackIndexes = new Set(indexes);
  }

  // The track list proper follows the score's tracks with its own work; until then a restored
  // tab keeps the selection it had.
  syncFromApi(_api: unknown, _options: { preserveSelection: boolean }): void {}

  getApiTrack(_index: number): undefined {
    return undefined;
  }

  selectTrack(index: number): void {
    this.selectedTrackIndexes = new Set([index]);
  }

  deleteTrack(index: number): void {
    this.setTracks(this.tracks.filter((t) => t.index !== index).map((t, i) => ({ ...t, index: i })));
    this.onDocumentChanged?.();
  }

  moveTrack(from: number, to: number): void {
    const moved = [...this.tracks];
    const [track] = moved.splice(from, 1);
    if (!track) return;
    moved.splice(to, 0, track);
    this.tracks = moved.map((t, i) => ({ ...t, index: i }));
    this.remapAfterMove?.(from, to);
    this.onDocumentChanged?.();
  }

  setIsTrackList(value: boolean, _options?: UndoOptions): void {
    this.isTrackList = value;
  }

  setIsMixer(value: boolean, _options?: UndoOptions): void {
    this.isMixer = value;
  }

  setIsLibrary(value: boolean, _options?: UndoOptions): void {
    this.isLibrary = value;
  }

  setTrackListCollapsed(value: boolean, _options?: UndoOptions): void {
    this.isTrackListCollapsed = value;
  }

  setOnDocumentChanged(fn: () => void): void {
    this.onDocumentChanged = fn;
  }

  setTrackFxRemapAfterMove(hook: (from: number, to: number) => void): void {
    this.remapAfterMove = hook;
  }

  attachUndoRecorder(recorder: unknown): void {
    this.undoRecorder = recorder;
  }

  setRemoteActionDispatcher(dispatcher: RemoteActionDispatcher | null): void {
    this.remoteDispatcher = dispatcher;
  }
}
