// The playback state of the active score, once per window. The main window drives alphaTab's
// player (and, later, the engine) through it; a floating window has no API and sends its
// actions to the main window, showing what the main window's snapshots say.
//
// The bar is four pieces, each with its own store: the play head (transport/), the loop and
// playback range (loop/), the metronome settings (metronome/) and tempo, speed and volume
// (tempo/). This store holds what they share (the attached player, the route of a floating
// window, one undo history over all of them), wires them and keeps the names its callers use.
import { makeAutoObservable, observable } from 'mobx';
import type { midi, model } from '@coderline/alphatab';
import type { RemoteActionDispatcher, UndoOptions } from '../app/storeOptions';
import type { UndoRedoRecorder } from '../app/undo/UndoRedoRecorder';
import { LoopRangeStore, type LoopDragResult, type LoopLink } from './loop/LoopRangeStore';
import { attachInPageMetronome, type MetronomeBinding } from './metronome/inPageMetronome';
import { MetronomeSettingsStore } from './metronome/MetronomeSettingsStore';
import type { MetronomeSettingsSource, MetronomeSoundName, MetronomeVolumeMode } from './metronome/metronomeSettings';
import type { PlayerApi } from './playerApi';
import { collapseDuplicateInitialTempos } from './tempo/tempoMarkers';
import { reloadScoreAfterTempoChange } from './tempo/scoreReload';
import { TempoVolumeStore } from './tempo/TempoVolumeStore';
import { type PlayerBarsViewSnapshot, type PlayerDisplaySnapshot, type PlayerUndoSnapshot } from './playerSnapshots';
import { TransportStore, type TransportCollaborators, type TransportLink } from './transport/TransportStore';

export type { LoopDragResult } from './loop/LoopRangeStore';
export type { MetronomeSoundName } from './metronome/metronomeSettings';
export type { SynthTrackMuter } from './transport/TransportStore';
export type { PlayerBarsViewSnapshot, PlayerDisplaySnapshot, PlayerUndoSnapshot } from './playerSnapshots';

export type PlayerUndoRecorder = Pick<UndoRedoRecorder, 'recordPlayerBarChange'>;

/** What the bar is given when it is made; the floating window's route comes and goes later. */
export interface PlayerBarCollaborators extends TransportCollaborators {
  undoRecorder?: PlayerUndoRecorder | null;
  /** Hears every tempo written into the score (the document changed). */
  scoreTempoCommittedListener?: (() => void) | null;
}

export class PlayerBarStore implements TransportLink, LoopLink, MetronomeSettingsSource {
  api: PlayerApi | null = null;
  remoteActionDispatcher: RemoteActionDispatcher | null = null;
  readonly transport: TransportStore;
  readonly loop: LoopRangeStore;
  readonly metronome: MetronomeSettingsStore;
  readonly tempoVolume: TempoVolumeStore;
  private readonly undoRecorder: PlayerUndoRecorder | null;
  private metronomePlaybackBinding: MetronomeBinding | null = null;

  constructor(collaborators: PlayerBarCollaborators = {}) {
    this.undoRecorder = collaborators.undoRecorder ?? null;
    this.transport = new TransportStore(this, collaborators);
    this.loop = new LoopRangeStore(this);
    this.metronome = new MetronomeSettingsStore(this);
    this.tempoVolume = new TempoVolumeStore(this, collaborators.scoreTempoCommittedListener ?? null);
    makeAutoObservable<PlayerBarStore, 'undoRecorder' | 'metronomePlaybackBinding'>(
      this,
      {
        // Only the reference: whether an API is attached decides what the player bar enables.
        api: observable.ref,
        remoteActionDispatcher: false,
        sendsRemote: false,
        transport: false,
        loop: false,
        metronome: false,
        tempoVolume: false,
        undoRecorder: false,
        metronomePlaybackBinding: false,
      },
      { autoBind: true },
    );
  }

  // ---- what the pieces share

  get canControlPlayback(): boolean {
    return this.api !== null || this.remoteActionDispatcher !== null;
  }

  get score(): model.Score | null {
    return this.api?.score ?? null;
  }

  get tickCache(): midi.MidiTickLookup | null {
    return this.api?.tickCache ?? null;
  }

  get sendsRemote(): boolean {
    return this.api === null && this.remoteActionDispatcher !== null;
  }

