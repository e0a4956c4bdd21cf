import * as alphaTab from '@coderline/alphatab';
import { builtInDrumSound, drumArticulationOf } from '../drumKit';

type Score = alphaTab.model.Score;
type Note = alphaTab.model.Note;

// A score as plain data for comparing two readings of it: every field alphaTab's own score JSON
// holds, with what only names things in one reading (object ids, the order of a drum kit's list)
// replaced by what it stands for (the place of a linked note, the drum sound itself), and with
// what a note sounds and how it is spelled added.
export type Digest = { [key: string]: unknown };

/** Where a note sits: track.staff.bar.voice.beat.note, the same in both readings of a score. */
function notePlace(note: Note): string {
  const beat = note.beat;
  const voice = beat.voice;
  const bar = voice.bar;
  return [bar.staff.track.index, bar.staff.index, bar.index, voice.index, beat.index, note.index].join('.');
}

const DEGREE_SEMITONES = [0, 2, 4, 5, 7, 9, 11];
const SHARP_ORDER = [3, 0, 4, 1, 5, 2, 6];
const FLAT_ORDER = [6, 2, 5, 1, 4, 0, 3];
// The spellings alphaTab falls back to outside the key: [degree, offset] per pitch class.
const SHARP_SPELLINGS = [[0, 0], [0, 1], [1, 0], [1, 1], [2, 0], [3, 0], [3, 1], [4, 0], [4, 1], [5, 0], [5, 1], [6, 0]];
const FLAT_SPELLINGS = [[0, 0], [1, -1], [1, 0], [2, -1], [2, 0], [3, 0], [4, -1], [4, 0], [5, -1], [5, 0], [6, -1], [6, 0]];
const Mode = alphaTab.model.NoteAccidentalMode;
const FORCED_OFFSET = new Map<number, number>([
  [Mode.ForceSharp, 1],
  [Mode.ForceDoubleSharp, 2],
  [Mode.ForceFlat, -1],
  [Mode.ForceDoubleFlat, -2],
  [Mode.ForceNatural, 0],
  [Mode.ForceNone, 0],
]);

function keyOffset(keySignature: number, degree: number): number {
  if (keySignature > 0) return SHARP_ORDER.slice(0, keySignature).includes(degree) ? 1 : 0;
  if (keySignature < 0) return FLAT_ORDER.slice(0, -keySignature).includes(degree) ? -1 : 0;
  return 0;
}

function spellingsOf(chroma: number): Array<[number, number]> {
  const found: Array<[number, number]> = [];
  for (let degree = 0; degree < 7; degree++) {
    let offset = chroma - DEGREE_SEMITONES[degree];
    if (offset > 6) offset -= 12;
    if (offset < -6) offset += 12;
    if (Math.abs(offset) <= 2) found.push([degree, offset]);
  }
  return found;
}

/**
 * How the score draws a note's pitch: the letter (degree) and its accidental offset, as alphaTab's
 * renderer resolves them from the key and the note's accidental mode; "none" when it draws none.
 */
export function noteSpelling(note: Note): string {
  const keySignature = note.beat.voice.bar.keySignature as number;
  const chroma = ((note.displayValue % 12) + 12) % 12;
  const candidates = spellingsOf(chroma);
  const inKey = candidates.find(([degree, offset]) => keyOffset(keySignature, degree) === offset);
  let spelling = inKey ?? (keySignature < 0 ? FLAT_SPELLINGS : SHARP_SPELLINGS)[chroma];
  const forced = FORCED_OFFSET.get(note.accidentalMode);
  if (forced !== undefined) spelling = candidates.find(([, offset]) => offset === forced) ?? spelling;
  const hidden = note.accidentalMode === Mode.ForceNone ? ' none' : '';
  return `${'CDEFGAB'[spelling[0]]}${spelling[1]}${hidden}`;
}

/** The drum sound of a percussion note: its articulation as the track's list, or alphaTab's kit, gives it. */
export function drumSound(note: Note): Digest {
  // A drum staff's note with a string and a fret plays the fret as the key.
  const articulation = note.isPercussion ? drumArticulationOf(note) : builtInDrumSound(note.realValue);
  // A sound neither the track nor the kit knows plays its id as the MIDI key.
  if (!articulation) return { unknown: note.isPercussion ? note.percussionArticulation : note.realValue };
  return {
    id: articulation.id,
    element: articulation.elementType,
    staffLine: articulation.staffLine,
    midi: articulation.outputMidiNumber,
    heads: [articulation.noteHeadDefault, articulation.noteHeadHalf, articulation.noteHeadWhole],
    technique: [articulation.techniqueSymbol, articulation.techniqueSymbolPlacement],
  };
}

const LINK_FIELDS = [
  'tieoriginnoteid',
  'tiedestinationnoteid',
  'slideoriginnoteid',
  'slidetargetnoteid',
  'hammerpulloriginnoteid',
  'hammerpulldestinationnoteid',
  'sluroriginnoteid',
  'slurdestinationnoteid',
];

