// The play head of the player bar: start (after a count-in when one is set), pause, stop and
// seeks, the bar, beat and time signature shown for the head, and where the head parks when
// playback ends or pauses. alphaTab's player plays; the engine is kept in step with it.
import { makeAutoObservable } from 'mobx';
import type { midi, model } from '@coderline/alphatab';
import { trackUsageEvent } from '../../app/analytics/usageAnalytics';
import { isEnginePlaybackActive, markEngineSchedulesStale, setEnginePlaybackActive } from '../engine/engineFlags';
import { suppressEngineMediaSeeks } from '../engine/engineMediaHandler';
import { seekEngineToTick, startEnginePlayback, type StartApi } from '../engine/enginePlayback';
import { transportPause, transportPlay, transportStop } from '../engine/transportBridge';
import { cancelAllCountIns, startCountIn } from '../metronome/countIn';
import type { MetronomeSettingsSource } from '../metronome/metronomeSettings';
import { generatePendingScoreMidi } from '../../score/deferredScoreMidi';
import { internalsOf, isApiPlaying, type PlayerApi } from '../playerApi';
import type { PlayerLink } from '../playerLink';
import { BEAT_LOOKUP_TICK_TOLERANCE, START_SNAP_TICKS } from '../playerLimits';
import { adjacentBeat, beatAbsoluteStartTick, beatStartTick, defaultPlaybackHeadTick, masterBarPlaybackStart } from '../scoreQueries';
import { positionOfBeat, resolvePositionDisplay, type DisplayedPosition } from './positionDisplay';

/** Collaborator that mutes, in alphaTab's synthesizer, the tracks the engine plays. */
export type SynthTrackMuter = (api: PlayerApi) => void;

/** What the head reads of the rest of the bar: the loop, the count-in and the tempo shown. */
export interface TransportLink extends PlayerLink, MetronomeSettingsSource {
  readonly isLooping: boolean;
  syncDisplayedTempoAtMasterBar(index: number): void;
  syncMetronomeToApi(): void;
}

export interface TransportCollaborators {
  /** Hears a seek by bar while stopped, and the end of a stop's rewind (the edit cursor follows). */
  barSeekListener?: ((barNumber: number, tick: number) => void) | null;
  /** The active tab's file name, for the file format of playback usage. */
  analyticsFileNameResolver?: (() => string | undefined) | null;
  synthTrackMuter?: SynthTrackMuter | null;
}

export interface TransportMirror {
  isPlaying: boolean;
  timeSignature: string;
  currentBar: number;
  currentBeat: number;
}

export class TransportStore {
  isPlaying = false;
  isCountInPlaybackPhase = false;
  timeSignature = '4/4';
  currentBar = 1;
  currentBeat = 1;
  totalBarsCount = 0;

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
  /** The last engine stop: a start waits for it. */
  engineStopWait: Promise<unknown> = Promise.resolve();
  lastBeatLookupHint: midi.MidiTickLookupFindBeatResult | null = null;
  countInCancel: (() => void) | null = null;

  private readonly barSeekListener: ((barNumber: number, tick: number) => void) | null;
  private readonly analyticsFileNameResolver: (() => string | undefined) | null;
  private readonly synthTrackMuter: SynthTrackMuter | null;

  constructor(
    private readonly link: TransportLink,
    collaborators: TransportCollaborators = {},
  ) {
    this.barSeekListener = collaborators.barSeekListener ?? null;
    this.analyticsFileNameResolver = collaborators.analyticsFileNameResolver ?? null;
    this.synthTrackMuter = collaborators.synthTrackMuter ?? null;
    makeAutoObservable<TransportStore, 'link' | 'barSeekListener' | 'analyticsFileNameResolver' | 'synthTrackMuter'>(
      this,
      {
        link: false,
        engineStopWait: false,
        countInCancel: false,
        lastBeatLookupHint: false,
        lastActivePlaybackBeat: false,
        capturedFinishBeat: false,
        barSeekListener: false,
        analyticsFileNameResolver: false,
        synthTrackMuter: false,
        startPlaybackInSyncWithEngine: false,
      },
      { autoBind: true },
    );
  }

  get totalBars(): number {
    return this.totalBarsCount;
  }

  setCountInPlaybackPhase(on: boolean): void {
    this.isCountInPlaybackPhase = on;
  }

  // ---- start, pause and stop

