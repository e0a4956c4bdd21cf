// Scores for the instrument panels' tests, read from alphaTex the way the app finishes a score.
import * as alphaTab from '@coderline/alphatab';
import { finishScore } from '../../score/scoreModel';

export function texScore(source: string): alphaTab.model.Score {
  const settings = new alphaTab.Settings();
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.initFromString(source, settings);
  const score = importer.readScore();
  finishScore(score, settings);
  return score;
}

export function beatsOf(score: alphaTab.model.Score, track = 0): alphaTab.model.Beat[] {
  return score.tracks[track].staves[0].bars.flatMap((bar) => bar.voices[0].beats);
}
