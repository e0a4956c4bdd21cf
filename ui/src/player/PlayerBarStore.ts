// The playback state of the active score, once per window. The main window drives alphaTab's
// player (and, later, the engine) through it; a floating window has no API and sends its
// actions to the main window, showing what the main window's snapshots say.
import { makeAutoObservable, observable } from 'mobx';
import * as alphaTab from '@coderline/alphatab';
import type { midi, model } from '@coderline/alphatab';
import type { RemoteActionDispatcher, UndoOptions } from '../app/storeOptions';
import type { UndoKind } from '../app/undo/UndoRedoStore';
import { markAhaSignal, trackUsageEvent } from '../app/analytics/usageAnalytics';
import {
  isEnginePlaybackActive,
  markEngineSchedulesStale,
  seekEngineToTick,
  setEnginePlaybackActive,
  startEnginePlayback,
  suppressEngineMediaSeeks,
} from './engine/enginePlayback';
import { throttledEngineMasterGain } from './engine/masterGain';
import { transportPause, transportPlay, transportSetLoopRange, transportSetTempo, transportStop } from './engine/transportBridge';
import { cancelAllCountIns, startCountIn } from './metronome/countIn';
import { throttledEngineMetronomeSync } from './metronome/engineMetronome';
import { attachInPageMetronome, type MetronomeBinding } from './metronome/inPageMetronome';
import type { MetronomeVolumeMode } from './metronome/metronomeSettings';
import { internalsOf, isApiPlaying, type PlayerApi } from './playerApi';
import {
  BEAT_LOOKUP_TICK_TOLERANCE,
  MASTER_VOLUME_MAX,
  MASTER_VOLUME_MIN,
  METRONOME_MAX_DB,
  METRONOME_MIN_DB,
  SLIDER_STORE_THROTTLE_MS,
  START_SNAP_TICKS,
  TEMPO_MAX_BPM,
  TEMPO_MIN_BPM,
} from './playerLimits';
import { alignPlaybackRangeToMasterBars, clearLoopRangeHighlight, drawLoopRangeHighlight, masterBarPlaybackSpan, type TickRange } from './playbackRange';
import { positionOfBeat, resolvePositionDisplay, type DisplayedPosition } from './positionDisplay';
import { adjacentBeat, beatAbsoluteStartTick, beatStartTick, defaultPlaybackHeadTick, masterBarPlaybackStart } from './scoreQueries';
import { collapseDuplicateInitialTempos, setScoreInitialTempo, tempoAtMasterBar } from './tempo/tempoMarkers';
import { reloadScoreAfterTempoChange } from './tempo/scoreReload';
import { throttleLatest } from '../components/throttleLatest';

export { MASTER_VOLUME_MAX, MASTER_VOLUME_MIN, BEAT_LOOKUP_TICK_TOLERANCE } from './playerLimits';

export type MetronomeSoundName = 'click' | 'bell';

export interface PlayerUndoRecorder {
  readonly isApplying: boolean;
  readonly undoRedo: { push(kind: UndoKind, undo: () => void, redo: () => void): void };
}

export interface PlayerDisplaySnapshot {
  canControlPlayback: boolean;
  isLooping: boolean;
  isCountInActive: boolean;
  isMetronomeActive: boolean;
  isPlaying: boolean;
  speed: number;
  temp: number;
  masterVolume: number;
  timeSignature: string;
  currentBar: number;
  currentBeat: number;
}

export interface PlayerBarsViewSnapshot {
  totalBars: number;
  currentBar: number;
  isPlaying: boolean;
  loopDragActive: boolean;
  loopDragStartBar: number;
  loopDragHoverBar: number;
  loopDragLeftStartBar: boolean;
  playbackRangeBars: number[];
}

export interface PlayerUndoSnapshot {
  isLooping: boolean;
  isCountInActive: boolean;
  isMetronomeActive: boolean;
  metronomeCountInBars: number;
  metronomeSound: string;
  metronomeAccentFirstBeat: boolean;
  metronomeAccentVolumeLevel: number;
  metronomeVolumeLevel: number;
  speed: number;
  temp: number;
  masterVolume: number;
  playbackRangeStartTick: number | null;
  playbackRangeEndTick: number | null;
  loopSelectionAnchorBar: number | null;
}

export type LoopDragResult =
  | { action: 'range'; rangeStartBar: number; rangeEndBar: number; sourceTrackIndex: number | null }
  | { action: 'seek'; bar: number; sourceTrackIndex: number | null };

/** Collaborator that mutes, in alphaTab's synthesizer, the tracks the engine plays. */
export type SynthTrackMuter = (api: PlayerApi) => void;

const clampVolume = (v: number) => (Number.isFinite(v) ? Math.min(MASTER_VOLUME_MAX, Math.max(MASTER_VOLUME_MIN, v)) : 1);

/** A metronome level on the volume scale, -48 dB to +10 dB. */
export function clampMetronomeGain(level: number): number {
  if (!Number.isFinite(level)) return 1;
  const db = level > 0 ? 20 * Math.log10(level) : METRONOME_MIN_DB;
  return 10 ** (Math.min(METRONOME_MAX_DB, Math.max(METRONOME_MIN_DB, db)) / 20);
}

function newPlaybackRange(range: TickRange): alphaTab.synth.PlaybackRange {
  const r = new alphaTab.synth.PlaybackRange();
  r.startTick = range.startTick;
  r.endTick = range.endTick;
  return r;
}

const sameUndoSnapshot = (a: PlayerUndoSnapshot, b: PlayerUndoSnapshot) =>
  (Object.keys(a) as (keyof PlayerUndoSnapshot)[]).every((k) => Object.is(a[k], b[k]));

