import { makeAutoObservable } from 'mobx';

export interface DisplayLevels {
  tracks: Record<string, number>;
  liveInput: number;
}

/** The meter levels the mixer shows, as the transport follower last set them. */
export class MixerMeterStore {
  levels: DisplayLevels = { tracks: {}, liveInput: 0 };

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  getDisplayLevelsSnapshot(): DisplayLevels {
    return { tracks: { ...this.levels.tracks }, liveInput: this.levels.liveInput };
  }

  applyDisplayLevels(levels: DisplayLevels): void {
    this.levels = { tracks: { ...levels.tracks }, liveInput: levels.liveInput };
  }
}
