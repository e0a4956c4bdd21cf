// Test support: real scores from the shared test data, loaded with alphaTab's own importer.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { Settings, importer, type model } from '@coderline/alphatab';

const scoresFolder = resolve(__dirname, '../../../../../shared/testdata/scores');

export function loadTestScore(relativePath: string): model.Score {
  const bytes = new Uint8Array(readFileSync(resolve(scoresFolder, relativePath)));
  return importer.ScoreLoader.loadScoreFromBytes(bytes, new Settings());
}
