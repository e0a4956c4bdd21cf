import { describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { buildTempoMarker } from '../../player/tempo/tempoMarkers';
import { activeEditToolIds } from './activeEditToolIds';
import { editToolGridSlots, editToolLabels, editToolRowGroups, slotOf } from './editToolCatalogue';
import { isItemUnavailable } from './paletteRules';
import { tex } from '../../score/testing/alphaTex';

type Beat = alphaTab.model.Beat;

const beatsOf = (score: alphaTab.model.Score, bar = 0) => score.tracks[0].staves[0].bars[bar].voices[0].beats;

// Quarters on the top string (alphaTab string 6) in two bars of 4/4.
const PLAIN = '1.1.4 2.1.4 3.1.4 4.1.4 | 5.1.4 6.1.4 7.1.4 8.1.4';

describe('activeEditToolIds', () => {
  // Each case: a name, a fixture, the beat (bar, index), the string, a change to the model, ids that
  // must be active, ids that must not.
  it.each<[string, string, [number, number], number | null, (b: Beat) => void, string[], string[]]>([
    ['no beat: nothing', PLAIN, [-1, 0], 6, () => {}, [], ['quarterNote']],
    ['a quarter on the first beat of the score shows its duration and bar size', PLAIN, [0, 0], 6, () => {}, ['quarterNote', 'barSize'], ['rest']],
    ['the second beat of the first bar shows no bar size', PLAIN, [0, 1], 6, () => {}, ['quarterNote'], ['barSize']],
    ['a double whole note shows no duration', PLAIN, [0, 0], 6, (b) => (b.duration = alphaTab.model.Duration.DoubleWhole), [], ['wholeNote', 'quarterNote']],
    ['a 128th shows no duration', PLAIN, [0, 0], 6, (b) => (b.duration = alphaTab.model.Duration.OneHundredTwentyEighth), [], ['sixtyFourthNote']],
    [
      'a string without a note gives no note items',
      PLAIN,
      [0, 0],
      3,
      (b) => {
        b.notes[0].leftHandFinger = 2;
        b.notes[0].isPalmMute = true;
      },
      ['quarterNote'],
      ['leftFinger2', 'palmMute'],
    ],
    [
      'left finger 2 and right finger 0',
      PLAIN,
      [0, 0],
      6,
      (b) => {
        b.notes[0].leftHandFinger = 2;
        b.notes[0].rightHandFinger = 0;
      },
      ['leftFinger2', 'rightFingerP'],
      ['leftFinger0', 'leftFinger1', 'rightFingerI', 'rightFingerM'],
    ],
    ['tremolo marks other than 1-3 read as active', PLAIN, [0, 0], 6, (b) => (b.tremoloPicking = Object.assign(new alphaTab.model.TremoloPickingEffect(), { marks: 5 })), ['tremolo'], []],
    [
      'tuplet 3:2 is a kind',
      PLAIN,
      [0, 0],
      6,
      (b) => {
        b.tupletNumerator = 3;
        b.tupletDenominator = 2;
      },
      ['nTuplet'],
      [],
    ],
    [
      'tuplet 3:1 is none',
      PLAIN,
      [0, 0],
      6,
      (b) => {
        b.tupletNumerator = 3;
        b.tupletDenominator = 1;
      },
      [],
      ['nTuplet'],
    ],
    ['arpeggio down rolls up', PLAIN, [0, 0], 6, (b) => (b.brushType = alphaTab.model.BrushType.ArpeggioDown), ['arpeggioUp'], ['arpeggioDown']],
    ['brush up rolls down', PLAIN, [0, 0], 6, (b) => (b.brushType = alphaTab.model.BrushType.BrushUp), ['arpeggioDown'], ['arpeggioUp']],
    ['dynamics ff', PLAIN, [0, 0], 6, (b) => (b.dynamics = alphaTab.model.DynamicValue.FF), ['ff'], ['f', 'fff']],
    ['a rest', 'r.4 1.1.4 1.1.2', [0, 0], 6, () => {}, ['rest', 'quarterNote'], ['deadNote']],
    ['blank text is not text', PLAIN, [0, 0], 6, (b) => (b.text = '   '), [], ['text']],
    ['the natural harmonic', PLAIN, [0, 0], 6, (b) => (b.notes[0].harmonicType = alphaTab.model.HarmonicType.Natural), ['naturalHarmonic'], ['artificialHarmonic']],
    ['a pinch harmonic shows neither harmonic', PLAIN, [0, 0], 6, (b) => (b.notes[0].harmonicType = alphaTab.model.HarmonicType.Pinch), [], ['naturalHarmonic', 'artificialHarmonic']],
    ['a repeat close on the bar', PLAIN, [1, 2], 6, (b) => (b.voice.bar.masterBar.repeatCount = 2), ['repeatClose'], ['repeatOpen', 'barSize']],
  ])('%s', (_name, source, [bar, index], string, change, on, off) => {
    const score = tex(source);
    const beat = bar < 0 ? null : beatsOf(score, bar)[index];
    if (beat) change(beat);
    const active = activeEditToolIds(beat, string);
    for (const id of on) expect(active, id).toContain(id);
    for (const id of off) expect(active, id).not.toContain(id);
  });

  it('a tempo change at half of the bar shows on the beats up to it only', () => {
    const score = tex(PLAIN);
    const masterBar = score.masterBars[1];
    masterBar.tempoAutomations.push(buildTempoMarker(0.5, 90, true));
    const shown = beatsOf(score, 1).map((b) => activeEditToolIds(b, 6).has('tempo'));
    expect(shown).toEqual([true, true, true, false]);
  });

  it('a changed time signature marks the bar start, an equal one does not', () => {
    const score = tex(`\\ts 4 4 ${PLAIN}`);
    expect(activeEditToolIds(beatsOf(score, 1)[0], 6).has('barSize')).toBe(false);
    score.masterBars[1].timeSignatureNumerator = 3;
    expect(activeEditToolIds(beatsOf(score, 1)[0], 6).has('barSize')).toBe(true);
  });
});

describe('catalogue', () => {
  it('every slot and every row id has an icon and an English label, and both layouts hold the same tools', () => {
    const grid = editToolGridSlots.filter((id): id is string => id !== null);
    const rows = editToolRowGroups.flat(2);
    expect(editToolGridSlots).toHaveLength(96);
    expect([...rows].sort()).toEqual([...grid].sort());
    for (const id of grid) {
      const slot = slotOf(id);
      expect(slot.Icon, id).toBeTypeOf('function');
      expect(editToolLabels[slot.titleKey.replace('editTools.', '')], id).toBeTruthy();
    }
    expect(slotOf('leftHandRowLabel')).toMatchObject({ titleKey: 'editTools.leftHand', interactive: false });
  });
});

describe('availability', () => {
  const none = { disabled: false, multiBeatSelectionActive: false, isPercussionTrack: false };
  // tool id, state, unavailable?
  it.each<[string, Partial<typeof none>, boolean]>([
    ['tie', { multiBeatSelectionActive: true }, true],
    ['tie', {}, false],
    ['tremolo', { multiBeatSelectionActive: true }, false],
    ['tremolo16', { multiBeatSelectionActive: true, isPercussionTrack: true }, false],
    ['nTuplet', { disabled: true }, true],
    ['leftFinger2', { isPercussionTrack: true }, true],
    ['leftHandRowLabel', { isPercussionTrack: true }, true],
    ['quarterNote', { isPercussionTrack: true }, false],
    ['quarterNote', { disabled: true }, true],
    ['bend', { isPercussionTrack: true }, true],
    ['staccato', { isPercussionTrack: true }, false],
  ])('%s with %o: %s', (id, state, expected) => {
    expect(isItemUnavailable(id, { ...none, ...state })).toBe(expected);
  });
});
