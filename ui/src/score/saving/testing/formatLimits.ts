import * as alphaTab from '@coderline/alphatab';
import { valueKeepingLength, writtenLength } from '../beatLengths';
import type { Difference } from './scoreDigest';

type Score = alphaTab.model.Score;
type Beat = alphaTab.model.Beat;

/**
 * What a saved .gp file cannot give back, as differences between a score and its saved file read
 * again. Each entry is one line of docs/limitations.md: the format has no place for the thing, or
 * alphaTab's reader of the format (which is how Velmor opens its own saves) takes no account of it.
 * `field` is the path of the difference with every index written `#`; `files` narrows an entry to
 * the corpus files that show it; `when` to the values it concerns.
 */
export interface FormatLimit {
  field: RegExp;
  files?: RegExp;
  /** `beat` is the beat of the score before saving (`score`) that the difference lies in, if any. */
  when?: (difference: Difference, beat: Beat | undefined, score: Score | undefined) => boolean;
  why: string;
}

const BEAT = String.raw`^tracks\.#\.staves\.#\.bars\.#\.voices\.#\.beats\.#\.`;
const NOTE = `${BEAT}notes\\.#\\.`;
const BAR = String.raw`^tracks\.#\.staves\.#\.bars\.#\.`;

const onBeat = (field: string) => new RegExp(`${BEAT}(${field})$`);
const onNote = (field: string) => new RegExp(`${NOTE}(${field})$`);
const onBar = (field: string) => new RegExp(`${BAR}(${field})$`);

// Bends and whammy bars with more than one movement (a bend, release and bend again; a vibrato
// drawn as a bend curve): the file holds a start, an end and one middle value.
const MANY_MOVEMENT_BENDS = /^(guitarpro[345]\/(bends|effects)\.gp[345]|musicxml4\/bends\.xml)$/;
const MANY_MOVEMENT_WHAMMIES = /^guitarpro[45]\/(effects|tremolo)\.gp[45]$/;

// A bend or whammy bar the file gave back at all: a lost one is never a limit of the format.
// (A type of 0 is none.)
const cameBack = (difference: Difference) =>
  difference.after !== null && difference.after !== undefined && !(/type$/.test(fieldOf(difference)) && difference.after === 0);
const wasCustom = (type: number) => (difference: Difference) => difference.before === type && cameBack(difference);

/**
 * Why a beat lasts otherwise in the file than in the score, if it does: the file gives a beat only
 * its written value (beatLengths.ts), and the save writes a length-keeping value where one exists.
 */
type LengthLoss = 'shorter than the shortest value' | 'part of a tick' | 'drawn as another value';

function ownLength(beat: Beat): number {
  return writtenLength({ duration: beat.duration, dots: beat.dots, tupletNumerator: beat.tupletNumerator, tupletDenominator: beat.tupletDenominator });
}

const SHORTEST = writtenLength({ duration: alphaTab.model.Duration.TwoHundredFiftySixth, dots: 0, tupletNumerator: -1, tupletDenominator: -1 });

function lengthLossOf(beat: Beat): LengthLoss | undefined {
  const length = beat.displayDuration;
  if (beat.overrideDisplayDuration === undefined || valueKeepingLength(beat) || length === ownLength(beat)) return undefined;
  if (length < SHORTEST) return 'shorter than the shortest value';
  return Number.isInteger(length) ? 'drawn as another value' : 'part of a tick';
}

const Automation = alphaTab.model.AutomationType;
const DROPPED_AUTOMATIONS = [Automation.Volume, Automation.Balance];

// The instrument changes of a beat are those the file gave back, but for the reader's bank
// selects and their being read as sudden (an instrument cannot change gradually).
function sameInstrumentChanges(difference: Difference, beat: Beat): boolean {
  const changes = (list: unknown) =>
    Array.isArray(list)
      ? JSON.stringify((list as Array<{ type: number; value: number; ratioposition: number }>).filter((a) => a.type === Automation.Instrument).map((a) => [a.value, a.ratioposition]))
      : undefined;
  if (!beat.automations.every((a) => a.type === Automation.Instrument)) return false;
  if (difference.path[difference.path.length - 1] === 'islinear') return true;
  const after = Array.isArray(difference.after) ? (difference.after as Array<{ type: number; value: number }>) : [];
  return changes(difference.before) === changes(difference.after) && after.every((a) => a.type === Automation.Instrument || (a.type === Automation.Bank && a.value === 0));
}

// Tracks of a Guitar Pro 3 to 5 file that play through one channel of its mixer share it.
function sharesChannel(score: Score, trackIndex: number): boolean {
  const channelsOf = (track: alphaTab.model.Track) => [track.playbackInfo.primaryChannel, track.playbackInfo.secondaryChannel];
  const own = channelsOf(score.tracks[trackIndex]);
  return score.tracks.some((track) => track.index !== trackIndex && channelsOf(track).some((channel) => own.includes(channel)));
}

