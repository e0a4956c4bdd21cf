// Bar attributes the edit dialogs set: time signatures (carried on to the bars that only continued
// the old one), repeat closes with the repeat open that starts their section, alternate endings, and
// the trill of one note. Every apply and clear reports whether it changed the score.
import * as alphaTab from '@coderline/alphatab';
import { beatRatioInBar } from '../../player/tempo/tempoMarkers';

type Beat = alphaTab.model.Beat;
type Note = alphaTab.model.Note;
type Score = alphaTab.model.Score;
type MasterBar = alphaTab.model.MasterBar;

export interface TimeSignature {
  numerator: number;
  denominator: number;
}

export interface TrillConfig {
  trillFret: number;
  trillSpeed: number;
}

export const NUMERATOR_MIN = 1;
export const NUMERATOR_MAX = 64;
export const DENOMINATORS = [1, 2, 4, 8, 16, 32] as const;
export const DEFAULT_SIGNATURE: TimeSignature = Object.freeze({ numerator: 4, denominator: 4 });
export const REPEAT_COUNT_MIN = 2;
export const REPEAT_COUNT_MAX = 99;
export const ENDINGS_MAX = 8;
export const TRILL_FRET_MAX = 24;
const BAR_START_TOLERANCE = 0.0001;

const Duration = alphaTab.model.Duration;

// ---- time signature ----------------------------------------------------------------------------

export function normalizeNumerator(value: number): number {
  if (!Number.isFinite(value)) return 4;
  return Math.min(NUMERATOR_MAX, Math.max(NUMERATOR_MIN, Math.round(value)));
}

export function normalizeDenominator(value: number): number {
  if (!Number.isFinite(value)) return 4;
  const whole = Math.round(value);
  let best: number = DENOMINATORS[0];
  for (const d of DENOMINATORS) if (Math.abs(d - whole) < Math.abs(best - whole)) best = d;
  return best;
}

export function stepDenominator(value: number, step: number): number {
  const at = DENOMINATORS.indexOf(normalizeDenominator(value) as (typeof DENOMINATORS)[number]);
  const to = Math.min(DENOMINATORS.length - 1, Math.max(0, at + Math.trunc(step)));
  return DENOMINATORS[to];
}

function signatureOf(masterBar: MasterBar): TimeSignature {
  return { numerator: masterBar.timeSignatureNumerator || 4, denominator: masterBar.timeSignatureDenominator || 4 };
}

function sameSignature(a: TimeSignature, b: TimeSignature): boolean {
  return a.numerator === b.numerator && a.denominator === b.denominator;
}

export function isTimeSignatureChange(score: Score, index: number): boolean {
  const masterBar = score.masterBars[Math.max(0, index)];
  if (!masterBar) return false;
  if (index <= 0) return !sameSignature(signatureOf(masterBar), DEFAULT_SIGNATURE);
  const previous = score.masterBars[index - 1];
  return previous ? !sameSignature(signatureOf(masterBar), signatureOf(previous)) : false;
}

export function timeSignatureInForce(score: Score, index: number): TimeSignature {
  const count = score.masterBars.length;
  if (count === 0) return { ...DEFAULT_SIGNATURE };
  return signatureOf(score.masterBars[Math.min(count - 1, Math.max(0, index))]);
}

export function setTimeSignature(masterBar: MasterBar, signature: TimeSignature): boolean {
  const numerator = normalizeNumerator(signature.numerator);
  const denominator = normalizeDenominator(signature.denominator);
  if (masterBar.timeSignatureNumerator === numerator && masterBar.timeSignatureDenominator === denominator && !masterBar.timeSignatureCommon) {
    return false;
  }
  masterBar.timeSignatureNumerator = numerator;
  masterBar.timeSignatureDenominator = denominator;
  masterBar.timeSignatureCommon = false;
  return true;
}

/** The change flags are those of the score before the edit: the walk stops at the next bar that had its own change. */
export function timeSignatureChangeFlags(score: Score): boolean[] {
  return score.masterBars.map((_, i) => isTimeSignatureChange(score, i));
}

export function applyTimeSignatureFrom(score: Score, index: number, signature: TimeSignature, changeFlags: boolean[]): boolean {
  const first = score.masterBars[index];
  if (!first) return false;
  let changed = setTimeSignature(first, signature);
  for (let i = index + 1; i < score.masterBars.length && !changeFlags[i]; i++) {
    changed = setTimeSignature(score.masterBars[i], signature) || changed;
  }
  return changed;
}

function scoreOf(beat: Beat): Score {
  return beat.voice.bar.masterBar.score;
}

export function applyBarSize(beat: Beat, signature: TimeSignature): boolean {
  const score = scoreOf(beat);
  const normalized = { numerator: normalizeNumerator(signature.numerator), denominator: normalizeDenominator(signature.denominator) };
  return applyTimeSignatureFrom(score, beat.voice.bar.masterBar.index, normalized, timeSignatureChangeFlags(score));
}

