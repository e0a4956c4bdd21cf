import * as alphaTab from '@coderline/alphatab';
import { readFileSync } from 'node:fs';
import { EXAMPLE_SCORE_TEX } from '../exampleScoreTex';
import { scoreToGp7 } from '../scoreModel';
import { scoreFilesIn } from './scoreSummary';

// The instance's side that loading and saving touch, with alphaTab's real score model inside.
export class FakeScoreApi {
  settings = new alphaTab.Settings();
  score: alphaTab.model.Score | null = null;
  tracks: alphaTab.model.Track[] = [];
  tickPosition = 0;
  loads: Array<{ title: string; trackCount: number; positions: number[] }> = [];
  renders = 0;
  stops = 0;

  load(score: unknown, positions?: number[]): boolean {
    if (!(score instanceof alphaTab.model.Score)) throw new Error('the view only ever gets score objects');
    this.score = score;
    const picked = positions ?? [0];
    this.tracks = picked.map((i) => score.tracks[i]).filter(Boolean);
    this.loads.push({ title: score.title, trackCount: score.tracks.length, positions: [...picked] });
    return true;
  }
  render() {
    this.renders++;
  }
  renderTracks(tracks: alphaTab.model.Track[]) {
    this.tracks = tracks;
  }
  stop() {
    this.stops++;
  }
  updateSyncPoints() {}
}

export function exampleGp7Bytes(title = 'Velmor Example'): Uint8Array {
  const settings = new alphaTab.Settings();
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.initFromString(EXAMPLE_SCORE_TEX, settings);
  const score = importer.readScore();
  score.title = title;
  return scoreToGp7(score, settings)!;
}

export function realScoreBytes(folder: string, ext: string): Uint8Array {
  return new Uint8Array(readFileSync(scoreFilesIn(folder).find((p) => p.endsWith(`.${ext}`))!));
}

export const UNREADABLE_BYTES = new TextEncoder().encode('this is no score');
