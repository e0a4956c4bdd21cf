// The loop and the playback range of the player bar, in whole master bars, with the drag over the
// bars view that picks a range or a bar to seek to. alphaTab, its highlight and the engine follow.
import { makeAutoObservable } from 'mobx';
import * as alphaTab from '@coderline/alphatab';
import { markAhaSignal, trackUsageEvent } from '../../app/analytics/usageAnalytics';
import { isEnginePlaybackActive } from '../engine/engineFlags';
import { transportSetLoopRange } from '../engine/transportBridge';
import type { PlayerApi } from '../playerApi';
import type { PlayerLink } from '../playerLink';
import { masterBarPlaybackStart } from '../scoreQueries';
import { alignPlaybackRangeToMasterBars, clearLoopRangeHighlight, drawLoopRangeHighlight, masterBarPlaybackSpan, type TickRange } from './playbackRange';

export type LoopDragResult =
  | { action: 'range'; rangeStartBar: number; rangeEndBar: number; sourceTrackIndex: number | null }
  | { action: 'seek'; bar: number; sourceTrackIndex: number | null };

export type LoopUndoFields = Pick<LoopRangeStore, 'isLooping' | 'playbackRangeStartTick' | 'playbackRangeEndTick' | 'loopSelectionAnchorBar'>;

/** What the loop reads of the bar beyond the player: how many bars the score has. */
export interface LoopLink extends PlayerLink {
  readonly totalBars: number;
}

export function newPlaybackRange(range: TickRange): alphaTab.synth.PlaybackRange {
  const r = new alphaTab.synth.PlaybackRange();
  r.startTick = range.startTick;
  r.endTick = range.endTick;
  return r;
}

export class LoopRangeStore {
  isLooping = false;
  playbackRangeStartTick: number | null = null;
  playbackRangeEndTick: number | null = null;
  loopSelectionAnchorBar: number | null = null;
  loopDragActive = false;
  loopDragStartBar = 1;
  loopDragHoverBar = 1;
  loopDragLeftStartBar = false;
  loopDragSourceTrackIndex: number | null = null;
  /** A floating window's copy of the main window's range, by bar. */
  mirroredPlaybackRangeBars = new Set<number>();
  private playbackRangeOff: (() => void) | null = null;

  constructor(private readonly link: LoopLink) {
    makeAutoObservable<LoopRangeStore, 'link' | 'playbackRangeOff'>(this, { link: false, playbackRangeOff: false }, { autoBind: true });
  }

  /** Takes the attached player's range and follows its changes. */
  follow(api: PlayerApi): void {
    this.playbackRangeOff?.();
    this.syncPlaybackRangeFromApi();
    this.playbackRangeOff = api.playbackRangeChanged?.on((e) => this.applyPlaybackRange(e.playbackRange)) ?? null;
  }

  /** The player went: its range with it; the loop switch stays. */
  detach(): void {
    this.playbackRangeOff?.();
    this.playbackRangeOff = null;
    this.playbackRangeStartTick = null;
    this.playbackRangeEndTick = null;
    this.loopSelectionAnchorBar = null;
    this.resetLoopDragState();
  }

