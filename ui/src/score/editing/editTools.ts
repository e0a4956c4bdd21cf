// The edit tools of the palette and the tool keys: what each EditToolId does to a beat, to the note
// under the cursor, or to the beat's master bar.
import * as alphaTab from '@coderline/alphatab';
import {
  createFretNote,
  durationOfToolId,
  findPreviousNoteOnString,
  isBareBeat,
  isNoteTied,
  clearPendingTieIds,
  removeNoteUnlinked,
  untieNote,
  updateBeatDurationsLogged,
} from './modelEdit';
import { findDrumNoteOnStaffLine } from './drums';
import { hasHammerPull, setHammerPull, setSlideOut as setNoteSlideOut, slideOutOf } from './pendingLinks';

type Beat = alphaTab.model.Beat;
type Note = alphaTab.model.Note;

export type EditToolId = string;

/** Tools that need a dialog; the score view opens it instead of applying them. */
export const dialogTools: ReadonlySet<EditToolId> = new Set(['bend', 'tremoloBar', 'tempo', 'barSize', 'repeatClose', 'altEnding', 'trill']);

/** Refused while more than one beat is selected. */
export const multiBeatUnavailableTools: ReadonlySet<EditToolId> = new Set([
  'tie', 'graceNote', 'tremoloBar', 'hammerPullOff', 'bend', 'slideLegato', 'slideShift', 'slideUp', 'slideDown',
  'trill', 'tempo', 'barSize', 'repeatOpen', 'altEnding', 'repeatClose', 'chords', 'text',
]);

/** Refused on a percussion staff. */
export const percussionUnavailableTools: ReadonlySet<EditToolId> = new Set([
  'letRing', 'naturalHarmonic', 'artificialHarmonic', 'tremoloBar', 'hammerPullOff', 'bend', 'slideLegato',
  'slideShift', 'slideUp', 'slideDown', 'lightVibrato', 'deepVibrato', 'trill', 'palmMute', 'tap', 'slap', 'pop',
  'chords', 'leftHandRowLabel', 'rightHandRowLabel', 'leftFinger0', 'leftFinger1', 'leftFinger2', 'leftFinger3',
  'leftFinger4', 'rightFingerP', 'rightFingerI', 'rightFingerM', 'rightFingerA', 'rightFingerC', 'arpeggioUp',
  'arpeggioDown', 'downstroke', 'upstroke',
]);

const dynamics: Record<string, number> = { ppp: 0, pp: 1, p: 2, mp: 3, mf: 4, f: 5, ff: 6, fff: 7 };

export const tupletKinds = [
  { id: 'nTupletTriplet', numerator: 3, denominator: 2 },
  { id: 'nTupletQuintuplet', numerator: 5, denominator: 4 },
  { id: 'nTupletSextuplet', numerator: 6, denominator: 4 },
  { id: 'nTupletSeptuplet', numerator: 7, denominator: 4 },
  { id: 'nTupletNonuplet', numerator: 9, denominator: 8 },
] as const;

export const tremoloKinds = [
  { id: 'tremolo8', marks: 1 },
  { id: 'tremolo16', marks: 2 },
  { id: 'tremolo32', marks: 3 },
] as const;

export function tupletKindOfBeat(beat: Beat | undefined | null): string | undefined {
  if (!beat) return undefined;
  return tupletKinds.find((k) => k.numerator === beat.tupletNumerator && k.denominator === beat.tupletDenominator)?.id;
}

export function tremoloMarksOfBeat(beat: Beat | undefined | null): number | undefined {
  const marks = beat?.tremoloPicking?.marks;
  if (marks === undefined || marks === null) return undefined;
  return marks === 1 || marks === 2 || marks === 3 ? marks : 3;
}

// Toggles towards a value: off when the field holds the value already, else the value.
function towards(current: number | undefined | null, value: number, off: number): number {
  return current === value ? off : value;
}

const fingers: Record<string, number> = { '0': 0, '1': 1, '2': 2, '3': 3, '4': 4, P: 0, I: 1, M: 2, A: 3, C: 4 };

const NO_FINGER = -2;

// A slide or hammer-on into the next note counts as set while it waits for that note to be entered.
function setSlideIn(note: Note, kind: number): void {
  note.slideInType = towards(note.slideInType, kind, 0);
  const out = slideOutOf(note);
  // Pick slides stay; the slides that lead into the next note give way to the new slide in.
  if (note.slideInType === kind && (out === 1 || out === 2 || out === 3 || out === 4)) setNoteSlideOut(note, 0);
}

function setSlideOut(note: Note, kind: number): void {
  setNoteSlideOut(note, towards(slideOutOf(note), kind, 0));
  if (note.slideOutType === kind) note.slideInType = 0;
}