export class PlayerBarStore {
  api: PlayerApi | null = null;
  isPlaying = false;
  isCountInPlaybackPhase = false;
  speed = 1;
  temp = 150;
  masterVolume = 1;
  timeSignature = '4/4';
  currentBar = 1;
  currentBeat = 1;
  totalBarsCount = 0;
  isMetronomeActive = false;
  isCountInActive = false;
  metronomeCountInBars = 2;
  metronomeSound: MetronomeSoundName | string = 'click';
  metronomeAccentFirstBeat = true;
  metronomeAccentVolumeLevel = 1;
  metronomeVolumeLevel = 1;

  isLooping = false;
  playbackRangeStartTick: number | null = null;
  playbackRangeEndTick: number | null = null;
  loopSelectionAnchorBar: number | null = null;
  loopDragActive = false;
  loopDragStartBar = 1;
  loopDragHoverBar = 1;
  loopDragLeftStartBar = false;
  loopDragSourceTrackIndex: number | null = null;
  mirroredPlaybackRangeBars = new Set<number>();
  playbackRangeOff: (() => void) | null = null;

  pendingSeekTick: number | null = null;
  lastPlaybackTick: number | null = null;
  lastNonZeroPlaybackTick: number | null = null;
  lastActivePlaybackBeat: model.Beat | null = null;
  capturedFinishBeat: model.Beat | null = null;
  capturedFinishTick: number | null = null;
  playbackSessionMaxTick: number | null = null;
  playbackSessionActive = false;
  holdPlaybackEndPosition = false;
  suppressPlaybackHeadPreserve = false;
  stopRewindToBeginningPending = false;
  engineStopWait: Promise<unknown> = Promise.resolve();
  lastBeatLookupHint: midi.MidiTickLookupFindBeatResult | null = null;
  countInCancel: (() => void) | null = null;
  metronomePlaybackBinding: MetronomeBinding | null = null;

  remoteActionDispatcher: RemoteActionDispatcher | null = null;
  undoRecorder: PlayerUndoRecorder | null = null;
  scoreTempoCommittedListener: (() => void) | null = null;
  barSeekListener: ((barNumber: number, tick: number) => void) | null = null;
  analyticsFileNameResolver: (() => string | undefined) | null = null;
  synthTrackMuter: SynthTrackMuter | null = null;

  masterVolumeUndoBaseline: number | null = null;
  metronomeAccentVolumeUndoBaseline: number | null = null;
  metronomeVolumeUndoBaseline: number | null = null;

  private readonly throttledMasterVolumeField = throttleLatest((v: number) => this.applyThrottledMasterVolume(v), SLIDER_STORE_THROTTLE_MS);

  constructor() {
    makeAutoObservable<PlayerBarStore, 'throttledMasterVolumeField'>(
      this,
      {
        // Only the reference: whether an API is attached decides what the player bar enables.
        api: observable.ref,
        engineStopWait: false,
        countInCancel: false,
        metronomePlaybackBinding: false,
        playbackRangeOff: false,
        lastBeatLookupHint: false,
        lastActivePlaybackBeat: false,
        capturedFinishBeat: false,
        remoteActionDispatcher: false,
        undoRecorder: false,
        scoreTempoCommittedListener: false,
        barSeekListener: false,
        analyticsFileNameResolver: false,
        synthTrackMuter: false,
        throttledMasterVolumeField: false,
        startPlaybackInSyncWithEngine: false,
      },
      { autoBind: true },
    );
  }

  // ---- attachment and collaborators

  get canControlPlayback(): boolean {
    return this.api !== null || this.remoteActionDispatcher !== null;
  }

  get totalBars(): number {
    return this.totalBarsCount;
  }

  private get score(): model.Score | null {
    return this.api?.score ?? null;
  }

  private get tickCache(): midi.MidiTickLookup | null {
    return this.api?.tickCache ?? null;
  }

  attachApi(api: PlayerApi): void {
    this.api = api;
    if (typeof api.masterVolume === 'number') this.masterVolume = clampVolume(api.masterVolume);
    const score = api.score;
    if (score) {
      if (collapseDuplicateInitialTempos(score)) reloadScoreAfterTempoChange(api, api.tickPosition);
      this.syncGlobalTempoFromScore();
    }
    this.refreshTotalBars();
    this.updatePositionFromTick(0);
    this.playbackRangeOff?.();
    this.syncPlaybackRangeFromApi();
    this.playbackRangeOff = api.playbackRangeChanged?.on((e) => this.applyPlaybackRange(e.playbackRange)) ?? null;
    this.syncStateToApi();
    this.metronomePlaybackBinding?.detach();
    this.metronomePlaybackBinding = attachInPageMetronome(api, () => this);
  }

  detachApi(api?: PlayerApi): void {
    if (api !== undefined && api !== this.api) return;
    this.cancelCountInPlayback();
    this.metronomePlaybackBinding?.detach();
    this.metronomePlaybackBinding = null;
    this.playbackRangeOff?.();
    this.playbackRangeOff = null;
    this.playbackRangeStartTick = null;
    this.playbackRangeEndTick = null;
    this.loopSelectionAnchorBar = null;
    this.resetLoopDragState();
    this.discardTransientPlaybackState();
    this.engineStopWait = Promise.resolve();
    this.api = null;
    this.isPlaying = false;
    this.totalBarsCount = 0;
    this.resetDisplayPosition();
    this.timeSignature = '4/4';
  }

  setRemoteActionDispatcher(fn: RemoteActionDispatcher | null): void {
    this.remoteActionDispatcher = fn;
  }

  attachUndoRecorder(recorder: unknown): void {
    this.undoRecorder = (recorder as PlayerUndoRecorder | null) ?? null;
  }

  setScoreTempoCommittedListener(fn: (() => void) | null): void {
    this.scoreTempoCommittedListener = fn;
  }

