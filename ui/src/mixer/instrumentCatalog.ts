// The constant data new tracks are built from and existing tracks are shown with: instrument
// categories with their General MIDI programs, names, colours, strings and tunings, the track
// colour palette, the add-instrument cards and note naming. Plain immutable data plus pure lookups.

export type TrackColorValue = 'red' | 'green' | 'blue' | 'emerald' | 'cyan' | 'yellow' | 'violet' | 'fuchsia';

export interface TrackColor {
  readonly value: TrackColorValue;
  readonly hex: string;
  readonly label: string;
}

export const trackColorPalette: readonly TrackColor[] = Object.freeze([
  { value: 'red', hex: '#7F1D1D', label: 'Red' },
  { value: 'green', hex: '#365314', label: 'Green' },
  { value: 'blue', hex: '#1E3A8A', label: 'Blue' },
  { value: 'emerald', hex: '#064E3B', label: 'Emerald' },
  { value: 'cyan', hex: '#164E63', label: 'Cyan' },
  { value: 'yellow', hex: '#713F12', label: 'Yellow' },
  { value: 'violet', hex: '#4C1D95', label: 'Violet' },
  { value: 'fuchsia', hex: '#701A75', label: 'Fuchsia' },
]);

export interface MidiProgramOption {
  readonly value: number;
  readonly label: string;
}

export interface TuningPreset {
  readonly label: string;
  /** MIDI notes from the lowest string to the highest. */
  readonly notes: readonly number[];
}

export type InstrumentCategoryKey =
  | 'guitars'
  | 'bass'
  | 'pianos'
  | 'drums'
  | 'ethnic'
  | 'ensemble'
  | 'strings'
  | 'synth'
  | 'brass'
  | 'organs'
  | 'musical-fx'
  | 'sfx';

export interface InstrumentCategory {
  readonly key: InstrumentCategoryKey;
  readonly label: string;
  readonly defaultName: string;
  readonly defaultColor: TrackColorValue;
  readonly midiPrograms: readonly MidiProgramOption[];
  readonly stringCounts: readonly number[];
  readonly defaultStringCount: number | null;
  /** String count -> presets; the first preset of each list is the default. */
  readonly tuningPresets: Readonly<Record<number, readonly TuningPreset[]>>;
}

const guitarTunings: Readonly<Record<number, readonly TuningPreset[]>> = {
  6: [
    { label: 'Standard (E A D G B E)', notes: [40, 45, 50, 55, 59, 64] },
    { label: 'Half Step Down (Eb Ab Db Gb Bb Eb)', notes: [39, 44, 49, 54, 58, 63] },
    { label: 'Full Step Down (D G C F A D)', notes: [38, 43, 48, 53, 57, 62] },
    { label: '1.5 Steps Down (C# F# B E G# C#)', notes: [37, 42, 47, 52, 56, 61] },
    { label: '2 Steps Down (C F Bb Eb G C)', notes: [36, 41, 46, 51, 55, 60] },
    { label: 'Drop D (D A D G B E)', notes: [38, 45, 50, 55, 59, 64] },
    { label: 'Drop C (C G C F A D)', notes: [36, 43, 48, 53, 57, 62] },
    { label: 'Drop C# (C# G# C# F# A# D#)', notes: [37, 44, 49, 54, 58, 63] },
    { label: 'Drop B (B F# B E G# C#)', notes: [35, 42, 47, 52, 56, 61] },
    { label: 'Open G (D G D G B D)', notes: [38, 43, 50, 55, 59, 62] },
    { label: 'Open D (D A D F# A D)', notes: [38, 45, 50, 54, 57, 62] },
    { label: 'Open E (E B E G# B E)', notes: [40, 47, 52, 56, 59, 64] },
    { label: 'DADGAD', notes: [38, 45, 50, 55, 57, 62] },
  ],
  7: [
    { label: 'Standard (B E A D G B E)', notes: [35, 40, 45, 50, 55, 59, 64] },
    { label: 'Drop A (A E A D G B E)', notes: [33, 40, 45, 50, 55, 59, 64] },
  ],
  8: [{ label: 'Standard (F# B E A D G B E)', notes: [30, 35, 40, 45, 50, 55, 59, 64] }],
};

