// Bends of notes and tremolo-bar (whammy) curves of beats, from the dialog's presets: a type, a style
// and points (position 0..60 across the beat, value in quarter tones).
import * as alphaTab from '@coderline/alphatab';
import type { BendApplyTarget, BendTremoloBarConfig } from '../../components/Modal/bendTremoloBarRules';

type Beat = alphaTab.model.Beat;
type Note = alphaTab.model.Note;
type Score = alphaTab.model.Score;

const { BendType, BendStyle, WhammyType, BendPoint } = alphaTab.model;

export type PresetPoint = [offset: number, value: number];

export function bendStyleOfSpeed(speed: string | undefined): number {
  if (speed === 'gradual') return BendStyle.Gradual;
  if (speed === 'fast') return BendStyle.Fast;
  return BendStyle.Default;
}

export function bendPresetPoints(bendKind: string | undefined, amount: number): { type: number; points: PresetPoint[] } {
  switch (bendKind) {
    case 'release':
      return { type: BendType.Release, points: [[0, amount], [60, 0]] };
    case 'bendRelease':
      return { type: BendType.BendRelease, points: [[0, 0], [30, amount], [30, amount], [60, 0]] };
    case 'prebend':
      return { type: BendType.Prebend, points: [[0, amount], [60, amount]] };
    default:
      return { type: BendType.Bend, points: [[0, 0], [60, amount]] };
  }
}

export function whammyPresetPoints(tremoloBarKind: string | undefined, amount: number): { type: number; points: PresetPoint[] } {
  const v = Math.abs(amount);
  switch (tremoloBarKind) {
    case 'dip':
      return { type: WhammyType.Dip, points: [[0, 0], [15, -v], [60, 0]] };
    case 'return':
      return { type: WhammyType.Dive, points: [[0, 0], [60, v]] };
    case 'invertedDip':
      return { type: WhammyType.Dip, points: [[0, 0], [15, v], [60, 0]] };
    default:
      return { type: WhammyType.Dive, points: [[0, 0], [60, -v]] };
  }
}

export function noteHasBend(note: Note): boolean {
  return (!!note.bendPoints && note.bendType !== BendType.None) || note.bendType !== BendType.None || note.isContinuedBend || !!note.bendOrigin;
}

function setNoteBend(note: Note, config: BendTremoloBarConfig): void {
  const preset = bendPresetPoints(config.bendKind, config.amountQuarterTones);
  note.bendType = preset.type;
  note.bendStyle = bendStyleOfSpeed(config.speed);
  note.bendPoints = [];
  note.maxBendPoint = null;
  for (const [offset, value] of preset.points) note.addBendPoint(new BendPoint(offset, value));
}

function clearNoteBend(note: Note): boolean {
  if (!noteHasBend(note)) return false;
  note.bendType = BendType.None;
  note.bendStyle = BendStyle.Default;
  note.bendPoints = null;
  note.maxBendPoint = null;
  note.isContinuedBend = false;
  note.bendOrigin = null;
  return true;
}

function noteOnString(beat: Beat, stringIndex: number | undefined | null): Note | undefined {
  if (typeof stringIndex !== 'number' || !Number.isFinite(stringIndex)) return undefined;
  return beat.notes.find((n) => n.string === stringIndex);
}

export function applyBendTremoloBarConfig(beat: Beat, stringIndex: number | undefined | null, config: BendTremoloBarConfig): boolean {
  if (config.mode === 'tremoloBar') {
    const preset = whammyPresetPoints(config.tremoloBarKind, config.amountQuarterTones);
    beat.whammyBarType = preset.type;
    beat.whammyStyle = bendStyleOfSpeed(config.speed);
    beat.whammyBarPoints = [];
    for (const [offset, value] of preset.points) beat.addWhammyBarPoint(new BendPoint(offset, value));
    return true;
  }
  if (config.applyTarget === 'beat') {
    if (beat.notes.length === 0) return false;
    for (const note of beat.notes) if (note.isVisible) setNoteBend(note, config);
    return true;
  }
  const note = noteOnString(beat, stringIndex);
  if (!note) return false;
  setNoteBend(note, config);
  return true;
}

export function clearBendTremoloBar(
  beat: Beat,
  stringIndex: number | undefined | null,
  applyTarget: BendApplyTarget | undefined,
  kind: 'bend' | 'tremoloBar',
): boolean {
  if (kind === 'tremoloBar') {
    if (beat.whammyBarType === WhammyType.None && !(beat.whammyBarPoints && beat.whammyBarPoints.length > 0)) return false;
    beat.whammyBarType = WhammyType.None;
    beat.whammyStyle = BendStyle.Default;
    beat.whammyBarPoints = null;
    return true;
  }
  if (applyTarget === 'beat') {
    let changed = false;
    for (const note of beat.notes) changed = clearNoteBend(note) || changed;
    return changed;
  }
  const note = noteOnString(beat, stringIndex);
  return note ? clearNoteBend(note) : false;
}

/** A note that continued a bend which is gone no longer points at it. */
export function repairBendOrigins(score: Score): void {
  for (const track of score.tracks) {
    for (const staff of track.staves) {
      for (const bar of staff.bars) {
        for (const voice of bar.voices) {
          for (const beat of voice.beats) {
            for (const note of beat.notes) {
              const origin = note.bendOrigin;
              if (origin && (!origin.bendPoints || origin.bendType === BendType.None)) {
                note.bendOrigin = null;
                note.isContinuedBend = false;
              }
            }
          }
        }
      }
    }
  }
}
