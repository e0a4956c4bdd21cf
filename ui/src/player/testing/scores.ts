// Real scores for the player's tests: files of the shared test data, or short alphaTex texts,
// each finished with its MIDI generated so that the tick cache is alphaTab's own.
import * as alphaTab from '@coderline/alphatab';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const testData = resolve(__dirname, '../../../../../shared/testdata/scores');

export interface LoadedScore {
  score: alphaTab.model.Score;
  settings: alphaTab.Settings;
  tickCache: alphaTab.midi.MidiTickLookup;
  midi: alphaTab.midi.MidiFile;
}

export function generateMidi(score: alphaTab.model.Score, settings: alphaTab.Settings): Omit<LoadedScore, 'score' | 'settings'> {
  const midi = new alphaTab.midi.MidiFile();
  const generator = new alphaTab.midi.MidiFileGenerator(score, settings, new alphaTab.midi.AlphaSynthMidiFileHandler(midi));
  generator.generate();
  return { midi, tickCache: generator.tickLookup };
}

export function loadTestScore(relativePath: string): LoadedScore {
  const settings = new alphaTab.Settings();
  const bytes = new Uint8Array(readFileSync(resolve(testData, relativePath)));
  const score = alphaTab.importer.ScoreLoader.loadScoreFromBytes(bytes, settings);
  return { score, settings, ...generateMidi(score, settings) };
}

export function texScore(tex: string): LoadedScore {
  const settings = new alphaTab.Settings();
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.initFromString(tex, settings);
  const score = importer.readScore();
  return { score, settings, ...generateMidi(score, settings) };
}