  dispatchRemoteAction(action: string, payload: Record<string, unknown> = {}): void {
    this.remoteActionDispatcher?.(action, payload);
  }

  mayTrackUsage(): boolean {
    return this.api !== null || this.remoteActionDispatcher === null;
  }

  /** Set by a floating window's panel route while it is open, cleared when it closes. */
  setRemoteActionDispatcher(fn: RemoteActionDispatcher | null): void {
    this.remoteActionDispatcher = fn;
  }

  attachApi(api: PlayerApi): void {
    this.api = api;
    if (typeof api.masterVolume === 'number') this.tempoVolume.adoptMasterVolume(api.masterVolume);
    const score = api.score;
    if (score) {
      if (collapseDuplicateInitialTempos(score)) reloadScoreAfterTempoChange(api, api.tickPosition);
      this.syncGlobalTempoFromScore();
    }
    this.transport.refreshTotalBars();
    this.transport.updatePositionFromTick(0);
    this.loop.follow(api);
    this.syncStateToApi();
    this.metronomePlaybackBinding?.detach();
    this.metronomePlaybackBinding = attachInPageMetronome(api, () => this);
  }

  detachApi(api?: PlayerApi): void {
    if (api !== undefined && api !== this.api) return;
    this.metronomePlaybackBinding?.detach();
    this.metronomePlaybackBinding = null;
    this.loop.detach();
    this.api = null;
    this.transport.detach();
  }

  ensureMetronomeMidiFilter(): void {
    this.metronomePlaybackBinding?.ensureMidiFilter();
  }

  /** The tempo shown for the bar the head is in. */
  syncGlobalTempoFromScore(): void {
    if (this.score) this.tempoVolume.syncDisplayedTempoAtMasterBar(Math.max(0, this.transport.currentBar - 1));
  }

  syncStateToApi(): void {
    const api = this.api;
    if (!api) return;
    this.metronome.syncMetronomeToApi();
    api.isLooping = this.loop.isLooping;
    api.playbackSpeed = this.tempoVolume.speed;
    api.masterVolume = this.tempoVolume.masterVolume;
  }

  // ---- snapshots and undo

  getSnapshot(): PlayerDisplaySnapshot {
    return {
      canControlPlayback: this.canControlPlayback,
      isLooping: this.isLooping,
      isCountInActive: this.isCountInActive,
      isMetronomeActive: this.isMetronomeActive,
      isPlaying: this.isPlaying,
      speed: this.speed,
      temp: this.temp,
      masterVolume: this.masterVolume,
      timeSignature: this.timeSignature,
      currentBar: this.currentBar,
      currentBeat: this.currentBeat,
    };
  }

  applySnapshot(snapshot: PlayerDisplaySnapshot): void {
    this.loop.isLooping = snapshot.isLooping;
    this.metronome.applyMirror(snapshot);
    this.tempoVolume.applyMirror(snapshot);
    this.transport.applyMirror(snapshot);
  }

  getBarsViewSnapshot(): PlayerBarsViewSnapshot {
    const count = this.totalBars;
    const playbackRangeBars: number[] = [];
    for (let bar = 1; bar <= count; bar++) if (this.isBarInPlaybackRange(bar)) playbackRangeBars.push(bar);
    return {
      totalBars: count,
      currentBar: this.currentBar,
      isPlaying: this.isPlaying,
      loopDragActive: this.loopDragActive,
      loopDragStartBar: this.loopDragStartBar,
      loopDragHoverBar: this.loopDragHoverBar,
      loopDragLeftStartBar: this.loopDragLeftStartBar,
      playbackRangeBars,
    };
  }

  applyBarsViewSnapshot(snapshot: PlayerBarsViewSnapshot): void {
    this.transport.applyBarsMirror(snapshot);
    this.loop.applyMirror(snapshot);
  }

  getUndoSnapshot(): PlayerUndoSnapshot {
    const { isLooping, playbackRangeStartTick, playbackRangeEndTick, loopSelectionAnchorBar } = this.loop.undoFields();
    return {
      isLooping,
      ...this.metronome.undoFields(),
      ...this.tempoVolume.undoFields(),
      playbackRangeStartTick,
      playbackRangeEndTick,
      loopSelectionAnchorBar,
    };
  }

