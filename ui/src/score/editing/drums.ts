// Drum notes on a percussion staff: a note is an articulation (kick, snare, hi-hat ...) drawn on a
// staff line rather than a fret on a string. On such a staff the edit cursor's string index holds
// a drum staff line (half staff spaces, larger values lower).
import * as alphaTab from '@coderline/alphatab';
import { beatHasVisibleNote, updateBeatDurationsLogged } from './modelEdit';

type Beat = alphaTab.model.Beat;
type Note = alphaTab.model.Note;
type Track = alphaTab.model.Track;
type Staff = alphaTab.model.Staff;

const S = alphaTab.model.MusicFontSymbol;

interface DrumElement {
  id: number;
  element: string;
  midi: number;
  line: number;
  heads: [alphaTab.model.MusicFontSymbol, alphaTab.model.MusicFontSymbol?, alphaTab.model.MusicFontSymbol?];
  technique?: [alphaTab.model.MusicFontSymbol, alphaTab.model.TechniqueSymbolPlacement];
}

const pitched = [S.NoteheadBlack, S.NoteheadHalf, S.NoteheadWhole] as DrumElement['heads'];
const triangle = [S.NoteheadTriangleUpBlack, S.NoteheadTriangleUpHalf, S.NoteheadTriangleUpWhole] as DrumElement['heads'];

/** The drum elements the editor creates articulations from, as alphaTab's built-in ones. */
export const drumElementTable: readonly DrumElement[] = [
  { id: 35, element: 'Acoustic Kick Drum', midi: 35, line: 8, heads: pitched },
  { id: 36, element: 'Kick Drum', midi: 36, line: 7, heads: pitched },
  { id: 37, element: 'Snare', midi: 37, line: 3, heads: [S.NoteheadXBlack] },
  { id: 38, element: 'Snare', midi: 38, line: 3, heads: pitched },
  { id: 42, element: 'Charley', midi: 42, line: -1, heads: [S.NoteheadXBlack] },
  { id: 43, element: 'Tom Very Low', midi: 43, line: 6, heads: pitched },
  { id: 44, element: 'Charley', midi: 44, line: 9, heads: [S.NoteheadXBlack] },
  { id: 45, element: 'Tom Low', midi: 45, line: 5, heads: pitched },
  { id: 46, element: 'Charley', midi: 46, line: -1, heads: [S.NoteheadCircleX] },
  { id: 47, element: 'Tom Medium', midi: 47, line: 4, heads: pitched },
  { id: 48, element: 'Tom High', midi: 48, line: 2, heads: pitched },
  { id: 49, element: 'Crash High', midi: 49, line: -2, heads: [S.NoteheadHeavyX] },
  { id: 50, element: 'Tom Very High', midi: 50, line: 1, heads: pitched },
  { id: 51, element: 'Ride', midi: 51, line: 0, heads: [S.NoteheadXBlack] },
  { id: 52, element: 'China', midi: 52, line: -3, heads: [S.NoteheadHeavyXHat] },
  { id: 53, element: 'Ride', midi: 53, line: 0, heads: [S.NoteheadDiamondWhite] },
  { id: 55, element: 'Splash', midi: 55, line: -2, heads: [S.NoteheadXBlack] },
  { id: 56, element: 'Cowbell Medium', midi: 56, line: 0, heads: triangle },
  { id: 57, element: 'Crash Medium', midi: 57, line: -1, heads: [S.NoteheadHeavyX] },
  { id: 91, element: 'Snare', midi: 38, line: 3, heads: [S.NoteheadDiamondWhite] },
  { id: 92, element: 'Charley', midi: 46, line: -1, heads: [S.NoteheadCircleSlash] },
  { id: 93, element: 'Ride', midi: 51, line: 0, heads: [S.NoteheadXBlack], technique: [S.PictEdgeOfCymbal, alphaTab.model.TechniqueSymbolPlacement.Above] },
  { id: 99, element: 'Cowbell Low', midi: 56, line: 1, heads: triangle },
  { id: 102, element: 'Cowbell High', midi: 56, line: -1, heads: triangle },
];

const elementById = new Map(drumElementTable.map((row) => [row.id, row]));

