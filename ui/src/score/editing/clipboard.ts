// Plain-data copies of score elements, the beat clipboard and its paste, and the cursor locations
// that survive a rebuild of the score.
import * as alphaTab from '@coderline/alphatab';
import { finishScore } from '../scoreModel';
import { prodLog } from '../../native/frontendLog';
import { copyBeatRhythm, insertBeatAfter, insertBeatBefore, isNoteVisibleOrTied, removeNoteUnlinked, repairTies, updateVoiceDurations } from './modelEdit';
import { ensureTrackArticulation, noteArticulationId } from './drums';

type Beat = alphaTab.model.Beat;
type Note = alphaTab.model.Note;
type Voice = alphaTab.model.Voice;
type Bar = alphaTab.model.Bar;
type Staff = alphaTab.model.Staff;
type Track = alphaTab.model.Track;
type Score = alphaTab.model.Score;
type Settings = alphaTab.Settings;

export interface CursorLocation {
  masterBarIndex: number;
  voiceIndex: number;
  beatIndex: number;
  stringIndex: number;
}

export interface RebuiltBarStructure {
  score: Score;
  cursorLocation: CursorLocation;
}

export interface BendPointRecord {
  offset: number;
  value: number;
}

export interface NoteRecord {
  fret: number;
  string: number;
  percussionArticulationId?: number;
  isVisible?: boolean;
  isDead?: boolean;
  isGhost?: boolean;
  isPalmMute?: boolean;
  isStaccato?: boolean;
  isLetRing?: boolean;
  isHammerPullOrigin?: boolean;
  isAccentuated?: boolean;
  vibrato?: number;
  harmonicType?: number;
  slideInType?: number;
  slideOutType?: number;
  bendType?: number;
  bendStyle?: number;
  leftHandFinger?: number;
  rightHandFinger?: number;
  bendPoints?: BendPointRecord[];
  trillValue?: number;
  trillSpeed?: number;
  isTieDestination?: boolean;
  /** Pitch of a note without a string (staff notation only): its octave and tone. */
  octave?: number;
  tone?: number;
}

export interface ChordRecord {
  id?: string;
  name?: string;
  firstFret?: number;
  strings: number[];
  barreFrets: number[];
  showDiagram?: boolean;
  showFingering?: boolean;
  showName?: boolean;
}

export interface BeatRecord {
  duration: number;
  dots: number;
  isEmpty: boolean;
  isRest: boolean;
  deadSlapped: boolean;
  tupletNumerator: number;
  tupletDenominator: number;
  graceType: number;
  text?: string;
  dynamics: number;
  fade: number;
  brushType: number;
  pickStroke: number;
  slap: boolean;
  pop: boolean;
  tap: boolean;
  tremoloPicking?: { marks: number; style?: number };
  whammyBarType?: number;
  whammyStyle?: number;
  whammyBarPoints?: BendPointRecord[];
  chord?: ChordRecord;
  notes: NoteRecord[];
}

const noteFlags = ['isDead', 'isGhost', 'isPalmMute', 'isStaccato', 'isLetRing', 'isHammerPullOrigin'] as const;
const noteValues = ['vibrato', 'harmonicType', 'slideInType', 'slideOutType', 'bendType', 'bendStyle', 'leftHandFinger', 'rightHandFinger'] as const;

function pointsOf(points: alphaTab.model.BendPoint[] | null | undefined): BendPointRecord[] {
  return (points ?? []).map((p) => ({ offset: p.offset, value: p.value }));
}

function bendPointsFrom(records: BendPointRecord[] | undefined): alphaTab.model.BendPoint[] {
  return (records ?? []).map((r) => new alphaTab.model.BendPoint(r.offset, r.value));
}

export function noteToRecord(note: Note): NoteRecord {
  const record: NoteRecord = { fret: note.fret, string: note.string, isVisible: note.isVisible };
  const staff = note.beat?.voice?.bar?.staff;
  if (staff?.isPercussion && note.percussionArticulation >= 0) {
    const id = noteArticulationId(note) ?? note.percussionArticulation;
    record.percussionArticulationId = id;
  }
  for (const flag of noteFlags) record[flag] = note[flag];
  for (const value of noteValues) record[value] = note[value] as number;
  record.isAccentuated = note.accentuated !== 0;
  record.bendPoints = pointsOf(note.bendPoints);
  if (note.trillValue >= 0) {
    record.trillValue = note.trillValue;
    record.trillSpeed = note.trillSpeed;
  }
  record.isTieDestination = note.isTieDestination;
  if (!note.isStringed && !note.isPercussion && note.octave >= 0) {
    record.octave = note.octave;
    record.tone = note.tone;
  }
  return record;
}