const bassTunings: Readonly<Record<number, readonly TuningPreset[]>> = {
  4: [
    { label: 'Standard (E A D G)', notes: [28, 33, 38, 43] },
    { label: 'Half Step Down (Eb Ab Db Gb)', notes: [27, 32, 37, 42] },
    { label: 'Full Step Down (D G C F)', notes: [26, 31, 36, 41] },
    { label: 'Drop D (D A D G)', notes: [26, 33, 38, 43] },
    { label: 'Drop C (C G C F)', notes: [24, 31, 36, 41] },
  ],
  5: [
    { label: 'Standard (B E A D G)', notes: [23, 28, 33, 38, 43] },
    { label: 'Drop A (A E A D G)', notes: [21, 28, 33, 38, 43] },
  ],
  6: [{ label: 'Standard (B E A D G C)', notes: [23, 28, 33, 38, 43, 48] }],
};

function programs(first: number, labels: readonly string[]): MidiProgramOption[] {
  return labels.map((label, i) => ({ value: first + i, label }));
}

function stringed(
  key: InstrumentCategoryKey,
  label: string,
  defaultName: string,
  defaultColor: TrackColorValue,
  midiPrograms: readonly MidiProgramOption[],
  bass = false,
): InstrumentCategory {
  return {
    key,
    label,
    defaultName,
    defaultColor,
    midiPrograms,
    stringCounts: bass ? [4, 5, 6] : [6, 7, 8],
    defaultStringCount: bass ? 4 : 6,
    tuningPresets: bass ? bassTunings : guitarTunings,
  };
}

const categoryList: readonly InstrumentCategory[] = [
  stringed('guitars', 'Guitars', 'Guitar', 'red', programs(24, [
    'Acoustic Guitar (Nylon)', 'Acoustic Guitar (Steel)', 'Electric Guitar (Jazz)', 'Electric Guitar (Clean)',
    'Electric Guitar (Muted)', 'Overdriven Guitar', 'Distortion Guitar', 'Guitar Harmonics',
  ])),
  stringed('bass', 'Bass', 'Bass', 'green', programs(32, [
    'Acoustic Bass', 'Electric Bass (Finger)', 'Electric Bass (Pick)', 'Fretless Bass', 'Slap Bass 1', 'Slap Bass 2',
    'Synth Bass 1', 'Synth Bass 2',
  ]), true),
  stringed('pianos', 'Pianos', 'Piano', 'red', programs(0, [
    'Acoustic Grand Piano', 'Bright Acoustic Piano', 'Electric Grand Piano', 'Honky-tonk Piano', 'Electric Piano 1',
    'Electric Piano 2', 'Harpsichord', 'Clavinet',
  ])),
  {
    key: 'drums',
    label: 'Drums and Percussion',
    defaultName: 'Drums',
    defaultColor: 'blue',
    midiPrograms: [{ value: 0, label: 'Standard Kit' }],
    stringCounts: [],
    defaultStringCount: null,
    tuningPresets: {},
  },
  stringed('ethnic', 'Ethnic', 'Ethnic', 'red', programs(104, [
    'Sitar', 'Banjo', 'Shamisen', 'Koto', 'Kalimba', 'Bagpipe', 'Fiddle', 'Shanai',
  ])),
  stringed('ensemble', 'Ensemble Strings and Voices', 'Ensemble', 'red', programs(48, [
    'String Ensemble 1', 'String Ensemble 2', 'Synth Strings 1', 'Synth Strings 2', 'Choir Aahs', 'Voice Oohs',
    'Synth Voice', 'Orchestra Hit',
  ])),
  stringed('strings', 'Strings and Timpani', 'Strings', 'red', programs(40, [
    'Violin', 'Viola', 'Cello', 'Contrabass', 'Tremolo Strings', 'Pizzicato Strings', 'Orchestral Harp', 'Timpani',
  ])),
  stringed('synth', 'Synth Leads and Pads', 'Synth', 'red', programs(80, [
    'Lead 1 (Square)', 'Lead 2 (Sawtooth)', 'Lead 3 (Calliope)', 'Lead 4 (Chiff)', 'Lead 5 (Charang)',
    'Lead 6 (Voice)', 'Lead 7 (Fifths)', 'Lead 8 (Bass+Lead)', 'Pad 1 (New Age)', 'Pad 2 (Warm)',
    'Pad 3 (Polysynth)', 'Pad 4 (Choir)', 'Pad 5 (Bowed)', 'Pad 6 (Metallic)', 'Pad 7 (Halo)', 'Pad 8 (Sweep)',
  ])),
  stringed('brass', 'Brass, Reeds, Pipes', 'Brass', 'red', programs(56, [
    'Trumpet', 'Trombone', 'Tuba', 'Muted Trumpet', 'French Horn', 'Brass Section', 'Synth Brass 1', 'Synth Brass 2',
    'Soprano Sax', 'Alto Sax', 'Tenor Sax', 'Baritone Sax', 'Oboe', 'English Horn', 'Bassoon', 'Clarinet',
    'Piccolo', 'Flute', 'Recorder', 'Pan Flute', 'Blown Bottle', 'Shakuhachi', 'Whistle', 'Ocarina',
  ])),
  stringed('organs', 'Organs and Tuned Idiophones', 'Organ', 'red', [
    ...programs(16, [
      'Drawbar Organ', 'Percussive Organ', 'Rock Organ', 'Church Organ', 'Reed Organ', 'Accordion', 'Harmonica',
      'Tango Accordion',
    ]),
    ...programs(8, [
      'Celesta', 'Glockenspiel', 'Music Box', 'Vibraphone', 'Marimba', 'Xylophone', 'Tubular Bells', 'Dulcimer',
    ]),
  ]),
  stringed('musical-fx', 'Musical Effects', 'FX', 'red', programs(96, [
    'FX 1 (Rain)', 'FX 2 (Soundtrack)', 'FX 3 (Crystal)', 'FX 4 (Atmosphere)', 'FX 5 (Brightness)', 'FX 6 (Goblins)',
    'FX 7 (Echoes)', 'FX 8 (Sci-fi)',
  ])),
  stringed('sfx', 'Sound Effects', 'SFX', 'red', programs(120, [
    'Guitar Fret Noise', 'Breath Noise', 'Seashore', 'Bird Tweet', 'Telephone Ring', 'Helicopter', 'Applause',
    'Gunshot',
  ])),
];