function noteAt(beat: Beat | undefined, difference: Difference): alphaTab.model.Note | undefined {
  return difference.path[10] === 'notes' ? beat?.notes[Number(difference.path[11])] : undefined;
}

function staffHasTiePastNextBeat(staff: alphaTab.model.Staff): boolean {
  return staff.bars.some((bar) =>
    bar.voices.some((voice) => voice.beats.some((beat) => beat.notes.some((note) => note.tieDestination && note.tieDestination.beat !== beat.nextBeat))),
  );
}

// A beat's length and place follow from the beats before it in its voice: a length the file does
// not give back changes that beat and moves the ones after it, by no more than the lengths lost
// (a tick more for the reader's rounding of each).
const RHYTHM = onBeat('displayduration|playbackduration|displaystart|playbackstart');
const lengthLostUpTo = (loss: LengthLoss) => (difference: Difference, beat: Beat | undefined) => {
  if (!beat || typeof difference.before !== 'number' || typeof difference.after !== 'number') return false;
  const lossy = beat.voice.beats.slice(0, beat.index + 1).filter((earlier) => lengthLossOf(earlier) !== undefined);
  if (!lossy.some((earlier) => lengthLossOf(earlier) === loss)) return false;
  const lost = lossy.reduce((sum, earlier) => sum + Math.abs(earlier.displayDuration - ownLength(earlier)) + 1, 0);
  return Math.abs(difference.before - difference.after) <= lost;
};

