import * as alphaTab from '@coderline/alphatab';
import type { Difference } from './scoreDigest';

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
  when?: (difference: Difference) => boolean;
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

export const FORMAT_LIMITS: FormatLimit[] = [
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
  { field: onBar('barlineright|barlineleft'), why: 'bar line styles other than repeats and the double bar' },
  {
    field: /^masterbars\.#\.isdoublebar$/,
    when: (d) => d.before === true,
    why: 'a double bar line on the last bar (drawn as the final bar line either way)',
  },
  { field: /^masterbars\.#\.(isanacrusis|start)$/, why: 'a pickup bar anywhere but at the start' },
  { field: /^stylesheet\.pertrack(displaytuning|chorddiagramsontop)$/, why: 'per-track display settings of Guitar Pro 3 to 5 (tuning, chord diagrams on top)' },
  { field: /^masterbars\.#\.timesignaturecommon$/, why: 'the common-time symbol' },
  { field: /^tracks\.#\.linebreaks$/, why: 'line breaks of a MusicXML score' },
  { field: onBar('barnumberdisplay'), why: 'how bar numbers are shown' },
  { field: onBar('keysignature'), files: /^musicxml/, why: 'staves of one part in different keys; a transposing part keeps the key of its sound' },
  { field: onNote('isslurdestination|sluroriginnoteid|slurdestinationnoteid'), why: 'slurs' },
  { field: onNote('style'), why: 'note head shapes and colours of MusicXML' },
  { field: onNote('isvisible'), why: 'hidden notes' },
  { field: onNote('trillspeed'), why: 'the speed of a trill (read back as sixteenths)' },
  { field: onNote('durationpercent'), why: 'the shortened playing length of a Guitar Pro 5 note' },
  { field: onNote('lefthandfinger|righthandfinger'), when: (d) => d.before === -1, why: "Guitar Pro's \"no finger\" mark (drawn as nothing either way)" },
  {
    field: onNote('dynamics') ,
    when: (d) => typeof d.before === 'number' && d.before > alphaTab.model.DynamicValue.FFF,
    why: 'dynamics beyond ppp to fff (pppp, ffff, sf, fp and the like) come back as f',
  },
  { field: onBeat('dynamics'), when: (d) => typeof d.before === 'number' && d.before > alphaTab.model.DynamicValue.FFF, why: 'dynamics beyond ppp to fff' },
  { field: onBeat('automations(\\.#\\.(type|value|islinear))?'), files: /\.gp[345]$/, why: 'volume, balance and wah automations of Guitar Pro 3 to 5' },
  { field: onBeat('tremolopicking(\\.style)?'), files: /^musicxml/, why: 'two-note tremolos and buzz rolls' },
  {
    field: onNote('drum|fret|string|pitch|spelling'),
    files: /^musicxml-testsuite\/34[bc]-/,
    why: 'a drum note inside a part of pitched notes (a staff is either a drum staff or a pitched one)',
  },
];

/** The path of a difference with its indexes as `#`. */
export function fieldOf(difference: Difference): string {
  return difference.path.map((part) => (/^\d+$/.test(part) ? '#' : part)).join('.');
}

/**
 * Losses of the save that the format could avoid and Velmor does not yet: listed here so that the
 * corpus test fails on every other one, and in docs/limitations.md until they are mended.
 */
export const LOSSES_NOT_YET_MENDED: FormatLimit[] = [
  {
    field: onBeat('displayduration|playbackduration|displaystart|playbackstart|isempty'),
    files: /^musicxml(-testsuite|4)\//,
    why: 'MusicXML rhythms: an invisible rest (forward, backup) is written as a rest of another length, notes shorter than a 128th and nested tuplets change length',
  },
  { field: onNote('slideouttype|slidetargetnoteid|slideoriginnoteid'), files: /^musicxml/, why: 'a MusicXML glissando between two notes' },
  { field: onNote('tieoriginnoteid|tiedestinationnoteid'), files: /^musicxml-testsuite\/33i-/, why: 'a MusicXML tie that is never ended' },
  { field: onNote('fret|string'), files: /^musicxml-testsuite\/32a-/, why: 'a MusicXML tablature note given an impossible string' },
  { field: /^tracks\.#\.playbackinfo\.(primary|secondary)channel$/, files: /\.gp[345]$/, why: 'two Guitar Pro 3 to 5 tracks sharing one MIDI channel get a channel each' },
];

export function formatLimitOf(file: string, difference: Difference): FormatLimit | undefined {
  const field = fieldOf(difference);
  return [...FORMAT_LIMITS, ...LOSSES_NOT_YET_MENDED].find(
    (limit) => limit.field.test(field) && (!limit.files || limit.files.test(file)) && (!limit.when || limit.when(difference)),
  );
}