  applyUndoSnapshot(snapshot: PlayerUndoSnapshot): void {
    const { isLooping, playbackRangeStartTick, playbackRangeEndTick, loopSelectionAnchorBar } = snapshot;
    this.loop.applyUndoFields({ isLooping, playbackRangeStartTick, playbackRangeEndTick, loopSelectionAnchorBar });
    this.metronome.applyUndoFields(snapshot);
    this.tempoVolume.applyUndoFields(snapshot);
    this.syncStateToApi();
    this.loop.passRangeToApi();
  }

  /** One undo entry of kind "player" when the change moved any undoable field. */
  recordChange(fn: () => void): void {
    if (this.undoRecorder) this.undoRecorder.recordPlayerBarChange(fn);
    else fn();
  }

  // ---- the transport's names

  get isPlaying(): boolean { return this.transport.isPlaying; }
  get isCountInPlaybackPhase(): boolean { return this.transport.isCountInPlaybackPhase; }
  get isStopping(): boolean { return this.transport.stopRewindToBeginningPending; }
  get timeSignature(): string { return this.transport.timeSignature; }
  get currentBar(): number { return this.transport.currentBar; }
  get currentBeat(): number { return this.transport.currentBeat; }
  get totalBars(): number { return this.transport.totalBars; }
  get lastPlaybackTick(): number | null { return this.transport.lastPlaybackTick; }
  get holdPlaybackEndPosition(): boolean { return this.transport.holdPlaybackEndPosition; }
  setCountInPlaybackPhase(on: boolean): void { this.transport.setCountInPlaybackPhase(on); }
  /** Runs before Play or Pause is pressed: a beat audition still sounding ends first. */
  beforeTransportToggle: (() => void) | null = null;

  togglePlayPause(): void {
    this.beforeTransportToggle?.();
    this.transport.togglePlayPause();
  }
  resolveEngineStartTick(): number { return this.transport.resolveEngineStartTick(); }
  stop(): void { this.transport.stop(); }
  cancelCountInPlayback(): void { this.transport.cancelCountInPlayback(); }
  prepareForTabSwitch(): void { this.transport.prepareForTabSwitch(); }
  resetToDefaultPlaybackHead(): void { this.transport.resetToDefaultPlaybackHead(); }
  resetDisplayPosition(): void { this.transport.resetDisplayPosition(); }
  refreshTotalBars(): void { this.transport.refreshTotalBars(); }
  updatePositionFromEngineTick(tick: number): void { this.transport.updatePositionFromEngineTick(tick); }
  previousBar(): void { this.transport.previousBar(); }
  seekToBar(barNumber: number): void { this.transport.seekToBar(barNumber); }
  stepPlaybackToAdjacentBeat(direction: -1 | 1): boolean { return this.transport.stepPlaybackToAdjacentBeat(direction); }
  displayPositionFromTick(tick: number): void { this.transport.displayPositionFromTick(tick); }
  preparePlaybackSeek(tick: number): void { this.transport.preparePlaybackSeek(tick); }
  syncDisplayedPositionFromApiTick(): void { this.transport.syncDisplayedPositionFromApiTick(); }
  syncAfterScoreReload(tick?: number): void { this.transport.syncAfterScoreReload(tick); }
  setPlaying(playing: boolean): void { this.transport.setPlaying(playing); }
  setPlayerPosition(event: { currentTick: number }): void { this.transport.setPlayerPosition(event); }
  captureNaturalPlaybackFinish(): void { this.transport.captureNaturalPlaybackFinish(); }
  consumeSuppressPlaybackHeadPreserve(): boolean { return this.transport.consumeSuppressPlaybackHeadPreserve(); }
  finishStopRewindToBeginning(): boolean { return this.transport.finishStopRewindToBeginning(); }
  applyPlaybackHeadAfterEnd(endTick: number | null | undefined, stopped: boolean, hintBeat: model.Beat | null | undefined): void {
    this.transport.applyPlaybackHeadAfterEnd(endTick, stopped, hintBeat);
  }

  // ---- the loop's names

