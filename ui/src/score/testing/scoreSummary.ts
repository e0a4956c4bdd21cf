import * as alphaTab from '@coderline/alphatab';
import { readdirSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';

// A plain picture of what a file must keep: tracks, bars with repeats and time signatures, and every
// note with its pitch or drum sound, tie and bend.
export function summarizeScore(score: alphaTab.model.Score) {
  return {
    masterBars: score.masterBars.map((m) => ({
      repeatStart: m.isRepeatStart,
      repeatCount: m.repeatCount,
      time: `${m.timeSignatureNumerator}/${m.timeSignatureDenominator}`,
    })),
    tracks: score.tracks.map((track) => ({
      name: track.name,
      percussion: track.isPercussion,
      bars: track.staves[0].bars.map((bar) =>
        bar.voices[0].beats.map((beat) => ({
          duration: beat.duration,
          tuplet: beat.hasTuplet ? `${beat.tupletNumerator}:${beat.tupletDenominator}` : '',
          rest: beat.isRest,
          notes: beat.notes.map((note) => ({
            value: track.isPercussion ? note.percussionArticulation : `${note.fret}/${note.string}`,
            tied: note.isTieDestination,
            bend: note.hasBend ? note.bendPoints!.map((p) => `${p.offset}:${p.value}`).join(' ') : '',
          })),
        })),
      ),
    })),
  };
}

// Counts that every importer must keep through our Guitar Pro 7 export.
export function countScore(score: alphaTab.model.Score) {
  let notes = 0;
  for (const track of score.tracks)
    for (const staff of track.staves)
      for (const bar of staff.bars) for (const voice of bar.voices) for (const beat of voice.beats) notes += beat.notes.length;
  return { tracks: score.tracks.length, masterBars: score.masterBars.length, notes };
}

// Tests run from ui/, beside which the worktree sits next to the shared test data.
export const SCORES_DIR = resolve(process.cwd(), '../../shared/testdata/scores');

export function scoreFilesIn(folder: string): string[] {
  const root = join(SCORES_DIR, folder);
  return readdirSync(root)
    .map((name) => join(root, name))
    .filter((path) => statSync(path).isFile())
    .sort();
}
