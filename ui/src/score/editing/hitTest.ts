// From a pointer position on the rendered score to a beat and a string (or drum staff line), and
// from the edit cursor to where its square is drawn. Tablature staves are divided into one line
// per string of their tuning, so every string of a seven- or eight-string staff can be reached.
import type * as alphaTab from '@coderline/alphatab';
import {
  drumLinePositionAtY,
  drumLinePositionY,
  findDrumNoteOnStaffLine,
  noteDrumStaffLine,
  percussionLineCount,
  snapToDrumStaffLine,
} from './drums';

type Beat = alphaTab.model.Beat;
type Note = alphaTab.model.Note;
type Staff = alphaTab.model.Staff;
type BeatBounds = alphaTab.rendering.BeatBounds;
type BoundsLookup = alphaTab.rendering.BoundsLookup;

export interface TabAnchor {
  beat: Beat;
  stringIndex: number;
  note: Note | undefined;
}

export interface Point {
  x: number;
  y: number;
}

const CURSOR_SIDE = 16;
const TRAILING_X = 0.92;
const LINE_LIFT = 0.08;
const LINE_LIFT_MAX = 2;
const BOTTOM_CLAMP = 0.001;

export function cursorOverlaySize(displayScale: number): number {
  const scale = Number.isFinite(displayScale) && displayScale > 0 ? displayScale : 1;
  return Math.max(4, Math.round(CURSOR_SIDE * scale));
}

export function stringCount(staff: Staff): number {
  return Math.max(1, staff.tuning.length || 6);
}

export function offsetWithinContainer(container: HTMLElement, element: HTMLElement): Point {
  let x = 0;
  let y = 0;
  let current: HTMLElement | null = element;
  while (current && current !== container) {
    x += current.offsetLeft;
    y += current.offsetTop;
    current = current.offsetParent as HTMLElement | null;
  }
  if (current === container) return { x, y };
  const inner = element.getBoundingClientRect();
  const outer = container.getBoundingClientRect();
  return { x: inner.left - outer.left + container.scrollLeft, y: inner.top - outer.top + container.scrollTop };
}

export function clientPointToScorePoint(viewport: HTMLElement, clientX: number, clientY: number, host?: HTMLElement | null): Point {
  const rect = viewport.getBoundingClientRect();
  let x = clientX - rect.left + viewport.scrollLeft;
  let y = clientY - rect.top + viewport.scrollTop;
  if (host && viewport.contains(host)) {
    const offset = offsetWithinContainer(viewport, host);
    x -= offset.x;
    y -= offset.y;
  }
  return { x, y };
}

function boundsOf(lookup: BoundsLookup, beat: Beat, pick: 'lowest' | 'highest'): BeatBounds | undefined {
  const all = lookup.findBeats(beat);
  if (!all || all.length === 0) return lookup.findBeat(beat) ?? undefined;
  return all.reduce((best, b) => (pick === 'lowest' ? b.realBounds.y > best.realBounds.y : b.realBounds.y < best.realBounds.y) ? b : best);
}

function beatBounds(lookup: BoundsLookup, beat: Beat): BeatBounds | undefined {
  return boundsOf(lookup, beat, beat.voice.bar.staff.isPercussion ? 'highest' : 'lowest');
}

export function hitTestScorePoint(lookup: BoundsLookup, x: number, y: number): TabAnchor | undefined {
  const beat = lookup.getBeatAtPos(x, y);
  if (!beat) return undefined;
  const staff = beat.voice.bar.staff;
  if (staff.isPercussion) return hitPercussion(lookup, beat, x, y);
  if (!staff.showTablature) return undefined;
  const bounds = boundsOf(lookup, beat, 'lowest');
  if (!bounds) return undefined;
  const onHead = lookup.getNoteAtPos(beat, x, y);
  if (onHead && onHead.string >= 1) return { beat, stringIndex: onHead.string, note: onHead };
  const box = bounds.realBounds;
  const n = stringCount(staff);
  const clamped = Math.min(box.y + box.h - BOTTOM_CLAMP, Math.max(box.y, y));
  const line = n <= 1 ? 0 : Math.min(n - 1, Math.max(0, Math.round((clamped - box.y) / (box.h / (n - 1)))));
  const stringIndex = n - line;
  return { beat, stringIndex, note: beat.getNoteOnString(stringIndex) ?? undefined };
}

