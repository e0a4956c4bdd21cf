// The bend and tremolo-bar dialog's vocabulary: amounts, speeds, kinds and the curve each kind writes.

export type BendKind = 'bend' | 'release' | 'bendRelease' | 'prebend';
export type TremoloBarKind = 'dive' | 'dip' | 'return' | 'invertedDip';
export type BendSpeed = 'normal' | 'gradual' | 'fast';
export type BendApplyTarget = 'thisNote' | 'beat';
export type BendTremoloBarMode = 'bend' | 'tremoloBar';

export interface BendTremoloBarConfig {
  mode: BendTremoloBarMode;
  amountQuarterTones: number;
  speed: BendSpeed;
  bendKind: BendKind;
  tremoloBarKind: TremoloBarKind;
  applyTarget: BendApplyTarget;
}

export interface BendTremoloBarClearRequest {
  applyTarget: BendApplyTarget;
  mode: BendTremoloBarMode;
}

export interface BendTremoloBarContext {
  noteName: string;
  durationLabel: string;
  barNumber: number;
}

/** A curve point: offset 0..60 across the note, value in quarter tones. */
export type CurvePoint = [offset: number, value: number];

export const BEND_AMOUNTS = Array.from({ length: 12 }, (_, i) => i + 1);
export const BEND_KINDS: readonly BendKind[] = ['bend', 'release', 'bendRelease', 'prebend'];
export const TREMOLO_BAR_KINDS: readonly TremoloBarKind[] = ['dive', 'dip', 'return', 'invertedDip'];
export const BEND_SPEEDS: readonly BendSpeed[] = ['normal', 'gradual', 'fast'];

const remainders = ['', '1/4', '1/2', '3/4'];

/** "1/4 tone" .. "3 tone": whole tones and a quarter-tone remainder; the word stays singular. */
export function formatBendAmount(q: number): string {
  const whole = Math.floor(q / 4);
  const rest = remainders[q - whole * 4] ?? '';
  if (whole === 0) return `${rest} tone`;
  if (rest === '') return `${whole} tone`;
  return `${whole} ${rest} tone`;
}

export function bendPointsOf(kind: BendKind, a: number): CurvePoint[] {
  switch (kind) {
    case 'release':
      return [[0, a], [60, 0]];
    case 'bendRelease':
      return [[0, 0], [30, a], [30, a], [60, 0]];
    case 'prebend':
      return [[0, a], [60, a]];
    default:
      return [[0, 0], [60, a]];
  }
}

export function tremoloBarPointsOf(kind: TremoloBarKind, a: number): CurvePoint[] {
  switch (kind) {
    case 'dip':
      return [[0, 0], [15, -a], [60, 0]];
    case 'return':
      return [[0, 0], [60, a]];
    case 'invertedDip':
      return [[0, 0], [15, a], [60, 0]];
    default:
      return [[0, 0], [60, -a]];
  }
}

const durationKeys: Record<number, [string, string]> = {
  1: ['whole', 'Whole note'],
  2: ['half', '1/2 note'],
  4: ['quarter', '1/4 note'],
  8: ['eighth', '8th note'],
  16: ['sixteenth', '16th note'],
  32: ['thirtySecond', '1/32 note'],
  64: ['sixtyFourth', '1/64 note'],
};

/** The heading's duration label: a translated name, or the number for durations without one. */
export function bendDurationLabel(duration: number, t: (key: string, fallback: string) => string): string {
  const entry = durationKeys[duration];
  return entry ? t(`bendTremoloBarModal.duration.${entry[0]}`, entry[1]) : String(duration);
}