const noteTools: Record<string, (note: Note) => void> = {
  deadNote: (n) => (n.isDead = !n.isDead),
  ghostNote: (n) => (n.isGhost = !n.isGhost),
  accent: (n) => (n.accentuated = n.accentuated !== 0 ? 0 : 1),
  letRing: (n) => (n.isLetRing = !n.isLetRing),
  naturalHarmonic: (n) => (n.harmonicType = towards(n.harmonicType, 1, 0)),
  artificialHarmonic: (n) => (n.harmonicType = towards(n.harmonicType, 2, 0)),
  hammerPullOff: (n) => setHammerPull(n, !hasHammerPull(n)),
  bend: (n) => (n.bendType = towards(n.bendType, 2, 0)),
  slideLegato: (n) => setSlideOut(n, 2),
  slideShift: (n) => setSlideOut(n, 1),
  slideUp: (n) => setSlideIn(n, 1),
  slideDown: (n) => setSlideIn(n, 2),
  lightVibrato: (n) => (n.vibrato = towards(n.vibrato, 1, 0)),
  deepVibrato: (n) => (n.vibrato = towards(n.vibrato, 2, 0)),
  palmMute: (n) => (n.isPalmMute = !n.isPalmMute),
  staccato: (n) => (n.isStaccato = !n.isStaccato),
};

for (const finger of ['0', '1', '2', '3', '4']) {
  noteTools[`leftFinger${finger}`] = (n) => (n.leftHandFinger = towards(n.leftHandFinger, fingers[finger], NO_FINGER));
}
for (const finger of ['P', 'I', 'M', 'A', 'C']) {
  noteTools[`rightFinger${finger}`] = (n) => (n.rightHandFinger = towards(n.rightHandFinger, fingers[finger], NO_FINGER));
}

export function applyNoteTool(toolId: EditToolId, _beat: Beat, note: Note): boolean {
  const tool = noteTools[toolId];
  if (!tool) return false;
  tool(note);
  return true;
}

export function toggleRest(beat: Beat): boolean {
  if (isBareBeat(beat)) {
    beat.isEmpty = true;
    beat.deadSlapped = false;
  } else {
    for (const note of [...beat.notes]) removeNoteUnlinked(beat, note);
    beat.isEmpty = false;
    beat.deadSlapped = false;
  }
  updateBeatDurationsLogged(beat);
  return true;
}

// A note added only to carry a tie is taken away again when it finds nothing to tie to, so a
// refused tie leaves the beat as it was.
export function toggleTie(beat: Beat, string: number): boolean {
  let note = beat.getNoteOnString(string);
  let added: { wasEmpty: boolean; wasDeadSlapped: boolean } | undefined;
  if (!note) {
    const previous = findPreviousNoteOnString(beat, string);
    if (!previous) return false;
    added = { wasEmpty: beat.isEmpty, wasDeadSlapped: beat.deadSlapped };
    note = createFretNote(string, previous.fret);
    beat.addNote(note);
    beat.isEmpty = false;
    beat.deadSlapped = false;
    updateBeatDurationsLogged(beat);
  }
  if (isNoteTied(note)) {
    untieNote(note);
    return true;
  }
  if (!alphaTab.model.Note.findTieOrigin(note)) {
    if (added) {
      beat.removeNote(note);
      beat.isEmpty = added.wasEmpty;
      beat.deadSlapped = added.wasDeadSlapped;
      updateBeatDurationsLogged(beat);
    }
    return false;
  }
  note.isTieDestination = true;
  note.tieOrigin = null;
  note.tieDestination = null;
  clearPendingTieIds(note);
  return true;
}

function setExclusiveFlag(beat: Beat, flag: 'tap' | 'slap' | 'pop'): void {
  if (beat[flag]) {
    beat[flag] = false;
    return;
  }
  beat.tap = false;
  beat.slap = false;
  beat.pop = false;
  beat[flag] = true;
}

function toggleChord(beat: Beat): void {
  const staff = beat.voice.bar.staff;
  if (beat.chordId) {
    const id = beat.chordId;
    beat.chordId = null;
    const stillUsed = staff.bars.some((bar) => bar.voices.some((v) => v.beats.some((b) => b.chordId === id)));
    if (!stillUsed) staff.chords?.delete(id);
    if (staff.chords && staff.chords.size === 0) staff.chords = null;
    return;
  }
  const count = Math.max(1, staff.tuning.length);
  const chord = new alphaTab.model.Chord();
  chord.name = '';
  chord.strings = new Array(count).fill(-1);
  const frets: number[] = [];
  for (const note of beat.notes) {
    if (!note.isVisible || note.string < 1 || note.string > count) continue;
    chord.strings[count - note.string] = note.fret;
    frets.push(note.fret);
  }
  chord.firstFret = frets.length > 0 ? Math.min(...frets) : 1;
  const key = chord.uniqueId;
  if (!staff.chords?.has(key)) staff.addChord(key, chord);
  beat.chordId = key;
}

