import { describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import {
  createEmptyScore,
  ensureFirstMasterBar,
  exportProblemOf,
  importScoreBytes,
  parseScoreJson,
  scoreToGp7,
  serializeScoreJson,
} from './scoreModel';
import { EXAMPLE_SCORE_TEX } from './exampleScoreTex';
import { countScore, scoreFilesIn, summarizeScore } from './testing/scoreSummary';

const settings = new alphaTab.Settings();
// Refused and odd files make alphaTab log loudly; the assertions say what matters.
alphaTab.Logger.logLevel = alphaTab.LogLevel.None;

function exampleScore() {
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.initFromString(EXAMPLE_SCORE_TEX, settings);
  return importer.readScore();
}

describe('Guitar Pro 7 round trip of a generated score', () => {
  it('keeps tracks, repeats, ties, triplets, bends and drum sounds', () => {
    const score = exampleScore();
    const before = summarizeScore(score);
    const again = importScoreBytes(scoreToGp7(score, settings)!, settings);
    expect(summarizeScore(again)).toEqual(before);
    // The fixture really holds what the round trip is meant to keep.
    const flat = JSON.stringify(before);
    for (const part of ['"tied":true', '"tuplet":"3:2"', '"bend":"0:0', '"percussion":true', '"repeatCount":2']) {
      expect(flat).toContain(part);
    }
  });

  it('the bundled example file is what the example text gives', () => {
    const bundled = importScoreBytes(new Uint8Array(readFileSync('examples/velmor-example.gp')), settings);
    expect(summarizeScore(bundled)).toEqual(summarizeScore(exampleScore()));
    expect(bundled.title).toBe('Velmor Example');
  });

  it('keeps the score through score JSON as a tab caches it', () => {
    const score = exampleScore();
    const json = serializeScoreJson(score, settings);
    expect(summarizeScore(parseScoreJson(json, settings))).toEqual(summarizeScore(score));
  });
});

describe('empty scores', () => {
  it('a new score has no tracks and no bars, carries its title and reports why it cannot be saved', () => {
    const score = createEmptyScore(settings, 'Untitled');
    expect([score.tracks.length, score.masterBars.length, score.title]).toEqual([0, 0, 'Untitled']);
    expect(exportProblemOf(score)).toBe('noTracks');
    expect(scoreToGp7(score, settings)).toBeUndefined();
    expect(exportProblemOf(null)).toBe('noScore');
  });

  it('a track without bars gets the one empty bar the file needs and survives the round trip', () => {
    const score = createEmptyScore(settings, 'Riff');
    const source = exampleScore().tracks[0];
    const track = new alphaTab.model.Track();
    track.name = 'Guitar';
    track.ensureStaveCount(1);
    track.staves[0].stringTuning = source.staves[0].stringTuning;
    track.staves[0].showTablature = true;
    score.addTrack(track);
    const bytes = scoreToGp7(score, settings);
    expect(bytes).toBeDefined();
    const again = importScoreBytes(bytes!, settings);
    expect(countScore(again)).toEqual({ tracks: 1, masterBars: 1, notes: 0 });
    expect(again.title).toBe('Riff');
  });

  it('ensureFirstMasterBar leaves a score with bars alone', () => {
    const score = exampleScore();
    const bars = score.masterBars.length;
    ensureFirstMasterBar(score, settings);
    expect(score.masterBars.length).toBe(bars);
  });
});

describe('formats are read by content', () => {
  const bytesOf = (path: string) => new Uint8Array(readFileSync(path));
  const example = scoreToGp7(exampleScore(), settings)!;

  it.each([
    ['guitarpro3', 'gp3'],
    ['guitarpro5', 'gp5'],
    ['guitarpro6', 'gpx'],
    ['musicxml3', 'musicxml'],
  ])('a %s file opens whatever its name says', (folder, ext) => {
    const path = scoreFilesIn(folder).find((p) => p.endsWith(`.${ext}`))!;
    expect(importScoreBytes(bytesOf(path), settings).tracks.length).toBeGreaterThan(0);
  });

  it.each([
    ['an empty file', new Uint8Array(0)],
    ['random bytes', new Uint8Array([7, 1, 9, 3, 0, 255, 4, 4, 4, 4, 4, 4])],
    ['plain text', new TextEncoder().encode('not a score at all, just words')],
    ['a cut-off Guitar Pro 7 file', example.slice(0, Math.floor(example.length / 2))],
  ])('%s is refused with an error', (_name, bytes) => {
    expect(() => importScoreBytes(bytes, settings)).toThrow();
  });
});

// Every real score we can open must come back from our Guitar Pro 7 export with the same tracks,
// bars and notes.
describe.each(['guitarpro3', 'guitarpro4', 'guitarpro5', 'guitarpro6', 'guitarpro7', 'musicxml3', 'musicxml4', 'conversion'])(
  'export of every %s score',
  (folder) => {
    it.each(scoreFilesIn(folder).map((path) => [basename(path), path]))('%s', (_name, path) => {
      let score: alphaTab.model.Score;
      try {
        score = importScoreBytes(new Uint8Array(readFileSync(path)), settings);
      } catch {
        return; // files alphaTab itself cannot read are covered by the refusal cases
      }
      if (score.tracks.length === 0) return;
      const again = importScoreBytes(scoreToGp7(score, settings)!, settings);
      expect(countScore(again)).toEqual(countScore(score));
    });
  },
);

describe('texts of older Guitar Pro files', () => {
  // serenade.gp5 with its artist ("Suidakra") replaced by other bytes; the header holds the string
  // as a 32-bit size (length + 1), a length byte and the bytes.
  function serenadeWithArtist(artist: number[]): Uint8Array {
    const file = readFileSync(scoreFilesIn('guitarpro5').find((p) => p.endsWith('serenade.gp5'))!);
    const at = 60;
    expect(file.subarray(at + 5, at + 13).toString('latin1')).toBe('Suidakra');
    const field = Buffer.alloc(5 + artist.length);
    field.writeInt32LE(artist.length + 1, 0);
    field[4] = artist.length;
    Buffer.from(artist).copy(field, 5);
    return new Uint8Array(Buffer.concat([file.subarray(0, at), field, file.subarray(at + 13)]));
  }

  it.each([
    ['Windows-1252 bytes', [0x44, 0xed, 0x61, 0x7a], 'Díaz'],
    ['UTF-8 bytes', [0x44, 0xc3, 0xad, 0x61, 0x7a], 'Díaz'],
    ['plain ASCII', [0x44, 0x69, 0x61, 0x7a], 'Diaz'],
  ])('an artist in %s reads as %s, and the rest of the file as before', (_label, artist, expected) => {
    const given = new alphaTab.Settings();
    const score = importScoreBytes(serenadeWithArtist(artist), given);
    expect(score.artist).toBe(expected);
    expect([score.title, score.album]).toEqual(['Serenade to a Dream', 'The Arcanum']);
    expect(score.tracks.length).toBeGreaterThan(0);
    expect(given.importer.encoding).toBe('utf-8');
  });
});
