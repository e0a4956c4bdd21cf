import { makeAutoObservable, observable } from 'mobx';
import type { midi, model } from '@coderline/alphatab';

/** What the markers read of alphaTab's API: the score and its tick cache. */
export interface PlaybackSyncApi {
  readonly score: model.Score | null;
  readonly tickCache: midi.MidiTickLookup | null;
}

/** The playback markers of the score and the track that plays. */
export class PlaybackSyncStore {
  markerTick: number | null = null;
  /** The beat the instrument panels mark as playing. */
  playbackBeat: model.Beat | null = null;
  /** The beat whose notes the instrument panels show as sounding. */
  activeBeat: model.Beat | null = null;
  api: PlaybackSyncApi | null = null;

  constructor(
    readonly editor: unknown,
    readonly trackList: unknown,
  ) {
    makeAutoObservable(
      this,
      { editor: false, trackList: false, api: false, playbackBeat: observable.ref, activeBeat: observable.ref },
      { autoBind: true },
    );
  }

  attachApi(api: PlaybackSyncApi): void {
    this.api = api;
  }

  detachApi(api?: PlaybackSyncApi): void {
    if (api !== undefined && api !== this.api) return;
    this.api = null;
    this.resetMarkers();
  }

  resetMarkers(): void {
    this.markerTick = null;
    this.playbackBeat = null;
    this.activeBeat = null;
  }

  /** The engine's position: the beat at the tick over all tracks becomes the playing beat. */
  setPlaybackBeatFromEngineTick(tick: number): void {
    if (!Number.isFinite(tick)) return;
    this.markerTick = tick;
    const score = this.api?.score;
    const cache = this.api?.tickCache;
    if (!score || !cache) return;
    let beat: model.Beat | null = null;
    try {
      beat = cache.findBeat(new Set(score.tracks.map((t) => t.index)), tick)?.beat ?? null;
    } catch {
      return;
    }
    if (!beat || beat === this.playbackBeat) return;
    this.playbackBeat = beat;
    this.activeBeat = beat;
  }
}