function beatTools(toolId: EditToolId, beat: Beat, stringIndex: number | undefined): boolean | undefined {
  if (toolId === 'repeatOpen') {
    beat.voice.bar.masterBar.isRepeatStart = !beat.voice.bar.masterBar.isRepeatStart;
    return true;
  }
  if (toolId === 'repeatClose' || toolId === 'altEnding' || toolId === 'trill') return false;
  if (toolId in dynamics) {
    beat.dynamics = dynamics[toolId];
    return true;
  }
  const duration = durationOfToolId(toolId);
  if (duration !== undefined) {
    if (beat.duration === duration) return false;
    beat.duration = duration;
    updateBeatDurationsLogged(beat);
    return true;
  }
  switch (toolId) {
    case 'rest':
      return toggleRest(beat);
    case 'tie':
      return typeof stringIndex === 'number' && !beat.voice.bar.staff.isPercussion ? toggleTie(beat, stringIndex) : false;
    case 'dottedNote':
      beat.dots = beat.dots > 0 ? 0 : 1;
      updateBeatDurationsLogged(beat);
      return true;
    case 'graceNote':
      beat.graceType = beat.graceType === 0 ? 1 : 0;
      updateBeatDurationsLogged(beat);
      return true;
    case 'slap':
    case 'pop':
    case 'tap':
      setExclusiveFlag(beat, toolId);
      return true;
    case 'fadeIn':
      beat.fade = towards(beat.fade, 1, 0);
      return true;
    case 'fadeOut':
      beat.fade = towards(beat.fade, 2, 0);
      return true;
    case 'chords':
      toggleChord(beat);
      updateBeatDurationsLogged(beat);
      return true;
    case 'arpeggioUp':
    case 'arpeggioDown': {
      const brush = toolId === 'arpeggioUp' ? 2 : 1;
      beat.brushType = towards(beat.brushType, brush, 0);
      if (beat.brushType !== 0) beat.pickStroke = 0;
      return true;
    }
    case 'downstroke':
    case 'upstroke':
      beat.brushType = 0;
      beat.pickStroke = towards(beat.pickStroke, toolId === 'downstroke' ? 2 : 1, 0);
      return true;
  }
  const tuplet = tupletKinds.find((k) => k.id === toolId);
  if (tuplet) {
    const same = beat.tupletNumerator === tuplet.numerator && beat.tupletDenominator === tuplet.denominator;
    beat.tupletNumerator = same ? 1 : tuplet.numerator;
    beat.tupletDenominator = same ? 1 : tuplet.denominator;
    updateBeatDurationsLogged(beat);
    return true;
  }
  const tremolo = tremoloKinds.find((k) => k.id === toolId);
  if (tremolo) {
    if (beat.tremoloPicking?.marks === tremolo.marks) beat.tremoloPicking = undefined;
    else {
      const effect = new alphaTab.model.TremoloPickingEffect();
      effect.marks = tremolo.marks;
      beat.tremoloPicking = effect;
    }
    updateBeatDurationsLogged(beat);
    return true;
  }
  return undefined;
}

export function applyBeatTool(toolId: EditToolId, beat: Beat, stringIndex: number | undefined): boolean | undefined {
  return beatTools(toolId, beat, stringIndex);
}

function noteUnderCursor(beat: Beat, stringIndex: number | undefined): Note | undefined {
  if (typeof stringIndex !== 'number') return undefined;
  if (beat.voice.bar.staff.isPercussion) return findDrumNoteOnStaffLine(beat, stringIndex);
  return beat.getNoteOnString(stringIndex) ?? undefined;
}

export function applyEditToolToBeat(toolId: EditToolId, beat: Beat | undefined, stringIndex: number | undefined): boolean {
  if (!beat) return false;
  const result = applyBeatTool(toolId, beat, stringIndex);
  if (result !== undefined) return result;
  const note = noteUnderCursor(beat, stringIndex);
  return note ? applyNoteTool(toolId, beat, note) : false;
}

export function applyEditToolToBeats(toolId: EditToolId, beats: Beat[], stringIndex: number | undefined, multi: boolean): boolean {
  let changed = false;
  const repeatBars = new Set<alphaTab.model.MasterBar>();
  for (const beat of beats) {
    if (toolId === 'repeatOpen') {
      const masterBar = beat.voice.bar.masterBar;
      if (repeatBars.has(masterBar)) continue;
      repeatBars.add(masterBar);
    }
    if (!multi) {
      changed = applyEditToolToBeat(toolId, beat, stringIndex) || changed;
      continue;
    }
    const result = applyBeatTool(toolId, beat, stringIndex);
    if (result !== undefined) {
      changed = result || changed;
      continue;
    }
    for (const note of beat.notes) if (note.isVisible) changed = applyNoteTool(toolId, beat, note) || changed;
  }
  return changed;
}
