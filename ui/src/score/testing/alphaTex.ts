// Scores for tests, read from alphaTex and finished the way the app finishes a score after an edit.
import * as alphaTab from '@coderline/alphatab';
import { finishScore } from '../scoreModel';

/** The score an alphaTex text describes, finished with `settings` (alphaTab's defaults unless given). */
export function tex(source: string, settings = new alphaTab.Settings()): alphaTab.model.Score {
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.initFromString(source, settings);
  const score = importer.readScore();
  finishScore(score, settings);
  return score;
}
