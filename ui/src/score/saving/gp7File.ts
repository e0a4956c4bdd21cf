import * as alphaTab from '@coderline/alphatab';
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';
import { builtInDrumSound } from './drumKit';
import { prepareScoreForGp7 } from './gp7Preparation';
import { addToChild, editElements, simpleProperty, xProperty } from './gpifText';

type Score = alphaTab.model.Score;
type Note = alphaTab.model.Note;
type Settings = alphaTab.Settings;

const GPIF_ENTRY = 'Content/score.gpif';

function notesById(score: Score): Map<string, Note> {
  const notes = new Map<string, Note>();
  for (const track of score.tracks)
    for (const staff of track.staves)
      for (const bar of staff.bars)
        for (const voice of bar.voices) for (const beat of voice.beats) for (const note of beat.notes) notes.set(String(note.id), note);
  return notes;
}

/**
 * The MIDI number a drum note is written with: the input number of its sound, which is how a Guitar
 * Pro kit names its sounds, for one of the kit's; else the key it plays.
 */
export function drumNoteMidiNumber(note: Note): number {
  const articulation = note.beat.voice.bar.staff.track.percussionArticulations[note.percussionArticulation];
  if (!articulation) return note.percussionArticulation;
  if (builtInDrumSound(articulation.id)) return articulation.id;
  return articulation.outputMidiNumber >= 0 ? articulation.outputMidiNumber : articulation.id;
}

const SECOND_CONCERT_PITCH = /^(.*?<Property name="ConcertPitch">.*?<\/Property>)<Property name="ConcertPitch">/s;

/**
 * alphaTab's writer gives a drum note only its place in the kit. Readers that play the kit by MIDI
 * number (and Guitar Pro itself writes one) find no sound in it: the note gets its MIDI number as
 * fret and MIDI properties on the string 0, as Guitar Pro's own files carry them, and its second
 * pitch its right name.
 */
function addDrumNoteNumbers(xml: string, notes: Map<string, Note>): string {
  return editElements(xml, 'Note', (id, content) => {
    const note = notes.get(id);
    if (!note?.isPercussion) return undefined;
    const midi = String(drumNoteMidiNumber(note));
    const named = content.replace(SECOND_CONCERT_PITCH, '$1<Property name="TransposedPitch">');
    const numbers = simpleProperty('Fret', 'Fret', midi) + simpleProperty('Midi', 'Number', midi) + simpleProperty('String', 'String', '0');
    return addToChild(named, 'Properties', numbers);
  });
}

type Bar = alphaTab.model.Bar;
type Beat = alphaTab.model.Beat;

function barsAndBeatsById(score: Score): { bars: Map<string, Bar>; beats: Map<string, Beat> } {
  const bars = new Map<string, Bar>();
  const beats = new Map<string, Beat>();
  for (const track of score.tracks)
    for (const staff of track.staves)
      for (const bar of staff.bars) {
        bars.set(String(bar.id), bar);
        for (const voice of bar.voices) for (const beat of voice.beats) beats.set(String(beat.id), beat);
      }
  return { bars, beats };
}

// Ids of the file's extra properties that alphaTab's reader knows and its writer leaves out.
const BAR_DISPLAY_SCALE = '1124139520';
const BEAT_INVERTED_BEAM = '1124204545';

/**
 * The width a bar is drawn with (a score laid out by hand) and a beat's beam turned to the other
 * side: the reader takes both from the file, the writer writes neither.
 */
function addLayoutProperties(xml: string, score: Score): string {
  const { bars, beats } = barsAndBeatsById(score);
  const withBars = editElements(xml, 'Bar', (id, content) => {
    const bar = bars.get(id);
    if (!bar || bar.displayScale === 1) return undefined;
    return addToChild(content, 'XProperties', xProperty(BAR_DISPLAY_SCALE, 'Double', String(bar.displayScale)));
  });
  return editElements(withBars, 'Beat', (id, content) => {
    const beat = beats.get(id);
    if (!beat?.invertBeamDirection) return undefined;
    return addToChild(content, 'XProperties', xProperty(BEAT_INVERTED_BEAM, 'Int', '1'));
  });
}

function completeGpif(xml: string, score: Score): string {
  return addLayoutProperties(addDrumNoteNumbers(xml, notesById(score)), score);
}

/**
 * The Guitar Pro 7 file of a finished score: alphaTab's writer run on the score put into a form
 * the format holds (gp7Preparation.ts), and its score.gpif completed with what that writer leaves
 * out. The score is as it was when this returns.
 */
export function writeGp7File(score: Score, settings: Settings): Uint8Array {
  const restore = prepareScoreForGp7(score);
  let entries: Record<string, Uint8Array>;
  try {
    entries = unzipSync(new alphaTab.exporter.Gp7Exporter().export(score, settings));
    const gpif = entries[GPIF_ENTRY];
    if (!gpif) throw new Error('the written file holds no score.gpif');
    entries[GPIF_ENTRY] = strToU8(completeGpif(strFromU8(gpif), score));
  } finally {
    restore();
  }
  // The entries keep the order the writer gave them.
  return zipSync(entries, { level: 6 });
}