function deepFreeze<T>(value: T): T {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const inner of Object.values(value as object)) deepFreeze(inner);
  }
  return value;
}

/** Category key -> record, in lookup order (a Map keeps the order the table gives). */
export const instrumentCategories: ReadonlyMap<InstrumentCategoryKey, InstrumentCategory> = new Map(
  deepFreeze(categoryList).map((category) => [category.key, category]),
);

export interface CategoryCard {
  readonly key: InstrumentCategoryKey;
  readonly compact: boolean;
}

export const categoryCards: readonly CategoryCard[] = deepFreeze([
  { key: 'guitars', compact: false },
  { key: 'bass', compact: false },
  { key: 'pianos', compact: false },
  { key: 'drums', compact: true },
  { key: 'ethnic', compact: false },
  { key: 'ensemble', compact: true },
  { key: 'strings', compact: false },
  { key: 'synth', compact: true },
  { key: 'brass', compact: false },
  { key: 'organs', compact: true },
  { key: 'musical-fx', compact: false },
  { key: 'sfx', compact: false },
]);

export const noteNames: readonly string[] = Object.freeze([
  'C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B',
]);

/** Programs 112..119 belong to no category and are shown as guitars. */
export function getInstrumentCategory(program: number, isPercussion: boolean): InstrumentCategoryKey {
  if (isPercussion) return 'drums';
  for (const category of instrumentCategories.values()) {
    if (category.key === 'drums') continue;
    if (category.midiPrograms.some((p) => p.value === program)) return category.key;
  }
  return 'guitars';
}

export function trackColorHex(value: string): string {
  return (trackColorPalette.find((c) => c.value === value) ?? trackColorPalette[0]).hex;
}

/** Accepts "#rrggbb" in any case and "#rrggbbaa" (the alpha is ignored). */
export function trackColorFromHex(text: string): TrackColorValue | null {
  let hex = text.trim().toLowerCase();
  if (hex === '') return null;
  if (hex.length === 9 && hex.startsWith('#')) hex = hex.slice(0, 7);
  return trackColorPalette.find((c) => c.hex.toLowerCase() === hex)?.value ?? null;
}

export function midiNoteName(note: number): string {
  const name = noteNames[((note % 12) + 12) % 12];
  return `${name}${Math.floor(note / 12) - 1}`;
}

export function runOnRise(before: boolean, after: boolean, fn: () => void): void {
  if (!before && after) fn();
}