function noteDigest(json: Digest, note: Note, places: Map<number, string>): Digest {
  delete json.id;
  json.bendpoints = note.hasBend ? bendCurve(note.bendPoints) : null;
  for (const field of LINK_FIELDS) {
    if (typeof json[field] === 'number') json[field] = places.get(json[field] as number) ?? `missing ${json[field]}`;
  }
  if (note.isPercussion || note.beat.voice.bar.staff.isPercussion) {
    json.drum = drumSound(note);
    delete json.string;
    delete json.fret;
    delete json.percussionarticulation;
    delete json.octave;
    delete json.tone;
    delete json.accidentalmode;
  } else {
    json.pitch = note.realValue;
    json.spelling = noteSpelling(note);
    delete json.accidentalmode;
    delete json.percussionarticulation;
    // A fretted note's pitch comes from its string and fret; a letter and octave read beside them
    // (MusicXML tablature gives both) say nothing more.
    if (note.isStringed) {
      delete json.octave;
      delete json.tone;
    }
  }
  return json;
}

function chordDigest(chord: alphaTab.model.Chord | null | undefined): Digest | null {
  if (!chord) return null;
  const json = JSON.parse(JSON.stringify(chord, (key, value) => (key === 'staff' ? undefined : value))) as Digest;
  return json;
}

/**
 * A bend or whammy bar as what it does: its value at every sixtieth of the note, the points joined
 * by straight lines and held before the first and after the last. Two point lists that draw and
 * play the same bend give the same curve.
 */
export function bendCurve(points: ReadonlyArray<{ offset: number; value: number }> | null | undefined): number[] | null {
  if (!points || points.length === 0) return null;
  const curve: number[] = [];
  for (let t = 0; t <= 60; t++) {
    let at = -1;
    for (let i = 0; i < points.length; i++) if (points[i].offset <= t) at = i;
    let value: number;
    if (at < 0) value = points[0].value;
    else if (at === points.length - 1) value = points[at].value;
    else {
      const [p, next] = [points[at], points[at + 1]];
      value = p.value + ((next.value - p.value) * (t - p.offset)) / (next.offset - p.offset);
    }
    curve.push(Math.round(value * 1000) / 1000);
  }
  return curve;
}

/** The digest of a finished score. */
export function digestScore(score: Score): Digest {
  const json = JSON.parse(alphaTab.model.JsonConverter.scoreToJson(score)) as Digest;
  const places = new Map<number, string>();
  for (const track of score.tracks)
    for (const staff of track.staves)
      for (const bar of staff.bars)
        for (const voice of bar.voices) for (const beat of voice.beats) for (const note of beat.notes) places.set(note.id, notePlace(note));

  // The backing track's audio is no part of the score JSON.
  const audio = score.backingTrack?.rawAudioFile;
  json.backingtrack = audio ? { bytes: audio.length, sum: audio.reduce((sum, byte) => (sum * 31 + byte) >>> 0, 0) } : null;
  const tracks = json.tracks as Digest[];
  score.tracks.forEach((track, t) => {
    const trackJson = tracks[t];
    // A drum note carries its sound below; which list position names it is the file's business.
    delete trackJson.percussionarticulations;
    const staves = trackJson.staves as Digest[];
    track.staves.forEach((staff, s) => {
      const staffJson = staves[s];
      delete staffJson.id;
      // Chord diagrams by their content, in no order: importers number and list them as they please.
      staffJson.chords = staff.chords ? [...staff.chords.values()].map((c) => JSON.stringify(chordDigest(c))).sort() : [];
      const bars = staffJson.bars as Digest[];
      staff.bars.forEach((bar, b) => {
        const barJson = bars[b];
        delete barJson.id;
        const voices = barJson.voices as Digest[];
        bar.voices.forEach((voice, v) => {
          // An empty voice holds only placeholders whose settings nothing shows or plays.
          if (voice.isEmpty) {
            voices[v] = { empty: true };
            return;
          }
          const voiceJson = voices[v];
          delete voiceJson.id;
          const beats = voiceJson.beats as Digest[];
          voice.beats.forEach((beat, i) => {
            const beatJson = beats[i];
            delete beatJson.id;
            beatJson.chordid = chordDigest(beat.chord);
            beatJson.whammybarpoints = beat.hasWhammyBar ? bendCurve(beat.whammyBarPoints) : null;
            const notes = beatJson.notes as Digest[];
            beat.notes.forEach((note, n) => {
              notes[n] = noteDigest(notes[n], note, places);
            });
          });
        });
      });
    });
  });
  return json;
}

export interface Difference {
  /** Path of the field, e.g. tracks.0.staves.0.bars.3.voices.0.beats.1.notes.0.bendpoints. */
  path: string[];
  before: unknown;
  after: unknown;
}

// Numbers that went through a file's text compare within rounding.
function sameNumber(a: number, b: number): boolean {
  return a === b || Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(a), Math.abs(b));
}

export function diffDigests(before: unknown, after: unknown, path: string[] = [], out: Difference[] = []): Difference[] {
  if (before === after) return out;
  if (typeof before === 'number' && typeof after === 'number') {
    if (!sameNumber(before, after)) out.push({ path, before, after });
    return out;
  }
  if (typeof before !== 'object' || typeof after !== 'object' || before === null || after === null) {
    out.push({ path, before, after });
    return out;
  }
  if (Array.isArray(before) !== Array.isArray(after)) {
    out.push({ path, before, after });
    return out;
  }
  if (Array.isArray(before) && Array.isArray(after)) {
    if (before.length !== after.length) {
      out.push({ path, before, after });
      return out;
    }
    before.forEach((item, i) => diffDigests(item, after[i], [...path, String(i)], out));
    return out;
  }
  const a = before as Digest;
  const b = after as Digest;
  for (const key of new Set([...Object.keys(a), ...Object.keys(b)])) diffDigests(a[key], b[key], [...path, key], out);
  return out;
}
