// Small operations on alphaTab's score model that every editing path shares. They change the model
// in place and report whether anything changed; they never render, reload MIDI or record undo, so
// the caller commits only real changes. Notes leave a beat only together with their tie links.
import * as alphaTab from '@coderline/alphatab';
import { prodLog } from '../../native/frontendLog';

type Beat = alphaTab.model.Beat;
type Note = alphaTab.model.Note;
type Voice = alphaTab.model.Voice;
type Bar = alphaTab.model.Bar;
type Staff = alphaTab.model.Staff;
type MasterBar = alphaTab.model.MasterBar;
type Score = alphaTab.model.Score;

export const FRET_MIN = 0;
export const FRET_MAX = 24;
/** Whole to sixty-fourth; shorter values are never stepped to or from. */
export const DURATION_STEPS = [1, 2, 4, 8, 16, 32, 64] as const;
/** A bar this close to its nominal length counts as full. */
export const FILL_TOLERANCE_TICKS = 0.5;

export type BarFillState = 'empty' | 'incomplete' | 'complete' | 'overflow';

export interface BarFillStatus {
  status: BarFillState;
  usedBeats: number;
  totalBeats: number;
}

// ---- beat states -------------------------------------------------------------------------------

export function beatHasVisibleNote(beat: Beat): boolean {
  return beat.notes.some((n) => n.isVisible);
}

/** An empty placeholder keeps a voice from being beatless and draws nothing. */
export function isEmptyPlaceholderBeat(beat: Beat): boolean {
  return beat.isEmpty && !beat.deadSlapped && !beatHasVisibleNote(beat);
}

/** A bare beat is a rest. */
export function isBareBeat(beat: Beat): boolean {
  return !beat.isEmpty && !beat.deadSlapped && beat.notes.length === 0;
}

export function beatHasContent(beat: Beat): boolean {
  return beat.isRest || beatHasVisibleNote(beat);
}

export function barHasContent(bar: Bar): boolean {
  return !bar.isEmpty && bar.voices.some((v) => v.beats.some(beatHasContent));
}

// ---- fill status ----------------------------------------------------------------------------------

export function nominalBarLength(masterBar: MasterBar): number {
  return masterBar.calculateDuration(false);
}

/** How full a bar is, in beats of its time signature; read on a finished score. */
export function getBarFillStatus(bar: Bar): BarFillStatus {
  const masterBar = bar.masterBar;
  const nominal = nominalBarLength(masterBar);
  const totalBeats = Math.max(1, masterBar.timeSignatureNumerator);
  const ticksPerBeat = nominal > 0 ? nominal / totalBeats : 1;
  if (!barHasContent(bar)) return { status: 'empty', usedBeats: 0, totalBeats };
  const actual = bar.calculateDuration();
  const usedBeats = actual / ticksPerBeat;
  if (!(nominal > 0) || !(actual > 0)) return { status: 'incomplete', usedBeats, totalBeats };
  const difference = actual - nominal;
  if (Math.abs(difference) <= FILL_TOLERANCE_TICKS) return { status: 'complete', usedBeats, totalBeats };
  return { status: difference < 0 ? 'incomplete' : 'overflow', usedBeats, totalBeats };
}

export function isBarRhythmInvalid(bar: Bar): boolean {
  const { status } = getBarFillStatus(bar);
  return status === 'incomplete' || status === 'overflow';
}

/** Three decimals with a decimal comma: 2.5 is "2,500". */
export function formatBeatCount(value: number): string {
  return value.toFixed(3).replace('.', ',');
}

// ---- structure links ------------------------------------------------------------------------------

export function reindexMasterBars(score: Score): void {
  const bars = score.masterBars;
  bars.forEach((bar, i) => {
    bar.score = score;
    bar.index = i;
    bar.previousMasterBar = i > 0 ? bars[i - 1] : null;
    bar.nextMasterBar = i + 1 < bars.length ? bars[i + 1] : null;
  });
}

