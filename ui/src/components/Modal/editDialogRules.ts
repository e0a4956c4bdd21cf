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