  setBarSeekListener(fn: ((barNumber: number, tick: number) => void) | null): void {
    this.barSeekListener = fn;
  }

  setAnalyticsFileNameResolver(fn: (() => string | undefined) | null): void {
    this.analyticsFileNameResolver = fn;
  }

  setSynthTrackMuter(fn: SynthTrackMuter | null): void {
    this.synthTrackMuter = fn;
  }

  ensureMetronomeMidiFilter(): void {
    this.metronomePlaybackBinding?.ensureMidiFilter();
  }

  setCountInPlaybackPhase(on: boolean): void {
    this.isCountInPlaybackPhase = on;
  }

  // ---- transport

  togglePlayPause(): void {
    const api = this.api;
    if (!api) {
      this.dispatchRemoteAction('togglePlayPause');
      return;
    }
    if (this.countInCancel) {
      this.cancelCountInPlayback();
      return;
    }
    if (isApiPlaying(api)) {
      api.playPause();
      void transportPause();
      return;
    }
    // A tab whose file did not import (the view then holds an empty page) has nothing to play.
    if (!this.score || this.score.tracks.length === 0) return;
    this.trackTabPlayed();
    if (this.isCountInActive && this.metronomeCountInBars > 0 && !isEnginePlaybackActive()) {
      this.countInCancel = startCountIn(
        () => this,
        () => {
          this.countInCancel = null;
          const attached = this.api;
          if (!attached) return;
          const tick = this.resolveEngineStartTick();
          this.synthTrackMuter?.(attached);
          void this.startPlaybackInSyncWithEngine(attached, tick);
        },
      );
      return;
    }
    const tick = this.resolveEngineStartTick();
    this.synthTrackMuter?.(api);
    void this.startPlaybackInSyncWithEngine(api, tick);
  }

  /** A start right after the first bar's start begins at the bar's start. */
  resolveEngineStartTick(): number {
    const api = this.api;
    const tick = Number.isFinite(api?.tickPosition) ? (api?.tickPosition as number) : 0;
    const first = this.score?.masterBars[0];
    if (!first) return tick;
    const firstStart = masterBarPlaybackStart(first, this.tickCache);
    return tick <= firstStart + START_SNAP_TICKS ? firstStart : tick;
  }

  async startPlaybackInSyncWithEngine(api: PlayerApi, tick: number): Promise<void> {
    await this.engineStopWait;
    const enginePlays = await startEnginePlayback(api, tick);
    if (this.api !== api) return;
    if (enginePlays) suppressEngineMediaSeeks();
    api.play();
    if (enginePlays) void transportPlay();
  }

  stop(): void {
    const api = this.api;
    if (!api) {
      this.dispatchRemoteAction('stop');
      return;
    }
    this.cancelCountInPlayback();
    this.suppressPlaybackHeadPreserve = true;
    this.discardTransientPlaybackState();
    this.stopRewindToBeginningPending = true;
    const wasPlaying = isApiPlaying(api);
    api.stop();
    this.haltEngine();
    this.rewindToScoreBeginning();
    if (!wasPlaying) this.finishStopRewindToBeginning();
  }

  cancelCountInPlayback(): void {
    const cancel = this.countInCancel;
    this.countInCancel = null;
    if (cancel) {
      cancel();
      return;
    }
    cancelAllCountIns();
    this.isCountInPlaybackPhase = false;
  }

  prepareForTabSwitch(): void {
    this.suppressPlaybackHeadPreserve = true;
    this.cancelCountInPlayback();
    this.discardTransientPlaybackState();
    this.isPlaying = false;
    this.isCountInPlaybackPhase = false;
    this.resetDisplayPosition();
    this.haltEngine();
  }

  resetToDefaultPlaybackHead(): void {
    this.discardTransientPlaybackState();
    this.suppressPlaybackHeadPreserve = false;
    if (!this.score) this.resetDisplayPosition();
    else this.rewindToScoreBeginning();
  }

  /** The engine stop is sent whatever the engine mode: the engine may still hold a played score. */
  haltEngine(): void {
    this.engineStopWait = transportStop();
    setEnginePlaybackActive(false);
    markEngineSchedulesStale();
  }

  rewindToScoreBeginning(): void {
    const api = this.api;
    if (!api || !api.score) {
      this.resetDisplayPosition();
      return;
    }
    const tick = defaultPlaybackHeadTick(api);
    this.lastBeatLookupHint = null;
    this.pendingSeekTick = tick;
    api.tickPosition = tick;
    this.lastPlaybackTick = tick;
    this.updatePositionFromTick(tick);
    this.forceAlphaTabPlaybackCursorTick(tick);
  }

  finishStopRewindToBeginning(): boolean {
    if (!this.stopRewindToBeginningPending) return false;
    this.stopRewindToBeginningPending = false;
    this.barSeekListener?.(this.currentBar, this.pendingSeekTick ?? this.lastPlaybackTick ?? 0);
    return true;
  }

  forceAlphaTabPlaybackCursorTick(tick: number): void {
    const api = this.api;
    if (!api) return;
    const internals = internalsOf(api);
    if (typeof internals._cursorUpdateTick === 'function') internals._cursorUpdateTick.call(api, tick, true, 1, true, true);
  }

  discardTransientPlaybackState(): void {
    this.pendingSeekTick = null;
    this.lastPlaybackTick = null;
    this.lastNonZeroPlaybackTick = null;
    this.lastActivePlaybackBeat = null;
    this.capturedFinishBeat = null;
    this.capturedFinishTick = null;
    this.playbackSessionMaxTick = null;
    this.lastBeatLookupHint = null;
    this.playbackSessionActive = false;
    this.holdPlaybackEndPosition = false;
    this.stopRewindToBeginningPending = false;
  }

  // ---- position display