  toggleLoop(): void {
    const api = this.link.api;
    if (this.link.sendsRemote) {
      this.link.dispatchRemoteAction('toggleLoop');
      return;
    }
    const on = !this.isLooping;
    this.link.recordChange(() => {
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
    if (on && this.link.mayTrackUsage()) {
      trackUsageEvent('loop_enabled');
      markAhaSignal('loop');
    }
  }

  applyLoopDefault(on: boolean): void {
    this.isLooping = on;
    const api = this.link.api;
    if (!api) return;
    api.isLooping = on;
    if (on) this.syncTabsLoopRangeHighlight();
  }

  setPlaybackRangeFromBarRange(barA: number, barB: number): void {
    const api = this.link.api;
    const bars = api?.score?.masterBars ?? [];
    if (!api || bars.length === 0) return;
    const clampBar = (b: number) => Math.min(bars.length, Math.max(1, Math.floor(Number.isFinite(b) ? b : 1)));
    const [first, last] = [clampBar(barA), clampBar(barB)].sort((a, b) => a - b);
    const startTick = masterBarPlaybackStart(bars[first - 1], this.link.tickCache);
    const lastBar = bars[last - 1];
    const endTick = masterBarPlaybackStart(lastBar, this.link.tickCache) + lastBar.calculateDuration();
    if (!(endTick > startTick)) return;
    this.link.recordChange(() => {
      api.playbackRange = newPlaybackRange({ startTick, endTick });
      this.isLooping = true;
      api.isLooping = true;
      this.syncPlaybackRangeFromApi();
      this.syncTabsLoopRangeHighlight();
    });
  }

  clearPlaybackRangeAndLoop(): void {
    const api = this.link.api;
    this.link.recordChange(() => {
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
    this.link.recordChange(() => {
      const count = this.link.totalBars;
      if (count === 0) {
        this.loopSelectionAnchorBar = null;
        return;
      }
      const b = Math.floor(bar);
      if (b >= 1 && b <= count) this.loopSelectionAnchorBar = b;
    });
  }

  beginLoopDrag(startBar: number, sourceTrackIndex: number | null = null): void {
    if (this.link.sendsRemote) {
      this.link.dispatchRemoteAction('beginLoopDrag', { startBar, sourceTrackIndex });
      return;
    }
    this.loopDragActive = true;
    this.loopDragStartBar = startBar;
    this.loopDragHoverBar = startBar;
    this.loopDragLeftStartBar = false;
    this.loopDragSourceTrackIndex = sourceTrackIndex;
  }

  updateLoopDragHover(bar: number | null): void {
    if (this.link.sendsRemote) {
      if (bar !== null) this.link.dispatchRemoteAction('updateLoopDragHover', { barNumber: bar });
      return;
    }
    if (!this.loopDragActive || bar === null) return;
    if (bar !== this.loopDragStartBar) this.loopDragLeftStartBar = true;
    this.loopDragHoverBar = bar;
  }

  finishLoopDrag(): LoopDragResult | null {
    if (this.link.sendsRemote) {
      this.link.dispatchRemoteAction('finishLoopDrag');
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
    const api = this.link.api;
    if (!api) return this.mirroredPlaybackRangeBars.has(bar);
    const range = this.validRange();
    const score = api.score;
    if (!range || !score || bar < 1 || bar > score.masterBars.length) return false;
    const span = masterBarPlaybackSpan(score, this.link.tickCache, bar - 1, api.endTick);
    return span.startTick < range.endTick && span.endTick > range.startTick;
  }

  private validRange(): TickRange | null {
    const start = this.playbackRangeStartTick;
    const end = this.playbackRangeEndTick;
    if (start === null || end === null || !Number.isFinite(start) || !Number.isFinite(end) || end <= start) return null;
    return { startTick: start, endTick: end };
  }

  syncPlaybackRangeFromApi(): void {
    this.applyPlaybackRange(this.link.api?.playbackRange ?? null);
  }

  applyPlaybackRange(range: { startTick: number; endTick: number } | null | undefined): void {
    const api = this.link.api;
    if (!range || !Number.isFinite(range.startTick) || !Number.isFinite(range.endTick)) {
      this.playbackRangeStartTick = null;
      this.playbackRangeEndTick = null;
      if (this.isLooping) {
        this.isLooping = false;
        if (api) api.isLooping = false;
        this.loopSelectionAnchorBar = null;
      }
      this.pushEngineLoopRange();
      return;
    }
    const given = { startTick: range.startTick, endTick: range.endTick };
    const aligned = alignPlaybackRangeToMasterBars(this.link.score, this.link.tickCache, given);
    this.playbackRangeStartTick = aligned.startTick;
    this.playbackRangeEndTick = aligned.endTick;
    const current = api?.playbackRange;
    if (api && (!current || current.startTick !== aligned.startTick || current.endTick !== aligned.endTick)) {
      api.playbackRange = newPlaybackRange(aligned);
    }
    if (aligned.startTick !== given.startTick || aligned.endTick !== given.endTick) this.syncTabsLoopRangeHighlight();
    this.pushEngineLoopRange();
  }

  syncTabsLoopRangeHighlight(): void {
    const range = this.validRange();
    const api = this.link.api;
    if (api && this.isLooping && range) drawLoopRangeHighlight(api, range);
  }

  pushEngineLoopRange(): void {
    if (!isEnginePlaybackActive()) return;
    const enabled = this.isLooping && this.playbackRangeStartTick !== null && this.playbackRangeEndTick !== null;
    const start = this.playbackRangeStartTick ?? 0;
    const end = this.playbackRangeEndTick ?? 0;
    void transportSetLoopRange(start, end, enabled).then((ok) => (ok ? true : transportSetLoopRange(start, end, enabled)));
  }

  undoFields(): LoopUndoFields {
    return {
      isLooping: this.isLooping,
      playbackRangeStartTick: this.playbackRangeStartTick,
      playbackRangeEndTick: this.playbackRangeEndTick,
      loopSelectionAnchorBar: this.loopSelectionAnchorBar,
    };
  }

  applyUndoFields(fields: LoopUndoFields): void {
    Object.assign(this, fields);
  }

  /** Hands the range and the loop switch the fields hold to the player and the engine. */
  passRangeToApi(): void {
    const api = this.link.api;
    if (!api) return;
    const { playbackRangeStartTick: start, playbackRangeEndTick: end } = this;
    api.playbackRange = start === null || end === null ? null : newPlaybackRange({ startTick: start, endTick: end });
    api.isLooping = this.isLooping;
    const range = api.playbackRange;
    if (range) this.applyPlaybackRange(range);
    else {
      this.playbackRangeStartTick = null;
      this.playbackRangeEndTick = null;
      this.pushEngineLoopRange();
    }
  }

  /** A floating bars view draws the main window's range and drag. */
  applyMirror(mirror: {
    loopDragActive: boolean;
    loopDragStartBar: number;
    loopDragHoverBar: number;
    loopDragLeftStartBar: boolean;
    playbackRangeBars: number[];
  }): void {
    this.loopDragActive = mirror.loopDragActive;
    this.loopDragStartBar = mirror.loopDragStartBar;
    this.loopDragHoverBar = mirror.loopDragHoverBar;
    this.loopDragLeftStartBar = mirror.loopDragLeftStartBar;
    this.mirroredPlaybackRangeBars = new Set(mirror.playbackRangeBars);
  }
}
