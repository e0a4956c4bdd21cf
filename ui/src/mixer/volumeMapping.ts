// Decibels, linear gain and their texts, shared by every volume slider of the player and mixer.
import { i18n } from '../app/i18n/i18n';

export const MIN_VOLUME_DB = -48;
export const MAX_VOLUME_DB = 6;
export const MAX_METRONOME_VOLUME_DB = 10;
/** 0 dB sits at this fraction of a volume slider's travel. */
export const VOLUME_SLIDER_PIVOT = 0.7;
export const MIN_VOLUME_GAIN = 10 ** (MIN_VOLUME_DB / 20);

const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));

export function dbToGain(db: number, maxDb: number = MAX_VOLUME_DB): number {
  const limited = Number.isFinite(db) ? clamp(db, MIN_VOLUME_DB, maxDb) : MIN_VOLUME_DB;
  return 10 ** (limited / 20);
}

/** Silence, negative and non-finite gains read as the bottom of the scale. */
function limitedGain(gain: number, maxDb: number): number {
  const g = Number.isFinite(gain) && gain > 0 ? gain : MIN_VOLUME_GAIN;
  return clamp(g, MIN_VOLUME_GAIN, 10 ** (maxDb / 20));
}

export function gainToDb(gain: number, maxDb: number = MAX_VOLUME_DB): number {
  return 20 * Math.log10(limitedGain(gain, maxDb));
}

export function formatVolumeLabel(gain: number, maxDb: number = MAX_VOLUME_DB): string {
  // Rounding can give -0, which must read as a plain 0.
  const db = Math.round(gainToDb(gain, maxDb)) || 0;
  const number = db > 0 ? `+${db}` : String(db);
  return `${i18n.t('audio.volumeLabel', { defaultValue: 'Volume' })}: ${number} dBl`;
}

export function formatVolumePercent(gain: number, maxDb: number = MAX_VOLUME_DB): string {
  return `${Math.round(limitedGain(gain, maxDb) * 100)}%`;
}

/** A track's volume (0..16, 16 unity) as the whole decibels its slider shows. */
export function trackVolumeToDb(volume: number): number {
  return Math.round(gainToDb(volume / 16));
}

/** A track slider's decibels as the track volume (0..16) the track list stores. */
export function dbToTrackVolume(db: number): number {
  return dbToGain(db) * 16;
}