function chordToRecord(beat: Beat): ChordRecord | undefined {
  const chord = beat.chord;
  if (!chord || !beat.chordId) return undefined;
  return {
    id: beat.chordId,
    name: chord.name,
    firstFret: chord.firstFret,
    strings: [...chord.strings],
    barreFrets: [...chord.barreFrets],
    showDiagram: chord.showDiagram,
    showFingering: chord.showFingering,
    showName: chord.showName,
  };
}

export function beatToRecord(beat: Beat): BeatRecord {
  const record: BeatRecord = {
    duration: beat.duration,
    dots: beat.dots,
    isEmpty: beat.isEmpty,
    isRest: beat.isRest,
    deadSlapped: beat.deadSlapped,
    tupletNumerator: beat.tupletNumerator,
    tupletDenominator: beat.tupletDenominator,
    graceType: beat.graceType,
    dynamics: beat.dynamics,
    fade: beat.fade,
    brushType: beat.brushType,
    pickStroke: beat.pickStroke,
    slap: beat.slap,
    pop: beat.pop,
    tap: beat.tap,
    notes: beat.notes.filter(isNoteVisibleOrTied).map(noteToRecord),
  };
  if (beat.text) record.text = beat.text;
  if (beat.tremoloPicking) record.tremoloPicking = { marks: beat.tremoloPicking.marks, style: beat.tremoloPicking.style };
  if (beat.whammyBarType !== 0) {
    record.whammyBarType = beat.whammyBarType;
    record.whammyStyle = beat.whammyStyle;
    record.whammyBarPoints = pointsOf(beat.whammyBarPoints);
  }
  const chord = chordToRecord(beat);
  if (chord) record.chord = chord;
  return record;
}

export function createBlankBeat(model?: Beat): Beat {
  const beat = new alphaTab.model.Beat();
  beat.isEmpty = true;
  if (model) copyBeatRhythm(model, beat);
  else beat.duration = alphaTab.model.Duration.Whole;
  return beat;
}

export function noteFromRecord(record: NoteRecord, track: Track | undefined, isPercussion: boolean): Note {
  const note = new alphaTab.model.Note();
  if (typeof record.percussionArticulationId === 'number' && track && isPercussion) {
    note.percussionArticulation = ensureTrackArticulation(track, record.percussionArticulationId);
  } else {
    note.fret = record.fret;
    note.string = record.string;
    if (typeof record.octave === 'number' && typeof record.tone === 'number' && !(record.string >= 0 && record.fret >= 0)) {
      note.octave = record.octave;
      note.tone = record.tone;
    }
  }
  note.isVisible = record.isVisible !== false;
  for (const flag of noteFlags) if (typeof record[flag] === 'boolean') note[flag] = record[flag] as boolean;
  for (const value of noteValues) {
    if (typeof record[value] === 'number') (note as unknown as Record<string, number>)[value] = record[value] as number;
  }
  if (record.isAccentuated) note.accentuated = alphaTab.model.AccentuationType.Normal;
  for (const point of bendPointsFrom(record.bendPoints)) note.addBendPoint(point);
  if (typeof record.trillValue === 'number' && record.trillValue >= 0) {
    note.trillValue = record.trillValue;
    if (typeof record.trillSpeed === 'number') note.trillSpeed = record.trillSpeed;
  }
  if (record.isTieDestination) note.isTieDestination = true;
  return note;
}

function chordsEqual(chord: alphaTab.model.Chord, record: ChordRecord): boolean {
  const same = (a: number[], b: number[]) => a.length === b.length && a.every((v, i) => v === b[i]);
  return (
    (chord.name ?? '') === (record.name ?? '') &&
    chord.firstFret === (record.firstFret ?? 1) &&
    same(chord.strings, record.strings) &&
    same(chord.barreFrets, record.barreFrets) &&
    (record.showDiagram === undefined || chord.showDiagram === record.showDiagram) &&
    (record.showFingering === undefined || chord.showFingering === record.showFingering) &&
    (record.showName === undefined || chord.showName === record.showName)
  );
}

