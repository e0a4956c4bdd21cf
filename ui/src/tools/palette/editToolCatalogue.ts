// Every tool the edit-tools palette offers: its id, label, icon and place in the two layouts.
import type { ComponentType, SVGProps } from 'react';
import * as I from '../../components/icons/editToolIcons';
import { tremoloKinds, tupletKinds, type EditToolId } from '../../score/editing/editTools';

export type ToolIcon = ComponentType<SVGProps<SVGSVGElement>>;

export interface EditToolSlot {
  id: EditToolId;
  titleKey: string;
  Icon: ToolIcon;
  interactive: boolean;
}

/** English labels, the fallback of every translated label. */
export const editToolLabels: Record<string, string> = {
  wholeNote: 'Whole note (-/+)',
  halfNote: '1/2 note (-/+)',
  quarterNote: '1/4 note (-/+)',
  eighthNote: '1/8 note (-/+)',
  sixteenthNote: '1/16 note (-/+)',
  thirtySecondNote: '1/32 note (-/+)',
  sixtyFourthNote: '1/64 note (-/+)',
  ppp: 'Pianississimo',
  pp: 'Pianissimo',
  p: 'Piano',
  mp: 'Mezzo-piano',
  mf: 'Mezzo-forte',
  f: 'Forte',
  ff: 'Fortissimo',
  fff: 'Fortississimo',
  rest: 'Rest (R)',
  tie: 'Tied note (L)',
  dottedNote: 'Dotted note',
  deadNote: 'Dead note',
  graceNote: 'Grace note',
  ghostNote: 'Ghost note',
  accent: 'Accent',
  letRing: 'Let ring (I)',
  naturalHarmonic: 'Natural harmonic',
  artificialHarmonic: 'Artificial harmonic',
  tremoloBar: 'Tremolo bar',
  hammerPullOff: 'Hammer-on / pull-off (H)',
  bend: 'Bend (B)',
  slideLegato: 'Legato slide (to next note)',
  slideShift: 'Shift slide (to next note, no legato)',
  slideUp: 'Slide in from below',
  slideDown: 'Slide in from above',
  lightVibrato: 'Light vibrato (V)',
  deepVibrato: 'Deep vibrato',
  trill: 'Trill',
  tremolo: 'Tremolo picking',
  nTuplet: 'N-tuplet',
  palmMute: 'Palm mute (P)',
  staccato: 'Staccato',
  tap: 'Tap',
  slap: 'Slap',
  pop: 'Pop',
  fadeIn: 'Fade in',
  fadeOut: 'Fade out',
  tempo: 'Tempo',
  barSize: 'Bar size',
  repeatOpen: 'Repeat open',
  altEnding: 'Alternate ending',
  repeatClose: 'Repeat close',
  chords: 'Chord diagram',
  text: 'Text',
  leftHand: 'Left hand',
  leftFinger0: 'Left hand: 0 (thumb)',
  leftFinger1: 'Left hand: 1 (index)',
  leftFinger2: 'Left hand: 2 (middle)',
  leftFinger3: 'Left hand: 3 (ring)',
  leftFinger4: 'Left hand: 4 (little)',
  rightHand: 'Right hand',
  rightFingerP: 'Right hand: p (thumb)',
  rightFingerI: 'Right hand: i (index)',
  rightFingerM: 'Right hand: m (middle)',
  rightFingerA: 'Right hand: a (ring)',
  rightFingerC: 'Right hand: c (little)',
  arpeggioUp: 'Smooth roll up the strings',
  arpeggioDown: 'Smooth roll down the strings',
  downstroke: 'Downstroke',
  upstroke: 'Upstroke',
  tremolo8: '8 - note',
  tremolo16: '16 - note',
  tremolo32: '32 - note',
  nTupletTriplet: 'Triplet',
  nTupletQuintuplet: 'Quintuplet',
  nTupletSextuplet: 'Sextuplet',
  nTupletSeptuplet: 'Septuplet',
  nTupletNonuplet: 'Nonuplet',
  closeDropdownMenu: 'Close menu',
};

