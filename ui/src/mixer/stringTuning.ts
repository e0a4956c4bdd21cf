// Re-tuning a staff: a new string count moves the notes by string number; the same count either
// keeps the frets (so the pitches change) or re-fingers every beat to keep the pitches.
import { model } from '@coderline/alphatab';

type Staff = model.Staff;
type Note = model.Note;
type Beat = model.Beat;

export const MAX_FRET = 24;
export const MAX_FRET_SPAN = 5;

const isStringed = (n: Note) => n.string > 0 && n.fret >= 0;

/** Open pitch of string s (1 = lowest, the last entry of alphaTab's list). */
const openPitch = (tunings: readonly number[], s: number) => tunings[tunings.length - s];

function beatsOf(staff: Staff): Beat[] {
  return staff.bars.flatMap((bar) => bar.voices.flatMap((voice) => voice.beats));
}

export function applyStaffTuning(staff: Staff, tuningNotes: readonly number[], tuningName: string, adaptFingering: boolean): void {
  if (tuningNotes.length === 0) return;
  const oldTunings = [...staff.tuning];
  const oldCount = oldTunings.length;
  const newTunings = [...tuningNotes].reverse();
  const tuning = new model.Tuning(tuningName.trim() || 'Custom', newTunings, true);
  tuning.finish();
  if (model.Tuning.findTuning(newTunings) === null) tuning.isStandard = false;
  staff.stringTuning = tuning;
  if (oldCount === 0 || oldCount !== newTunings.length) {
    if (oldCount !== 0) remapStringCount(staff, oldCount, newTunings.length);
    return;
  }
  if (adaptFingering) adaptFingeringToTuning(staff, oldTunings, newTunings);
}

/** Every stringed note moves by the difference of the counts; notes pushed off the neck are removed. */
export function remapStringCount(staff: Staff, oldCount: number, newCount: number): void {
  const shift = newCount - oldCount;
  for (const beat of beatsOf(staff)) {
    for (const note of [...beat.notes].filter(isStringed)) {
      const moved = note.string + shift;
      if (moved < 1 || moved > newCount) beat.removeNote(note);
      else note.string = moved;
    }
  }
}

interface Placement {
  note: Note;
  target: number;
  start: number;
  placed: boolean;
}

export function adaptFingeringToTuning(staff: Staff, oldTunings: readonly number[], newTunings: readonly number[]): void {
  const n = newTunings.length;
  const fretOn = (target: number, s: number) => target - openPitch(newTunings, s);
  const playable = (fret: number) => fret >= 0 && fret <= MAX_FRET;

  for (const beat of beatsOf(staff)) {
    const notes: Placement[] = beat.notes
      .filter(isStringed)
      .map((note) => ({ note, target: openPitch(oldTunings, note.string) + note.fret, start: note.string, placed: false }));
    if (notes.length === 0) continue;
    const used = new Set<number>();
    const put = (p: Placement, s: number) => {
      p.note.string = s;
      p.note.fret = fretOn(p.target, s);
      p.placed = true;
      used.add(s);
    };
    const remove = (p: Placement) => {
      beat.removeNote(p.note);
      notes.splice(notes.indexOf(p), 1);
    };

    // Keep the string where the pitch can still be fretted there.
    for (const p of notes) {
      if (!used.has(p.start) && playable(fretOn(p.target, p.start))) put(p, p.start);
    }
    // Move the others towards the strings that can reach them.
    for (const p of [...notes]) {
      if (p.placed) continue;
      const step = p.target < openPitch(newTunings, p.start) ? -1 : 1;
      let found = 0;
      for (let s = p.start + step; s >= 1 && s <= n; s += step) {
        if (!used.has(s) && playable(fretOn(p.target, s))) {
          found = s;
          break;
        }
      }
      if (found > 0) put(p, found);
      else remove(p);
    }
    narrowSpan(notes, used, fretOn);
    resolveCollisions(beat, notes, n, fretOn, playable);
  }
}

function narrowSpan(notes: Placement[], used: Set<number>, fretOn: (target: number, s: number) => number): void {
  if (notes.length < 2) return;
  const frets = notes.map((p) => p.note.fret);
  const highest = Math.max(...frets);
  if (highest - Math.min(...frets) <= MAX_FRET_SPAN) return;
  let highestTaken = false;
  const byFret = [...notes].sort((a, b) => a.note.fret - b.note.fret);
  for (const p of byFret) {
    if (p.note.fret === highest && !highestTaken) {
      highestTaken = true;
      continue;
    }
    if (p.note.fret >= highest - MAX_FRET_SPAN) continue;
    for (let s = p.note.string - 1; s >= 1; s -= 1) {
      if (used.has(s)) continue;
      const fret = fretOn(p.target, s);
      if (fret > MAX_FRET) break;
      if (fret < 0) continue;
      used.delete(p.note.string);
      p.note.string = s;
      p.note.fret = fret;
      used.add(s);
      if (highest - fret <= MAX_FRET_SPAN) break;
    }
  }
}

function resolveCollisions(
  beat: Beat,
  notes: Placement[],
  n: number,
  fretOn: (target: number, s: number) => number,
  playable: (fret: number) => boolean,
): void {
  const owned = new Set<number>();
  for (const p of [...notes]) {
    const s = p.note.string;
    if (!owned.has(s)) {
      owned.add(s);
      continue;
    }
    const candidates = [...Array.from({ length: s - 1 }, (_, i) => s - 1 - i), ...Array.from({ length: n - s }, (_, i) => s + 1 + i)];
    const free = candidates.find((c) => !owned.has(c) && playable(fretOn(p.target, c)));
    if (free === undefined) {
      beat.removeNote(p.note);
      continue;
    }
    p.note.string = free;
    p.note.fret = fretOn(p.target, free);
    owned.add(free);
  }
}