  resetDisplayPosition(): void {
    this.currentBar = 1;
    this.currentBeat = 1;
  }

  refreshTotalBars(): void {
    this.totalBarsCount = this.score?.masterBars.length ?? 0;
  }

  updatePositionFromTick(tick: number): void {
    const score = this.score;
    if (!score || score.masterBars.length === 0) return;
    this.totalBarsCount = score.masterBars.length;
    const result = resolvePositionDisplay({
      score,
      tickCache: this.tickCache,
      tick,
      hint: this.lastBeatLookupHint,
      playing: this.isPlaying || this.playbackSessionActive,
      shownBar: this.currentBar,
      shownBeat: this.currentBeat,
    });
    if (!result) return;
    this.lastBeatLookupHint = result.hint;
    this.applyDisplayedPosition(result.position);
  }

  updatePositionFromEngineTick(tick: number): void {
    this.updatePositionFromTick(tick);
  }

  private applyDisplayedPosition(position: DisplayedPosition): void {
    this.currentBar = position.bar;
    this.currentBeat = position.beat;
    this.timeSignature = position.timeSignature;
    this.syncDisplayedTempoAtMasterBar(position.masterBarIndex);
  }

  // ---- tempo, speed, volume

  setTemp(bpm: number): void {
    if (typeof bpm !== 'number' || !Number.isFinite(bpm)) return;
    const value = Math.min(TEMPO_MAX_BPM, Math.max(TEMPO_MIN_BPM, Math.round(bpm)));
    // A floating window only asks; the main window's snapshot brings the result back.
    if (!this.api && this.remoteActionDispatcher) {
      this.dispatchRemoteAction('setTemp', { value });
      return;
    }
    this.recordChange(() => {
      if (this.score) this.commitGlobalScoreTempo(value);
      else this.temp = value;
    });
  }

  commitGlobalScoreTempo(bpm: number): boolean {
    const api = this.api;
    const score = api?.score;
    if (!api || !score || !setScoreInitialTempo(score, bpm)) return false;
    reloadScoreAfterTempoChange(api, api.tickPosition);
    this.temp = Math.round(bpm);
    this.pushEngineTempo();
    this.scoreTempoCommittedListener?.();
    return true;
  }

  pushEngineTempo(): void {
    if (!isEnginePlaybackActive()) return;
    const bpm = this.temp * this.speed;
    if (Number.isFinite(bpm) && bpm > 0) void transportSetTempo(bpm, this.speed);
  }

  syncDisplayedTempoAtMasterBar(index: number): void {
    const score = this.score;
    if (!score) return;
    const tempo = Math.round(tempoAtMasterBar(score, index));
    if (Number.isFinite(tempo) && tempo > 0 && tempo !== this.temp) this.temp = tempo;
  }

  syncGlobalTempoFromScore(): void {
    if (this.score) this.syncDisplayedTempoAtMasterBar(Math.max(0, this.currentBar - 1));
  }

  setSpeed(value: number): void {
    const speed = typeof value === 'number' && Number.isFinite(value) ? value : 1;
    if (!this.api && this.remoteActionDispatcher) {
      this.dispatchRemoteAction('setSpeed', { value: speed });
      return;
    }
    const changed = speed !== this.speed;
    this.recordChange(() => {
      this.speed = speed;
      const api = this.api;
      if (!api) return;
      suppressEngineMediaSeeks();
      api.playbackSpeed = speed;
      this.pushEngineTempo();
    });
    if (changed && this.mayTrackUsage()) {
      trackUsageEvent('speed_changed', { value: speed });
      markAhaSignal('speed');
    }
  }

  setMasterVolume(volume: number, options?: UndoOptions): void {
    const value = clampVolume(volume);
    const recordUndo = options?.recordUndo !== false;
    if (!this.api && this.remoteActionDispatcher) {
      this.dispatchRemoteAction('setMasterVolume', { value, recordUndo });
      return;
    }
    if (!recordUndo) {
      this.masterVolumeUndoBaseline ??= this.masterVolume;
      this.applyMasterVolume(value);
      this.throttledMasterVolumeField(value);
      return;
    }
    // A drag step still waiting in the throttle must not land after the commit.
    this.throttledMasterVolumeField.cancel();
    if (this.masterVolumeUndoBaseline !== null) {
      this.masterVolume = this.masterVolumeUndoBaseline;
      if (this.api) this.api.masterVolume = this.masterVolumeUndoBaseline;
      this.masterVolumeUndoBaseline = null;
    }
    this.recordChange(() => {
      this.masterVolume = value;
      this.applyMasterVolume(value);
    });
  }

  applyThrottledMasterVolume(value: number): void {
    this.masterVolume = value;
  }

  private applyMasterVolume(value: number): void {
    if (this.api) this.api.masterVolume = value;
    throttledEngineMasterGain(value);
  }

  // ---- metronome and count-in

  setMetronomeEnabled(on: boolean): void {
    this.recordChange(() => {
      this.isMetronomeActive = on;
    });
    this.syncMetronomeToApi();
  }

  toggleMetronome(): void {
    if (!this.api && this.remoteActionDispatcher) {
      this.dispatchRemoteAction('toggleMetronome');
      return;
    }
    this.setMetronomeEnabled(!this.isMetronomeActive);
  }

  applyMetronomeDefault(on: boolean): void {
    this.isMetronomeActive = on;
    this.syncMetronomeToApi();
  }

  setCountInEnabled(on: boolean): void {
    this.recordChange(() => {
      this.isCountInActive = on;
    });
    this.syncCountInToApi();
  }

  toggleCountIn(): void {
    if (!this.api && this.remoteActionDispatcher) {
      this.dispatchRemoteAction('toggleCountIn');
      return;
    }
    this.setCountInEnabled(!this.isCountInActive);
  }

