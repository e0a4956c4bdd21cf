// The beats of a track's first staff, bar after bar, as the instrument panels' tests read them.
import type * as alphaTab from '@coderline/alphatab';

export function beatsOf(score: alphaTab.model.Score, track = 0): alphaTab.model.Beat[] {
  return score.tracks[track].staves[0].bars.flatMap((bar) => bar.voices[0].beats);
}