export function clearBarSize(beat: Beat): boolean {
  const score = scoreOf(beat);
  const index = beat.voice.bar.masterBar.index;
  if (!isTimeSignatureChange(score, index)) return false;
  const signature = index <= 0 ? DEFAULT_SIGNATURE : timeSignatureInForce(score, index - 1);
  return applyTimeSignatureFrom(score, index, signature, timeSignatureChangeFlags(score));
}

export function barSizeMarkedAt(beat: Beat): boolean {
  if (beatRatioInBar(beat) > BAR_START_TOLERANCE) return false;
  const index = beat.voice.bar.masterBar.index;
  return index === 0 || isTimeSignatureChange(scoreOf(beat), index);
}

export function barSizeDialogValue(beat: Beat): TimeSignature {
  return signatureOf(beat.voice.bar.masterBar);
}

// ---- repeats -----------------------------------------------------------------------------------

export function normalizeRepeatCount(value: number): number {
  if (!Number.isFinite(value)) return REPEAT_COUNT_MIN;
  return Math.min(REPEAT_COUNT_MAX, Math.max(REPEAT_COUNT_MIN, Math.round(value)));
}

export function repeatCountDialogValue(beat: Beat): number {
  const count = beat.voice.bar.masterBar.repeatCount;
  return count > 0 ? count : REPEAT_COUNT_MIN;
}

/** A repeat close needs an open: the section starts after the nearest earlier close, else at the first bar. */
export function ensureRepeatOpen(beat: Beat): boolean {
  const score = scoreOf(beat);
  const index = beat.voice.bar.masterBar.index;
  let start = 0;
  for (let i = index - 1; i >= 0; i--) {
    if (score.masterBars[i].repeatCount > 0) {
      start = i + 1;
      break;
    }
  }
  for (let i = start; i <= index; i++) if (score.masterBars[i]?.isRepeatStart) return false;
  const opening = score.masterBars[start];
  if (!opening) return false;
  opening.isRepeatStart = true;
  return true;
}

export function applyRepeatClose(beat: Beat, count: number): boolean {
  const n = normalizeRepeatCount(count);
  const opened = ensureRepeatOpen(beat);
  const masterBar = beat.voice.bar.masterBar;
  if (masterBar.repeatCount === n && !opened) return false;
  masterBar.repeatCount = n;
  return true;
}

export function clearRepeatClose(beat: Beat): boolean {
  const masterBar = beat.voice.bar.masterBar;
  if (masterBar.repeatCount === 0) return false;
  masterBar.repeatCount = 0;
  return true;
}

// ---- alternate endings -------------------------------------------------------------------------

export function endingsOfMask(mask: number): Set<number> {
  const endings = new Set<number>();
  for (let n = 1; n <= ENDINGS_MAX; n++) if ((mask >> (n - 1)) & 1) endings.add(n);
  return endings;
}

export function maskOfEndings(endings: Iterable<number>): number {
  let mask = 0;
  for (const n of endings) if (Number.isInteger(n) && n >= 1 && n <= ENDINGS_MAX) mask |= 1 << (n - 1);
  return mask;
}

export function alternateEndingsDialogValue(beat: Beat): number {
  return beat.voice.bar.masterBar.alternateEndings;
}

export function applyAlternateEndings(beat: Beat, mask: number): boolean {
  const next = maskOfEndings(endingsOfMask(mask & 255));
  const masterBar = beat.voice.bar.masterBar;
  if (masterBar.alternateEndings === next) return false;
  masterBar.alternateEndings = next;
  return true;
}

export function clearAlternateEndings(beat: Beat): boolean {
  const masterBar = beat.voice.bar.masterBar;
  if (masterBar.alternateEndings === 0) return false;
  masterBar.alternateEndings = 0;
  return true;
}

// ---- trill -------------------------------------------------------------------------------------

export function normalizeTrillFret(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(TRILL_FRET_MAX, Math.max(0, Math.round(value)));
}

export function normalizeTrillSpeed(value: number): number {
  return value === Duration.Eighth || value === Duration.Sixteenth ? value : Duration.ThirtySecond;
}

export function trillDialogValue(note: Note): TrillConfig {
  if (note.isTrill) {
    return { trillFret: normalizeTrillFret(note.trillValue - note.stringTuning), trillSpeed: normalizeTrillSpeed(note.trillSpeed) };
  }
  const up = normalizeTrillFret(note.fret + 2);
  return { trillFret: up === note.fret ? normalizeTrillFret(note.fret + 1) : up, trillSpeed: Duration.ThirtySecond };
}

export function applyTrill(note: Note, config: TrillConfig): boolean {
  const fret = normalizeTrillFret(config.trillFret);
  const speed = normalizeTrillSpeed(config.trillSpeed);
  const value = note.stringTuning + fret;
  if (note.isTrill && note.trillValue === value && note.trillSpeed === speed) return false;
  note.trillValue = value;
  note.trillSpeed = speed;
  return true;
}

export function clearTrill(note: Note): boolean {
  if (!note.isTrill) return false;
  note.trillValue = -1;
  return true;
}
