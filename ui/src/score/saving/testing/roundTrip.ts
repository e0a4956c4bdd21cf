import * as alphaTab from '@coderline/alphatab';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { setAlphaTabDefaults } from '../../alphaTabSettings';
import { finishScore, importScoreBytesWithEncoding, storedArchiveForImport } from '../../scoreModel';
import { exportScoreToGp7, type ScoreViewApi } from '../../scoreView';
import { SCORES_DIR } from '../../testing/scoreSummary';
import { diffDigests, digestScore, type Difference } from './scoreDigest';

type Score = alphaTab.model.Score;

/** Settings as the score view makes them (its importer and notation settings are what a read uses). */
export function pageSettings(): alphaTab.Settings {
  const settings = new alphaTab.Settings();
  setAlphaTabDefaults(settings, 'light');
  return settings;
}

// The extensions the open dialog offers, and MusicXML's compressed form, which alphaTab also reads.
const OPENED = /\.(gp|gp3|gp4|gp5|gpx|musicxml|mxml|xml|capx|mxl)$/i;

/** Every score file of the shared corpus, as paths relative to its folder, in a stable order. */
export function corpusFiles(): string[] {
  const below = (folder: string): string[] =>
    readdirSync(folder).flatMap((name) => {
      const path = join(folder, name);
      return statSync(path).isDirectory() ? below(path) : [path];
    });
  return below(SCORES_DIR)
    .filter((path) => OPENED.test(path))
    .map((path) => relative(SCORES_DIR, path))
    .sort();
}

/** A score file read as a tab reads it: the stored form of an archive first, then the import itself. */
export async function openAsTheAppDoes(file: string, settings: alphaTab.Settings): Promise<Score> {
  const bytes = new Uint8Array(readFileSync(join(SCORES_DIR, file)));
  const stored = await storedArchiveForImport(bytes);
  let score: Score;
  try {
    score = importScoreBytesWithEncoding(stored ?? bytes, settings).score;
  } catch (error) {
    if (!stored) throw error;
    score = importScoreBytesWithEncoding(bytes, settings).score;
  }
  finishScore(score, settings);
  return score;
}

/** What File > Save writes for the score the view holds. */
export function saveAsTheAppDoes(score: Score, settings: alphaTab.Settings): Uint8Array {
  const bytes = exportScoreToGp7({ score, settings } as unknown as ScoreViewApi);
  if (!bytes) throw new Error('the save wrote nothing');
  return bytes;
}

/** The saved file as alphaTab's own Guitar Pro 7 reader reads it, and nothing of ours in between. */
export function readSavedFile(bytes: Uint8Array, settings: alphaTab.Settings): Score {
  const score = alphaTab.importer.ScoreLoader.loadScoreFromBytes(bytes, settings);
  finishScore(score, settings);
  return score;
}

export interface RoundTrip {
  before: Score;
  after: Score;
  differences: Difference[];
}

export async function roundTrip(file: string): Promise<RoundTrip | undefined> {
  const settings = pageSettings();
  let before: Score;
  try {
    before = await openAsTheAppDoes(file, settings);
  } catch {
    return undefined;
  }
  if (before.tracks.length === 0) return undefined;
  const digest = digestScore(before);
  const after = readSavedFile(saveAsTheAppDoes(before, settings), settings);
  // The save finishes the view's score again; what it held is what the first digest saw.
  return { before, after, differences: diffDigests(digest, digestScore(after)) };
}
