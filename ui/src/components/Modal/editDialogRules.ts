// The limits the editing dialogs put on every number before they report it.

export const BAR_TEMPO_MIN = 15;
export const BAR_TEMPO_MAX = 400;
export const BAR_SIZE_NUMERATOR_MAX = 64;
export const BAR_SIZE_DENOMINATORS = [1, 2, 4, 8, 16, 32] as const;
export const GRADUAL_BEATS_MAX = 16;

export function clampBarTempo(x: number): number {
  if (!Number.isFinite(x)) return BAR_TEMPO_MIN;
  return Math.min(BAR_TEMPO_MAX, Math.max(BAR_TEMPO_MIN, Math.round(x)));
}

export function clampBarSizeNumerator(x: number): number {
  if (!Number.isFinite(x)) return 4;
  return Math.min(BAR_SIZE_NUMERATOR_MAX, Math.max(1, Math.round(x)));
}

/** The allowed denominator nearest to the rounded value; of two equally near ones the smaller. */
export function nearestBarSizeDenominator(x: number): number {
  if (!Number.isFinite(x)) return 4;
  const v = Math.round(x);
  let best: number = BAR_SIZE_DENOMINATORS[0];
  for (const d of BAR_SIZE_DENOMINATORS) if (Math.abs(d - v) < Math.abs(best - v)) best = d;
  return best;
}

export function stepBarSizeDenominator(d: number, step: number): number {
  const index = BAR_SIZE_DENOMINATORS.indexOf(nearestBarSizeDenominator(d) as (typeof BAR_SIZE_DENOMINATORS)[number]);
  const next = Math.min(BAR_SIZE_DENOMINATORS.length - 1, Math.max(0, index + step));
  return BAR_SIZE_DENOMINATORS[next];
}

export function clampRepeatCount(n: number): number {
  if (!Number.isFinite(n)) return 2;
  return Math.min(99, Math.max(2, Math.round(n)));
}

export function clampTrillFret(n: number): number {
  if (!Number.isFinite(n)) return 0;
  return Math.min(24, Math.max(0, Math.round(n)));
}

export function clampBarNumber(n: number, barCount: number): number {
  if (!Number.isFinite(n) || barCount <= 0) return 1;
  return Math.min(barCount, Math.max(1, Math.round(n)));
}

export function clampPasteRepeatCount(n: number): number {
  if (!Number.isFinite(n)) return 1;
  return Math.min(99, Math.max(1, Math.round(n)));
}

export function endingMaskToSet(mask: number): Set<number> {
  const set = new Set<number>();
  for (let n = 1; n <= 8; n++) if ((mask >> (n - 1)) & 1) set.add(n);
  return set;
}

export function endingSetToMask(set: Iterable<number>): number {
  let mask = 0;
  for (const n of set) if (Number.isInteger(n) && n >= 1 && n <= 8) mask |= 1 << (n - 1);
  return mask;
}

export type TrillSpeed = 8 | 16 | 32;

export interface TrillConfig {
  trillFret: number;
  trillSpeed: TrillSpeed;
}

export function normalizeTrillSpeed(duration: number): TrillSpeed {
  return duration === 8 || duration === 16 ? duration : 32;
}

/** The note's own trill, else the fret two above (one above where the limit would give its own fret) at thirty-seconds. */
export function trillConfigOfNote(note: { fret: number; isTrill: boolean; trillFret: number; trillSpeed: number }): TrillConfig {
  if (note.isTrill) return { trillFret: clampTrillFret(note.trillFret), trillSpeed: normalizeTrillSpeed(note.trillSpeed) };
  const two = clampTrillFret(note.fret + 2);
  return { trillFret: two === note.fret ? clampTrillFret(note.fret + 1) : two, trillSpeed: 32 };
}
