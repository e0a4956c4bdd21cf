// What the player bar hands over of itself: the snapshots a floating window mirrors, and the
// fields one "player" undo entry keeps.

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

export const sameUndoSnapshot = (a: PlayerUndoSnapshot, b: PlayerUndoSnapshot) =>
  (Object.keys(a) as (keyof PlayerUndoSnapshot)[]).every((k) => Object.is(a[k], b[k]));
