import * as alphaTab from '@coderline/alphatab';

type BendPoint = alphaTab.model.BendPoint;

export interface PointShape {
  offset: number;
  value: number;
}

const FULL_LENGTH = 60;

function onOneLine(a: PointShape, b: PointShape, c: PointShape): boolean {
  return (b.offset - a.offset) * (c.value - a.value) === (b.value - a.value) * (c.offset - a.offset);
}

/**
 * The fewest points that draw the same bend: points on the straight line between their neighbours
 * go, and so do the points of a flat start and a flat end but the one where the movement begins
 * or ends (before its first point and after its last a bend holds that point's value).
 */
export function essentialPoints(points: readonly PointShape[]): PointShape[] {
  const kept: PointShape[] = [];
  for (const point of points) {
    const last = kept[kept.length - 1];
    if (last && last.offset === point.offset && last.value === point.value) continue;
    kept.push({ offset: point.offset, value: point.value });
    while (kept.length >= 3 && onOneLine(kept[kept.length - 3], kept[kept.length - 2], kept[kept.length - 1])) {
      kept.splice(kept.length - 2, 1);
    }
  }
  while (kept.length > 1 && kept[0].value === kept[1].value) kept.shift();
  while (kept.length > 1 && kept[kept.length - 1].value === kept[kept.length - 2].value) kept.pop();
  return kept;
}

export interface FileShape {
  points: PointShape[];
  /** False when the file cannot draw the bend as it is and holds its outline instead. */
  exact: boolean;
}

// A peak held for a while and let down again no lower than it started: the one shape with more
// than two points that the file's four bend points keep as they are.
function isHeldPeak(points: readonly PointShape[]): boolean {
  if (points.length !== 3 && points.length !== 4) return false;
  const first = points[0];
  const last = points[points.length - 1];
  const middles = points.slice(1, -1);
  const top = middles[0].value;
  return middles.every((p) => p.value === top) && top > first.value && top > last.value && last.value >= first.value;
}

/**
 * The points a note's bend goes into the file with. A Guitar Pro 7 file holds a bend as a start,
 * an end and one middle value reached and left at two places, and its reader straightens every
 * shape but the held peak: a rise, a fall or a hold keeps only its two ends. A bend those points
 * can draw is written as its essential points; any other keeps its start, its end and (when it
 * comes back no lower than it started) its peak.
 */
export function bendForFile(points: readonly PointShape[]): FileShape {
  const essential = essentialPoints(points);
  if (essential.length <= 1) {
    const value = essential[0]?.value ?? 0;
    return { points: [{ offset: 0, value }, { offset: FULL_LENGTH, value }], exact: true };
  }
  if (essential.length === 2 || isHeldPeak(essential)) return { points: essential, exact: true };
  const first = points[0];
  const last = points[points.length - 1];
  const top = Math.max(...points.map((p) => p.value));
  if (top > first.value && top > last.value && last.value >= first.value) {
    const peak = points.filter((p) => p.value === top);
    return { points: [first, peak[0], peak[peak.length - 1], last].map((p) => ({ ...p })), exact: false };
  }
  return { points: [{ ...first }, { ...last }], exact: false };
}

// The file's whammy bar keeps a dip (down and up again, or up and down) and a movement that stays
// put on one side; a plain rise or fall keeps its two ends.
function whammyKept(points: readonly PointShape[]): boolean {
  if (points.length !== 3 && points.length !== 4) return false;
  const middles = points.slice(1, -1);
  if (!middles.every((p) => p.value === middles[0].value)) return false;
  const [a, m, b] = [points[0].value, middles[0].value, points[points.length - 1].value];
  const strictlyThrough = (a < m && m < b) || (a > m && m > b);
  return !strictlyThrough;
}

/** The points a beat's whammy bar goes into the file with, by the same rule as bends. */
export function whammyForFile(points: readonly PointShape[]): FileShape {
  const essential = essentialPoints(points);
  if (essential.length <= 1) {
    const value = essential[0]?.value ?? 0;
    return { points: [{ offset: 0, value }, { offset: FULL_LENGTH, value }], exact: true };
  }
  if (essential.length === 2 || whammyKept(essential)) return { points: essential, exact: true };
  const first = points[0];
  const last = points[points.length - 1];
  const values = points.map((p) => p.value);
  const extreme = Math.abs(Math.min(...values)) > Math.abs(Math.max(...values)) ? Math.min(...values) : Math.max(...values);
  const at = points.filter((p) => p.value === extreme);
  return { points: [first, at[0], at[at.length - 1], last].map((p) => ({ ...p })), exact: false };
}

export function toBendPoints(shape: readonly PointShape[]): BendPoint[] {
  return shape.map((p) => new alphaTab.model.BendPoint(p.offset, p.value));
}
