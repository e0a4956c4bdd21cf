// What the score view does with alphaTab's playing/not-playing report: park the head on the last
// played beat when playback ends or pauses, then take the new state, then finish a stop's rewind.
import type { model } from '@coderline/alphatab';
import { isEnginePlaybackActive } from './engine/engineFlags';
import { transportPause } from './engine/transportBridge';
import type { PlayerBarStore } from './PlayerBarStore';

export interface PlayerStateReport {
  playing: boolean;
  stopped: boolean;
  /** The beat the instrument panels mark as playing. */
  hintBeat: model.Beat | null;
  /** A tab's view state waiting to be restored places the head itself. */
  viewStateRestorePending: boolean;
}

type ReportedStore = Pick<
  PlayerBarStore,
  | 'api'
  | 'isPlaying'
  | 'lastPlaybackTick'
  | 'consumeSuppressPlaybackHeadPreserve'
  | 'applyPlaybackHeadAfterEnd'
  | 'setPlaying'
  | 'finishStopRewindToBeginning'
>;

/** Returns whether the head was moved (parked or rewound), so the edit cursor can follow it. */
export function reportPlayerState(store: ReportedStore, report: PlayerStateReport): boolean {
  const wasPlaying = store.isPlaying;
  const ended = wasPlaying && !report.playing;
  if (ended && isEnginePlaybackActive()) void transportPause();
  const endTick = store.lastPlaybackTick ?? store.api?.tickPosition ?? null;
  const preserve = ended && !store.consumeSuppressPlaybackHeadPreserve() && !report.viewStateRestorePending;
  if (preserve) store.applyPlaybackHeadAfterEnd(endTick, report.stopped, report.hintBeat);
  store.setPlaying(report.playing);
  const rewound = !report.playing && store.finishStopRewindToBeginning();
  return preserve || rewound;
}
