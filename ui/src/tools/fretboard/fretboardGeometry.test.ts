import { describe, expect, it } from 'vitest';
import {
  chooseFretboardLayout,
  fretboardGeometries,
  fretboardHitCells,
  fretCenterX,
  fretRatio,
  markerPoint,
  noteNameOfPitch,
  openStringCell,
  openStringPosition,
  stringY,
  toViewPercent,
} from './fretboardGeometry';

const g6 = fretboardGeometries['guitar-6'];
const round2 = (v: number) => Math.round(v * 100) / 100;

describe('guitar-6 worked example', () => {
  it('places string 1, fret 5 and string 6 at fret 5', () => {
    expect(round2(fretCenterX(g6, 5))).toBe(775.6);
    expect(fretRatio(g6, 5)).toBeCloseTo(0.32, 3);
    expect(round2(stringY(g6, 6, 6, 5))).toBe(53.81);
    expect(round2(stringY(g6, 1, 6, 5))).toBe(143.56);
    const point = markerPoint(g6, { stringIndex: 1, fret: 5 }, 6, false);
    const pct = toViewPercent(g6, point.x, point.y);
    expect(round2(pct.leftPct)).toBe(46.17);
    expect(round2(pct.topPct)).toBe(69.35);
  });

  it('gives the open-string cell of string 6 and the fret-1 cell', () => {
    const open = openStringCell(g6, 6, 6);
    expect(round2(open.centerX - open.width / 2)).toBe(41.65);
    expect(round2(open.centerX + open.width / 2)).toBe(389.15);
    expect(round2(open.centerX)).toBe(215.4);
    const cells = fretboardHitCells(g6, 6, 24, false);
    const six0 = cells.find((c) => c.stringIndex === 6 && c.fret === 0)!;
    expect(six0.centerY).toBe(58);
    expect(round2(six0.height)).toBe(16.6);
    const fret1 = cells.find((c) => c.stringIndex === 1 && c.fret === 1)!;
    expect(round2(fret1.centerX - fret1.width / 2)).toBe(389.15);
    expect(round2(fret1.centerX + fret1.width / 2)).toBe(485.3);
  });

  it('moves string 1 to the top line when left-handed', () => {
    expect(round2(markerPoint(g6, { stringIndex: 1, fret: 5 }, 6, true).y)).toBe(53.81);
    expect(round2(markerPoint(g6, { stringIndex: 6, fret: 5 }, 6, true).y)).toBe(143.56);
  });
});

describe('layout choice', () => {
  it.each([
    ['4-string bass', [43, 38, 33, 28], true, 'bass-4'],
    ['6-string bass', [48, 43, 38, 33, 28, 23], true, 'bass-4'],
    ['5-string bass', [43, 38, 33, 28, 23], true, 'bass-5'],
    ['7-string guitar', [64, 59, 55, 50, 45, 40, 35], false, 'guitar-7'],
    ['8-string guitar', [64, 59, 55, 50, 45, 40, 35, 30], false, 'guitar-6'],
    ['4 strings outside the bass programs', [43, 38, 33, 28], false, 'guitar-6'],
    ['no tuning on a bass', null, true, 'bass-4'],
    ['no tuning', null, false, 'guitar-6'],
  ])('%s', (_name, tuning, bass, expected) => {
    expect(chooseFretboardLayout(tuning, bass)).toBe(expected);
  });
});

describe('cells and markers', () => {
  it('spreads 8 strings over the guitar-6 span; strings without a peg label at the nut', () => {
    expect(stringY(g6, 8, 8, 0)).toBe(58);
    expect(stringY(g6, 1, 8, 0)).toBe(141);
    expect(round2(stringY(g6, 7, 8, 0) - stringY(g6, 8, 8, 0))).toBe(round2(83 / 7));
    expect(openStringPosition(g6, 1, 8)).toEqual({ x: 168, y: 141 });
    expect(openStringPosition(g6, 2, 8).x).toBe(168);
    expect(openStringPosition(g6, 3, 8)).toEqual(g6.openStringPositions[5]);
    expect(fretboardHitCells(g6, 8, 24, false)).toHaveLength(8 * 25);
  });

  it('has no cells for an empty tuning and 150 for six strings; frets above 24 stop at 24', () => {
    expect(fretboardHitCells(g6, 0, 24, false)).toEqual([]);
    expect(fretboardHitCells(g6, 6, 30, false)).toHaveLength(150);
    expect(fretCenterX(g6, 26)).toBe(g6.nutX);
  });

  it('draws one string through the middle of the span with the whole height', () => {
    const [open] = fretboardHitCells(g6, 1, 24, false);
    expect(open.centerY).toBe((58 + 141) / 2);
    expect(open.height).toBe(83);
  });

  it('puts an open marker on its peg and other fret-0 markers on the nut', () => {
    expect(markerPoint(g6, { stringIndex: 6, fret: 0, variant: 'open' }, 6, false)).toEqual({ x: 56.65, y: 63.8 });
    expect(markerPoint(g6, { stringIndex: 6, fret: 0 }, 6, false)).toEqual({ x: 56.65, y: 63.8 });
    for (const variant of ['default', 'cursor'] as const) {
      expect(markerPoint(g6, { stringIndex: 6, fret: 0, variant }, 6, false)).toEqual({ x: 383.88, y: 58 });
    }
  });

  it.each([
    [40, 'E'],
    [52, 'E'],
    [61, 'C#'],
    [-1, 'B'],
    [60.7, 'C'],
  ])('names pitch %d %s', (pitch, name) => {
    expect(noteNameOfPitch(pitch)).toBe(name);
  });
});