/** Lines of a few articulation ids outside the table (alphaTab places the others likewise). */
const fallbackLines = new Map<number, number>([
  [0, 0],
  [41, 5],
  [73, 38],
  [122, -24],
]);

export function fallbackDrumStaffLine(id: number): number | undefined {
  return elementById.get(id)?.line ?? fallbackLines.get(id);
}

export const defaultDrumStaffLines = [-3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9] as const;

export function noteDrumStaffLine(note: Note): number | undefined {
  const value = note.percussionArticulation;
  if (value < 0) return undefined;
  const list = note.beat.voice.bar.staff.track.percussionArticulations;
  if (value < list.length) {
    const line = list[value].staffLine;
    return Number.isFinite(line) ? line : undefined;
  }
  const byId = list.find((a) => a.id === value);
  if (byId && Number.isFinite(byId.staffLine)) return byId.staffLine;
  return fallbackDrumStaffLine(value);
}

export function noteArticulationId(note: Note): number | undefined {
  const value = note.percussionArticulation;
  if (!note.isVisible || value < 0) return undefined;
  const list = note.beat.voice.bar.staff.track.percussionArticulations;
  if (value < list.length) {
    const entry = list[value];
    if (Number.isFinite(entry.id)) return entry.id;
    if (Number.isFinite(entry.outputMidiNumber)) return entry.outputMidiNumber;
  }
  return value;
}

export function findDrumNoteOnStaffLine(beat: Beat, line: number): Note | undefined {
  return beat.notes.find((n) => n.isVisible && noteDrumStaffLine(n) === line);
}

export function findNoteByArticulationId(beat: Beat, id: number): Note | undefined {
  return beat.notes.find((n) => noteArticulationId(n) === id);
}

export function articulationStaffLine(track: Track, id: number): number {
  const entry = track.percussionArticulations.find((a) => a.id === id && Number.isFinite(a.staffLine));
  return entry?.staffLine ?? fallbackDrumStaffLine(id) ?? 0;
}

export function createArticulation(id: number): alphaTab.model.InstrumentArticulation {
  const row = elementById.get(id);
  if (!row) {
    return new alphaTab.model.InstrumentArticulation(
      'Percussion', fallbackLines.get(id) ?? 0, id, S.NoteheadBlack, S.NoteheadBlack, S.NoteheadBlack, S.None,
      alphaTab.model.TechniqueSymbolPlacement.Inside, id,
    );
  }
  const [head, half, whole] = row.heads;
  const [technique, placement] = row.technique ?? [S.None, alphaTab.model.TechniqueSymbolPlacement.Inside];
  return new alphaTab.model.InstrumentArticulation(row.element, row.line, row.midi, head, half ?? head, whole ?? head, technique, placement, id);
}

export function ensureTrackArticulation(track: Track, id: number): number {
  const index = track.percussionArticulations.findIndex((a) => a.id === id);
  if (index >= 0) return index;
  track.percussionArticulations.push(createArticulation(id));
  return track.percussionArticulations.length - 1;
}

function emptyIfSilent(beat: Beat): void {
  if (beatHasVisibleNote(beat)) return;
  for (const note of [...beat.notes]) beat.removeNote(note);
  beat.isEmpty = true;
  beat.deadSlapped = false;
}

function notesOf(beat: Beat, id: number, readIds?: readonly number[]): Note[] {
  const ids = readIds && readIds.length > 0 ? readIds : [id];
  return ids.map((i) => findNoteByArticulationId(beat, i)).filter((n): n is Note => !!n);
}

/** A drum pad or key: removes the articulation's note from the beat, or adds one. */
export function toggleDrumArticulation(beat: Beat, id: number, readIds?: readonly number[]): boolean {
  if (!beat.voice.bar.staff.isPercussion) return false;
  const found = notesOf(beat, id, readIds);
  if (found.length > 0) {
    for (const note of found) beat.removeNote(note);
    emptyIfSilent(beat);
  } else {
    const note = new alphaTab.model.Note();
    note.percussionArticulation = ensureTrackArticulation(beat.voice.bar.staff.track, id);
    note.isVisible = true;
    beat.addNote(note);
    beat.isEmpty = false;
    beat.deadSlapped = false;
  }
  updateBeatDurationsLogged(beat);
  return true;
}

