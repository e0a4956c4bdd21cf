import { makeAutoObservable } from 'mobx';

/** The playback markers of the score and the track that plays. */
export class PlaybackSyncStore {
  markerTick: number | null = null;

  constructor(
    readonly editor: unknown,
    readonly trackList: unknown,
  ) {
    makeAutoObservable(this, { editor: false, trackList: false }, { autoBind: true });
  }

  resetMarkers(): void {
    this.markerTick = null;
  }
}