  setMetronomeCountInBars(n: number): void {
    const bars = Number.isFinite(n) ? Math.max(1, Math.floor(n)) : 1;
    this.recordChange(() => {
      this.metronomeCountInBars = bars;
    });
    this.syncMetronomeToApi();
  }

  setMetronomeSound(sound: MetronomeSoundName): void {
    this.recordChange(() => {
      this.metronomeSound = sound;
    });
    this.syncMetronomeToApi();
  }

  setMetronomeAccentFirstBeat(on: boolean): void {
    this.recordChange(() => {
      this.metronomeAccentFirstBeat = on;
    });
    this.syncMetronomeToApi();
  }

  setMetronomeAccentVolumeLevel(level: number, options?: UndoOptions): void {
    this.setMetronomeLevel('metronomeAccentVolumeLevel', 'metronomeAccentVolumeUndoBaseline', level, options);
  }

  setMetronomeVolumeLevel(level: number, options?: UndoOptions): void {
    this.setMetronomeLevel('metronomeVolumeLevel', 'metronomeVolumeUndoBaseline', level, options);
  }

  private setMetronomeLevel(
    field: 'metronomeAccentVolumeLevel' | 'metronomeVolumeLevel',
    baseline: 'metronomeAccentVolumeUndoBaseline' | 'metronomeVolumeUndoBaseline',
    level: number,
    options?: UndoOptions,
  ): void {
    const value = clampMetronomeGain(level);
    if (options?.recordUndo === false) {
      this[baseline] ??= this[field];
      this[field] = value;
    } else {
      if (this[baseline] !== null) {
        this[field] = this[baseline] as number;
        this[baseline] = null;
      }
      this.recordChange(() => {
        this[field] = value;
      });
    }
    this.syncMetronomeToApi();
  }

  getMetronomeVolumeForBeat(beatInBar: number, mode: MetronomeVolumeMode = 'playback'): number {
    if (mode === 'playback' && !this.isMetronomeActive) return 0;
    return this.metronomeAccentFirstBeat && beatInBar === 0 ? this.metronomeAccentVolumeLevel : this.metronomeVolumeLevel;
  }

  get metronomeCountInValue(): string {
    return this.metronomeCountInBars > 0 ? String(this.metronomeCountInBars) : '2';
  }

  syncMetronomeToApi(): void {
    throttledEngineMetronomeSync(this);
    if (this.api) {
      this.api.metronomeVolume = 0;
      this.api.countInVolume = 0;
    }
  }

  syncCountInToApi(): void {
    this.syncMetronomeToApi();
  }

  syncStateToApi(): void {
    const api = this.api;
    if (!api) return;
    this.syncMetronomeToApi();
    api.isLooping = this.isLooping;
    api.playbackSpeed = this.speed;
    api.masterVolume = this.masterVolume;
  }

  // ---- playback reports

  setPlaying(playing: boolean): void {
    this.isPlaying = playing;
    if (playing) {
      this.pendingSeekTick = null;
      this.stopRewindToBeginningPending = false;
      this.holdPlaybackEndPosition = false;
      this.capturedFinishBeat = null;
      this.capturedFinishTick = null;
      this.playbackSessionActive = true;
      this.playbackSessionMaxTick = this.api?.tickPosition ?? this.lastPlaybackTick ?? 0;
    } else {
      this.playbackSessionActive = false;
      this.cancelCountInPlayback();
    }
    this.syncMetronomeToApi();
  }

  setPlayerPosition(event: { currentTick: number }): void {
    const tick = event.currentTick;
    const inSession = this.isPlaying || this.playbackSessionActive;
    const finite = Number.isFinite(tick);
    if (finite && inSession) this.playbackSessionMaxTick = Math.max(this.playbackSessionMaxTick ?? 0, tick);
    if (finite && tick > 0) {
      this.lastNonZeroPlaybackTick = Math.max(this.lastNonZeroPlaybackTick ?? 0, tick);
      if (inSession) this.lastActivePlaybackBeat = this.beatAtTick(tick) ?? this.lastActivePlaybackBeat;
    }
    if (!finite || this.ignoresPositionReport(tick)) return;
    this.lastPlaybackTick = tick;
    if (!isEnginePlaybackActive()) this.updatePositionFromTick(tick);
  }

  private ignoresPositionReport(tick: number): boolean {
    const pending = this.pendingSeekTick;
    if (this.stopRewindToBeginningPending && Math.abs(tick - (pending ?? 0)) > BEAT_LOOKUP_TICK_TOLERANCE) return true;
    if (this.holdPlaybackEndPosition && pending !== null && tick < pending) return true;
    // alphaTab reports 0 as it ends the score; the head stays where playback got to.
    const playedOn = (this.playbackSessionMaxTick ?? 0) > defaultPlaybackHeadTick(this.api) + BEAT_LOOKUP_TICK_TOLERANCE;
    if (this.isPlaying && tick === 0 && !this.isLooping && playedOn) return true;
    return !this.isPlaying && pending !== null && tick < pending;
  }

  captureNaturalPlaybackFinish(): void {
    const api = this.api;
    if (!api || this.isLooping) return;
    const beat = internalsOf(api)._currentBeat?.beat ?? null;
    if (beat) {
      this.capturedFinishBeat = beat;
      this.lastActivePlaybackBeat = beat;
    }
    const tick = api.tickPosition > 0 ? api.tickPosition : beat ? beatStartTick(beat, this.tickCache) : null;
    if (tick !== null && Number.isFinite(tick)) {
      this.capturedFinishTick = tick;
      this.lastNonZeroPlaybackTick = tick;
    }
  }

  consumeSuppressPlaybackHeadPreserve(): boolean {
    const was = this.suppressPlaybackHeadPreserve;
    this.suppressPlaybackHeadPreserve = false;
    return was;
  }