export function reindexBars(staff: Staff): void {
  const bars = staff.bars;
  bars.forEach((bar, i) => {
    bar.staff = staff;
    bar.index = i;
    bar.previousBar = i > 0 ? bars[i - 1] : null;
    bar.nextBar = i + 1 < bars.length ? bars[i + 1] : null;
  });
}

export function reindexScore(score: Score): void {
  reindexMasterBars(score);
  for (const track of score.tracks) for (const staff of track.staves) reindexBars(staff);
}

// ---- notes ----------------------------------------------------------------------------------------

/** Whether typed frets mean something on a staff: it shows tablature and has strings tuned. */
export function staffTakesFrets(staff: Staff): boolean {
  return !staff.isPercussion && staff.showTablature && staff.tuning.length > 0;
}

export function clampFret(value: number): number {
  const floored = Math.floor(Number.isFinite(value) ? value : 0);
  return Math.min(FRET_MAX, Math.max(FRET_MIN, floored));
}

export function createFretNote(string: number, fret: number): Note {
  const note = new alphaTab.model.Note();
  note.string = string;
  note.fret = clampFret(fret);
  note.isVisible = true;
  return note;
}

export function updateBeatDurationsLogged(beat: Beat): void {
  try {
    beat.updateDurations();
  } catch (error) {
    prodLog('updateBeatDurations failed', error);
  }
}

export function updateVoiceDurations(voice: Voice): void {
  for (const beat of voice.beats) updateBeatDurationsLogged(beat);
}

// A note read from score JSON keeps its tie partners' ids until the next finish links them; an edit
// that removes a tie must drop those ids too, or the finish would restore the tie.
export function clearPendingTieIds(note: Note): void {
  const bag = (note as unknown as { _noteIdBag?: { tieDestinationNoteId: number; tieOriginNoteId: number } | null })._noteIdBag;
  if (bag) {
    bag.tieDestinationNoteId = -1;
    bag.tieOriginNoteId = -1;
  }
}

export function unlinkNoteTies(note: Note): void {
  const destination = note.tieDestination;
  if (destination) {
    destination.tieOrigin = null;
    destination.isTieDestination = false;
    destination.bendOrigin = null;
    clearPendingTieIds(destination);
    note.tieDestination = null;
  }
  const origin = note.tieOrigin;
  if (origin) {
    origin.tieDestination = null;
    note.tieOrigin = null;
  }
  if (note.isTieDestination) note.bendOrigin = null;
  note.isTieDestination = false;
  clearPendingTieIds(note);
}

/**
 * Takes a note out of the hammer-on, slide and slur links either side of it. The score's JSON (the
 * render worker's copy, undo) names linked notes by id, and reading back a link to a note that is
 * gone throws; the next finish joins an origin left behind to whatever note follows it now.
 */
export function unlinkNoteLegato(note: Note): void {
  if (note.hammerPullDestination?.hammerPullOrigin === note) note.hammerPullDestination.hammerPullOrigin = null;
  if (note.hammerPullOrigin?.hammerPullDestination === note) note.hammerPullOrigin.hammerPullDestination = null;
  if (note.slideTarget?.slideOrigin === note) note.slideTarget.slideOrigin = null;
  if (note.slideOrigin?.slideTarget === note) note.slideOrigin.slideTarget = null;
  if (note.slurDestination?.slurOrigin === note) note.slurDestination.slurOrigin = null;
  if (note.slurOrigin?.slurDestination === note) note.slurOrigin.slurDestination = null;
  // The finish chains the slur drawn over a hammer-on or legato slide through these.
  if (note.effectSlurDestination?.effectSlurOrigin === note) note.effectSlurDestination.effectSlurOrigin = null;
  if (note.effectSlurOrigin?.effectSlurDestination === note) note.effectSlurOrigin.effectSlurDestination = null;
  note.hammerPullDestination = null;
  note.hammerPullOrigin = null;
  note.slideTarget = null;
  note.slideOrigin = null;
  note.slurDestination = null;
  note.slurOrigin = null;
}