function applyChord(beat: Beat, record: ChordRecord | undefined, track: Track | undefined, isPercussion: boolean): void {
  if (!record) {
    beat.chordId = null;
    return;
  }
  const staff: Staff | undefined = beat.voice
    ? beat.voice.bar.staff
    : track?.staves.find((s) => s.isPercussion === isPercussion) ?? track?.staves[0];
  if (!staff) {
    beat.chordId = null;
    return;
  }
  if (record.id && staff.chords?.has(record.id)) {
    beat.chordId = record.id;
    return;
  }
  for (const [id, chord] of staff.chords ?? []) {
    if (chordsEqual(chord, record)) {
      beat.chordId = id;
      return;
    }
  }
  const chord = new alphaTab.model.Chord();
  chord.name = record.name ?? '';
  chord.firstFret = record.firstFret ?? 1;
  chord.strings = [...record.strings];
  chord.barreFrets = [...record.barreFrets];
  if (record.showDiagram !== undefined) chord.showDiagram = record.showDiagram;
  if (record.showFingering !== undefined) chord.showFingering = record.showFingering;
  if (record.showName !== undefined) chord.showName = record.showName;
  const key = record.id ?? chord.uniqueId;
  staff.addChord(key, chord);
  beat.chordId = key;
}

export function applyBeatRecord(beat: Beat, record: BeatRecord, track: Track | undefined, isPercussion: boolean): void {
  for (const note of [...beat.notes]) removeNoteUnlinked(beat, note);
  if (typeof record.duration === 'number') beat.duration = record.duration;
  beat.dots = record.dots ?? 0;
  beat.isEmpty = record.isEmpty === true;
  beat.deadSlapped = record.deadSlapped === true;
  beat.tupletNumerator = record.tupletNumerator > 0 ? record.tupletNumerator : 1;
  beat.tupletDenominator = record.tupletDenominator > 0 ? record.tupletDenominator : 1;
  beat.graceType = record.graceType ?? 0;
  beat.text = record.text ?? null;
  beat.dynamics = record.dynamics ?? 0;
  beat.fade = record.fade ?? 0;
  beat.brushType = record.brushType ?? 0;
  beat.pickStroke = record.pickStroke ?? 0;
  beat.slap = record.slap === true;
  beat.pop = record.pop === true;
  beat.tap = record.tap === true;
  if (record.tremoloPicking && typeof record.tremoloPicking.marks === 'number') {
    const effect = new alphaTab.model.TremoloPickingEffect();
    effect.marks = record.tremoloPicking.marks;
    if (typeof record.tremoloPicking.style === 'number') effect.style = record.tremoloPicking.style;
    beat.tremoloPicking = effect;
  } else {
    beat.tremoloPicking = undefined;
  }
  beat.whammyBarPoints = null;
  if (typeof record.whammyBarType === 'number' && record.whammyBarType !== 0) {
    beat.whammyBarType = record.whammyBarType;
    beat.whammyStyle = record.whammyStyle ?? 0;
    for (const point of bendPointsFrom(record.whammyBarPoints)) beat.addWhammyBarPoint(point);
  } else {
    beat.whammyBarType = 0;
    beat.whammyStyle = 0;
  }
  const isRest = record.isRest || (!record.isEmpty && !record.deadSlapped && record.notes.length === 0);
  if (record.isEmpty) beat.isEmpty = true;
  else if (isRest) beat.isEmpty = false;
  else if (record.notes.length === 0) beat.isEmpty = true;
  else {
    beat.isEmpty = false;
    for (const note of record.notes) beat.addNote(noteFromRecord(note, track, isPercussion));
  }
  applyChord(beat, record.chord, track, isPercussion);
  if (beat.voice) beat.updateDurations();
}

export function beatFromRecord(record: BeatRecord | undefined, track: Track | undefined, isPercussion: boolean): Beat {
  if (!record) return createBlankBeat();
  const beat = new alphaTab.model.Beat();
  applyBeatRecord(beat, record, track, isPercussion);
  return beat;
}

function isBlank(beat: Beat): boolean {
  return beat.isEmpty && !beat.deadSlapped && !beat.notes.some((n) => n.isVisible);
}