  /** Parks the head on the start of the last played beat instead of letting it jump back. */
  applyPlaybackHeadAfterEnd(endTick: number | null | undefined, stopped: boolean, hintBeat: model.Beat | null | undefined): void {
    const api = this.api;
    const score = api?.score;
    if (!api || !score || score.masterBars.length === 0) return;
    const candidate = this.capturedFinishBeat ?? hintBeat ?? this.lastActivePlaybackBeat ?? internalsOf(api)._currentBeat?.beat ?? null;
    const capturedTick = this.capturedFinishTick;
    const sessionMax = this.playbackSessionMaxTick;
    this.capturedFinishBeat = null;
    this.capturedFinishTick = null;
    this.playbackSessionMaxTick = null;
    this.playbackSessionActive = false;

    const candidateStart = candidate ? beatStartTick(candidate, this.tickCache) : null;
    const known = (v: number | null | undefined) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
    const reached = Math.max(
      known(capturedTick),
      known(sessionMax),
      known(this.lastNonZeroPlaybackTick),
      known(endTick),
      known(this.lastPlaybackTick),
      known(candidateStart),
    );
    const lastBar = score.masterBars[score.masterBars.length - 1];
    const atEnd = stopped && !this.isLooping && reached >= masterBarPlaybackStart(lastBar, this.tickCache);
    const defaultHead = defaultPlaybackHeadTick(api);
    const playedOn = reached > defaultHead + BEAT_LOOKUP_TICK_TOLERANCE;
    let head: number | null | undefined = playedOn ? reached : candidateStart ?? endTick ?? this.lastNonZeroPlaybackTick ?? api.tickPosition ?? defaultHead;
    if (typeof head !== 'number' || !Number.isFinite(head)) return;
    if (candidateStart !== null) head = candidateStart;
    else {
      const under = this.beatAtTick(head);
      const start = under ? beatStartTick(under, this.tickCache) : null;
      if (start !== null) head = start;
    }
    this.holdPlaybackEndPosition = atEnd || (stopped && playedOn);
    this.pendingSeekTick = head;
    this.lastPlaybackTick = head;
    this.lastNonZeroPlaybackTick = head;
    if (api.tickPosition !== head) api.tickPosition = head;
    if (candidate) this.applyDisplayedPosition(positionOfBeat(candidate));
    else this.updatePositionFromTick(head);
    this.forceAlphaTabPlaybackCursorTick(head);
  }

  private beatAtTick(tick: number): model.Beat | null {
    const score = this.score;
    const cache = this.tickCache;
    if (!score || !cache) return null;
    try {
      return cache.findBeat(new Set(score.tracks.map((t) => t.index)), tick)?.beat ?? null;
    } catch {
      return null;
    }
  }

  // ---- seeking

  previousBar(): void {
    if (!this.api) {
      this.dispatchRemoteAction('previousBar');
      return;
    }
    this.cancelCountInPlayback();
    this.seekToBar(Math.max(1, this.currentBar - 1));
  }

  seekToBar(barNumber: number): void {
    const api = this.api;
    if (!api) {
      this.dispatchRemoteAction('seekToBar', { barNumber });
      return;
    }
    const bars = api.score?.masterBars ?? [];
    if (bars.length === 0) return;
    const index = Math.min(bars.length - 1, Math.max(0, Math.floor(Number.isFinite(barNumber) ? barNumber : 1) - 1));
    const target = masterBarPlaybackStart(bars[index], this.tickCache);
    const moved = api.tickPosition !== target;
    if (this.isPlaying && !moved) return;
    this.lastBeatLookupHint = null;
    this.pendingSeekTick = target;
    this.lastPlaybackTick = target;
    if (moved) api.tickPosition = target;
    if (moved && this.isPlaying) void seekEngineToTick(api, target);
    this.updatePositionFromTick(target);
    if (!this.isPlaying) {
      this.forceAlphaTabPlaybackCursorTick(target);
      this.barSeekListener?.(index + 1, target);
    }
  }

  stepPlaybackToAdjacentBeat(direction: -1 | 1): boolean {
    const api = this.api;
    if (!api || !api.score || this.isPlaying) return false;
    const beat = this.beatAtTick(api.tickPosition);
    const next = beat ? adjacentBeat(beat, direction) : null;
    const tick = next ? beatAbsoluteStartTick(next) : null;
    if (!next || tick === null) return false;
    this.pendingSeekTick = tick;
    api.tickPosition = tick;
    this.applyDisplayedPosition(positionOfBeat(next));
    return true;
  }

  displayPositionFromTick(tick: number): void {
    const api = this.api;
    if (!Number.isFinite(tick) || !api?.score) return;
    this.lastBeatLookupHint = null;
    this.pendingSeekTick = tick;
    this.lastPlaybackTick = tick;
    if (api.tickPosition !== tick) api.tickPosition = tick;
    this.updatePositionFromTick(tick);
  }

  preparePlaybackSeek(tick: number): void {
    if (!Number.isFinite(tick)) return;
    this.lastBeatLookupHint = null;
    this.pendingSeekTick = tick;
    this.lastPlaybackTick = tick;
    this.updatePositionFromTick(tick);
  }

  syncDisplayedPositionFromApiTick(): void {
    const api = this.api;
    if (!api?.score) return;
    this.pendingSeekTick = api.tickPosition;
    this.updatePositionFromTick(api.tickPosition);
  }

  syncAfterScoreReload(tick?: number): void {
    this.refreshTotalBars();
    this.lastBeatLookupHint = null;
    if (typeof tick === 'number' && Number.isFinite(tick)) {
      this.displayPositionFromTick(tick);
      return;
    }
    this.updatePositionFromTick(this.api?.tickPosition ?? this.lastPlaybackTick ?? 0);
  }

