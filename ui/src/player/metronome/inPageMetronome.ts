// Clicks each beat while alphaTab's synthesizer plays; alphaTab's own metronome is kept silent
// so the clicks keep the page's sounds and volumes. While the engine plays, its metronome sounds.
import type { midi, model } from '@coderline/alphatab';
import { isEnginePlaybackActive } from '../engine/engineFlags';
import { isApiPlaying, type PlayerApi } from '../playerApi';
import { MetronomeClickPlayer } from './MetronomeClickPlayer';
import type { MetronomeSettingsSource } from './metronomeSettings';

export interface MetronomeBinding {
  ensureMidiFilter(): void;
  detach(): void;
}

export interface BeatPosition {
  masterBarIndex: number;
  beatInBar: number;
}

const allTracks = (score: model.Score) => new Set(score.tracks.map((t) => t.index));

/** The metric beat under the tick, with repeated bars placed where they are played. */
export function beatPositionAtTick(score: model.Score, tickCache: midi.MidiTickLookup | null, tick: number): BeatPosition | null {
  let bar: model.MasterBar | undefined;
  let barStart = 0;
  if (tickCache) {
    let found: midi.MidiTickLookupFindBeatResult | null = null;
    try {
      found = tickCache.findBeat(allTracks(score), tick);
    } catch {
      found = null;
    }
    if (!found) return null;
    bar = found.beat.voice.bar.masterBar;
    barStart = found.start - found.beat.playbackStart;
  } else {
    bar = [...score.masterBars].reverse().find((b) => b.start <= tick) ?? score.masterBars[0];
    barStart = bar?.start ?? 0;
  }
  if (!bar) return null;
  const numerator = Math.max(1, bar.timeSignatureNumerator || 4);
  const beatLength = Math.max(bar.calculateDuration(), 1) / numerator;
  const beatInBar = Math.min(numerator - 1, Math.floor(Math.max(0, tick - barStart) / beatLength));
  return { masterBarIndex: bar.index, beatInBar };
}

export function clickBeat(player: MetronomeClickPlayer, store: MetronomeSettingsSource, beatInBar: number): void {
  const gain = store.isCountInPlaybackPhase ? store.getMetronomeVolumeForBeat(beatInBar, 'countIn') : store.getMetronomeVolumeForBeat(beatInBar);
  player.play(store.metronomeSound, gain, store.metronomeAccentFirstBeat && beatInBar === 0);
}

export function attachInPageMetronome(api: PlayerApi, getStore: () => MetronomeSettingsSource): MetronomeBinding {
  api.metronomeVolume = 0;
  api.countInVolume = 0;
  const player = new MetronomeClickPlayer();
  void player.warmUp();
  let lastKey: string | null = null;
  let pausedAtTick: number | null = null;

  const offPosition = api.playerPositionChanged?.on((e) => {
    const store = getStore();
    // A Stop's rewind to the start is no beat reached: it is reported before the player says it stopped.
    if (store.isCountInPlaybackPhase || !store.isMetronomeActive || !store.isPlaying || store.isStopping || isEnginePlaybackActive()) return;
    if (!api.score) return;
    const position = beatPositionAtTick(api.score, api.tickCache, e.currentTick);
    if (!position) return;
    const key = `${position.masterBarIndex}:${position.beatInBar}`;
    if (key === lastKey) return;
    lastKey = key;
    clickBeat(player, store, position.beatInBar);
  });

  const offState = api.playerStateChanged?.on((e) => {
    if (!isApiPlaying(api)) {
      // After a stop the next start clicks its first beat, wherever that is.
      pausedAtTick = e?.stopped ? null : api.tickPosition;
      return;
    }
    // Resuming where playback paused must not click the current beat a second time.
    if (api.tickPosition !== pausedAtTick) lastKey = null;
    pausedAtTick = null;
    void player.warmUp();
  });

  return {
    ensureMidiFilter: () => {},
    detach: () => {
      offPosition?.();
      offState?.();
      player.dispose();
    },
  };
}
