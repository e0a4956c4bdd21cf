// Which palette tools show pressed for the beat and string under the edit cursor. Reads the model
// only.
import type * as alphaTab from '@coderline/alphatab';
import { isNoteTied } from '../../score/editing/modelEdit';
import { hasHammerPull, slideOutOf } from '../../score/editing/pendingLinks';
import { tremoloMarksOfBeat, tupletKindOfBeat, type EditToolId } from '../../score/editing/editTools';
import { beatRatioInBar } from '../../player/tempo/tempoMarkers';

type Beat = alphaTab.model.Beat;
type Note = alphaTab.model.Note;

const POSITION_TOLERANCE = 0.0001;
const TEMPO_AUTOMATION = 0;

const durationIds: Record<number, EditToolId> = {
  1: 'wholeNote', 2: 'halfNote', 4: 'quarterNote', 8: 'eighthNote', 16: 'sixteenthNote', 32: 'thirtySecondNote', 64: 'sixtyFourthNote',
};
const dynamicsIds = ['ppp', 'pp', 'p', 'mp', 'mf', 'f', 'ff', 'fff'];
const rightFingerIds = ['rightFingerP', 'rightFingerI', 'rightFingerM', 'rightFingerA', 'rightFingerC'];

export function noteHasBend(note: Note): boolean {
  return note.hasBend || note.bendType !== 0 || note.isContinuedBend || !!note.bendOrigin;
}

const signature = (n: number) => (n === 0 ? 4 : n);

/** A time signature shows at the beat: at the bar's start, in the first bar or where it changes. */
export function isBarSizeMarkedAt(beat: Beat): boolean {
  if (beatRatioInBar(beat) > POSITION_TOLERANCE) return false;
  const bar = beat.voice.bar.masterBar;
  const previous = bar.index > 0 ? bar.score.masterBars[bar.index - 1] : undefined;
  if (!previous) return true;
  return (
    signature(bar.timeSignatureNumerator) !== signature(previous.timeSignatureNumerator) ||
    signature(bar.timeSignatureDenominator) !== signature(previous.timeSignatureDenominator)
  );
}

function isFinger(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= 4;
}

export function activeEditToolIds(beat: Beat | null | undefined, stringIndex: number | null | undefined): Set<EditToolId> {
  const active = new Set<EditToolId>();
  if (!beat) return active;
  const add = (id: EditToolId, on: unknown) => {
    if (on) active.add(id);
  };
  const duration = durationIds[beat.duration as number];
  if (duration) active.add(duration);
  if (typeof beat.dynamics === 'number' && dynamicsIds[beat.dynamics]) active.add(dynamicsIds[beat.dynamics]);
  add('rest', !beat.isEmpty && !beat.deadSlapped && beat.notes.length === 0);
  add('dottedNote', beat.dots > 0);
  add('slap', beat.slap);
  add('pop', beat.pop);
  add('tap', beat.tap);
  add('fadeIn', beat.fade === 1);
  add('fadeOut', beat.fade === 2);
  add('downstroke', beat.pickStroke === 2);
  add('upstroke', beat.pickStroke === 1);
  // Brush down and arpeggio down roll up the strings, and the other way round.
  add('arpeggioUp', beat.brushType === 2 || beat.brushType === 4);
  add('arpeggioDown', beat.brushType === 1 || beat.brushType === 3);
  add('nTuplet', tupletKindOfBeat(beat) !== undefined);
  add('tremolo', tremoloMarksOfBeat(beat) !== undefined);
  add('tremoloBar', (typeof beat.whammyBarType === 'number' && beat.whammyBarType !== 0) || (beat.whammyBarPoints?.length ?? 0) > 0);
  add('graceNote', beat.graceType !== 0);
  add('chords', !!beat.chordId);
  add('text', !!beat.text && beat.text.trim() !== '');

  const masterBar = beat.voice.bar.masterBar;
  const position = beatRatioInBar(beat);
  add('tempo', masterBar.tempoAutomations.some((a) => a.type === TEMPO_AUTOMATION && a.ratioPosition >= position - POSITION_TOLERANCE));
  add('barSize', isBarSizeMarkedAt(beat));
  add('repeatOpen', masterBar.isRepeatStart);
  add('repeatClose', masterBar.repeatCount > 0);
  add('altEnding', masterBar.alternateEndings !== 0);

  if (typeof stringIndex !== 'number') return active;
  const note = beat.getNoteOnString(stringIndex);
  if (!note) return active;
  add('deadNote', note.isDead);
  add('ghostNote', note.isGhost);
  add('accent', note.accentuated !== 0);
  add('tie', isNoteTied(note));
  add('palmMute', note.isPalmMute);
  add('staccato', note.isStaccato);
  add('letRing', note.isLetRing);
  // A hammer-on or slide into the next note shows pressed while it waits for that note.
  add('hammerPullOff', hasHammerPull(note));
  add('lightVibrato', note.vibrato === 1);
  add('deepVibrato', note.vibrato === 2);
  add('trill', note.isTrill);
  add('bend', noteHasBend(note));
  add('slideShift', slideOutOf(note) === 1);
  add('slideLegato', slideOutOf(note) === 2);
  add('slideUp', note.slideInType === 1);
  add('slideDown', note.slideInType === 2);
  if (isFinger(note.leftHandFinger)) active.add(`leftFinger${note.leftHandFinger}`);
  if (isFinger(note.rightHandFinger)) active.add(rightFingerIds[note.rightHandFinger]);
  add('naturalHarmonic', note.harmonicType === 1);
  add('artificialHarmonic', note.harmonicType === 2);
  return active;
}
