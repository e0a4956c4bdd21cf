// What the note display and the LED bar show for a reading, as plain values the view writes
// into its elements.
import { roundHalfUp } from './tunerConfig';
import { ZONE_COLORS, tunerZone, type TunerZone } from './pitchDetection';

export const LED_COUNT = 21;
export const LED_CENTER = 10;
const CENTS_PER_LED = 10;
const DARK_OPACITY = 0.05;
const CENTER_BORDER = '1px solid rgba(255,255,255,0.3)';

export interface NoteNameParts {
  letter: string;
  accidental: string;
  octave: string;
}

export function parseNoteName(name: string): NoteNameParts {
  const match = /^([A-G])([♯♭]?)(-?\d+)$/.exec(name);
  return match ? { letter: match[1], accidental: match[2], octave: match[3] } : { letter: name, accidental: '', octave: '' };
}

/** |n| as two or more digits and "¢"; empty for 0. */
export function formatCentsMagnitude(n: number): string {
  if (n === 0) return '';
  return `${String(Math.abs(n)).padStart(2, '0')}¢`;
}

export type CentsPlacement = 'intune' | 'sharp' | 'flat';

export interface CentsText {
  placement: CentsPlacement;
  zone: TunerZone;
  /** Triangle before the value (always) and after it (in tune only). */
  before: string;
  value: string;
  after: string;
}

export function centsText(cents: number, greenZoneCents: number): CentsText {
  const c = roundHalfUp(cents);
  const m = formatCentsMagnitude(c);
  const zone = tunerZone(cents, greenZoneCents);
  if (Math.abs(cents) < greenZoneCents) {
    const value = c === 0 ? '✓' : `${c > 0 ? '+' : '−'}${m}`;
    return { placement: 'intune', zone, before: '▸', value, after: '◂' };
  }
  if (c > 0) return { placement: 'sharp', zone, before: '▾', value: `+${m}`, after: '' };
  return { placement: 'flat', zone, before: '▴', value: `−${m}`, after: '' };
}

export interface LedStyle {
  color: string;
  opacity: number;
  boxShadow: string;
  border: string;
}

function ledZoneColor(index: number): string {
  const distance = Math.abs(index - LED_CENTER);
  if (distance <= 2) return ZONE_COLORS.green;
  return distance <= 4 ? ZONE_COLORS.yellow : ZONE_COLORS.red;
}

/** The 21 segments for a cents value: the nearest lit fully with a glow, its neighbours fading. */
export function ledStyles(cents: number): LedStyle[] {
  const position = LED_CENTER + (cents / 100) * CENTS_PER_LED;
  return Array.from({ length: LED_COUNT }, (_, i) => {
    const color = ledZoneColor(i);
    const d = Math.abs(i - position);
    const opacity = d < 0.8 ? 1 : d < 1.8 ? 0.6 : d < 2.8 ? 0.25 : 0.08;
    return { color, opacity, boxShadow: opacity === 1 ? `0 0 6px ${color}` : 'none', border: i === LED_CENTER ? CENTER_BORDER : 'none' };
  });
}

/** Every segment dark: after the hold time or a pause running out. */
export function darkLedStyles(): LedStyle[] {
  return Array.from({ length: LED_COUNT }, (_, i) => ({
    color: ledZoneColor(i),
    opacity: DARK_OPACITY,
    boxShadow: 'none',
    border: i === LED_CENTER ? CENTER_BORDER : 'none',
  }));
}
