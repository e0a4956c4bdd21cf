// The 88 keys laid out in the keyboard's own units, full or compact, and where a marker sits.
import { midiNoteName, type MidiRange } from '../PianoRollStore';

export interface PianoKey {
  midi: number;
  kind: 'white' | 'black';
  left: number;
  width: number;
  height: number;
  label: string;
}

export interface PianoGeometry {
  width: number;
  height: number;
  whiteKeyHeight: number;
  blackKeyHeight: number;
  whiteMarkerY: number;
  blackMarkerY: number;
}

const compactScale = 100 / 207;

export const fullPianoGeometry: PianoGeometry = { width: 1680, height: 207, whiteKeyHeight: 200, blackKeyHeight: 120, whiteMarkerY: 152, blackMarkerY: 72 };
export const compactPianoGeometry: PianoGeometry = {
  width: 1680,
  height: 100,
  whiteKeyHeight: 200 * compactScale,
  blackKeyHeight: 120 * compactScale,
  whiteMarkerY: 152 * compactScale,
  blackMarkerY: 72 * compactScale,
};

const blackClasses = new Set([1, 3, 6, 8, 10]);

export function isBlackKey(midi: number): boolean {
  return blackClasses.has(((midi % 12) + 12) % 12);
}

/** White keys first, then black keys, each by their left edge. */
export function layoutPianoKeys(lo: number, hi: number, g: PianoGeometry): PianoKey[] {
  const whites: PianoKey[] = [];
  for (let m = lo; m <= hi; m += 1) if (!isBlackKey(m)) whites.push({ midi: m, kind: 'white', left: 0, width: 0, height: g.whiteKeyHeight, label: midiNoteName(m, true) });
  const w = g.width / Math.max(1, whites.length);
  whites.forEach((key, rank) => {
    key.left = rank * w;
    key.width = w;
  });
  const byMidi = new Map(whites.map((k) => [k.midi, k]));
  const blacks: PianoKey[] = [];
  for (let m = lo; m <= hi; m += 1) {
    if (!isBlackKey(m)) continue;
    const below = byMidi.get(Math.floor(m / 12) * 12 + ((m % 12) - 1));
    if (!below) continue;
    blacks.push({ midi: m, kind: 'black', left: below.left + 0.67 * w, width: 0.66 * w, height: g.blackKeyHeight, label: midiNoteName(m, true) });
  }
  return [...whites, ...blacks];
}

/** The key a marker stands on: its own, else the nearest (the first in key order among equals). */
export function keyForMarker(keys: readonly PianoKey[], midi: number): PianoKey | undefined {
  let best: PianoKey | undefined;
  for (const key of keys) {
    if (key.midi === midi) return key;
    if (!best || Math.abs(key.midi - midi) < Math.abs(best.midi - midi)) best = key;
  }
  return best;
}

export function isInRange(midi: number, range: MidiRange | null): boolean {
  return !range || (midi >= range.min && midi <= range.max);
}