export function removeDrumArticulation(beat: Beat, id: number, readIds?: readonly number[]): boolean {
  if (!beat.voice.bar.staff.isPercussion) return false;
  const found = notesOf(beat, id, readIds);
  if (found.length === 0) return false;
  for (const note of found) beat.removeNote(note);
  emptyIfSilent(beat);
  updateBeatDurationsLogged(beat);
  return true;
}

export function drumStaffLines(staff: Staff): number[] {
  const lines = new Set<number>(defaultDrumStaffLines);
  for (const a of staff.track.percussionArticulations) if (Number.isFinite(a.staffLine)) lines.add(a.staffLine);
  return [...lines].sort((a, b) => a - b);
}

export function snapToDrumStaffLine(staff: Staff, wanted: number): number {
  let best = drumStaffLines(staff)[0];
  for (const line of drumStaffLines(staff)) {
    if (Math.abs(line - wanted) < Math.abs(best - wanted)) best = line;
  }
  return best;
}

export function defaultDrumCursorLine(beat: Beat): number {
  const lines = beat.notes.filter((n) => n.isVisible).map(noteDrumStaffLine).filter((l): l is number => l !== undefined);
  if (lines.length > 0) return Math.min(...lines);
  const all = drumStaffLines(beat.voice.bar.staff);
  return all[Math.floor(all.length / 2)];
}

interface Box {
  y: number;
  h: number;
}

function positions(lineCount: number): number {
  return Math.max(1, 2 * lineCount - 1);
}

export function drumLinePositionAtY(bounds: Box, y: number, lineCount: number): number {
  const p = positions(lineCount);
  if (!(bounds.h > 0) || p <= 1) return 1;
  const clamped = Math.min(bounds.y + bounds.h - 0.001, Math.max(bounds.y, y));
  return Math.round(((clamped - bounds.y) / bounds.h) * (p - 1)) + 1;
}

export function drumLinePositionY(bounds: Box, position: number, lineCount: number): number {
  const p = positions(lineCount);
  if (!(bounds.h > 0) || p <= 1) return bounds.y + bounds.h / 2;
  return bounds.y + ((position - 1) / (p - 1)) * bounds.h;
}

export function percussionLineCount(staff: Staff): number {
  return Math.max(1, staff.standardNotationLineCount || 5);
}

const PERCUSSION_CHANNEL = 9;
const LAST_CHANNEL = 15;

function isDrumTrack(track: Track): boolean {
  return track.staves.length === 1 && track.staves[0].isPercussion;
}

// Pitched tracks never get the percussion channel nor a channel past the port's sixteen; when every
// other channel is taken the track shares the lowest pitched channel rather than going beyond.
function freeChannel(start: number, used: Set<number>): number {
  for (let channel = Math.max(0, Math.floor(start)); channel <= LAST_CHANNEL; channel++) {
    if (channel !== PERCUSSION_CHANNEL && !used.has(channel)) return channel;
  }
  for (let channel = 0; channel <= LAST_CHANNEL; channel++) {
    if (channel !== PERCUSSION_CHANNEL && !used.has(channel)) return channel;
  }
  const own = Math.floor(start);
  return own >= 0 && own <= LAST_CHANNEL && own !== PERCUSSION_CHANNEL ? own : 0;
}

export function assignTrackMidiChannels(track: Track, score: alphaTab.model.Score): void {
  const info = track.playbackInfo;
  if (isDrumTrack(track)) {
    info.primaryChannel = PERCUSSION_CHANNEL;
    info.secondaryChannel = PERCUSSION_CHANNEL;
    return;
  }
  const used = new Set<number>([PERCUSSION_CHANNEL]);
  for (const other of score.tracks) {
    if (other === track) continue;
    used.add(other.playbackInfo.primaryChannel);
    used.add(other.playbackInfo.secondaryChannel);
  }
  info.primaryChannel = freeChannel(info.primaryChannel, used);
  used.add(info.primaryChannel);
  info.secondaryChannel = freeChannel(info.secondaryChannel, used);
}
