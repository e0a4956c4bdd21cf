import { i18n } from '../../app/i18n/i18n';

// Volume sliders work in whole decibels with 0 dB at 70 % of the travel; gain = 10^(dB/20).
export const MIN_VOLUME_DB = -48;
export const MAX_VOLUME_DB = 6;
export const MAX_METRONOME_VOLUME_DB = 10;
export const VOLUME_SLIDER_PIVOT = 0.7;
const MIN_GAIN = 10 ** (MIN_VOLUME_DB / 20);

export function dbToGain(db: number, maxDb = MAX_VOLUME_DB): number {
  const limited = Math.min(maxDb, Math.max(MIN_VOLUME_DB, Number.isFinite(db) ? db : MIN_VOLUME_DB));
  return 10 ** (limited / 20);
}

export function gainToDb(gain: number, maxDb = MAX_VOLUME_DB): number {
  const g = Number.isFinite(gain) && gain > 0 ? gain : MIN_GAIN;
  return 20 * Math.log10(Math.min(10 ** (maxDb / 20), Math.max(MIN_GAIN, g)));
}

/** The number part of a volume tooltip: +6, 0, -12. */
export function volumeLabelNumber(gain: number, maxDb = MAX_VOLUME_DB): string {
  const d = Math.round(gainToDb(gain, maxDb)) || 0;
  return d > 0 ? `+${d}` : String(d);
}

export function formatVolumeLabel(gain: number, maxDb = MAX_VOLUME_DB): string {
  return `${i18n.t('audio.volumeLabel', 'Volume')}: ${volumeLabelNumber(gain, maxDb)} dBl`;
}