  get isLooping(): boolean { return this.loop.isLooping; }
  get playbackRangeStartTick(): number | null { return this.loop.playbackRangeStartTick; }
  get playbackRangeEndTick(): number | null { return this.loop.playbackRangeEndTick; }
  get loopSelectionAnchorBar(): number | null { return this.loop.loopSelectionAnchorBar; }
  get loopDragActive(): boolean { return this.loop.loopDragActive; }
  get loopDragStartBar(): number { return this.loop.loopDragStartBar; }
  get loopDragHoverBar(): number { return this.loop.loopDragHoverBar; }
  get loopDragLeftStartBar(): boolean { return this.loop.loopDragLeftStartBar; }
  toggleLoop(): void { this.loop.toggleLoop(); }
  applyLoopDefault(on: boolean): void { this.loop.applyLoopDefault(on); }
  setPlaybackRangeFromBarRange(barA: number, barB: number): void { this.loop.setPlaybackRangeFromBarRange(barA, barB); }
  clearPlaybackRangeAndLoop(): void { this.loop.clearPlaybackRangeAndLoop(); }
  setLoopSelectionAnchor(bar: number): void { this.loop.setLoopSelectionAnchor(bar); }
  beginLoopDrag(startBar: number, sourceTrackIndex: number | null = null): void { this.loop.beginLoopDrag(startBar, sourceTrackIndex); }
  updateLoopDragHover(bar: number | null): void { this.loop.updateLoopDragHover(bar); }
  finishLoopDrag(): LoopDragResult | null { return this.loop.finishLoopDrag(); }
  isBarInLoopDragPreview(bar: number): boolean { return this.loop.isBarInLoopDragPreview(bar); }
  isBarInPlaybackRange(bar: number): boolean { return this.loop.isBarInPlaybackRange(bar); }
  syncTabsLoopRangeHighlight(): void { this.loop.syncTabsLoopRangeHighlight(); }

  // ---- the metronome's names

  get isMetronomeActive(): boolean { return this.metronome.isMetronomeActive; }
  get isCountInActive(): boolean { return this.metronome.isCountInActive; }
  get metronomeCountInBars(): number { return this.metronome.metronomeCountInBars; }
  get metronomeCountInValue(): string { return this.metronome.metronomeCountInValue; }
  get metronomeSound(): MetronomeSoundName | string { return this.metronome.metronomeSound; }
  get metronomeAccentFirstBeat(): boolean { return this.metronome.metronomeAccentFirstBeat; }
  get metronomeAccentVolumeLevel(): number { return this.metronome.metronomeAccentVolumeLevel; }
  get metronomeVolumeLevel(): number { return this.metronome.metronomeVolumeLevel; }
  setMetronomeEnabled(on: boolean): void { this.metronome.setMetronomeEnabled(on); }
  toggleMetronome(): void { this.metronome.toggleMetronome(); }
  applyMetronomeDefault(on: boolean): void { this.metronome.applyMetronomeDefault(on); }
  setCountInEnabled(on: boolean): void { this.metronome.setCountInEnabled(on); }
  toggleCountIn(): void { this.metronome.toggleCountIn(); }
  setMetronomeCountInBars(n: number): void { this.metronome.setMetronomeCountInBars(n); }
  setMetronomeSound(sound: MetronomeSoundName): void { this.metronome.setMetronomeSound(sound); }
  setMetronomeAccentFirstBeat(on: boolean): void { this.metronome.setMetronomeAccentFirstBeat(on); }
  setMetronomeAccentVolumeLevel(level: number, options?: UndoOptions): void { this.metronome.setMetronomeAccentVolumeLevel(level, options); }
  setMetronomeVolumeLevel(level: number, options?: UndoOptions): void { this.metronome.setMetronomeVolumeLevel(level, options); }
  getMetronomeVolumeForBeat(beatInBar: number, mode?: MetronomeVolumeMode): number { return this.metronome.getMetronomeVolumeForBeat(beatInBar, mode); }
  syncMetronomeToApi(): void { this.metronome.syncMetronomeToApi(); }

  // ---- tempo, speed and volume names

  get speed(): number { return this.tempoVolume.speed; }
  get temp(): number { return this.tempoVolume.temp; }
  get masterVolume(): number { return this.tempoVolume.masterVolume; }
  setTemp(bpm: number): void { this.tempoVolume.setTemp(bpm); }
  setSpeed(value: number): void { this.tempoVolume.setSpeed(value); }
  setMasterVolume(volume: number, options?: UndoOptions): void { this.tempoVolume.setMasterVolume(volume, options); }
  syncDisplayedTempoAtMasterBar(index: number): void { this.tempoVolume.syncDisplayedTempoAtMasterBar(index); }
}