export const FORMAT_LIMITS: FormatLimit[] = [
  {
    field: RHYTHM,
    when: lengthLostUpTo('shorter than the shortest value'),
    why: "notes shorter than a 256th (the file's shortest value) come back as 256ths; the beats after them in their bar move",
  },
  {
    field: RHYTHM,
    when: lengthLostUpTo('drawn as another value'),
    why: 'a MusicXML note drawn as one value and played as another keeps the value it is drawn with; the beats after it in its bar move',
  },
  { field: onBeat('isempty'), when: (d) => d.before === true && d.after === false, why: 'an invisible rest (a MusicXML forward or backup, a rest not printed) comes back as a rest of the same length' },
  {
    field: onBeat('duration|dots|tupletnumerator|tupletdenominator'),
    when: (_, beat) => !!beat && !!valueKeepingLength(beat),
    why: 'an invisible rest is written with a value of its length; a tuplet inside a tuplet as one tuplet of the ratio it plays at',
  },
  {
    field: onNote('tieoriginnoteid|tiedestinationnoteid'),
    when: (_, beat) => !!beat && staffHasTiePastNextBeat(beat.voice.bar.staff),
    why: 'a tie reaching past the next beat (how a MusicXML tie that is never ended is read): the file ties a note to the one just before it',
  },
  {
    field: onNote('fret|string'),
    when: (d, beat) => {
      const note = noteAt(beat, d);
      return !!note && !note.isStringed && !note.isPercussion;
    },
    why: 'the string and fret a MusicXML note names on a string its staff does not have: the file gives a fret only to a note on a string; the note keeps its pitch',
  },
  { field: onNote('bendpoints(\\.#)?|bendtype'), files: MANY_MOVEMENT_BENDS, when: cameBack, why: 'a bend with more than one movement keeps its start, peak and end' },
  { field: onBeat('whammybarpoints(\\.#)?|whammybartype'), files: MANY_MOVEMENT_WHAMMIES, when: cameBack, why: 'a whammy bar with more than one movement keeps its start, extreme and end' },
  {
    field: onNote('bendtype'),
    when: wasCustom(alphaTab.model.BendType.Custom),
    why: 'a bend drawn point by point comes back named by its shape (bend, release, prebend)',
  },
  {
    field: onBeat('whammybartype'),
    when: wasCustom(alphaTab.model.WhammyType.Custom),
    why: 'a whammy bar drawn point by point comes back named by its shape (dive, dip, hold)',
  },
  { field: onBeat('overridedisplayduration'), why: 'a MusicXML note drawn with another duration than it plays' },
  {
    field: /^masterbars\.#\.isdoublebar$/,
    when: (d) => d.before === true,
    why: 'a double bar line on the last bar (drawn as the final bar line either way)',
  },
  { field: /^masterbars\.#\.(isanacrusis|start)$/, why: 'a pickup bar anywhere but at the start' },
  { field: /^stylesheet\.pertrack(displaytuning|chorddiagramsontop)$/, why: 'per-track display settings of Guitar Pro 3 to 5 (tuning, chord diagrams on top)' },
  { field: /^tracks\.#\.linebreaks$/, why: 'line breaks of a MusicXML score' },
  { field: onBar('barnumberdisplay'), why: 'how bar numbers are shown' },
  { field: onBar('keysignature'), files: /^musicxml/, why: 'staves of one part in different keys; a transposing part keeps the key of its sound' },
  { field: onNote('isslurdestination|sluroriginnoteid|slurdestinationnoteid'), why: 'slurs' },
  { field: onNote('style'), why: 'note head shapes and colours of MusicXML' },
  { field: onNote('isvisible'), why: 'hidden notes' },
  { field: onNote('durationpercent'), why: 'the shortened playing length of a Guitar Pro 5 note' },
  { field: onNote('lefthandfinger|righthandfinger'), when: (d) => d.before === -1, why: "Guitar Pro's \"no finger\" mark (drawn as nothing either way)" },
  {
    field: onNote('dynamics') ,
    when: (d) => typeof d.before === 'number' && d.before > alphaTab.model.DynamicValue.FFF,
    why: 'dynamics beyond ppp to fff (pppp, ffff, sf, fp and the like) come back as f',
  },
  { field: onBeat('dynamics'), when: (d) => typeof d.before === 'number' && d.before > alphaTab.model.DynamicValue.FFF, why: 'dynamics beyond ppp to fff' },
  { field: onBeat('tremolopicking(\\.style)?'), files: /^musicxml/, why: 'two-note tremolos and buzz rolls' },
  {
    field: onNote('drum|fret|string|pitch|spelling'),
    files: /^musicxml-testsuite\/34[bc]-/,
    why: 'a drum note inside a part of pitched notes (a staff is either a drum staff or a pitched one)',
  },
];

/**
 * What the file holds, or might, but alphaTab's reader of the format, with which Velmor opens every
 * .gp file (its own saves too), does not read back as the score had it. Each entry is one line of
 * docs/limitations.md.
 */
export const READER_LIMITS: FormatLimit[] = [
  {
    field: RHYTHM,
    when: lengthLostUpTo('part of a tick'),
    why: 'a length that is not a whole number of ticks (a 17-tuplet, a dotted 256th) is read back rounded down to a whole tick; the beats after it in its bar move by the fractions',
  },
  {
    field: onNote('slideouttype|slidetargetnoteid|slideoriginnoteid'),
    when: (d, beat) => {
      const note = noteAt(beat, d);
      return !!note && !note.isStringed;
    },
    why: 'the file keeps a glissando on its note, but the reader joins a slide only to the next note on the same string and drops it on a staff without strings',
  },
  {
    field: /^tracks\.#\.playbackinfo\.(primary|secondary)channel$/,
    when: (d, _, score) => !!score && sharesChannel(score, Number(d.path[1])),
    why: 'the file keeps two tracks on the one MIDI channel they share, but the reader gives every track but a drum track a channel of its own',
  },
  { field: onBar('barlineright|barlineleft'), why: 'bar line styles other than repeats and the double bar: the reader knows no other in the file' },
  { field: /^masterbars\.#\.timesignaturecommon$/, why: 'the common-time symbol: the reader knows no place for it in the file' },
  { field: onNote('trillspeed'), why: 'the speed of a trill: the reader reads every trill as sixteenths' },
  {
    field: onBeat('automations(\\.#\\.(type|value|islinear|ratioposition))?'),
    when: (_, beat) => !!beat && beat.automations.some((a) => DROPPED_AUTOMATIONS.includes(a.type)),
    why: 'volume and balance changes within a piece: the reader reads only tempo and instrument changes from the file',
  },
  {
    field: onBeat('automations|automations\\.#\\.islinear'),
    when: (d, beat) => !!beat && sameInstrumentChanges(d, beat),
    why: 'an instrument change comes back as a sudden one, with the bank select (bank 0) the reader gives every sound of the file',
  },
];

/** The path of a difference with its indexes as `#`. */
export function fieldOf(difference: Difference): string {
  return difference.path.map((part) => (/^\d+$/.test(part) ? '#' : part)).join('.');
}

/** The beat of `score` a difference's path lies in, if it lies in one. */
export function beatAt(score: Score, difference: Difference): Beat | undefined {
  const [tracks, t, staves, s, bars, b, voices, v, beats, i] = difference.path;
  if (tracks !== 'tracks' || staves !== 'staves' || bars !== 'bars' || voices !== 'voices' || beats !== 'beats') return undefined;
  return score.tracks[Number(t)]?.staves[Number(s)]?.bars[Number(b)]?.voices[Number(v)]?.beats[Number(i)];
}

export function formatLimitOf(file: string, difference: Difference, before?: Score): FormatLimit | undefined {
  const field = fieldOf(difference);
  const beat = before ? beatAt(before, difference) : undefined;
  return [...FORMAT_LIMITS, ...READER_LIMITS].find(
    (limit) => limit.field.test(field) && (!limit.files || limit.files.test(file)) && (!limit.when || limit.when(difference, beat, before)),
  );
}