export const editToolIcons: Record<string, ToolIcon> = {
  wholeNote: I.WholeNoteIcon,
  halfNote: I.HalfNoteIcon,
  quarterNote: I.QuarterNoteIcon,
  eighthNote: I.EighthNoteIcon,
  sixteenthNote: I.SixteenthNoteIcon,
  thirtySecondNote: I.ThirtySecondNoteIcon,
  sixtyFourthNote: I.SixtyFourthNoteIcon,
  ppp: I.PppIcon,
  pp: I.PpIcon,
  p: I.PIcon,
  mp: I.MpIcon,
  mf: I.MfIcon,
  f: I.FIcon,
  ff: I.FfIcon,
  fff: I.FffIcon,
  rest: I.RestIcon,
  tie: I.TieIcon,
  dottedNote: I.DottedNoteIcon,
  deadNote: I.DeadNoteIcon,
  graceNote: I.GraceNoteIcon,
  ghostNote: I.GhostNoteIcon,
  accent: I.AccentIcon,
  letRing: I.LetRingIcon,
  naturalHarmonic: I.NaturalHarmonicIcon,
  artificialHarmonic: I.ArtificialHarmonicIcon,
  tremoloBar: I.TremoloBarIcon,
  hammerPullOff: I.HammerPullOffIcon,
  bend: I.BendToolIcon,
  slideLegato: I.SlideLegatoIcon,
  slideShift: I.SlideShiftIcon,
  slideUp: I.SlideUpIcon,
  slideDown: I.SlideDownIcon,
  lightVibrato: I.LightVibratoIcon,
  deepVibrato: I.DeepVibratoIcon,
  trill: I.TrillIcon,
  tremolo: I.TremoloPickingIcon,
  nTuplet: I.TupletTripletIcon,
  palmMute: I.PalmMuteIcon,
  staccato: I.StaccatoIcon,
  tap: I.TapIcon,
  slap: I.SlapIcon,
  pop: I.PopIcon,
  fadeIn: I.FadeInIcon,
  fadeOut: I.FadeOutIcon,
  tempo: I.TempoIcon,
  barSize: I.BarSizeIcon,
  repeatOpen: I.RepeatOpenIcon,
  altEnding: I.AltEndingIcon,
  repeatClose: I.RepeatCloseIcon,
  chords: I.ChordsIcon,
  text: I.TextToolIcon,
  leftHandRowLabel: I.LeftHandIcon,
  leftFinger0: I.LeftFinger0Icon,
  leftFinger1: I.LeftFinger1Icon,
  leftFinger2: I.LeftFinger2Icon,
  leftFinger3: I.LeftFinger3Icon,
  leftFinger4: I.LeftFinger4Icon,
  rightHandRowLabel: I.RightHandIcon,
  rightFingerP: I.RightFingerPIcon,
  rightFingerI: I.RightFingerIIcon,
  rightFingerM: I.RightFingerMIcon,
  rightFingerA: I.RightFingerAIcon,
  rightFingerC: I.RightFingerCIcon,
  arpeggioUp: I.ArpeggioUpIcon,
  arpeggioDown: I.ArpeggioDownIcon,
  downstroke: I.DownstrokeIcon,
  upstroke: I.UpstrokeIcon,
  tremolo8: I.TremoloMarks1Icon,
  tremolo16: I.TremoloMarks2Icon,
  tremolo32: I.TremoloMarks3Icon,
  nTupletTriplet: I.TupletTripletIcon,
  nTupletQuintuplet: I.TupletQuintupletIcon,
  nTupletSextuplet: I.TupletSextupletIcon,
  nTupletSeptuplet: I.TupletSeptupletIcon,
  nTupletNonuplet: I.TupletNonupletIcon,
};

const _ = null;