export function removeNoteUnlinked(beat: Beat, note: Note): void {
  unlinkNoteTies(note);
  unlinkNoteLegato(note);
  beat.removeNote(note);
}

export function setFretOnString(beat: Beat, string: number, fret: number): boolean {
  const wanted = clampFret(fret);
  const existing = beat.getNoteOnString(string);
  if (existing && existing.isVisible && existing.fret === wanted) return false;
  if (existing) removeNoteUnlinked(beat, existing);
  beat.addNote(createFretNote(string, wanted));
  beat.isEmpty = false;
  beat.deadSlapped = false;
  updateBeatDurationsLogged(beat);
  return true;
}

export function isNoteVisibleOrTied(note: Note): boolean {
  return note.isVisible || note.isTieDestination || !!note.tieDestination;
}

/** Removes every note of a beat with its ties and leaves an empty placeholder. */
function emptyBeat(beat: Beat): void {
  for (const note of [...beat.notes]) removeNoteUnlinked(beat, note);
  beat.isEmpty = true;
  beat.deadSlapped = false;
}

// ---- beats ----------------------------------------------------------------------------------------

export function copyBeatRhythm(from: Beat, to: Beat): void {
  to.duration = from.duration;
  to.dots = from.dots;
  to.tupletNumerator = from.tupletNumerator;
  to.tupletDenominator = from.tupletDenominator;
}

/** A rest with the given beat's rhythm. */
export function createBeatLike(beat: Beat): Beat {
  const created = new alphaTab.model.Beat();
  copyBeatRhythm(beat, created);
  created.isEmpty = false;
  created.deadSlapped = false;
  return created;
}

export function insertBeatAfter(voice: Voice, afterBeat: Beat, newBeat: Beat): boolean {
  const index = voice.beats.indexOf(afterBeat);
  if (index < 0) return false;
  newBeat.nextBeat = afterBeat.nextBeat;
  if (newBeat.nextBeat) newBeat.nextBeat.previousBeat = newBeat;
  newBeat.previousBeat = afterBeat;
  afterBeat.nextBeat = newBeat;
  newBeat.voice = voice;
  voice.beats.splice(index + 1, 0, newBeat);
  return true;
}

export function insertBeatBefore(voice: Voice, beforeBeat: Beat, newBeat: Beat): boolean {
  const index = voice.beats.indexOf(beforeBeat);
  if (index < 0) return false;
  if (index === 0) {
    newBeat.previousBeat = beforeBeat.previousBeat;
    if (newBeat.previousBeat) newBeat.previousBeat.nextBeat = newBeat;
    newBeat.nextBeat = beforeBeat;
    beforeBeat.previousBeat = newBeat;
    newBeat.voice = voice;
    voice.beats.splice(0, 0, newBeat);
  } else {
    voice.insertBeat(voice.beats[index - 1], newBeat);
  }
  updateVoiceDurations(voice);
  return true;
}

export function insertRestBefore(beat: Beat): Beat | undefined {
  const rest = createBeatLike(beat);
  return insertBeatBefore(beat.voice, beat, rest) ? rest : undefined;
}

function unlinkBeatFromChain(beat: Beat): void {
  const previous = beat.previousBeat;
  const next = beat.nextBeat;
  if (previous) previous.nextBeat = next;
  if (next) next.previousBeat = previous;
  beat.previousBeat = null;
  beat.nextBeat = null;
}

/** A voice never loses its last beat. */
export function removeBeat(voice: Voice, beat: Beat): boolean {
  const index = voice.beats.indexOf(beat);
  if (index < 0 || voice.beats.length <= 1) return false;
  for (const note of [...beat.notes]) removeNoteUnlinked(beat, note);
  unlinkBeatFromChain(beat);
  voice.beats.splice(index, 1);
  voice.beats.forEach((b, i) => (b.index = i));
  updateVoiceDurations(voice);
  return true;
}

