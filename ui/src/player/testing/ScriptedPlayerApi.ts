// An alphaTab-like API over a real score and alphaTab's own tick cache. The test plays the
// part of alphaTab's player: it moves the tick, changes the state and fires the events.
import type { synth } from '@coderline/alphatab';
import type { PlayerApi, PlayerEvent } from '../playerApi';
import type { LoadedScore } from './scores';

class Emitter<T> implements PlayerEvent<T> {
  private handlers = new Set<(value: T) => void>();
  on(handler: (value: T) => void): () => void {
    this.handlers.add(handler);
    return () => this.handlers.delete(handler);
  }
  emit(value: T): void {
    for (const h of [...this.handlers]) h(value);
  }
  get count(): number {
    return this.handlers.size;
  }
}

export class ScriptedPlayerApi implements PlayerApi {
  score;
  tickCache;
  settings;
  tickPosition = 0;
  playerState = 0 as synth.PlayerState;
  playbackRange: synth.PlaybackRange | null = null;
  isLooping = false;
  playbackSpeed = 1;
  masterVolume = 1;
  metronomeVolume = 1;
  countInVolume = 1;
  readonly calls: string[] = [];
  readonly cursorTicks: number[] = [];
  readonly playbackRangeChanged = new Emitter<{ playbackRange: synth.PlaybackRange | null }>();
  readonly playerPositionChanged = new Emitter<{ currentTick: number }>();
  readonly playerStateChanged = new Emitter<{ state: synth.PlayerState; stopped?: boolean }>();

  constructor(loaded: LoadedScore) {
    this.score = loaded.score;
    this.tickCache = loaded.tickCache;
    this.settings = loaded.settings;
  }

  get endTick(): number {
    const bars = this.score.masterBars;
    const last = bars[bars.length - 1];
    return last ? this.tickCache.getMasterBarStart(last) + last.calculateDuration() : 0;
  }

  play(): boolean {
    this.calls.push('play');
    this.playerState = 1 as synth.PlayerState;
    return true;
  }

  playPause(): void {
    this.calls.push('playPause');
    this.playerState = (this.playerState ? 0 : 1) as synth.PlayerState;
  }

  stop(): void {
    this.calls.push('stop');
    this.playerState = 0 as synth.PlayerState;
  }

  loadMidiForScore(): void {
    this.calls.push('loadMidiForScore');
  }

  render(): void {
    this.calls.push('render');
  }

  _cursorUpdateTick(tick: number): void {
    this.cursorTicks.push(tick);
  }
}
