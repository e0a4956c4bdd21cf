import { beforeAll, describe, expect, it } from 'vitest';
import { useRealLocales } from '../app/i18n/testLocales';
import {
  MAX_METRONOME_VOLUME_DB,
  MIN_VOLUME_GAIN,
  dbToGain,
  dbToTrackVolume,
  formatVolumeLabel,
  formatVolumePercent,
  gainToDb,
  trackVolumeToDb,
} from './volumeMapping';

beforeAll(() => useRealLocales('en'));

describe('decibels to gain', () => {
  it.each([
    { db: 0, maxDb: undefined, gain: 1 },
    { db: -6, maxDb: undefined, gain: 10 ** (-6 / 20) },
    { db: 12, maxDb: undefined, gain: 10 ** (6 / 20) },
    { db: 12, maxDb: MAX_METRONOME_VOLUME_DB, gain: 10 ** (10 / 20) },
    { db: -100, maxDb: undefined, gain: MIN_VOLUME_GAIN },
    { db: Number.NaN, maxDb: undefined, gain: MIN_VOLUME_GAIN },
  ])('$db dB (top $maxDb) is gain $gain', ({ db, maxDb, gain }) => {
    expect(dbToGain(db, maxDb)).toBeCloseTo(gain, 9);
  });
});

describe('gain to decibels', () => {
  it.each([
    { gain: 1, maxDb: undefined, db: 0 },
    { gain: 0.5, maxDb: undefined, db: 20 * Math.log10(0.5) },
    { gain: 0, maxDb: undefined, db: -48 },
    { gain: -1, maxDb: undefined, db: -48 },
    { gain: Number.POSITIVE_INFINITY, maxDb: undefined, db: -48 },
    { gain: Number.NaN, maxDb: undefined, db: -48 },
    { gain: 4, maxDb: undefined, db: 6 },
    { gain: 3, maxDb: MAX_METRONOME_VOLUME_DB, db: 20 * Math.log10(3) },
    { gain: 4, maxDb: MAX_METRONOME_VOLUME_DB, db: 10 },
  ])('gain $gain (top $maxDb) is $db dB', ({ gain, maxDb, db }) => {
    expect(gainToDb(gain, maxDb)).toBeCloseTo(db, 9);
  });

  it('every whole decibel of the track slider survives the way to a track volume and back', () => {
    for (let db = -48; db <= 6; db += 1) expect(trackVolumeToDb(dbToTrackVolume(db))).toBe(db);
    expect(dbToTrackVolume(0)).toBe(16);
  });
});

describe('volume texts', () => {
  it.each([
    { gain: 1, label: 'Volume: 0 dBl', percent: '100%' },
    { gain: 0.5, label: 'Volume: -6 dBl', percent: '50%' },
    { gain: 2, label: 'Volume: +6 dBl', percent: '200%' },
    { gain: 0.99, label: 'Volume: 0 dBl', percent: '99%' },
    { gain: 0, label: 'Volume: -48 dBl', percent: '0%' },
    { gain: 10, label: 'Volume: +6 dBl', percent: '200%' },
  ])('gain $gain reads "$label" and $percent', ({ gain, label, percent }) => {
    expect(formatVolumeLabel(gain)).toBe(label);
    expect(formatVolumePercent(gain)).toBe(percent);
  });
});