export function pasteBeatRecordsIntoVoice(voice: Voice, insertIndex: number, records: BeatRecord[]): boolean {
  if (records.length === 0 || insertIndex < 0) return false;
  const staff = voice.bar.staff;
  const track = staff.track;
  const isPercussion = staff.isPercussion;
  let previous: Beat;
  let rest = records;
  if (voice.beats.length === 1 && insertIndex === 0 && isBlank(voice.beats[0])) {
    previous = voice.beats[0];
    applyBeatRecord(previous, records[0], track, isPercussion);
    rest = records.slice(1);
  } else if (insertIndex >= voice.beats.length) {
    if (voice.beats.length === 0) return false;
    previous = voice.beats[voice.beats.length - 1];
  } else {
    const first = beatFromRecord(records[0], track, isPercussion);
    if (!insertBeatBefore(voice, voice.beats[insertIndex], first)) return false;
    previous = first;
    rest = records.slice(1);
  }
  for (const record of rest) {
    const beat = beatFromRecord(record, track, isPercussion);
    if (!insertBeatAfter(voice, previous, beat)) return false;
    previous = beat;
  }
  updateVoiceDurations(voice);
  return true;
}

// The beat clipboard: one list of the page, shared by every tab, never persisted.
let beatClipboard: BeatRecord[] = [];

export function copyBeatsToClipboard(beats: Beat[]): boolean {
  if (beats.length === 0) return false;
  beatClipboard = beats.map(beatToRecord);
  return true;
}

export function hasBeatClipboard(): boolean {
  return beatClipboard.length > 0;
}

export function clearBeatClipboard(): void {
  beatClipboard = [];
}

export function barIndexOf(bar: Bar): number {
  const index = bar.staff.bars.indexOf(bar);
  if (index >= 0) return index;
  return bar.masterBar?.index ?? 0;
}

export function findBarOfMasterBar(staff: Staff, masterBarIndex: number): Bar | undefined {
  const at = staff.bars[masterBarIndex];
  if (at) {
    const index = at.masterBar?.index;
    if (index === undefined || index === masterBarIndex) return at;
  }
  return staff.bars.find((b) => b.masterBar?.index === masterBarIndex);
}

export function locationOfBeat(beat: Beat, stringIndex: number): CursorLocation {
  const bar = beat.voice.bar;
  return {
    masterBarIndex: barIndexOf(bar),
    voiceIndex: Math.max(0, bar.voices.indexOf(beat.voice)),
    beatIndex: Math.max(0, beat.voice.beats.indexOf(beat)),
    stringIndex,
  };
}

export function resolveLocationInStaff(staff: Staff, location: CursorLocation): Beat | undefined {
  const bar = findBarOfMasterBar(staff, location.masterBarIndex);
  if (!bar) return undefined;
  const voice = bar.voices[location.voiceIndex] ?? bar.voices[0];
  if (!voice) return undefined;
  return voice.beats[location.beatIndex] ?? voice.beats[0];
}

function resolveInTrackList(tracks: Track[], location: CursorLocation): Beat | undefined {
  for (const track of tracks) {
    for (const staff of track.staves) {
      const beat = resolveLocationInStaff(staff, location);
      if (beat) return beat;
    }
  }
  return undefined;
}

export function resolveLocationInTrack(score: Score, location: CursorLocation, trackIndex: number): Beat | undefined {
  const track = score.tracks.find((t) => t.index === trackIndex) ?? score.tracks[0];
  return track ? resolveInTrackList([track], location) : undefined;
}

export function resolveLocationInTracks(holder: { tracks?: Track[] | null }, location: CursorLocation): Beat | undefined {
  return holder.tracks ? resolveInTrackList(holder.tracks, location) : undefined;
}

// The edited score itself, finished again: a copy would cost a serialisation of the whole score
// and, on load, a new score in the view (its MIDI made twice and a second render).
export function makeRebuiltBarStructure(score: Score, settings: Settings, location: CursorLocation): RebuiltBarStructure {
  finishScore(score, settings);
  return { score, cursorLocation: location };
}

