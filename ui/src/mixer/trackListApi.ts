// What the track list needs of alphaTab's API object; the score view hands over the real one.
import type { Settings, model } from '@coderline/alphatab';

export type Score = model.Score;
export type Track = model.Track;

export interface TrackListApi {
  readonly score: Score | null;
  /** The tracks alphaTab currently renders. */
  readonly tracks: Track[];
  readonly settings: Settings;
  readonly playerState: number;
  tickPosition: number;
  renderTracks(tracks: Track[]): void;
  changeTrackMute(tracks: Track[], mute: boolean): void;
  changeTrackSolo(tracks: Track[], solo: boolean): void;
  changeTrackVolume(tracks: Track[], volume: number): void;
  changeTrackBalance?(tracks: Track[], balance: number): void;
  load(score: Score, trackIndexes?: number[]): boolean;
  /** alphaTab answers whether playback could start; callers do not read it. */
  play(): unknown;
  pause(): void;
  stop(): void;
  updateSyncPoints(): void;
  loadMidiForScore(): void;
}

export const PLAYER_PLAYING = 1;