export function removeBeatIfPlaceholder(beat: Beat): boolean {
  return isEmptyPlaceholderBeat(beat) ? removeBeat(beat.voice, beat) : false;
}

export function beatLength(beat: Beat): number {
  for (const value of [beat.playbackDuration, beat.displayDuration]) {
    if (Number.isFinite(value) && value > 0) return value;
  }
  return 0;
}

export function voiceBeatLengthSum(voice: Voice): number {
  return voice.beats.reduce((sum, beat) => sum + beatLength(beat), 0);
}

/** Delete and Backspace: the note on the string or drum line, else a bare rest. */
export function removeNoteOrBeat(beat: Beat, stringOrLine: number, findDrumNote?: (beat: Beat, line: number) => Note | undefined): boolean {
  const note = beat.voice.bar.staff.isPercussion ? findDrumNote?.(beat, stringOrLine) : beat.getNoteOnString(stringOrLine) ?? undefined;
  if (note) {
    removeNoteUnlinked(beat, note);
    if (!beatHasVisibleNote(beat)) emptyBeat(beat);
    updateBeatDurationsLogged(beat);
    return true;
  }
  if (!isBareBeat(beat)) return false;
  if (beat.voice.beats.length === 1) {
    beat.isEmpty = true;
    updateBeatDurationsLogged(beat);
    return true;
  }
  return removeBeat(beat.voice, beat);
}

// ---- ranges ---------------------------------------------------------------------------------------

export function beatOrderKey(beat: Beat): number {
  const start = Number.isFinite(beat.playbackStart) ? beat.playbackStart : 0;
  return beat.voice.bar.masterBar.index * 1_000_000 + start;
}

export function orderBeats(a: Beat, b: Beat): { start: Beat; end: Beat } {
  return beatOrderKey(a) <= beatOrderKey(b) ? { start: a, end: b } : { start: b, end: a };
}

export function beatsBetween(a: Beat, b: Beat): Beat[] {
  const staff = a.voice.bar.staff;
  if (staff !== b.voice.bar.staff) return [];
  const voiceIndex = a.voice.bar.voices.indexOf(a.voice);
  if (voiceIndex < 0) return [];
  const { start, end } = orderBeats(a, b);
  const low = beatOrderKey(start);
  const high = beatOrderKey(end);
  const beats: Beat[] = [];
  for (const bar of staff.bars) {
    const voice = bar.voices[voiceIndex];
    if (!voice) continue;
    for (const beat of voice.beats) {
      const key = beatOrderKey(beat);
      if (key >= low && key <= high) beats.push(beat);
    }
  }
  return beats;
}

export function clearBeats(beats: Beat[]): void {
  for (const beat of beats) {
    emptyBeat(beat);
    updateBeatDurationsLogged(beat);
  }
}

function groupByVoice(beats: Beat[]): Map<Voice, Beat[]> {
  const groups = new Map<Voice, Beat[]>();
  for (const beat of beats) {
    const list = groups.get(beat.voice) ?? [];
    list.push(beat);
    groups.set(beat.voice, list);
  }
  return groups;
}

/** Removes the beats voice by voice, keeping one beat in each; gives the beat now at the first place. */
export function removeBeats(beats: Beat[]): Beat | undefined {
  if (beats.length === 0) return undefined;
  let result: Beat | undefined;
  for (const [voice, list] of groupByVoice(beats)) {
    const indexes = list.map((b) => voice.beats.indexOf(b)).filter((i) => i >= 0);
    const smallest = Math.min(...indexes);
    for (const beat of [...list].sort((x, y) => voice.beats.indexOf(y) - voice.beats.indexOf(x))) {
      if (voice.beats.length <= 1) break;
      removeBeat(voice, beat);
    }
    const candidate = voice.beats[smallest] ?? voice.beats[voice.beats.length - 1] ?? voice.beats[0];
    result ??= candidate;
  }
  return result;
}