function hitPercussion(lookup: BoundsLookup, beat: Beat, x: number, y: number): TabAnchor | undefined {
  const bounds = boundsOf(lookup, beat, 'highest');
  if (!bounds) return undefined;
  const staff = beat.voice.bar.staff;
  const onHead = lookup.getNoteAtPos(beat, x, y);
  const headLine = onHead ? noteDrumStaffLine(onHead) : undefined;
  if (onHead && headLine !== undefined) return { beat, stringIndex: headLine, note: onHead };
  const position = drumLinePositionAtY(bounds.realBounds, y, percussionLineCount(staff));
  const line = snapToDrumStaffLine(staff, position);
  return { beat, stringIndex: line, note: findDrumNoteOnStaffLine(beat, line) };
}

interface CursorBounds {
  bounds: BeatBounds;
  anchorX: number;
}

function cursorBounds(lookup: BoundsLookup, beat: Beat): CursorBounds | undefined {
  const own = beatBounds(lookup, beat);
  if (own) return { bounds: own, anchorX: own.onNotesX };
  const trailing = (b: BeatBounds) => ({ bounds: b, anchorX: b.realBounds.x + b.realBounds.w * TRAILING_X });
  const voice = beat.voice;
  const index = voice.beats.indexOf(beat);
  const previous = index > 0 ? voice.beats[index - 1] : undefined;
  const previousBounds = previous ? beatBounds(lookup, previous) : undefined;
  if (previousBounds) return trailing(previousBounds);
  const bar = voice.bar.staff.bars[voice.bar.index - 1];
  const lastVoice = bar?.voices[voice.index];
  const last = lastVoice?.beats[lastVoice.beats.length - 1];
  const lastBounds = last ? beatBounds(lookup, last) : undefined;
  return lastBounds ? trailing(lastBounds) : undefined;
}

function hasArea(box: { w: number; h: number } | undefined): box is { x: number; y: number; w: number; h: number } {
  return !!box && box.w > 0 && box.h > 0;
}

export function computeCursorOverlayPosition(
  lookup: BoundsLookup,
  beat: Beat,
  value: number,
  viewport: HTMLElement,
  host: HTMLElement | null | undefined,
  side: number,
): { left: number; top: number } | undefined {
  const staff = beat.voice.bar.staff;
  if (!staff.isPercussion && !staff.showTablature) return undefined;
  const found = cursorBounds(lookup, beat);
  if (!found) return undefined;
  const { bounds, anchorX } = found;
  const box = bounds.realBounds;
  const offset = host ? offsetWithinContainer(viewport, host) : { x: 0, y: 0 };
  let cx = anchorX;
  let cy: number;
  if (staff.isPercussion) {
    const head = bounds.notes?.find((n) => noteDrumStaffLine(n.note) === value)?.noteHeadBounds;
    if (hasArea(head)) {
      cx = head.x + head.w / 2;
      cy = head.y + head.h / 2;
    } else {
      cy = drumLinePositionY(box, value, percussionLineCount(staff));
    }
  } else {
    const n = stringCount(staff);
    if (value < 1 || value > n) return undefined;
    const head = bounds.notes?.find((b) => b.note.string === value)?.noteHeadBounds;
    if (hasArea(head)) cy = head.y + head.h / 2;
    else if (n <= 1) cy = box.y + box.h / 2;
    else {
      const spacing = box.h / (n - 1);
      cy = box.y + (n - value) * spacing - Math.min(LINE_LIFT_MAX, LINE_LIFT * spacing);
    }
  }
  return { left: cx + offset.x - side / 2, top: cy + offset.y - side / 2 };
}
