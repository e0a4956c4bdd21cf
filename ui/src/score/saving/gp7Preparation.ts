import * as alphaTab from '@coderline/alphatab';
import { valueKeepingLength } from './beatLengths';
import { bendForFile, toBendPoints, whammyForFile } from './bendShapes';
import { builtInDrumSound, copyArticulation } from './drumKit';

type Score = alphaTab.model.Score;
type Track = alphaTab.model.Track;
type Note = alphaTab.model.Note;

// What alphaTab's Guitar Pro 7 writer would otherwise write wrongly or not at all is put into a
// form it writes as it stands, just before it writes, and put back right after: a copy of a large
// score takes about as long as the writing itself. Everything runs in one go on the page's thread,
// so nothing sees the score in between.

/** Changes to a score that can be taken back, last first. */
class Changes {
  private readonly undo: Array<() => void> = [];

  set<T extends object, K extends keyof T>(target: T, key: K, value: T[K]): void {
    const old = target[key];
    if (old === value) return;
    target[key] = value;
    this.undo.push(() => {
      target[key] = old;
    });
  }

  push<T>(list: T[], item: T): void {
    list.push(item);
    this.undo.push(() => {
      list.pop();
    });
  }

  takeBack(): void {
    for (let i = this.undo.length - 1; i >= 0; i--) this.undo[i]();
    this.undo.length = 0;
  }
}

/**
 * The built-in sound a drum staff's note names by id, or undefined when it names one of its track's
 * own list (or is no drum note). A note that names its sound by id (Guitar Pro 3 to 5 drums,
 * alphaTex) gives an index past the track's list; a note read with a string and a fret (some
 * Guitar Pro 3 to 5 drum tracks hold such notes) plays its fret as the MIDI key.
 */
function soundIdOf(note: Note, listed: number): number | undefined {
  if (note.isPercussion) return note.percussionArticulation >= listed ? note.percussionArticulation : undefined;
  return note.isStringed ? note.realValue : undefined;
}

/**
 * The file holds drum notes only by their place in their track's own list of sounds, and the
 * writer would take built-in sound ids for places in the whole kit it writes, so that nearly every
 * such drum note changed sound. Every sound a note names by id goes into the track's own list, and
 * the note names it by its place there.
 */
function listDrumSoundsOnTheTrack(track: Track, changes: Changes): void {
  if (!track.isPercussion) return;
  const list = track.percussionArticulations;
  const listed = list.length;
  const placeOfId = new Map<number, number>();
  for (const staff of track.staves) {
    if (!staff.isPercussion) continue;
    for (const bar of staff.bars)
      for (const voice of bar.voices)
        for (const beat of voice.beats)
          for (const note of beat.notes) {
            const id = soundIdOf(note, listed);
            if (id === undefined) continue;
            let place = placeOfId.get(id);
            if (place === undefined) {
              const known = builtInDrumSound(id);
              // A sound neither list knows plays its id as the MIDI key, which is what it keeps.
              const articulation = known ? copyArticulation(known) : new alphaTab.model.InstrumentArticulation('', 0, id);
              articulation.id = id;
              place = list.length;
              changes.push(list, articulation);
              placeOfId.set(id, place);
            }
            if (note.isStringed) {
              changes.set(note, 'string', -1);
              changes.set(note, 'fret', -1);
            }
            changes.set(note, 'percussionArticulation', place);
          }
  }
}

/**
 * A track of pitched staves can still carry a list of drum sounds (MusicXML gives one for every
 * instrument of a part); the writer takes any such list for a drum kit, and the reader then made
 * the whole part a drum track and its notes drum notes. A pitched track goes in without it.
 */
function dropSoundsOfPitchedTrack(track: Track, changes: Changes): void {
  if (track.isPercussion || track.percussionArticulations.length === 0) return;
  changes.set(track, 'percussionArticulations', []);
}

// The file's bend and whammy bar hold at most four points in the shapes its reader keeps.
function shapeBends(note: Note, changes: Changes): void {
  if (!note.hasBend || !note.bendPoints) return;
  changes.set(note, 'bendPoints', toBendPoints(bendForFile(note.bendPoints).points));
}

function shapeWhammy(beat: alphaTab.model.Beat, changes: Changes): void {
  if (!beat.hasWhammyBar || !beat.whammyBarPoints) return;
  changes.set(beat, 'whammyBarPoints', toBendPoints(whammyForFile(beat.whammyBarPoints).points));
}

// The file gives a beat no length but its written value (beatLengths.ts).
function keepLength(beat: alphaTab.model.Beat, changes: Changes): void {
  const value = valueKeepingLength(beat);
  if (!value) return;
  changes.set(beat, 'duration', value.duration);
  changes.set(beat, 'dots', value.dots);
  changes.set(beat, 'tupletNumerator', value.tupletNumerator);
  changes.set(beat, 'tupletDenominator', value.tupletDenominator);
}

const Mode = alphaTab.model.NoteAccidentalMode;

// The key's own sharp or flat on a letter that also has a natural: E# is the sixth sharp and B#
// the seventh, Cb the sixth flat and Fb the seventh.
function keySpellsWithAccidental(keySignature: number, chroma: number): boolean {
  if (chroma === 5) return keySignature >= 6;
  if (chroma === 0) return keySignature >= 7;
  if (chroma === 11) return keySignature <= -6;
  if (chroma === 4) return keySignature <= -7;
  return false;
}

/**
 * The writer gives a note's pitch as the accidental it draws against the key, and the reader takes
 * that accidental for the note's spelling: E# in F# major came back as F. Notes the key spells so
 * say their spelling outright.
 */
function spellOutKeyAccidentals(note: Note, changes: Changes): void {
  if (note.isPercussion || note.accidentalMode !== Mode.Default) return;
  const chroma = ((note.displayValue % 12) + 12) % 12;
  if (!keySpellsWithAccidental(note.beat.voice.bar.keySignature as number, chroma)) return;
  changes.set(note, 'accidentalMode', chroma === 5 || chroma === 0 ? Mode.ForceSharp : Mode.ForceFlat);
}

/** Puts the score into the form the writer writes faithfully; the function returned puts it back. */
export function prepareScoreForGp7(score: Score): () => void {
  const changes = new Changes();
  for (const track of score.tracks) {
    dropSoundsOfPitchedTrack(track, changes);
    listDrumSoundsOnTheTrack(track, changes);
  }
  for (const track of score.tracks)
    for (const staff of track.staves)
      for (const bar of staff.bars)
        for (const voice of bar.voices)
          for (const beat of voice.beats) {
            shapeWhammy(beat, changes);
            keepLength(beat, changes);
            for (const note of beat.notes) {
              shapeBends(note, changes);
              spellOutKeyAccidentals(note, changes);
            }
          }
  return () => changes.takeBack();
}