  // ---- playback range and loop

  toggleLoop(): void {
    const api = this.api;
    if (!api && this.remoteActionDispatcher) {
      this.dispatchRemoteAction('toggleLoop');
      return;
    }
    const on = !this.isLooping;
    this.recordChange(() => {
      this.isLooping = on;
      if (!api) return;
      api.isLooping = on;
      if (on) {
        this.syncTabsLoopRangeHighlight();
        this.pushEngineLoopRange();
        return;
      }
      api.playbackRange = null;
      this.loopSelectionAnchorBar = null;
      this.syncPlaybackRangeFromApi();
      clearLoopRangeHighlight(api);
    });
    if (on && this.mayTrackUsage()) {
      trackUsageEvent('loop_enabled');
      markAhaSignal('loop');
    }
  }

  applyLoopDefault(on: boolean): void {
    this.isLooping = on;
    if (!this.api) return;
    this.api.isLooping = on;
    if (on) this.syncTabsLoopRangeHighlight();
  }

  setPlaybackRangeFromBarRange(barA: number, barB: number): void {
    const api = this.api;
    const bars = api?.score?.masterBars ?? [];
    if (!api || bars.length === 0) return;
    const clampBar = (b: number) => Math.min(bars.length, Math.max(1, Math.floor(Number.isFinite(b) ? b : 1)));
    const [first, last] = [clampBar(barA), clampBar(barB)].sort((a, b) => a - b);
    const startTick = masterBarPlaybackStart(bars[first - 1], this.tickCache);
    const lastBar = bars[last - 1];
    const endTick = masterBarPlaybackStart(lastBar, this.tickCache) + lastBar.calculateDuration();
    if (!(endTick > startTick)) return;
    this.recordChange(() => {
      api.playbackRange = newPlaybackRange({ startTick, endTick });
      this.isLooping = true;
      api.isLooping = true;
      this.syncPlaybackRangeFromApi();
      this.syncTabsLoopRangeHighlight();
    });
  }

  clearPlaybackRangeAndLoop(): void {
    const api = this.api;
    this.recordChange(() => {
      if (!api) return;
      api.playbackRange = null;
      this.isLooping = false;
      api.isLooping = false;
      this.loopSelectionAnchorBar = null;
      this.syncPlaybackRangeFromApi();
      clearLoopRangeHighlight(api);
    });
  }

  setLoopSelectionAnchor(bar: number): void {
    this.recordChange(() => {
      const count = this.totalBars;
      if (count === 0) {
        this.loopSelectionAnchorBar = null;
        return;
      }
      const b = Math.floor(bar);
      if (b >= 1 && b <= count) this.loopSelectionAnchorBar = b;
    });
  }

  beginLoopDrag(startBar: number, sourceTrackIndex: number | null = null): void {
    if (!this.api && this.remoteActionDispatcher) {
      this.dispatchRemoteAction('beginLoopDrag', { startBar, sourceTrackIndex });
      return;
    }
    this.loopDragActive = true;
    this.loopDragStartBar = startBar;
    this.loopDragHoverBar = startBar;
    this.loopDragLeftStartBar = false;
    this.loopDragSourceTrackIndex = sourceTrackIndex;
  }

  updateLoopDragHover(bar: number | null): void {
    if (!this.api && this.remoteActionDispatcher) {
      if (bar !== null) this.dispatchRemoteAction('updateLoopDragHover', { barNumber: bar });
      return;
    }
    if (!this.loopDragActive || bar === null) return;
    if (bar !== this.loopDragStartBar) this.loopDragLeftStartBar = true;
    this.loopDragHoverBar = bar;
  }

  finishLoopDrag(): LoopDragResult | null {
    if (!this.api && this.remoteActionDispatcher) {
      this.dispatchRemoteAction('finishLoopDrag');
      return null;
    }
    if (!this.loopDragActive) return null;
    const left = this.loopDragLeftStartBar;
    const sourceTrackIndex = this.loopDragSourceTrackIndex;
    const low = Math.min(this.loopDragStartBar, this.loopDragHoverBar);
    const high = Math.max(this.loopDragStartBar, this.loopDragHoverBar);
    const start = this.loopDragStartBar;
    this.resetLoopDragState();
    return left ? { action: 'range', rangeStartBar: low, rangeEndBar: high, sourceTrackIndex } : { action: 'seek', bar: start, sourceTrackIndex };
  }

  resetLoopDragState(): void {
    this.loopDragActive = false;
    this.loopDragSourceTrackIndex = null;
    this.loopDragLeftStartBar = false;
  }

  isBarInLoopDragPreview(bar: number): boolean {
    if (!this.loopDragActive || !this.loopDragLeftStartBar) return false;
    const low = Math.min(this.loopDragStartBar, this.loopDragHoverBar);
    const high = Math.max(this.loopDragStartBar, this.loopDragHoverBar);
    return bar >= low && bar <= high;
  }

  isBarInPlaybackRange(bar: number): boolean {
    const api = this.api;
    if (!api) return this.mirroredPlaybackRangeBars.has(bar);
    const range = this.validRange();
    const score = api.score;
    if (!range || !score || bar < 1 || bar > score.masterBars.length) return false;
    const span = masterBarPlaybackSpan(score, this.tickCache, bar - 1, api.endTick);
    return span.startTick < range.endTick && span.endTick > range.startTick;
  }

  private validRange(): TickRange | null {
    const start = this.playbackRangeStartTick;
    const end = this.playbackRangeEndTick;
    if (start === null || end === null || !Number.isFinite(start) || !Number.isFinite(end) || end <= start) return null;
    return { startTick: start, endTick: end };
  }

  syncPlaybackRangeFromApi(): void {
    this.applyPlaybackRange(this.api?.playbackRange ?? null);
  }

