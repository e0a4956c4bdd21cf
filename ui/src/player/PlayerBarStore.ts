import { makeAutoObservable } from 'mobx';
import type { RemoteActionDispatcher } from '../app/storeOptions';

/** The player state the root store sets at start and around tab switches. */
export class PlayerBarStore {
  isPlaying = false;
  isLooping = false;
  isCountInActive = false;
  isMetronomeActive = false;
  currentBar = 1;
  currentBeat = 1;
  private tempoCommitted: (() => void) | null = null;
  private fileNameResolver: (() => string | undefined) | null = null;
  undoRecorder: unknown = null;
  remoteDispatcher: RemoteActionDispatcher | null = null;

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  applyMetronomeDefault(on: boolean): void {
    this.isMetronomeActive = on;
  }

  applyLoopDefault(on: boolean): void {
    this.isLooping = on;
  }

  prepareForTabSwitch(): void {
    this.isPlaying = false;
    this.isCountInActive = false;
    this.resetDisplayPosition();
  }

  resetDisplayPosition(): void {
    this.currentBar = 1;
    this.currentBeat = 1;
  }

  /** Called when the score's tempo has been committed by the user. */
  resetToDefaultPlaybackHead(): void {
    this.resetDisplayPosition();
  }

  // Following a reloaded score's position comes with the player's own work.
  syncAfterScoreReload(_tick: number): void {}

  commitScoreTempo(): void {
    this.tempoCommitted?.();
  }

  analyticsFileName(): string | undefined {
    return this.fileNameResolver?.();
  }

  setScoreTempoCommittedListener(fn: () => void): void {
    this.tempoCommitted = fn;
  }

  setAnalyticsFileNameResolver(fn: () => string | undefined): void {
    this.fileNameResolver = fn;
  }

  attachUndoRecorder(recorder: unknown): void {
    this.undoRecorder = recorder;
  }

  setRemoteActionDispatcher(dispatcher: RemoteActionDispatcher | null): void {
    this.remoteDispatcher = dispatcher;
  }
}