export function pasteBeatClipboard(score: Score, settings: Settings, voice: Voice, insertIndex: number, stringIndex: number): RebuiltBarStructure | undefined {
  if (beatClipboard.length === 0 || insertIndex < 0) return undefined;
  const records = structuredCloneRecords(beatClipboard);
  if (!pasteBeatRecordsIntoVoice(voice, insertIndex, records)) return undefined;
  const bar = voice.bar;
  const masterBarIndex = bar.masterBar.index;
  repairTies(bar.staff, masterBarIndex, masterBarIndex);
  return makeRebuiltBarStructure(score, settings, {
    masterBarIndex,
    voiceIndex: Math.max(0, bar.voices.indexOf(voice)),
    beatIndex: insertIndex,
    stringIndex,
  });
}

export function pasteBeatClipboardBefore(score: Score, settings: Settings, beat: Beat, stringIndex: number): RebuiltBarStructure | undefined {
  return pasteBeatClipboard(score, settings, beat.voice, beat.voice.beats.indexOf(beat), stringIndex);
}

function structuredCloneRecords(records: BeatRecord[]): BeatRecord[] {
  return JSON.parse(JSON.stringify(records)) as BeatRecord[];
}

// ---- copied tracks ---------------------------------------------------------------------------------

export const noteLinkKeys = [
  'tiedestinationnoteid',
  'tieoriginnoteid',
  'slurdestinationnoteid',
  'sluroriginnoteid',
  'hammerpulloriginnoteid',
  'hammerpulldestinationnoteid',
  'slidetargetnoteid',
  'slideoriginnoteid',
] as const;

type JsonRecord = Record<string, unknown>;

function records(value: unknown): JsonRecord[] {
  return Array.isArray(value) ? value.filter((v): v is JsonRecord => !!v && typeof v === 'object' && !Array.isArray(v)) : [];
}

interface IdSet {
  bar: number;
  voice: number;
  beat: number;
  note: number;
}

function walk(track: JsonRecord, visit: (kind: keyof IdSet, element: JsonRecord) => void): void {
  for (const staff of records(track.staves)) {
    for (const bar of records(staff.bars)) {
      visit('bar', bar);
      for (const voice of records(bar.voices)) {
        visit('voice', voice);
        for (const beat of records(voice.beats)) {
          visit('beat', beat);
          for (const note of records(beat.notes)) visit('note', note);
        }
      }
    }
  }
}

const allocatorFields: Array<[keyof IdSet, () => unknown, string]> = [
  ['note', () => alphaTab.model.Note, 'globalNoteId'],
  ['beat', () => alphaTab.model.Beat, '_globalBeatId'],
  ['bar', () => alphaTab.model.Bar, '_globalBarId'],
  ['voice', () => alphaTab.model.Voice, '_globalVoiceId'],
];

/** alphaTab's id counters never fall below the given next ids. */
export function raiseIdAllocators(next: IdSet): void {
  for (const [kind, owner, field] of allocatorFields) {
    const nextId = next[kind];
    if (!Number.isFinite(nextId) || nextId <= 0) continue;
    const holder = owner() as Record<string, unknown>;
    const current = holder[field];
    if (typeof current !== 'number') {
      prodLog('alphaTab id allocator field missing', { field, nextId });
      continue;
    }
    if (current < nextId) holder[field] = nextId;
  }
}

export function renumberCopiedTrackIds(trackJson: JsonRecord, allTracksJson: unknown[]): void {
  const highest: IdSet = { bar: -1, voice: -1, beat: -1, note: -1 };
  for (const track of records(allTracksJson)) {
    walk(track, (kind, element) => {
      if (typeof element.id === 'number') highest[kind] = Math.max(highest[kind], element.id);
    });
  }
  const next: IdSet = { bar: highest.bar + 1, voice: highest.voice + 1, beat: highest.beat + 1, note: highest.note + 1 };
  const renamed = new Map<number, number>();
  walk(trackJson, (kind, element) => {
    if (typeof element.id !== 'number') return;
    if (kind === 'note') renamed.set(element.id, next.note);
    element.id = next[kind]++;
  });
  if (renamed.size > 0) {
    walk(trackJson, (kind, element) => {
      if (kind !== 'note') return;
      for (const key of noteLinkKeys) {
        const value = element[key];
        if (typeof value === 'number' && renamed.has(value)) element[key] = renamed.get(value);
      }
    });
  }
  raiseIdAllocators(next);
}
