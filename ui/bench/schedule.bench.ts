// @vitest-environment node
// Schedules for every track of a full song, as the engine playback start builds them.
// Target: under 60 ms for all 11 tracks of full-song.gp5 from one shared MIDI generation.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { bench, describe } from 'vitest';
import { importer, Settings } from '@coderline/alphatab';
import { buildTrackMidiSchedule, buildTrackMidiSchedules } from '../src/player/schedule/buildTrackMidiSchedule';

const songPath = resolve(dirname(fileURLToPath(import.meta.url)), '../../../shared/testdata/scores/audio/full-song.gp5');
const settings = new Settings();
// Without the shared test data there is nothing to time; the bench is skipped rather than failed.
const score = existsSync(songPath) ? importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(readFileSync(songPath)), settings) : null;
const requests = score ? score.tracks.map((_, trackIndex) => ({ trackIndex, includePitchBends: true })) : [];
// The playback start runs warm code; the first rounds measure the JIT instead.
const options = { warmupIterations: 10, iterations: 30 };

describe.skipIf(!score)(`schedules of all ${requests.length} tracks of full-song.gp5 (target < 60 ms)`, () => {
  bench('one shared generation', () => {
    buildTrackMidiSchedules(score!, settings, requests);
  }, options);
  bench('one generation per track', () => {
    for (const r of requests) buildTrackMidiSchedule(score!, settings, r.trackIndex, false, true);
  }, options);
});