  togglePlayPause(): void {
    const api = this.link.api;
    if (!api) {
      this.link.dispatchRemoteAction('togglePlayPause');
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
    // A score loaded a moment ago may not have its MIDI yet: it is made now, before anything plays.
    generatePendingScoreMidi(api);
    // A tab whose file did not import (the view then holds an empty page) has nothing to play.
    const score = this.link.score;
    if (!score || score.tracks.length === 0) return;
    this.trackTabPlayed();
    if (this.link.isCountInActive && this.link.metronomeCountInBars > 0 && !isEnginePlaybackActive()) {
      this.countInCancel = startCountIn(
        () => this.link,
        () => {
          this.countInCancel = null;
          const attached = this.link.api;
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
    const api = this.link.api;
    const tick = Number.isFinite(api?.tickPosition) ? (api?.tickPosition as number) : 0;
    const first = this.link.score?.masterBars[0];
    if (!first) return tick;
    const firstStart = masterBarPlaybackStart(first, this.link.tickCache);
    return tick <= firstStart + START_SNAP_TICKS ? firstStart : tick;
  }

  async startPlaybackInSyncWithEngine(api: PlayerApi, tick: number): Promise<void> {
    await this.engineStopWait;
    const enginePlays = await startEnginePlayback(api as unknown as StartApi, tick);
    if (this.link.api !== api) return;
    if (enginePlays) suppressEngineMediaSeeks();
    api.play();
    if (enginePlays) void transportPlay();
  }

  stop(): void {
    const api = this.link.api;
    if (!api) {
      this.link.dispatchRemoteAction('stop');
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
    if (!this.link.score) this.resetDisplayPosition();
    else this.rewindToScoreBeginning();
  }

  /** The engine stop is sent whatever the engine mode: the engine may still hold a played score. */
  haltEngine(): void {
    this.engineStopWait = transportStop();
    setEnginePlaybackActive(false);
    markEngineSchedulesStale();
  }

  rewindToScoreBeginning(): void {
    const api = this.link.api;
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
    const api = this.link.api;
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

  /** The player went: the count-in ends, the head and the shown position go back to their start. */
  detach(): void {
    this.cancelCountInPlayback();
    this.discardTransientPlaybackState();
    this.engineStopWait = Promise.resolve();
    this.isPlaying = false;
    this.totalBarsCount = 0;
    this.resetDisplayPosition();
    this.timeSignature = '4/4';
  }

  // ---- position display

  resetDisplayPosition(): void {
    this.currentBar = 1;
    this.currentBeat = 1;
  }

  refreshTotalBars(): void {
    this.totalBarsCount = this.link.score?.masterBars.length ?? 0;
  }

  updatePositionFromTick(tick: number): void {
    const score = this.link.score;
    if (!score || score.masterBars.length === 0) return;
    this.totalBarsCount = score.masterBars.length;
    const result = resolvePositionDisplay({
      score,
      tickCache: this.link.tickCache,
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
    this.link.syncDisplayedTempoAtMasterBar(position.masterBarIndex);
  }

  /** The lookup of the beat sounding at a playback tick, in the pass of a repeat that tick is in. */
  private findAtTick(tick: number): { beat: model.Beat | null; start: number } | null {
    const score = this.link.score;
    const cache = this.link.tickCache;
    if (!score || !cache) return null;
    try {
      const found = cache.findBeat(new Set(score.tracks.map((t) => t.index)), tick);
      return found ? { beat: found.beat ?? null, start: found.start } : null;
    } catch {
      return null;
    }
  }

  private lookupAtTick(tick: number | null | undefined): { beat: model.Beat; start: number } | null {
    if (typeof tick !== 'number' || !Number.isFinite(tick) || tick <= 0) return null;
    const found = this.findAtTick(tick);
    return found?.beat && Number.isFinite(found.start) ? { beat: found.beat, start: found.start } : null;
  }

  private beatAtTick(tick: number): model.Beat | null {
    return this.findAtTick(tick)?.beat ?? null;
  }

  // ---- seeking

  previousBar(): void {
    if (!this.link.api) {
      this.link.dispatchRemoteAction('previousBar');
      return;
    }
    this.cancelCountInPlayback();
    this.seekToBar(Math.max(1, this.currentBar - 1));
  }

  seekToBar(barNumber: number): void {
    const api = this.link.api;
    if (!api) {
      this.link.dispatchRemoteAction('seekToBar', { barNumber });
      return;
    }
    const bars = api.score?.masterBars ?? [];
    if (bars.length === 0) return;
    const index = Math.min(bars.length - 1, Math.max(0, Math.floor(Number.isFinite(barNumber) ? barNumber : 1) - 1));
    const target = masterBarPlaybackStart(bars[index], this.link.tickCache);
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
    const api = this.link.api;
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
    const api = this.link.api;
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
    const api = this.link.api;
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
    this.updatePositionFromTick(this.link.api?.tickPosition ?? this.lastPlaybackTick ?? 0);
  }

  // ---- playback reports

  setPlaying(playing: boolean): void {
    this.isPlaying = playing;
    if (playing) {
      // A stop or a tab switch that ended no playing (the player stood still) leaves nothing to
      // keep from parking: this session's end parks the head again.
      this.suppressPlaybackHeadPreserve = false;
      this.pendingSeekTick = null;
      this.stopRewindToBeginningPending = false;
      this.holdPlaybackEndPosition = false;
      this.capturedFinishBeat = null;
      this.capturedFinishTick = null;
      this.playbackSessionActive = true;
      this.playbackSessionMaxTick = this.link.api?.tickPosition ?? this.lastPlaybackTick ?? 0;
    } else {
      this.playbackSessionActive = false;
      this.cancelCountInPlayback();
    }
    this.link.syncMetronomeToApi();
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
    const playedOn = (this.playbackSessionMaxTick ?? 0) > defaultPlaybackHeadTick(this.link.api) + BEAT_LOOKUP_TICK_TOLERANCE;
    if (this.isPlaying && tick === 0 && !this.link.isLooping && playedOn) return true;
    return !this.isPlaying && pending !== null && tick < pending;
  }

  captureNaturalPlaybackFinish(): void {
    const api = this.link.api;
    if (!api || this.link.isLooping) return;
    const beat = internalsOf(api)._currentBeat?.beat ?? null;
    if (beat) {
      this.capturedFinishBeat = beat;
      this.lastActivePlaybackBeat = beat;
    }
    const tick = api.tickPosition > 0 ? api.tickPosition : beat ? beatStartTick(beat, this.link.tickCache) : null;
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
    const api = this.link.api;
    const score = api?.score;
    if (!api || !score || score.masterBars.length === 0) return;
    const tickCache = this.link.tickCache;
    // The beat under the last reported position, in the pass of a repeat that was playing: a
    // repeated beat's own start is that of its first pass.
    const playing = this.lookupAtTick(endTick);
    const candidate =
      this.capturedFinishBeat ?? playing?.beat ?? hintBeat ?? this.lastActivePlaybackBeat ?? internalsOf(api)._currentBeat?.beat ?? null;
    const capturedTick = this.capturedFinishTick;
    const sessionMax = this.playbackSessionMaxTick;
    this.capturedFinishBeat = null;
    this.capturedFinishTick = null;
    this.playbackSessionMaxTick = null;
    this.playbackSessionActive = false;

    const candidateStart = candidate ? (candidate === playing?.beat ? playing.start : beatStartTick(candidate, tickCache)) : null;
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
    const atEnd = stopped && !this.link.isLooping && reached >= masterBarPlaybackStart(lastBar, tickCache);
    const defaultHead = defaultPlaybackHeadTick(api);
    const playedOn = reached > defaultHead + BEAT_LOOKUP_TICK_TOLERANCE;
    let head: number | null | undefined = playedOn ? reached : candidateStart ?? endTick ?? this.lastNonZeroPlaybackTick ?? api.tickPosition ?? defaultHead;
    if (typeof head !== 'number' || !Number.isFinite(head)) return;
    if (candidateStart !== null) head = candidateStart;
    else {
      const under = this.beatAtTick(head);
      const start = under ? beatStartTick(under, tickCache) : null;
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

  // ---- mirrors and usage

  /** A floating window shows the main window's head. */
  applyMirror(mirror: TransportMirror): void {
    this.isPlaying = mirror.isPlaying;
    this.timeSignature = mirror.timeSignature;
    this.currentBar = mirror.currentBar;
    this.currentBeat = mirror.currentBeat;
  }

  /** A floating bars view shows the main window's bar count, bar and playing state. */
  applyBarsMirror(mirror: { totalBars: number; currentBar: number; isPlaying: boolean }): void {
    this.totalBarsCount = mirror.totalBars;
    this.currentBar = mirror.currentBar;
    this.isPlaying = mirror.isPlaying;
  }

  trackTabPlayed(): void {
    if (!this.link.mayTrackUsage()) return;
    const name = this.analyticsFileNameResolver?.() ?? '';
    const dot = name.lastIndexOf('.');
    const extension = dot >= 0 && dot < name.length - 1 ? name.slice(dot + 1).toLowerCase() : '';
    trackUsageEvent('tab_played', { track_count: this.link.score?.tracks.length ?? 0, file_format: extension || 'unknown' });
  }
}