/** The vertical layout: 12 rows of 8 columns, null for an empty cell. */
export const editToolGridSlots: ReadonlyArray<EditToolId | null> = [
  _, 'wholeNote', 'halfNote', 'quarterNote', 'eighthNote', 'sixteenthNote', 'thirtySecondNote', 'sixtyFourthNote',
  'ppp', 'pp', 'p', 'mp', 'mf', 'f', 'ff', 'fff',
  _, _, _, _, _, 'rest', 'tie', 'dottedNote',
  _, 'deadNote', 'graceNote', 'ghostNote', 'accent', 'letRing', 'naturalHarmonic', 'artificialHarmonic',
  _, 'tremoloBar', 'hammerPullOff', 'bend', 'slideLegato', 'slideShift', 'slideUp', 'slideDown',
  _, 'lightVibrato', 'deepVibrato', 'trill', 'tremolo', 'nTuplet', 'palmMute', 'staccato',
  _, _, _, _, _, 'tap', 'slap', 'pop',
  _, _, _, _, 'fadeIn', 'fadeOut', 'tempo', 'barSize',
  _, _, _, 'repeatOpen', 'altEnding', 'repeatClose', 'chords', 'text',
  _, _, 'leftHandRowLabel', 'leftFinger0', 'leftFinger1', 'leftFinger2', 'leftFinger3', 'leftFinger4',
  _, _, 'rightHandRowLabel', 'rightFingerP', 'rightFingerI', 'rightFingerM', 'rightFingerA', 'rightFingerC',
  _, _, _, _, 'arpeggioUp', 'arpeggioDown', 'downstroke', 'upstroke',
];

export const GRID_COLUMNS = 8;

/** The horizontal layout: three rows of groups. */
export const editToolRowGroups: ReadonlyArray<ReadonlyArray<ReadonlyArray<EditToolId>>> = [
  [
    ['wholeNote', 'halfNote', 'quarterNote', 'eighthNote', 'sixteenthNote', 'thirtySecondNote', 'sixtyFourthNote'],
    ['ppp', 'pp', 'p', 'mp', 'mf', 'f', 'ff', 'fff'],
    ['rest', 'tie', 'dottedNote'],
    ['deadNote', 'graceNote', 'ghostNote', 'accent', 'letRing', 'naturalHarmonic', 'artificialHarmonic', 'tremoloBar'],
  ],
  [
    ['hammerPullOff', 'bend', 'slideLegato', 'slideShift', 'slideUp', 'slideDown'],
    ['lightVibrato', 'deepVibrato', 'trill', 'tremolo', 'nTuplet', 'palmMute', 'staccato'],
    ['tap', 'slap', 'pop'],
    ['fadeIn', 'fadeOut', 'tempo'],
    ['barSize', 'repeatOpen', 'altEnding', 'repeatClose', 'chords', 'text'],
  ],
  [
    ['leftHandRowLabel', 'leftFinger0', 'leftFinger1', 'leftFinger2', 'leftFinger3', 'leftFinger4'],
    ['rightHandRowLabel', 'rightFingerP', 'rightFingerI', 'rightFingerM', 'rightFingerA', 'rightFingerC'],
    ['arpeggioUp', 'arpeggioDown', 'downstroke', 'upstroke'],
  ],
];

const rowLabels: Record<string, string> = { leftHandRowLabel: 'leftHand', rightHandRowLabel: 'rightHand' };

export function slotOf(id: EditToolId): EditToolSlot {
  const labelId = rowLabels[id] ?? id;
  return { id, titleKey: `editTools.${labelId}`, Icon: editToolIcons[id], interactive: rowLabels[id] === undefined };
}

/** The English text of a label key, the fallback of its translation. */
export function labelFallback(titleKey: string): string {
  return editToolLabels[titleKey.replace(/^editTools\./, '')] ?? titleKey;
}

export type TremoloMarks = 1 | 2 | 3;

export function tremoloToolId(marks: TremoloMarks): EditToolId {
  return tremoloKinds.find((k) => k.marks === marks)?.id ?? 'tremolo32';
}

export function tremoloMarksOfToolId(id: EditToolId): TremoloMarks | undefined {
  return tremoloKinds.find((k) => k.id === id)?.marks;
}

/** Tuplet kinds go by the tool id that applies them ("nTupletTriplet", ...). */
export function tupletKindOfToolId(id: EditToolId): EditToolId | undefined {
  return tupletKinds.find((k) => k.id === id)?.id;
}

export const tremoloMenuIds: readonly EditToolId[] = tremoloKinds.map((k) => k.id);
export const tupletMenuIds: readonly EditToolId[] = tupletKinds.map((k) => k.id);
