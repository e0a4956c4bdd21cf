// The four fretboard layouts, measured on their artwork, and the arithmetic that puts a string,
// a fret or a marker onto the picture. Every function here is pure.
import guitarDefaultUrl from './skins/guitar-default.svg';
import guitar7DefaultUrl from './skins/guitar-7-default.svg';
import bassDefaultUrl from './skins/bass-default.svg';
import bass5DefaultUrl from './skins/bass-5-default.svg';

export interface StringSpan {
  topY: number;
  bottomY: number;
}

export interface FretboardGeometry {
  viewBoxWidth: number;
  viewBoxHeight: number;
  nutX: number;
  nutLaneCenterX: number;
  nutLaneWidth: number;
  openStringX: number;
  fretXs: readonly number[];
  stringSpanAtNut: StringSpan;
  stringSpanAtEnd: StringSpan;
  openStringPositions: readonly { x: number; y: number }[];
}

export type FretboardLayoutId = 'guitar-6' | 'guitar-7' | 'bass-4' | 'bass-5';

export interface FretboardLayout {
  id: FretboardLayoutId;
  label: string;
  geometry: FretboardGeometry;
}

export interface FretboardSkin {
  id: string;
  label: string;
  url: string;
  rotation?: 180;
}

export interface FretboardBackground {
  id: string;
  geometry: FretboardGeometry;
  url: string;
  rotation?: 180;
}

export interface FretboardCell {
  stringIndex: number;
  fret: number;
}

export type FretboardMarkerVariant = 'open' | 'default' | 'cursor' | 'playing' | 'scale';

export interface FretboardMarker {
  stringIndex: number;
  fret: number;
  variant?: FretboardMarkerVariant;
  label?: string;
  id?: string;
}

const box = { viewBoxWidth: 1680, viewBoxHeight: 207 };

const points = (list: readonly (readonly [number, number])[]) => list.map(([x, y]) => ({ x, y }));

export const fretboardGeometries: Record<FretboardLayoutId, FretboardGeometry> = {
  'guitar-6': {
    ...box,
    nutX: 380,
    nutLaneCenterX: 383.88,
    nutLaneWidth: 10.53,
    openStringX: 168,
    fretXs: [
      485.3, 571.1, 658, 737.5, 813.7, 885, 949.9, 1018.6, 1074, 1129.3, 1179.4, 1220, 1257.3, 1294.5, 1331.8, 1369, 1402.6, 1435.9,
      1465.9, 1495.9, 1525.9, 1555.8, 1585.8, 1615.8,
    ],
    stringSpanAtNut: { topY: 58, bottomY: 141 },
    stringSpanAtEnd: { topY: 44.9, bottomY: 149 },
    openStringPositions: points([
      [56.65, 63.8],
      [106.5, 80.5],
      [156.33, 97.23],
      [206.16, 113.95],
      [256, 130.67],
      [305.85, 147.39],
    ]),
  },
  'guitar-7': {
    ...box,
    nutX: 380,
    nutLaneCenterX: 380,
    nutLaneWidth: 14,
    openStringX: 160,
    fretXs: [
      485.3, 570.5, 658, 737.5, 813.7, 885, 949.9, 1018.6, 1074.1, 1129.3, 1179.4, 1220, 1259.3, 1294.5, 1331.8, 1369, 1402.6, 1435.9,
      1465.9, 1495.9, 1525.9, 1555.4, 1586.4, 1616.4,
    ],
    stringSpanAtNut: { topY: 53.2, bottomY: 158.5 },
    stringSpanAtEnd: { topY: 32.4, bottomY: 175.7 },
    openStringPositions: points([
      [22.8, 85.7],
      [68.8, 96.7],
      [116.8, 110.7],
      [162.8, 124.7],
      [209.8, 138.7],
      [254.8, 153.7],
      [297.8, 168.7],
    ]),
  },
  'bass-4': {
    ...box,
    nutX: 312.59,
    nutLaneCenterX: 312.59,
    nutLaneWidth: 10.53,
    openStringX: 150,
    fretXs: [
      410.35, 499.48, 583.75, 663.43, 738.75, 809.97, 877.29, 940.93, 1001.11, 1057.99, 1111.77, 1162.62, 1210.69, 1256.13, 1299.1,
      1339.72, 1378.12, 1414.42, 1448.74, 1481.19, 1511.86, 1540.87, 1568.29, 1595,
    ],
    stringSpanAtNut: { topY: 79.41, bottomY: 140.69 },
    stringSpanAtEnd: { topY: 57.41, bottomY: 158.79 },
    openStringPositions: points([
      [209.71, 69.58],
      [121.63, 88.28],
      [93.04, 123.2],
      [191.1, 144.78],
    ]),
  },
  'bass-5': {
    ...box,
    nutX: 312.5,
    nutLaneCenterX: 312.5,
    nutLaneWidth: 9,
    openStringX: 105,
    fretXs: [
      411, 500.5, 585, 664, 740, 811, 878, 942, 1002, 1059, 1113, 1164, 1212, 1257, 1300, 1341, 1379, 1415, 1449.5, 1482, 1512.5, 1542,
      1569, 1595,
    ],
    stringSpanAtNut: { topY: 72.9, bottomY: 142.4 },
    stringSpanAtEnd: { topY: 52.4, bottomY: 162.8 },
    openStringPositions: points([
      [176.1, 73.3],
      [106, 87.1],
      [35.9, 100.1],
      [67.4, 136.9],
      [143.7, 147],
    ]),
  },
};