function clearVoice(voice: Voice): void {
  while (voice.beats.length > 1) removeBeat(voice, voice.beats[voice.beats.length - 1]);
  const first = voice.beats[0];
  if (first) {
    emptyBeat(first);
    updateBeatDurationsLogged(first);
  }
}

export function removeBeatRange(a: Beat, b: Beat): { voice: Voice; insertIndex: number } | undefined {
  const beats = beatsBetween(a, b);
  if (beats.length === 0) return undefined;
  const earlier = orderBeats(a, b).start.voice;
  let insertIndex = 0;
  for (const [voice, list] of groupByVoice(beats)) {
    if (list.length === voice.beats.length) {
      clearVoice(voice);
      if (voice === earlier) insertIndex = 0;
      continue;
    }
    const indexes = list.map((x) => voice.beats.indexOf(x)).sort((x, y) => y - x);
    if (voice === earlier) insertIndex = indexes[indexes.length - 1];
    for (const i of indexes) removeBeat(voice, voice.beats[i]);
  }
  return { voice: earlier, insertIndex };
}

// ---- navigation -----------------------------------------------------------------------------------

export function neighbourBeat(beat: Beat, direction: 1 | -1): Beat | undefined {
  const voice = beat.voice;
  const index = voice.beats.indexOf(beat);
  const inside = voice.beats[index + direction];
  if (index >= 0 && inside) return inside;
  const bar = voice.bar;
  const other = bar.staff.bars[bar.index + direction];
  if (!other) return undefined;
  const voiceIndex = bar.voices.indexOf(voice);
  const target = other.voices[voiceIndex] ?? other.voices[0];
  if (!target || target.beats.length === 0) return undefined;
  return direction > 0 ? target.beats[0] : target.beats[target.beats.length - 1];
}

export function findBeatById(score: Score, id: number): Beat | undefined {
  for (const track of score.tracks) {
    for (const staff of track.staves) {
      for (const bar of staff.bars) {
        for (const voice of bar.voices) {
          for (const beat of voice.beats) if (beat.id === id) return beat;
        }
      }
    }
  }
  return undefined;
}

type RenderedTracks = { tracks: alphaTab.model.Track[] };

export function firstDisplayedBeat(api: RenderedTracks): Beat | undefined {
  const staff = api.tracks[0]?.staves[0];
  if (!staff) return undefined;
  for (const bar of staff.bars) {
    for (const voice of bar.voices) if (voice.beats.length > 0) return voice.beats[0];
  }
  return undefined;
}

export function lastDisplayedBeat(api: RenderedTracks): Beat | undefined {
  for (const staff of api.tracks[0]?.staves ?? []) {
    for (let b = staff.bars.length - 1; b >= 0; b--) {
      const voices = staff.bars[b].voices;
      for (let v = voices.length - 1; v >= 0; v--) {
        const beats = voices[v].beats;
        if (beats.length > 0) return beats[beats.length - 1];
      }
    }
  }
  return undefined;
}

export function beatAbsoluteStart(beat: Beat): number | undefined {
  if (Number.isFinite(beat.absolutePlaybackStart)) return beat.absolutePlaybackStart;
  const start = beat.voice?.bar?.masterBar?.start;
  if (Number.isFinite(beat.playbackStart) && Number.isFinite(start)) return beat.playbackStart + start;
  return undefined;
}

export function firstBeatStartTick(api: RenderedTracks & { score?: Score | null }): number {
  const beat = firstDisplayedBeat(api);
  const start = beat ? beatAbsoluteStart(beat) : undefined;
  if (start !== undefined) return start;
  return api.score?.masterBars[0]?.start ?? 0;
}