  applyPlaybackRange(range: { startTick: number; endTick: number } | null | undefined): void {
    if (!range || !Number.isFinite(range.startTick) || !Number.isFinite(range.endTick)) {
      this.playbackRangeStartTick = null;
      this.playbackRangeEndTick = null;
      if (this.isLooping) {
        this.isLooping = false;
        if (this.api) this.api.isLooping = false;
        this.loopSelectionAnchorBar = null;
      }
      this.pushEngineLoopRange();
      return;
    }
    const given = { startTick: range.startTick, endTick: range.endTick };
    const aligned = alignPlaybackRangeToMasterBars(this.score, this.tickCache, given);
    this.playbackRangeStartTick = aligned.startTick;
    this.playbackRangeEndTick = aligned.endTick;
    const api = this.api;
    const current = api?.playbackRange;
    if (api && (!current || current.startTick !== aligned.startTick || current.endTick !== aligned.endTick)) {
      api.playbackRange = newPlaybackRange(aligned);
    }
    if (aligned.startTick !== given.startTick || aligned.endTick !== given.endTick) this.syncTabsLoopRangeHighlight();
    this.pushEngineLoopRange();
  }

  syncTabsLoopRangeHighlight(): void {
    const range = this.validRange();
    if (this.api && this.isLooping && range) drawLoopRangeHighlight(this.api, range);
  }

  pushEngineLoopRange(): void {
    if (!isEnginePlaybackActive()) return;
    const enabled = this.isLooping && this.playbackRangeStartTick !== null && this.playbackRangeEndTick !== null;
    const start = this.playbackRangeStartTick ?? 0;
    const end = this.playbackRangeEndTick ?? 0;
    void transportSetLoopRange(start, end, enabled).then((ok) => (ok ? true : transportSetLoopRange(start, end, enabled)));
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
    this.isLooping = snapshot.isLooping;
    this.isCountInActive = snapshot.isCountInActive;
    this.isMetronomeActive = snapshot.isMetronomeActive;
    this.isPlaying = snapshot.isPlaying;
    this.speed = snapshot.speed;
    this.temp = snapshot.temp;
    if (Number.isFinite(snapshot.masterVolume)) this.masterVolume = clampVolume(snapshot.masterVolume);
    this.timeSignature = snapshot.timeSignature;
    this.currentBar = snapshot.currentBar;
    this.currentBeat = snapshot.currentBeat;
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
    this.totalBarsCount = snapshot.totalBars;
    this.currentBar = snapshot.currentBar;
    this.isPlaying = snapshot.isPlaying;
    this.loopDragActive = snapshot.loopDragActive;
    this.loopDragStartBar = snapshot.loopDragStartBar;
    this.loopDragHoverBar = snapshot.loopDragHoverBar;
    this.loopDragLeftStartBar = snapshot.loopDragLeftStartBar;
    this.mirroredPlaybackRangeBars = new Set(snapshot.playbackRangeBars);
  }

  getUndoSnapshot(): PlayerUndoSnapshot {
    return {
      isLooping: this.isLooping,
      isCountInActive: this.isCountInActive,
      isMetronomeActive: this.isMetronomeActive,
      metronomeCountInBars: this.metronomeCountInBars,
      metronomeSound: this.metronomeSound,
      metronomeAccentFirstBeat: this.metronomeAccentFirstBeat,
      metronomeAccentVolumeLevel: this.metronomeAccentVolumeLevel,
      metronomeVolumeLevel: this.metronomeVolumeLevel,
      speed: this.speed,
      temp: this.temp,
      masterVolume: this.masterVolume,
      playbackRangeStartTick: this.playbackRangeStartTick,
      playbackRangeEndTick: this.playbackRangeEndTick,
      loopSelectionAnchorBar: this.loopSelectionAnchorBar,
    };
  }

  applyUndoSnapshot(snapshot: PlayerUndoSnapshot): void {
    Object.assign(this, snapshot);
    this.syncStateToApi();
    const api = this.api;
    if (!api) return;
    const { playbackRangeStartTick: start, playbackRangeEndTick: end } = snapshot;
    api.playbackRange = start === null || end === null ? null : newPlaybackRange({ startTick: start, endTick: end });
    api.isLooping = snapshot.isLooping;
    this.isLooping = snapshot.isLooping;
    const range = api.playbackRange;
    if (range) this.applyPlaybackRange(range);
    else {
      this.playbackRangeStartTick = null;
      this.playbackRangeEndTick = null;
      this.pushEngineLoopRange();
    }
  }

  /** One undo entry of kind "player" when the change moved any undoable field. */
  recordChange(fn: () => void): void {
    const recorder = this.undoRecorder;
    if (!recorder || recorder.isApplying) {
      fn();
      return;
    }
    const before = this.getUndoSnapshot();
    fn();
    const after = this.getUndoSnapshot();
    if (sameUndoSnapshot(before, after)) return;
    recorder.undoRedo.push(
      'player',
      () => this.applyUndoSnapshot(before),
      () => this.applyUndoSnapshot(after),
    );
  }

  // ---- remote actions and usage

  dispatchRemoteAction(action: string, payload: Record<string, unknown> = {}): void {
    this.remoteActionDispatcher?.(action, payload);
  }

  private mayTrackUsage(): boolean {
    return this.api !== null || this.remoteActionDispatcher === null;
  }

  trackTabPlayed(): void {
    if (!this.mayTrackUsage()) return;
    const name = this.analyticsFileNameResolver?.() ?? '';
    const dot = name.lastIndexOf('.');
    const extension = dot >= 0 && dot < name.length - 1 ? name.slice(dot + 1).toLowerCase() : '';
    trackUsageEvent('tab_played', { track_count: this.score?.tracks.length ?? 0, file_format: extension || 'unknown' });
  }
}