export const defaultFretboardLayoutId: FretboardLayoutId = 'guitar-6';

export const fretboardLayouts: Record<FretboardLayoutId, FretboardLayout> = {
  'guitar-6': { id: 'guitar-6', label: 'Guitar', geometry: fretboardGeometries['guitar-6'] },
  'guitar-7': { id: 'guitar-7', label: 'Guitar (7-string)', geometry: fretboardGeometries['guitar-7'] },
  'bass-4': { id: 'bass-4', label: 'Bass', geometry: fretboardGeometries['bass-4'] },
  'bass-5': { id: 'bass-5', label: 'Bass (5-string)', geometry: fretboardGeometries['bass-5'] },
};

export const fretboardSkinsByLayout: Record<FretboardLayoutId, readonly FretboardSkin[]> = {
  'guitar-6': [{ id: 'guitar-6-default', label: 'Default', url: guitarDefaultUrl }],
  'guitar-7': [{ id: 'guitar-7-default', label: 'Default', url: guitar7DefaultUrl, rotation: 180 }],
  'bass-4': [{ id: 'bass-4-default', label: 'Default', url: bassDefaultUrl, rotation: 180 }],
  'bass-5': [{ id: 'bass-5-default', label: 'Default', url: bass5DefaultUrl, rotation: 180 }],
};

export function isFretboardLayoutId(id: string): id is FretboardLayoutId {
  return Object.prototype.hasOwnProperty.call(fretboardLayouts, id);
}

export function isBassProgram(track: { playbackInfo?: { program?: unknown } } | null | undefined): boolean {
  const program = track?.playbackInfo?.program;
  return typeof program === 'number' && program >= 32 && program <= 39;
}

/** The layout for a tuning's string count and the track's family; the nearest of the four otherwise. */
export function chooseFretboardLayout(tuning: readonly number[] | null | undefined, bass: boolean): FretboardLayoutId {
  const count = tuning && tuning.length > 0 ? tuning.length : 6;
  const id = `${bass ? 'bass' : 'guitar'}-${count}`;
  if (isFretboardLayoutId(id)) return id;
  return bass ? 'bass-4' : 'guitar-6';
}

export const noteNames = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'] as const;

/** The sharp name of a pitch's class, without octave. */
export function noteNameOfPitch(pitch: number): string {
  const whole = Math.floor(pitch);
  return noteNames[((whole % 12) + 12) % 12];
}

/** The pitch of a cell; none for a string outside the tuning. Tuning lists the highest string first. */
export function cellPitch(tuning: readonly number[], stringIndex: number, fret: number): number | undefined {
  const count = tuning.length;
  if (stringIndex < 1 || stringIndex > count) return undefined;
  const open = tuning[count - stringIndex];
  return typeof open === 'number' ? open + Math.max(0, fret) : undefined;
}

function lastFretX(g: FretboardGeometry): number {
  return g.fretXs.length > 0 ? g.fretXs[g.fretXs.length - 1] : g.nutX;
}

export function fretCenterX(g: FretboardGeometry, fret: number): number {
  if (fret <= 0) return g.nutX;
  if (fret === 1) return g.fretXs.length > 0 ? (g.nutX + g.fretXs[0]) / 2 : g.nutX;
  const a = g.fretXs[fret - 2];
  const b = g.fretXs[fret - 1];
  return a === undefined || b === undefined ? g.nutX : (a + b) / 2;
}

export function fretRatio(g: FretboardGeometry, fret: number): number {
  if (fret <= 0) return 0;
  const length = lastFretX(g) - g.nutX;
  if (!(length > 0)) return 0;
  return Math.min(1, Math.max(0, (fretCenterX(g, fret) - g.nutX) / length));
}