// ---- ties -----------------------------------------------------------------------------------------

export function isNoteTied(note: Note): boolean {
  if (note.isTieDestination || note.tieOrigin) return true;
  const origin = alphaTab.model.Note.findTieOrigin(note);
  return !!origin && origin.tieDestination === note;
}

export function untieNote(note: Note): void {
  const origin = note.tieOrigin ?? alphaTab.model.Note.findTieOrigin(note);
  unlinkNoteTies(note);
  if (origin && origin.tieDestination === note) {
    origin.tieDestination = null;
    clearPendingTieIds(origin);
  }
}

export function findPreviousNoteOnString(beat: Beat, string: number): Note | undefined {
  let current = neighbourBeat(beat, -1);
  while (current) {
    const note = current.getNoteOnString(string);
    if (note && note.isVisible) return note;
    current = neighbourBeat(current, -1);
  }
  return undefined;
}

function findTieOriginFrom(note: Note, from: number): Note | undefined {
  const found = alphaTab.model.Note.findTieOrigin(note);
  if (found && found.beat.voice.bar.masterBar.index >= from) return found;
  let current = neighbourBeat(note.beat, -1);
  while (current && current.voice.bar.masterBar.index >= from) {
    const candidate = current.getNoteOnString(note.string);
    if (candidate && candidate.isVisible && !candidate.isTieDestination) return candidate;
    current = neighbourBeat(current, -1);
  }
  return undefined;
}

export function repairNoteTie(note: Note, from: number): void {
  if (!note.isTieDestination) return;
  const origin = findTieOriginFrom(note, from);
  if (origin) {
    origin.tieDestination = note;
    note.tieOrigin = origin;
    return;
  }
  note.isTieDestination = false;
  note.tieOrigin = null;
  clearPendingTieIds(note);
}

export function repairTies(staff: Staff, fromMasterBar: number, toMasterBar: number): void {
  for (const bar of staff.bars) {
    const index = bar.masterBar.index;
    if (index < fromMasterBar || index > toMasterBar) continue;
    for (const voice of bar.voices) {
      for (const beat of voice.beats) for (const note of beat.notes) repairNoteTie(note, fromMasterBar);
    }
  }
}

// ---- durations ------------------------------------------------------------------------------------

export type DurationStep = 'longer' | 'shorter';

export function stepDuration(duration: number, direction: DurationStep): number | undefined {
  const index = (DURATION_STEPS as readonly number[]).indexOf(duration);
  if (index < 0) return undefined;
  return DURATION_STEPS[direction === 'longer' ? index - 1 : index + 1];
}

const durationTools: Record<string, number> = {
  wholeNote: 1,
  halfNote: 2,
  quarterNote: 4,
  eighthNote: 8,
  sixteenthNote: 16,
  thirtySecondNote: 32,
  sixtyFourthNote: 64,
};

export function durationOfToolId(toolId: string): number | undefined {
  return durationTools[toolId];
}

export function isDurationToolId(toolId: string): boolean {
  return toolId in durationTools;
}

export function stepBeatDuration(beat: Beat, direction: DurationStep): boolean {
  const next = stepDuration(beat.duration, direction);
  if (next === undefined || next === beat.duration) return false;
  beat.duration = next as alphaTab.model.Duration;
  updateBeatDurationsLogged(beat);
  return true;
}

export type DurationKey = 'minus' | 'plus';

export function durationKeyOfEvent(event: Pick<KeyboardEvent, 'key' | 'code' | 'shiftKey'>): DurationKey | undefined {
  if (event.key === '-' || event.code === 'NumpadSubtract') return 'minus';
  if (event.key === '+' || event.code === 'NumpadAdd' || (event.code === 'Equal' && event.shiftKey)) return 'plus';
  if (event.code === 'Minus' && !event.shiftKey) return 'minus';
  return undefined;
}