export function displayString(stringIndex: number, count: number, leftHanded: boolean): number {
  return !leftHanded || count <= 0 ? stringIndex : count + 1 - stringIndex;
}

function spanAt(g: FretboardGeometry, fret: number): StringSpan {
  const r = fretRatio(g, fret);
  return {
    topY: g.stringSpanAtNut.topY + (g.stringSpanAtEnd.topY - g.stringSpanAtNut.topY) * r,
    bottomY: g.stringSpanAtNut.bottomY + (g.stringSpanAtEnd.bottomY - g.stringSpanAtNut.bottomY) * r,
  };
}

export function stringY(g: FretboardGeometry, display: number, count: number, fret: number): number {
  const { topY, bottomY } = spanAt(g, fret);
  if (count <= 1) return (topY + bottomY) / 2;
  return topY + ((bottomY - topY) * (count - display)) / (count - 1);
}

export function stringSpacing(g: FretboardGeometry, count: number, fret: number): number {
  const { topY, bottomY } = spanAt(g, fret);
  const spacing = count <= 1 ? bottomY - topY : (bottomY - topY) / (count - 1);
  return Math.max(0, spacing);
}

export function openStringPosition(g: FretboardGeometry, display: number, count: number): { x: number; y: number } {
  const peg = g.openStringPositions[count - display];
  return peg ?? { x: g.openStringX, y: stringY(g, display, count, 0) };
}

function nutLaneRight(g: FretboardGeometry): number {
  return g.nutLaneCenterX + g.nutLaneWidth / 2;
}

export function openStringCell(g: FretboardGeometry, display: number, count: number): { centerX: number; width: number } {
  const left = Math.max(0, openStringPosition(g, display, count).x - 15);
  const width = Math.max(0, nutLaneRight(g) - left);
  return { centerX: left + width / 2, width };
}

export function fretCellWidth(g: FretboardGeometry, fret: number): number {
  const a = g.fretXs[fret - 2];
  const b = g.fretXs[fret - 1];
  return a === undefined || b === undefined ? 0 : Math.max(0, b - a);
}

export function toViewPercent(g: FretboardGeometry, x: number, y: number): { leftPct: number; topPct: number } {
  return { leftPct: (x / g.viewBoxWidth) * 100, topPct: (y / g.viewBoxHeight) * 100 };
}

export interface FretboardHitCell extends FretboardCell {
  centerX: number;
  centerY: number;
  width: number;
  height: number;
}

/** Every (string, fret) cell with its rectangle in view-box units, strings outer, frets inner. */
export function fretboardHitCells(g: FretboardGeometry, count: number, fretCount: number, leftHanded: boolean): FretboardHitCell[] {
  const frets = Math.max(0, Math.min(fretCount, g.fretXs.length, 24));
  const cells: FretboardHitCell[] = [];
  const edge = nutLaneRight(g);
  for (let s = 1; s <= count; s += 1) {
    const d = displayString(s, count, leftHanded);
    for (let f = 0; f <= frets; f += 1) {
      let centerX: number;
      let width: number;
      if (f === 0) {
        ({ centerX, width } = openStringCell(g, d, count));
      } else if (f === 1) {
        width = Math.max(0, g.fretXs[0] - edge);
        centerX = (edge + g.fretXs[0]) / 2;
      } else {
        centerX = fretCenterX(g, f);
        width = fretCellWidth(g, f);
      }
      cells.push({ stringIndex: s, fret: f, centerX, width, centerY: stringY(g, d, count, f), height: stringSpacing(g, count, f) });
    }
  }
  return cells;
}

/** Where a marker is drawn: open markers on the peg, other fret-0 markers on the nut. */
export function markerPoint(g: FretboardGeometry, marker: FretboardMarker, count: number, leftHanded: boolean): { x: number; y: number } {
  const d = displayString(marker.stringIndex, count, leftHanded);
  const variant = marker.variant ?? (marker.fret <= 0 ? 'open' : 'default');
  if (marker.fret <= 0) {
    if (variant === 'open') return openStringPosition(g, d, count);
    return { x: g.nutLaneCenterX, y: stringY(g, d, count, 0) };
  }
  return { x: fretCenterX(g, marker.fret), y: stringY(g, d, count, marker.fret) };
}

/** The hover marker sits on the nut for an open string, not on its peg. */
export function hoverPoint(g: FretboardGeometry, cell: FretboardCell, count: number, leftHanded: boolean): { x: number; y: number } {
  const d = displayString(cell.stringIndex, count, leftHanded);
  const x = cell.fret <= 0 ? g.nutLaneCenterX : fretCenterX(g, cell.fret);
  return { x, y: stringY(g, d, count, cell.fret) };
}
